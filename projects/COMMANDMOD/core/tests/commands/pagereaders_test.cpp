// The page readers on a drive behind the rack server's CISS controller:
// their CDBs, the conversions, the decoded lists and maps, and walks
// bounded by the bytes received.
#include "commandtestsupport.h"
#include "pagereaders.h"
#include "transportmixins.h"

#include <cstring>
#include <functional>

namespace {

typedef std::vector<std::uint8_t> Bytes;

class PageReaderTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        disk = machine->Disk("ciss-a:disk0");
        device.reset(new ConcreteSCSIDevice(Drive("0000000000000001")));
    }
    const Sim::CommandRecord& Last() const { return disk->Log().back(); }
    std::shared_ptr<Sim::ScsiDisk> disk;
    std::unique_ptr<ConcreteSCSIDevice> device;
};

TEST_F(PageReaderTest, EachReaderSendsItsFixedCdb)
{
    _StandardInquiry inquiry;
    _VPD_PAGE_80 serial;
    _VPD_PAGE_86 extended;
    _VPD_PAGE_D0 vendor;
    _SSMLOG_PAGE_11 ssm;
    _PDLOG_PAGE_15 scan;
    _WLL_PAGE_36 wear;
    _WLL_PAGE_2F_PARAM_0 ie0;
    _WLL_PAGE_2F_PARAM_4 ie4;
    Common::bitset<256ul> pages;
    Common::bitset<512ul> nvmePages;
    struct Case
    {
        const char* name;
        std::function<ScsiCommand*()> make;
        Bytes cdb;
        std::uint32_t dataIn;
    } cases[] = {
        {"standard inquiry", [&] { return new ReportStandardInquiry(inquiry); }, {0x12, 0, 0, 0, 0x5F, 0}, 95},
        {"vpd 80h", [&] { return new VPDPage80(serial); }, {0x12, 1, 0x80, 0, 0xFF, 0}, 255},
        {"vpd 83h", [&] { return new VPDPage83(); }, {0x12, 1, 0x83, 0, 0x9D, 0}, 157},
        {"vpd 86h", [&] { return new VPDPage86(extended); }, {0x12, 1, 0x86, 0, 0x40, 0}, 64},
        {"vpd d0h", [&] { return new VPDPageD0(vendor); }, {0x12, 1, 0xD0, 0, 0x3C, 0}, 60},
        {"log 11h", [&] { return new ReadSSMLogPage(ssm); }, {0x4D, 0, 0x51, 0, 0, 0, 0, 0x01, 0, 0}, 12},
        {"log 15h", [&] { return new ReadPDLogPage(scan); }, {0x4D, 0, 0x55, 0, 0, 0, 0, 0, 0x14, 0}, 20},
        {"log 36h", [&] { return new ReadWLLPage(wear); }, {0x4D, 0, 0x76, 0, 0, 0, 0, 0x10, 0, 0}, 260},
        {"log 2fh from 0", [&] { return new ReadWLLSmartPageParam0(ie0); }, {0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 0x10, 0},
         16},
        {"log 2fh from 4", [&] { return new ReadWLLSmartPageParam4(ie4); }, {0x4D, 0, 0x6F, 0, 0, 0, 0x04, 0x01, 0, 0},
         12},
        {"log 00h", [&] { return new ReadSupportedLogPages(pages); }, {0x4D, 0, 0, 0, 0, 0, 0, 0x01, 0, 0}, 260},
        {"log 00h cumulative", [&] { return new ReadNVMESupportedLogPages(nvmePages); },
         {0x4D, 0, 0x40, 0, 0, 0, 0, 0x02, 0, 0}, 512},
        {"mode sense all", [&] { return new ModeSense10(); }, {0x5A, 0, 0x3F, 0, 0, 0, 0, 0xFC, 0, 0}, 64512},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ScsiCommand> command(c.make());
        const bool good = (*command)(*device);
        // The disk keeps no vendor page D0h and no identification page.
        EXPECT_EQ(good, std::string(c.name) != "vpd d0h" && std::string(c.name) != "vpd 83h") << c.name;
        EXPECT_EQ(Last().cdb, c.cdb) << c.name;
        EXPECT_EQ(Last().dataInLength, c.dataIn) << c.name;
    }
    EXPECT_EQ(extended.activateMicrocode, 0x40);
}

TEST_F(PageReaderTest, CountersComeBackInHostOrder)
{
    _PDLOG_PAGE_15 scan;
    ASSERT_TRUE(ReadPDLogPage(scan)(*device));
    EXPECT_EQ(static_cast<unsigned long long>(scan.accumulatedPowerOnMinutes), 0x00010203ULL);
    EXPECT_EQ(scan.backgroundScanStatus, 0x04);
    EXPECT_EQ(static_cast<unsigned long long>(scan.numberOfBackgroundScansPerformed), 7ULL);
    EXPECT_EQ(static_cast<unsigned long long>(scan.backgroundScanProgress), 0x10ULL);
    EXPECT_EQ(static_cast<unsigned long long>(scan.numberOfBackgroundMediumScansPerformed), 9ULL);
    _WLL_PAGE_36 wear;
    ASSERT_TRUE(ReadWLLPage(wear)(*device));
    // Packed fields are read through copies. The sim's page 36h holds byte i at page offset 4 + i.
    EXPECT_EQ(static_cast<unsigned long long>(wear.field21), 0x1112ULL);
    EXPECT_EQ(static_cast<unsigned long long>(wear.field36), 0x2021222324252627ULL);
    EXPECT_EQ(static_cast<unsigned long long>(wear.field44), 0x28292A2B2C2D2E2FULL);
}

TEST_F(PageReaderTest, SupportedLogPagesOnlySetBits)
{
    disk->LogPages().clear();
    for (std::uint8_t code : {0x02, 0x03, 0x0D, 0x10, 0x15, 0x2F, 0x30, 0x36})
        disk->LogPages()[code] = Bytes{};
    Common::bitset<256ul> pages;
    pages.set(100);
    ASSERT_TRUE(ReadSupportedLogPages(pages)(*device));
    for (std::size_t k = 0; k < 256; ++k) {
        const bool expected = k == 0 || k == 2 || k == 3 || k == 13 || k == 16 || k == 21 || k == 47 || k == 48
                              || k == 54 || k == 100;
        EXPECT_EQ(pages.test(k), expected) << k;
    }
}

TEST_F(PageReaderTest, IdentificationDescriptorsAreDecodedInPageOrder)
{
    const Bytes naa = {0x01, 0x03, 0x00, 0x08, 0x50, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
    const Bytes name = {0x53, 0xA8, 0x00, 0x04, 'n', 'a', 'a', '.'};
    disk->GetIdentity().designators = {naa, name};
    VPDPage83 page;
    ASSERT_TRUE(page(*device));
    std::vector<VPDPage83::_IdentifierData> found(page.begin(), page.end());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].codeSet, 1);
    EXPECT_EQ(found[0].protocolIdentifier, 0);
    EXPECT_EQ(found[0].identifierType, 3);
    EXPECT_EQ(found[0].association, 0);
    EXPECT_EQ(found[0].piv, 0);
    EXPECT_EQ(found[0].identifierLength, 8);
    EXPECT_EQ(found[0].identifierHex, "500123456789ABCD");
    EXPECT_EQ(found[1].codeSet, 3);
    EXPECT_EQ(found[1].protocolIdentifier, 5);
    EXPECT_EQ(found[1].identifierType, 8);
    EXPECT_EQ(found[1].association, 2);
    EXPECT_EQ(found[1].piv, 1);
    EXPECT_EQ(found[1].identifier, "naa.");
    EXPECT_EQ(found[1].identifierHex, "6E61612E");

    // A second run keeps only the second reply's descriptors.
    disk->GetIdentity().designators = {name};
    ASSERT_TRUE(page(*device));
    EXPECT_EQ(std::distance(page.begin(), page.end()), 1);
    EXPECT_EQ(page.begin()->identifier, "naa.");
}

TEST_F(PageReaderTest, IdentificationWalkStaysInsideTheBytesReceived)
{
    const Bytes naa = {0x01, 0x03, 0x00, 0x08, 0x50, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
    Bytes long_(4 + 200, 'x');
    long_[0] = 0x02;
    long_[1] = 0x01;
    long_[2] = 0x00;
    long_[3] = 200;
    // Page length 216 (above 153): the second descriptor runs past byte 156
    // and is dropped.
    disk->GetIdentity().designators = {naa, long_};
    VPDPage83 page;
    ASSERT_TRUE(page(*device));
    ASSERT_EQ(std::distance(page.begin(), page.end()), 1);
    EXPECT_EQ(page.begin()->identifierHex, "500123456789ABCD");

    // A page of 256 bytes or more: its length takes both bytes 2 and 3 (low
    // byte 0 here), and the descriptors inside the bytes received stay.
    Bytes longer(4 + 240, 'y');
    longer[0] = 0x02;
    longer[1] = 0x01;
    longer[3] = 240;
    disk->GetIdentity().designators = {naa, longer};
    ASSERT_TRUE(page(*device));
    ASSERT_EQ(std::distance(page.begin(), page.end()), 1);
    EXPECT_EQ(page.begin()->identifierHex, "500123456789ABCD");

    // A failed run leaves the list empty.
    disk->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    EXPECT_FALSE(page(*device));
    EXPECT_TRUE(page.begin() == page.end());
}

TEST_F(PageReaderTest, ModePagesAreMappedByCode)
{
    ModeSense10 mode;
    ASSERT_TRUE(mode(*device));
    EXPECT_EQ(mode.header().size(), 16u); // 8-byte header and one block descriptor
    std::vector<unsigned char> codes;
    for (ModeSense10::const_iterator it = mode.begin(); it != mode.end(); ++it) {
        codes.push_back(it->first);
        EXPECT_EQ(it->second.size(), it->second[1] + 2u);
    }
    EXPECT_EQ(codes, (std::vector<unsigned char>{0x01, 0x08, 0x0A}));

    // A page that claims more than the mode data holds ends the walk; the
    // pages before it stay.
    Bytes bad(10, 0);
    bad[0] = 0x1C;
    bad[1] = 200;
    disk->ModePages()[0x1C] = bad;
    ASSERT_TRUE(mode(*device));
    codes.clear();
    for (ModeSense10::const_iterator it = mode.begin(); it != mode.end(); ++it)
        codes.push_back(it->first);
    EXPECT_EQ(codes, (std::vector<unsigned char>{0x01, 0x08, 0x0A}));

    // All-zero length fields: false with an empty header and map, also
    // when the controller carried the short reply as a data underrun.
    disk->Faults().Push(Sim::Fault::ShortReply(0));
    EXPECT_FALSE(mode(*device));
    EXPECT_TRUE(mode.begin() == mode.end());
    EXPECT_TRUE(mode.header().empty());
    EXPECT_TRUE(mode.begin() == mode.end());
}

} // namespace
