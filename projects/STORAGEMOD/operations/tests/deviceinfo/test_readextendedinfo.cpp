/*
 * Checks how ReadExtendedInfo turns SAS, SATA and NVMe log data into attributes on a drive object.
 * A test scripts log bytes into fake transports, calls a publishing method with a drive, then
 * reads the attributes back by name; the wear and filter tests need no transport. Replies must be
 * in place before the call that reads them. The NVMe reader is also handed the SCSI fake, because
 * it falls back to SCSI log pages when the native health log cannot be read. The last test goes
 * through visit() instead and checks which reader is picked.
 */
#include <gtest/gtest.h>

#include <string>

#include "drivelogfakes.h"
#include "hostbusadapter.h"
#include "modroot.h"
#include "nonveldraphysicaldrive.h"
#include "readextendedinfo.h"

using namespace DriveLogTest;

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

std::string value(const DevicePtr& device, const std::string& name) { return device->getValueFor(name); }
// Kept apart from value() because many rules here are that an attribute must be absent, not that
// it holds some other text.
bool has(const DevicePtr& device, const std::string& name) { return device->hasAttribute(name); }

// Gives each test a root, adapter and drive tree plus one fake per transport. The paths name
// devices that do not exist, so log data can come only from the fakes.
class ExtendedInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = (new Schema::ModRoot())->getDevicePtr();
        root->receive(DevicePtr(new Schema::HostBusAdapter("/nonexistent/host0")));
        // The child is fetched back from its parent, so the test holds the object that sits in the
        // tree. The position matters: the fallback test passes only the drive and then finds a
        // mark on this adapter.
        adapter = *root->beginChild();
        adapter->receive(DevicePtr(new Schema::NonVeldraPhysicalDrive("/nonexistent/sg3", "/nonexistent/nvme0")));
        drive = *adapter->beginChild();
    }
    DevicePtr root, adapter, drive;
    Operations::ReadExtendedInfo op;
    // gtest builds a new fixture object for each test, so scripted replies do not leak from one
    // test to the next. Inside a test they stay until replaced: the power cycle test answers page
    // 0x00 once and publishes three times.
    FakeScsi scsi;
    FakeAta ata;
    FakeNvme nvme;
};

// The left operand is taken by value, so the copy can be extended and returned while the caller's
// bytes stay as they were.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// High byte first, the order SCSI log pages use; bits above 16 are dropped by the cast.
Bytes be16(unsigned int v) { return Bytes{static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}; }

// Parameter `code` of a log page with the given value bytes.
Bytes parameter(unsigned int code, const Bytes& valueBytes)
{
    Bytes p = be16(code);
    p.push_back(0x03);
    // The length byte counts the value bytes only, not the four header bytes, and holds at most
    // 255. parameter(0x0004, be32(1234)) gives 00 04 03 04 00 00 04 D2.
    p.push_back(static_cast<unsigned char>(valueBytes.size()));
    p.insert(p.end(), valueBytes.begin(), valueBytes.end());
    return p;
}

Bytes be32(unsigned int v)
{
    // Most significant byte first: 70000 * 60 = 4200000 becomes 00 40 16 40.
    return Bytes{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                 static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

}  // namespace

// Remaining days extend the wear rate so far: days run, divided by percent used, times percent
// left, with the fraction dropped. 1000 hours at 10 percent is 41.67 / 10 * 90 = 375; 10000 hours
// at 99 percent is 416.67 / 99 * 1 = 4.2, published as 4. Use above 100 percent gives 0, not a
// negative number.
TEST(ReadExtendedInfoWear, RemainingDaysAndWarningsFollowUseAndHours)
{
    struct Case {
        double used;
        unsigned long long hours;
        // Null in rows that test only the utilisation limits. It also switches off the warn56
        // check, so the two are null together.
        const char* days;
        // Follows the remaining days: 0, 1 and 4 days give TRUE, 375 and 990 give FALSE.
        const char* warn56;
        // The lower limits are inclusive: 95 up to just under 98 gives 5PERCENT, 98 and above
        // gives 2PERCENT. 94.99 and 97.99 sit right below the limits.
        const char* utilisation;
    } cases[] = {
        {50, 24, "1", "ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_TRUE", "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE"},
        {1, 240, "990", "ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE", "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE"},
        {10, 1000, "375", "ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE", "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE"},
        {99, 10000, "4", "ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_TRUE", "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_2PERCENT"},
        {120, 1000, "0", "ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_TRUE", "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_2PERCENT"},
        {95, 1000000, nullptr, nullptr, "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_5PERCENT"},
        {97.99, 1000000, nullptr, nullptr, "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_5PERCENT"},
        {98, 1000000, nullptr, nullptr, "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_2PERCENT"},
        {94.99, 1000000, nullptr, nullptr, "ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE"},
    };
    for (const Case& c : cases) {
        // A new drive for each row, so a value left by an earlier row cannot satisfy a check.
        DevicePtr drive = DevicePtr(new Schema::NonVeldraPhysicalDrive("a", "b"));
        Operations::ReadExtendedInfo::PublishWearoutValues(c.used, c.hours, *drive);
        SCOPED_TRACE(c.used);
        if (c.days) {
            EXPECT_EQ(c.days, value(drive, "ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"));
            EXPECT_EQ(c.warn56, value(drive, "ATTR_NAME_EXINFO_HAS_56DAY_WARNING"));
        }
        EXPECT_EQ(c.utilisation, value(drive, "ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING"));
    }
}

// Without use there is no wear rate to divide by, and without hours there is no time to project
// from. PublishWearoutValues then leaves the 56 day warning unset.
TEST(ReadExtendedInfoWear, NothingToComputeFromZeroUseOrHours)
{
    DevicePtr drive = DevicePtr(new Schema::NonVeldraPhysicalDrive("a", "b"));
    Operations::ReadExtendedInfo::PublishWearoutValues(0, 100, *drive);
    Operations::ReadExtendedInfo::PublishWearoutValues(10, 0, *drive);
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_HAS_56DAY_WARNING"));
    Operations::ReadExtendedInfo op;
    // Unlike the static method, this one still publishes both warnings, at their no-warning
    // values, when the days cannot be computed.
    op.PublishDaysUntilWearout(*drive, 10, 0);
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE", value(drive, "ATTR_NAME_EXINFO_HAS_56DAY_WARNING"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE", value(drive, "ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING"));
}

// The 4K forms are not treated alike: SATA SSD 4K is offered while SAS SSD 4K is not. NVMe is
// offered even when marked as HDD, since the health log read later changes that interface to SSD.
TEST(ReadExtendedInfoFilter, OffersOnlySolidStateAndNvmeInterfaces)
{
    Operations::ReadExtendedInfo op;
    Common::shared_ptr<Core::Filter> filter = op.pFilter();
    const struct {
        const char* interface;
        bool offered;
    } cases[] = {{"ATTR_VALUE_INTERFACE_SAS_SSD", true},   {"ATTR_VALUE_INTERFACE_SATA_SSD_4K", true},
                 {"ATTR_VALUE_INTERFACE_NVME_HDD", true},  {"ATTR_VALUE_INTERFACE_NVME_SSD_4K", true},
                 {"ATTR_VALUE_INTERFACE_SAS_SSD_4K", false}, {"ATTR_VALUE_INTERFACE_SAS", false},
                 {"ATTR_VALUE_INTERFACE_SATA", false}};
    for (const auto& c : cases) {
        DevicePtr drive = DevicePtr(new Schema::NonVeldraPhysicalDrive("a", "b"));
        drive->Receive(Core::Attribute("ATTR_NAME_INTERFACE", Core::AttributeValue(std::string(c.interface))));
        Core::FilterReturn verdict = filter->apply(drive);
        EXPECT_EQ(c.offered, verdict.allowed) << c.interface;
    }
}

TEST_F(ExtendedInfoTest, SasPagesListTheirCodesAndReadMediaAndScanPages)
{
    scsi.answer(0x00, supportedPages({0x00, 0x02, 0x03, 0x0D, 0x11, 0x15, 0x2F}));
    // With four header bytes for the page and four for the parameter, the last value byte lands at
    // byte 11 of the page. Its 150 is expected back as 100.000000, so use is capped at 100.
    Bytes media = logPage(0x11, parameter(0x0001, {0, 0, 0, 150}));
    scsi.answer(0x11, media);
    // 70000 hours: more than 16 bits hold.
    scsi.answer(0x15, logPage(0x15, parameter(0x0000, be32(70000u * 60u) + Bytes(8, 0))));
    // 0x5D followed by 0x10 does not count as a wearout trip; the wear page test uses 0x5D with
    // 0x73, which does.
    scsi.answer(0x2F, logPage(0x2F, parameter(0x0000, {0x5D, 0x10, 38})));
    op.PublishLogInfoSAS(*drive, scsi);
    EXPECT_EQ("00 02 03 0d 11 15 2f ", value(drive, "ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"));
    EXPECT_EQ("100.000000", value(drive, "ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    EXPECT_EQ("70000", value(drive, "ATTR_NAME_EXINFO_POWER_ON_HOURS"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_SUPPORTED_TRUE", value(drive, "ATTR_NAME_EXINFO_SUPPORTED"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE",
              value(drive, "ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT"));
    // Use of 100 percent leaves 0 days, and that zero is still published.
    EXPECT_TRUE(has(drive, "ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"));
}

TEST_F(ExtendedInfoTest, SasPowerCyclesOnlyFromParameterFour)
{
    scsi.answer(0x00, supportedPages({0x00, 0x2F}));
    // A drive that ignores the parameter pointer answers with parameter 0.
    scsi.answer(0x2F, logPage(0x2F, parameter(0x0000, {0x00, 0x00, 38})));
    op.PublishLogInfoSAS(*drive, scsi);
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_POWER_CYCLES"));
    // One read for parameter 0 and a second one for parameter 4.
    EXPECT_EQ(2u, scsi.count(0x2F));
    // Byte 6 of the LOG SENSE command is the low byte of the parameter pointer.
    EXPECT_EQ(0x04, scsi.sent.back()[6]);

    // The last argument ties this reply to parameter pointer 4; reads with another pointer still
    // get the page set above.
    scsi.answer(0x2F, logPage(0x2F, parameter(0x0004, be32(1234))), 4);
    op.PublishLogInfoSAS(*drive, scsi);
    EXPECT_EQ("1234", value(drive, "ATTR_NAME_EXINFO_POWER_CYCLES"));
    // Parameter 4 whose count lies past the page's end.
    Bytes cut = logPage(0x2F, parameter(0x0004, be32(99)));
    // Lowers the page length from 8 to 6: four parameter header bytes and only two of the four
    // count bytes. The other two are still in the buffer, so trusting the buffer size instead of
    // the page length would publish 99.
    cut[3] = 6;
    scsi.answer(0x2F, cut, 4);
    // The first drive already carries 1234, so absence can only be shown on a new one.
    DevicePtr other = DevicePtr(new Schema::NonVeldraPhysicalDrive("c", "d"));
    op.PublishLogInfoSAS(*other, scsi);
    EXPECT_FALSE(has(other, "ATTR_NAME_EXINFO_POWER_CYCLES"));
}

TEST_F(ExtendedInfoTest, SasWearPageGivesHoursUseAndFullLog)
{
    scsi.answer(0x00, supportedPages({0x00, 0x36, 0x2F}));
    // These are the bytes after the four byte page header, so index n here is byte n + 4 of the
    // page.
    Bytes wear(256, 0);
    // 0x012C is 300 hours, high byte first.
    wear[14] = 0x01;  // bytes 18-19 of the page
    wear[15] = 0x2C;
    // 0x04D2 is 1234, use in hundredths of a percent, hence 12.34.
    wear[22] = 0x04;  // bytes 26-27
    wear[23] = 0xD2;
    // All ones in this field is what makes LOG_FULL come out TRUE.
    wear[24] = 0xFF;  // bytes 28-29
    wear[25] = 0xFF;
    scsi.answer(0x36, logPage(0x36, wear));
    scsi.answer(0x2F, logPage(0x2F, parameter(0x0000, {0x5D, 0x73, 40})));
    op.PublishLogInfoSAS(*drive, scsi);
    EXPECT_EQ("300", value(drive, "ATTR_NAME_EXINFO_POWER_ON_HOURS"));
    EXPECT_EQ("12.340000", value(drive, "ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_LOG_FULL_TRUE", value(drive, "ATTR_NAME_EXINFO_LOG_FULL"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_TRUE",
              value(drive, "ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT"));
    // A tripped drive gets no remaining days.
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_HAS_56DAY_WARNING"));
    // Page 0x11 is not in the supported list, so it must not be requested.
    EXPECT_EQ(0u, scsi.count(0x11));
}

TEST_F(ExtendedInfoTest, SasFailedPageListPublishesNothingAndShortPagesAreNotRead)
{
    // Without the page list it is unknown what the drive supports, so not even SUPPORTED_FALSE may
    // be published.
    scsi.failing.insert(0x00);
    op.PublishLogInfoSAS(*drive, scsi);
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_SUPPORTED"));
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"));

    scsi.failing.clear();
    scsi.answer(0x00, supportedPages({0x11, 0x15}));
    // The media page ends before byte 11; the scan page before its count.
    scsi.answer(0x11, logPage(0x11, {0x00, 0x01, 0x03, 0x04}));
    // Only the parameter header is present: it promises eight value bytes and none follow.
    scsi.answer(0x15, logPage(0x15, {0x00, 0x00, 0x03, 0x08}));
    op.PublishLogInfoSAS(*drive, scsi);
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_POWER_ON_HOURS"));
    // The list itself was read this time, so the missing use and hours now count as an answer,
    // FALSE.
    EXPECT_EQ("ATTR_VALUE_EXINFO_SUPPORTED_FALSE", value(drive, "ATTR_NAME_EXINFO_SUPPORTED"));
}

TEST_F(ExtendedInfoTest, SataDirectoryListsLogsAndStatisticsGiveWear)
{
    // The directory holds a two byte entry per log address, so address a sits at offset 2 * a, and
    // a nonzero entry puts the address in the list.
    Bytes& directory = ata.log(0x00, 0);
    directory[0] = 1;
    for (unsigned int a : {0x04u, 0x06u, 0x10u, 0x30u})
        directory[2 * a] = 1;
    Bytes& general = ata.log(0x04, 0x01);
    // ATA statistics are low byte first, unlike the SCSI pages: 960 is 0x03C0, stored as C0 03.
    general[16] = 960 & 0xFF;
    general[17] = 960 >> 8;
    ata.log(0x04, 0x07)[8] = 2;
    op.PublishLogInfoSATA(*drive, ata);
    EXPECT_EQ("00 04 06 10 30 ", value(drive, "ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"));
    EXPECT_EQ("960", value(drive, "ATTR_NAME_EXINFO_POWER_ON_HOURS"));
    EXPECT_EQ("2", value(drive, "ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    // 960 hours are 40 days for 2 percent, so 20 days per percent times the 98 left is 1960.
    EXPECT_EQ("1960", value(drive, "ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_SUPPORTED_TRUE", value(drive, "ATTR_NAME_EXINFO_SUPPORTED"));
}

TEST_F(ExtendedInfoTest, SataFailedStatisticsPublishNoValueAndNoSupport)
{
    // The directory names log 0x04, but its statistics pages are not scripted, so reading them
    // fails. The list is still published; the values are not.
    ata.log(0x00, 0)[2 * 0x04] = 1;
    op.PublishLogInfoSATA(*drive, ata);
    EXPECT_EQ("04 ", value(drive, "ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"));
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_POWER_ON_HOURS"));
    EXPECT_FALSE(has(drive, "ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_SUPPORTED_FALSE", value(drive, "ATTR_NAME_EXINFO_SUPPORTED"));

    // Starts out true so that the check below proves the failed read clears it. The later
    // successful read has to set it again.
    bool read = true;
    EXPECT_EQ(0u, Operations::ReadExtendedInfo::ReadStandardPagePowerOnHours(ata, read));
    EXPECT_FALSE(read);
    // 32-bit hours; usage above 100 counts as 100.
    Bytes& general = ata.log(0x04, 0x01);
    // Hours span bytes 16 to 19, low byte first, so a 1 in byte 18 is 65536. A 16 bit read would
    // give 0.
    general[18] = 0x01;
    ata.log(0x04, 0x07)[8] = 150;
    EXPECT_EQ(65536u, Operations::ReadExtendedInfo::ReadStandardPagePowerOnHours(ata, read));
    EXPECT_TRUE(read);
    EXPECT_EQ(100, Operations::ReadExtendedInfo::ReadStandardPageUsage(ata, read));
}

// Both logs are listed, but only 0xB6 has content, so hours and use can come only from there.
TEST_F(ExtendedInfoTest, SataWearLogTakesPrecedence)
{
    Bytes& directory = ata.log(0x00, 0);
    directory[2 * 0xB6] = 1;
    directory[2 * 0x04] = 1;
    Bytes& wear = ata.log(0xB6, 0);
    // This log is high byte first even over ATA: 0x03E8 is 1000 hours, and 0x0064 in bytes 26 and
    // 27 is 100 hundredths, or 1 percent. 41.67 days times the 99 percent left gives 4125 days.
    wear[18] = 0x03;
    wear[19] = 0xE8;
    wear[27] = 0x64;
    op.PublishLogInfoSATA(*drive, ata);
    EXPECT_EQ("04 b6 ", value(drive, "ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"));
    EXPECT_EQ("1000", value(drive, "ATTR_NAME_EXINFO_POWER_ON_HOURS"));
    EXPECT_EQ("1.000000", value(drive, "ATTR_NAME_EXINFO_SSD_UTILIZATION"));
    EXPECT_EQ("4125", value(drive, "ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_LOG_FULL_FALSE", value(drive, "ATTR_NAME_EXINFO_LOG_FULL"));
}

TEST_F(ExtendedInfoTest, NvmeHealthLogGivesStatusWarningsAndTemperature)
{
    // Spare space (0x01) and reliability (0x04) warnings give a predictive failure, while the
    // memory backup warning (0x10) leaves the status OK. A trip needs the reliability bit together
    // with 100 percent use; 99 percent is not enough.
    struct Case {
        unsigned char warning;
        unsigned int kelvin;
        unsigned char used;
        const char* status;
        const char* temperature;  // null: none published
        bool trip;
    } cases[] = {
        {0x00, 310, 10, "ATTR_VALUE_STATUS_OK", "37", false},
        {0x01, 273, 10, "ATTR_VALUE_STATUS_PREDICTIVE_FAILURE", nullptr, false},
        {0x10, 200, 10, "ATTR_VALUE_STATUS_OK", nullptr, false},
        {0x04, 300, 100, "ATTR_VALUE_STATUS_PREDICTIVE_FAILURE", "27", true},
        {0x04, 300, 99, "ATTR_VALUE_STATUS_PREDICTIVE_FAILURE", "27", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.warning));
        DevicePtr d = DevicePtr(new Schema::NonVeldraPhysicalDrive("x", "y"));
        nvme.smart.assign(512, 0);
        nvme.smart[0] = c.warning;
        // Kelvin, low byte first. 310 - 273 is published as 37; results of zero or below, as for
        // 273 and 200, are not published.
        nvme.smart[1] = c.kelvin & 0xFF;
        nvme.smart[2] = c.kelvin >> 8;
        nvme.smart[5] = c.used;
        nvme.smart[128] = 0xE8;
        nvme.smart[129] = 0x03;
        op.PublishLogInfoNVME(*d, nvme, scsi);
        EXPECT_EQ(c.status, value(d, "ATTR_NAME_STATUS"));
        EXPECT_EQ("ATTR_VALUE_INTERFACE_NVME_SSD", value(d, "ATTR_NAME_INTERFACE"));
        EXPECT_EQ("1000", value(d, "ATTR_NAME_EXINFO_POWER_ON_HOURS"));
        if (c.temperature)
            EXPECT_EQ(c.temperature, value(d, "ATTR_NAME_CURRENT_TEMPERATURE"));
        else
            EXPECT_FALSE(has(d, "ATTR_NAME_CURRENT_TEMPERATURE"));
        const char* names[] = {"ATTR_NAME_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD",
                               "ATTR_NAME_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD",
                               "ATTR_NAME_WARNING_DEVICE_RELIABILITY_DEGRADED",
                               "ATTR_NAME_WARNING_MEDIA_IN_READ_ONLY_MODE",
                               "ATTR_NAME_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED"};
        // Adding 9 skips "ATTR_NAME", so the rest of the name joined to "ATTR_VALUE" and _TRUE or
        // _FALSE gives the expected value. The order of names must match the bit order of the
        // warning byte.
        for (unsigned int bit = 0; bit < 5; ++bit)
            EXPECT_EQ(std::string("ATTR_VALUE") + (names[bit] + 9) + ((c.warning >> bit) & 1 ? "_TRUE" : "_FALSE"),
                      value(d, names[bit]));
        EXPECT_EQ(c.trip ? "ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_TRUE"
                         : "ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE",
                  value(d, "ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT"));
        // A tripped drive gets no wear projection, so the 56 day warning is present exactly when
        // there is no trip.
        EXPECT_EQ(!c.trip, has(d, "ATTR_NAME_EXINFO_HAS_56DAY_WARNING"));
    }
}

// A readable health log settles that the drive is an SSD, so HDD is replaced. The 4K suffix must
// survive the change.
TEST_F(ExtendedInfoTest, NvmeHealthLogMakesAnSsdAndKeepsFourKBlocks)
{
    const struct {
        const char* before;
        const char* after;
    } cases[] = {{"ATTR_VALUE_INTERFACE_NVME_HDD", "ATTR_VALUE_INTERFACE_NVME_SSD"},
                 {"ATTR_VALUE_INTERFACE_NVME_HDD_4K", "ATTR_VALUE_INTERFACE_NVME_SSD_4K"},
                 {"ATTR_VALUE_INTERFACE_NVME_SSD_4K", "ATTR_VALUE_INTERFACE_NVME_SSD_4K"}};
    for (const auto& c : cases) {
        DevicePtr d(new Schema::NonVeldraPhysicalDrive("x", "y"));
        d->Receive(Core::Attribute("ATTR_NAME_INTERFACE", Core::AttributeValue(std::string(c.before))));
        op.PublishLogInfoNVME(*d, nvme, scsi);
        EXPECT_EQ(c.after, value(d, "ATTR_NAME_INTERFACE"));
    }
}

TEST_F(ExtendedInfoTest, NvmeWithoutNativeLogFallsBackToScsiAndMarksTheAdapter)
{
    // With the native log failing, everything below has to come through the SCSI fake.
    nvme.failing = true;
    scsi.answer(0x00, supportedPages({0x00, 0x2F}));
    scsi.answer(0x2F, logPage(0x2F, parameter(0x0000, {0x00, 0x00, 45})));
    op.PublishLogInfoNVME(*drive, nvme, scsi);
    EXPECT_EQ("00 2f ", value(drive, "ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"));
    EXPECT_EQ("ATTR_VALUE_EXINFO_SUPPORTED_FALSE", value(drive, "ATTR_NAME_EXINFO_SUPPORTED"));
    EXPECT_EQ("45", value(drive, "ATTR_NAME_CURRENT_TEMPERATURE"));
    EXPECT_EQ("ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_SCSI_FALLBACK",
              value(adapter, "ATTR_NAME_NVME_DATA_EXTRACTION_METHOD"));
    // The fallback read goes with page control 01b.
    EXPECT_EQ(0x40, scsi.sent.front()[2]);

    DevicePtr other = DevicePtr(new Schema::NonVeldraPhysicalDrive("c", "d"));
    // 0xFF in the temperature byte means no reading, not 255 degrees.
    scsi.answer(0x2F, logPage(0x2F, parameter(0x0000, {0x00, 0x00, 0xFF})));
    // This drive was never added to an adapter, so the fallback also has to work with no parent to
    // mark.
    op.PublishLogInfoNVME(*other, nvme, scsi);
    EXPECT_FALSE(has(other, "ATTR_NAME_CURRENT_TEMPERATURE"));
}

// The adapter type decides here, not the drive's interface, which still says SATA.
TEST_F(ExtendedInfoTest, NonArrayDriveBehindNvmeAdapterTakesTheNvmeReader)
{
    adapter->Receive(Core::Attribute("ATTR_NAME_ADAPTER_TYPE", Core::AttributeValue(std::string("ATTR_VALUE_ADAPTER_TYPE_NVME"))));
    drive->Receive(Core::Attribute("ATTR_NAME_INTERFACE", Core::AttributeValue(std::string("ATTR_VALUE_INTERFACE_SATA_SSD_4K"))));
    Schema::NonVeldraPhysicalDrive& d = dynamic_cast<Schema::NonVeldraPhysicalDrive&>(*drive);
    // The count is not tied to this operation object, so it is compared with its value before the
    // visit instead of with a fixed number.
    const unsigned long unanswered = Core::DeviceOperation::partsNotAnswered();
    Core::OperationReturn result = op.visit(d);
    // The visit succeeds even though the log could not be read.
    EXPECT_TRUE(static_cast<bool>(result));
    // The drive's own handles lead nowhere here: the native read does not
    // answer, so whether the drive has the log is not read (not published
    // as "no"), and the read notes a part that did not answer.
    EXPECT_EQ("", value(drive, "ATTR_NAME_EXINFO_SUPPORTED"));
    EXPECT_NE(unanswered, Core::DeviceOperation::partsNotAnswered());
}
