// Identify-LED blinking against the simulated controller's maintenance
// page, and the identify-LED state read of the same page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../controllerinfo/infoservertest.h"
#include "array.h"
#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "commandcache.h"
#include "controllerinfonames.h"
#include "drivecage.h"
#include "filterreturn.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "portnames.h"
#include "readdeviceledinfo.h"
#include "readscsicommand.h"
#include "storageenclosure.h"
#include "testdevice.h"
#include "transportmixins.h"
#include "writescsicommand.h"
#include "vornmodnames.h"
#include "writedeviceblink.h"

namespace AC = Interface::StorageMod::ArrayController;
namespace Status = Interface::VORNMod::OperationReturn;

namespace {

// Reads four bytes, lowest first, as the page stores its 32-bit fields. The top byte is cast to
// unsigned before the shift, because a byte of 0x80 or more would otherwise be shifted into the
// sign bit of an int. The index is unchecked, so at + 3 must lie inside the page.
std::uint32_t get32(const std::vector<std::uint8_t>& page, std::size_t at)
{
    return page[at] | (page[at + 1] << 8) | (page[at + 2] << 16) | (static_cast<std::uint32_t>(page[at + 3]) << 24);
}
// Counterpart of get32: the lowest byte goes to the lowest address, so 864001 (0x000D2F01) is
// stored as 01 2F 0D 00.
void put32(std::vector<std::uint8_t>& page, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A maintenance page of `total` bytes with its extended map at `extended`.
std::vector<std::uint8_t> Page(std::size_t total, std::uint16_t extended, std::uint32_t duration = 0)
{
    // Must be at least 276 bytes long: the writes below reach byte 275 and are not range-checked.
    std::vector<std::uint8_t> page(total, 0);
    put32(page, 0, duration);
    // The map offset is a 16-bit field, low byte first: 512 is stored as 00 02. An offset of 0
    // stands for a page without an extended map.
    page[264] = static_cast<std::uint8_t>(extended);
    page[265] = static_cast<std::uint8_t>(extended >> 8);
    put32(page, 268, static_cast<std::uint32_t>(total));
    put32(page, 272, 276);
    return page;
}

// Tests on this fixture load a maintenance page into the simulated controller, run the operation,
// and compare the last page the controller was sent with the one they loaded.
class Blink : public ControllerInfoTest::InfoServer {
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it is in, so without this wrapper the derived
        // setup would go on after a failed base setup.
        ASSERT_NO_FATAL_FAILURE(ControllerInfoTest::InfoServer::SetUp());
    }
    // The result of the lookup is dereferenced unchecked, so a test has to work with the
    // controller called "info-a".
    Sim::ArrayController& model() { return *machine->Controller("info-a"); }
    // Gives the newest page written under code 0x16, or null when there is none. The pointer
    // refers to the model's own storage, so fetch it again after another blink or after written is
    // cleared.
    const std::vector<std::uint8_t>* sentPage()
    {
        auto found = model().Bmic().written.find(0x16);
        return found == model().Bmic().written.end() || found->second.empty() ? nullptr : &found->second.back();
    }
    // Calls blinkDevices directly with an explicit selection, bypassing the step in which visit()
    // derives the drives from a device. An empty interval and a false concatenate leave their
    // arguments out altogether, so "" tests the missing argument while "0" tests an explicit zero.
    Core::OperationReturn blink(Schema::ArrayController& ac, const std::vector<unsigned int>& drives,
                                const std::string& interval, bool concatenate = false)
    {
        Operations::WriteDeviceBlink op;
        if (!interval.empty())
            set(op, AC::ATTR_NAME_BLINK_INTERVAL, interval);
        if (concatenate)
            set(op, AC::ATTR_NAME_CONCATENATE, AC::ATTR_VALUE_CONCATENATE_TRUE);
        PhysicalDriveMap selection(ac);
        for (unsigned int k : drives)
            selection.set(k);
        return op.blinkDevices(ac, selection);
    }
    // Static and typed on the base operation, so it needs nothing from the fixture; the value is
    // sent as an absolute one.
    static void set(Core::DeviceOperation& op, const char* name, const std::string& value)
    {
        op.SetArgument(Core::DeviceOperation::Argument(Core::DeviceOperation::ACTION_ABSOLUTE,
                                                       Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
    }
};

}  // namespace

// With 64 units both maps are in use: the flags at bytes 8 to 71 and the extended map at bytes 512
// to 575 have to agree.
TEST_F(Blink, SixtyFourUnitsWriteTheSameFlagsAtByteEightAndAtTheExtendedMap)
{
    Schema::ArrayController& ac = controller("info-a", 32, 64);
    // 512 + 64 makes the extended map end exactly at the last byte of the page, the tightest
    // layout that still fits 64 units.
    model().Bmic().maintenance = Page(512 + 64, 512);
    // Drive 70 is chosen on purpose beyond the 64 units; the blink must still succeed and merely
    // leave it out.
    const Core::OperationReturn result = blink(ac, {3, 17, 70}, "5");
    ASSERT_TRUE(result) << result.getValueFor(Status::ATTR_NAME_STATUS);
    const std::vector<std::uint8_t>* page = sentPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->size(), 576u) << "the page goes back byte for byte at its own length";
    // The duration field counts ten per second plus one: 5 * 10 + 1 = 51.
    EXPECT_EQ(get32(*page, 0), 51u);
    EXPECT_EQ(get32(*page, 4), 0u);
    for (unsigned int k = 0; k < 64; ++k) {
        const std::uint8_t want = (k == 3 || k == 17) ? 1 : 0;
        EXPECT_EQ((*page)[8 + k], want) << k;
        EXPECT_EQ((*page)[512 + k], want) << k;
    }
    // Byte 78 is past the 64 flags but still inside the page, so a stray write would show here
    // instead of running off the end.
    EXPECT_EQ((*page)[8 + 70], 0) << "a drive number at or beyond the unit count is never written";

    // The simulated controller hands back the page it was last sent, so this read reports 51 and
    // not the duration 0 of the page loaded above.
    Operations::ReadDeviceLEDInfo read;
    const Core::OperationReturn state = read.visit(ac);
    EXPECT_EQ(state.getValueFor("ATTR_NAME_IDENTIFY_ORIGINAL_DURATION"), "51");
    EXPECT_EQ(state.getValueFor("ATTR_NAME_IDENTIFY_ELAPSED_DURATION"), "0");
    // Drives 3 and 17 count once each although each is flagged in both maps, and drive 70 does not
    // count.
    EXPECT_EQ(state.getValueFor("ATTR_NAME_NUM_DEVICES_IDENTIFYING"), "2");
    EXPECT_EQ(state.getValueFor("ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS"), "3,17");
}

// Above the size shown in the test before, the flags at byte 8 are blanked and only the extended
// map counts. Without a usable extended map there is nowhere to put the flags, so both the blink
// and the state read have to fail.
TEST_F(Blink, TwoHundredUnitsUseTheExtendedMapOnlyAndItMustLieInsideThePage)
{
    Schema::ArrayController& ac = controller("info-a", 32, 200);
    std::vector<std::uint8_t> page = Page(512 + 200, 512);
    // Fills bytes 8 to 263, right up to the offset field at 264, with ones. The zeros expected
    // later can then only come from the blink having cleared them.
    std::memset(page.data() + 8, 0xFF, 256);
    model().Bmic().maintenance = page;
    // The first and the last unit: 512 + 199 = 711 is the last byte of this 712-byte page.
    ASSERT_TRUE(blink(ac, {0, 199}, "1"));
    const std::vector<std::uint8_t>* sent = sentPage();
    ASSERT_NE(sent, nullptr);
    for (unsigned int i = 0; i < 256; ++i)
        EXPECT_EQ((*sent)[8 + i], 0) << i;
    EXPECT_EQ((*sent)[512], 1);
    EXPECT_EQ((*sent)[512 + 199], 1);
    EXPECT_EQ((*sent)[512 + 100], 0);

    // The bytes from 8 on are all zero by now, so these two numbers can only have come from the
    // extended map.
    Operations::ReadDeviceLEDInfo read;
    EXPECT_EQ(read.visit(ac).getValueFor("ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS"), "0,199");

    // Without this, sentPage() would still return the successful page from above and the check for
    // nothing written would fail.
    model().Bmic().written.clear();
    // Three unusable offsets: 0 means no extended map, 100 points into the fixed part of the page,
    // and 600 needs 600 + 200 = 800 bytes where the page has 712.
    for (std::uint16_t offset : {0, 100, 600}) {
        SCOPED_TRACE(offset);
        model().Bmic().maintenance = Page(512 + 200, offset);
        const Core::OperationReturn refused = blink(ac, {1}, "1");
        EXPECT_EQ(refused.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_FAILURE);
        EXPECT_EQ(sentPage(), nullptr) << "nothing written";
        // The state read refuses the same bad offsets instead of reporting an empty list of
        // drives.
        EXPECT_EQ(read.visit(ac).getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_FAILURE);
    }
}

// A replacing blink rewrites whole flag bytes, clears the unselected drives and resets the elapsed
// time. A concatenating one touches only bit 0 of the selected drives and keeps everything else in
// the flag bytes.
TEST_F(Blink, DurationAndFlagRules)
{
    struct Case {
        const char* label;
        const char* interval;
        bool concatenate;
        // The duration already on the page matters, because it decides how a stop without
        // concatenation is carried out.
        std::uint32_t durationBefore;
        std::uint32_t durationAfter, elapsedAfter;
        std::uint8_t selectedAfter, otherAfter;  // drive 3 (selected, 03h before), drive 5 (07h before)
    };
    // Starting gives 12 * 10 + 1 = 121 and 3 * 10 + 1 = 31, with elapsed back at 0. A replacing
    // stop gives 0 * 10 + 1 = 1. A stop that finds 864001, or one that concatenates, leaves
    // duration and elapsed as they were and turns 03h into 02h. 864000 and 864001 sit on either
    // side of that limit.
    const Case cases[] = {
        {"interval 12", "12", false, 0, 121, 0, 0x01, 0x00},
        {"stop, replace", "", false, 864000, 1, 0, 0x01, 0x00},
        {"stop beyond 864000 clears only the selected bit", "0", false, 864001, 864001, 9, 0x02, 0x07},
        {"concatenate and stop", "0", true, 40, 40, 9, 0x02, 0x07},
        {"concatenate and start", "3", true, 40, 31, 0, 0x03, 0x07},
    };
    Schema::ArrayController& ac = controller("info-a", 32, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // With 32 units an extended offset of 0 is accepted, unlike with 200 units, because the
        // flags at byte 8 suffice.
        std::vector<std::uint8_t> page = Page(512, 0, c.durationBefore);
        // A nonzero elapsed time lets the cases tell a kept value (9) from a reset one (0).
        put32(page, 4, 9);
        // Bits above bit 0 are set as well, to show whether the whole byte is replaced or only the
        // identify bit changed.
        page[8 + 3] = 0x03;
        page[8 + 5] = 0x07;
        model().Bmic().maintenance = page;
        ASSERT_TRUE(blink(ac, {3}, c.interval, c.concatenate));
        // Pages of earlier cases stay in the record; sentPage() takes the newest, which is the one
        // this case sent.
        const std::vector<std::uint8_t>& sent = *sentPage();
        EXPECT_EQ(get32(sent, 0), c.durationAfter);
        EXPECT_EQ(get32(sent, 4), c.elapsedAfter);
        EXPECT_EQ(sent[8 + 3], c.selectedAfter);
        EXPECT_EQ(sent[8 + 5], c.otherAfter);
    }
}

// The interval is a whole decimal number within the 0 to 86400 seconds the
// argument tree offers; anything else is refused before anything is sent.
TEST_F(Blink, IntervalsOutsideTheOfferedRangeAreRefusedBeforeAnySend)
{
    Schema::ArrayController& ac = controller("info-a", 32, 32);
    // 429496729 and 429496730 straddle the 32-bit limit of the scaled value: the first gives
    // 4294967291, which still fits, while the second times ten is 4294967300 and would wrap to 4.
    // The range has to be checked before scaling. The blank, the plus sign and the trailing letter
    // are forms that a lenient number parser would accept.
    for (const char* interval : {"-1", "86401", "429496729", "429496730", "99999999999", " 12", "+12", "12x", "abc"}) {
        SCOPED_TRACE(interval);
        // Cleared for each value, so that an empty log proves that not even the read of the
        // maintenance page went out.
        model().Log().clear();
        const Core::OperationReturn result = blink(ac, {1}, interval);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), AC::ATTR_NAME_BLINK_INTERVAL);
        EXPECT_TRUE(model().Log().empty());
    }
    // 86400 * 10 + 1 = 864001, the same duration at which a later stop clears only the selected
    // bits.
    EXPECT_TRUE(blink(ac, {1}, "86400")) << "the largest interval offered";
}

// Goes through visit() and not the blink() helper, because the choice of drive 0 depends on the
// controller's published firmware family and not on a selection passed in.
TEST_F(Blink, ASasFamilyControllerFlagsDriveZeroAsAWhole)
{
    Schema::ArrayController& ac = controller("info-a", 32, 32);
    Core::AttributePublisher::Publish(ac, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                      std::string(AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_SAS));
    model().Bmic().maintenance = Page(512, 0);
    Operations::WriteDeviceBlink op;
    ASSERT_TRUE(op.visit(ac));
    EXPECT_EQ((*sentPage())[8], 1);
}

// The write form passes the command cache, the read form never does.
TEST_F(Blink, WithTheCacheOnTheWriteFormIsAnsweredOnceAndTheReadFormEveryTime)
{
    Schema::ArrayController& ac = controller("info-a");
    // The cache switch is global, so it is turned off again at the end. The checks in between are
    // EXPECTs, which do not return early and skip that step.
    SetCommandCacheState(true);
    InsertCacheState(ac.ConcreteSCSIDevice::handle());
    SetCacheStateForDevice(ac.ConcreteSCSIDevice::handle(), true);
    // Counts the INQUIRY commands (operation code 0x12) that really reached the simulated
    // controller; an answer from the cache leaves no record.
    auto inquiries = [this]() {
        unsigned int n = 0;
        for (const Sim::CommandRecord& record : model().Log())
            n += !record.cdb.empty() && record.cdb[0] == 0x12;
        return n;
    };
    // The write form goes first and fills the cache. The read form then sends the very same
    // command, so its two records show that it ignores an entry already there.
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form ? "read form" : "write form");
        model().Log().clear();
        for (int run = 0; run < 2; ++run) {
            // Byte 4 is the allocation length; its 36 matches the size of the data buffer.
            unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
            unsigned char data[36] = {0};
            unsigned char sense[32] = {0};
            Interface::SysMod::Command::SCSIRequest request;
            std::memset(&request, 0, sizeof request);
            request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
            request.timeout = 10;
            request.cdb = cdb;
            request.cdbLength = 6;
            request.data = data;
            request.dataLength = sizeof data;
            request.sense = sense;
            request.senseLength = sizeof sense;
            Operations::WriteSCSICommand write;
            Operations::ReadSCSICommand read;
            // The cast on one branch gives both branches the common base type, so the argument is
            // set in one place for either form.
            Core::DeviceOperation& op = form ? static_cast<Core::DeviceOperation&>(read) : write;
            // The argument carries a pointer to the request, so the request and the buffers it
            // points to have to live until visit() returns; all are locals of this run.
            op.SetArgument(Core::DeviceOperation::Argument(
                Core::DeviceOperation::ACTION_ABSOLUTE,
                Core::DeviceOperation::ArgumentValue(Interface::StorageMod::Device::ATTR_NAME_SCSI_REQUEST,
                                                     Core::AttributeValue(&request))));
            // The cast to Core::Device selects the visit() overload for a plain device in both
            // forms.
            const Core::OperationReturn result =
                form ? read.visit(static_cast<Core::Device&>(ac)) : write.visit(static_cast<Core::Device&>(ac));
            EXPECT_TRUE(result) << result.getValueFor(Status::ATTR_NAME_STATUS);
            // The buffer starts out zeroed in each run, so on the second write run this shows that
            // the cached reply was copied into the new buffer.
            EXPECT_NE(data[0] | data[8], 0) << "the reply reached the caller's buffer";
        }
        EXPECT_EQ(inquiries(), form ? 2u : 1u);
    }
    SetCommandCacheState(false);
}

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace PT = Interface::StorageMod::Port;

// info-a in mixed mode: port "raid" (RAID mode) links drives 3 and 4, port
// "hba" (HBA mode) links drive 5, drive 6 has no port link. Array 0 holds
// data drive 3 and spare 4 with a logical drive below it; an enclosure holds
// a cage with drives 3 and 5 and a cage with drive 6.
class MixedModeBlink : public Blink {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Blink::SetUp());
        controller("info-a", 32, 32);
        root = (new Schema::ModRoot())->getDevicePtr();
        // From here on the tests use the pointer that the root holds, so that the operation can
        // find the parent above the controller.
        self = add(root, devices.back());
        // A plain pointer into the object owned by self; it is valid only as long as self is.
        ac = dynamic_cast<Schema::ArrayController*>(self.get());
        ASSERT_NE(ac, nullptr);
        publish(*self, AC::ATTR_NAME_ADAPTER_TYPE, AC::ATTR_VALUE_ADAPTER_TYPE_VELDRA);
        publish(*self, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE);
        raidPort = add(self, port("raid", PT::ATTR_VALUE_PORT_MODE_VELDRA));
        hbaPort = add(self, port("hba", PT::ATTR_VALUE_PORT_MODE_HBA));
        for (unsigned int k : {3u, 4u, 5u, 6u}) {
            DevicePtr d = add(self, DevicePtr(new Schema::PhysicalDrive(
                                        "", k, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)));
            // Drive 6 stays without a link, which keeps "port unknown" apart from "port in HBA
            // mode" in the tests.
            if (k != 6)
                link(d, k == 5 ? hbaPort : raidPort);
            drives[k] = d;
        }
        LogicalDriveMap lds(*ac);
        lds.set(0);
        PhysicalDriveMap data(*ac), spares(*ac), none(*ac);
        data.set(3);
        spares.set(4);
        // The data drives and the spares are passed as separate maps, since some device kinds
        // blink both and others only the data drives.
        array = add(self, DevicePtr(new Schema::Array(0, lds, data, none, spares, none, none,
                                                       Common::list<Schema::Array::LogicalDriveDetails>(),
                                                       Schema::Array::SPARE_TYPE_DEDICATED, false)));
        logical = add(array, DevicePtr(new Schema::LogicalDrive(0, "")));
        enclosure = add(self, DevicePtr(new Schema::StorageEnclosure(1, "SE1", "box 1")));
        PhysicalDriveMap first(*ac), second(*ac);
        first.set(3);
        first.set(5);
        second.set(6);
        cage = add(enclosure, DevicePtr(new Schema::DriveCage(0, 1, "1I", first)));
        link(cage, raidPort);
        link(enclosure, raidPort);
        add(enclosure, DevicePtr(new Schema::DriveCage(0, 2, "2I", second)));
        // 32 units need no extended map, so flagged() can look at the flags from byte 8 alone.
        model().Bmic().maintenance = Page(512, 0);
    }
    static void publish(Core::Device& device, const std::string& name, const std::string& value)
    {
        Core::AttributePublisher::Publish(device, name, value);
    }
    static DevicePtr port(const std::string& id, const std::string& mode)
    {
        DevicePtr fresh(new TestSupport::TestDevice(PT::ATTR_VALUE_TYPE_PORT, id));
        publish(*fresh, "ATTR_NAME_PORT_MODE", mode);
        return fresh;
    }
    // The child as the parent holds it.
    static DevicePtr add(const DevicePtr& parent, DevicePtr fresh)
    {
        // The parent may hold another object than the one passed in, so the child is looked up by
        // identity or equality and the held one returned. The result is null if the parent did not
        // take it.
        parent->receive(fresh);
        DevicePtr held;
        for (Core::Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it)
            if (it->get() == fresh.get() || **it == *fresh)
                held = *it;
        return held;
    }
    static void link(const DevicePtr& device, const DevicePtr& to)
    {
        // Cages and enclosures are linked through the same association name as drives.
        Common::shared_ptr<Core::DeviceAssociation> ports(
            new Core::DeviceAssociation(Interface::StorageMod::PhysicalDrive::ASSOCIATION_PORT_DEVICE));
        ports->receive(to);
        device->receive(ports);
    }
    // Drive numbers whose identify flag the written page sets.
    std::vector<unsigned int> flagged()
    {
        std::vector<unsigned int> found;
        const std::vector<std::uint8_t>* page = sentPage();
        // An empty list can mean that no page was sent or that a page without flags was sent;
        // callers check the operation's result as well.
        if (page == nullptr)
            return found;
        for (unsigned int k = 0; k < 32; ++k)
            if ((*page)[8 + k] & 1)
                found.push_back(k);
        return found;
    }
    // Asks the operation's filter without running it; an empty string means the device is allowed.
    std::string reasonOf(const DevicePtr& device)
    {
        Operations::WriteDeviceBlink op;
        const Core::FilterReturn verdict = op.pFilter()->apply(device);
        return verdict.allowed ? "" : verdict.getValueFor(
                                          Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON);
    }

    Schema::ArrayController* ac = nullptr;
    DevicePtr root, self, raidPort, hbaPort, array, logical, enclosure, cage;
    std::map<unsigned int, DevicePtr> drives;
};

}  // namespace

TEST_F(MixedModeBlink, EachDeviceKindSelectsItsDrivesAndLeavesOutThoseOnHbaPorts)
{
    struct Case {
        const char* label;
        // Each case wraps its own call, because the visit() overload is picked by the static type
        // of the device.
        std::function<Core::OperationReturn(Operations::WriteDeviceBlink&)> visit;
        std::vector<unsigned int> flagged;
    };
    // The casts below are to references, so a device of the wrong kind throws std::bad_cast
    // instead of yielding null.
    auto as = [](const DevicePtr& d) -> Core::Device& { return *d; };
    // Drive 6, which has no port link, is still blinked: only a known HBA port leaves a drive out.
    // A drive that is itself on the HBA port gives a successful operation with an empty selection.
    const Case cases[] = {
        {"controller: every drive but the one on the HBA port",
         [&](Operations::WriteDeviceBlink& op) { return op.visit(*ac); }, {3, 4, 6}},
        {"array: data and spare drives",
         [&](Operations::WriteDeviceBlink& op) { return op.visit(dynamic_cast<Schema::Array&>(as(array))); }, {3, 4}},
        {"logical drive without RAID level: its array's data drives",
         [&](Operations::WriteDeviceBlink& op) { return op.visit(dynamic_cast<Schema::LogicalDrive&>(as(logical))); }, {3}},
        {"cage: installed drives but the one on the HBA port",
         [&](Operations::WriteDeviceBlink& op) { return op.visit(dynamic_cast<Schema::DriveCage&>(as(cage))); }, {3}},
        {"enclosure: the drives of both cages but the one on the HBA port",
         [&](Operations::WriteDeviceBlink& op) {
             return op.visit(dynamic_cast<Schema::StorageEnclosure&>(as(enclosure)));
         }, {3, 6}},
        {"a drive on a RAID port",
         [&](Operations::WriteDeviceBlink& op) { return op.visit(dynamic_cast<Schema::PhysicalDrive&>(as(drives[4]))); }, {4}},
        {"a drive on the HBA port: nothing flagged",
         [&](Operations::WriteDeviceBlink& op) { return op.visit(dynamic_cast<Schema::PhysicalDrive&>(as(drives[5]))); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Keeps a case from being judged by the page of the case before it.
        model().Bmic().written.clear();
        std::vector<std::uint8_t> page = Page(512, 0);
        page[8 + 5] = 1;  // already identifying: cleared by a replacing blink
        model().Bmic().maintenance = page;
        Operations::WriteDeviceBlink op;
        const Core::OperationReturn result = c.visit(op);
        ASSERT_TRUE(result) << result.getValueFor(Status::ATTR_NAME_STATUS);
        EXPECT_EQ(flagged(), c.flagged);
    }

    // A RAID 1 logical drive blinks the spares too; RAID 0 does not.
    for (const char* raid : {"ATTR_VALUE_RAID_1", "ATTR_VALUE_RAID_0"}) {
        SCOPED_TRACE(raid);
        // Publishing again replaces the level, so the second round sees RAID 0, where spares have
        // no part and only data drive 3 is left.
        publish(*logical, Interface::StorageMod::LogicalDrive::ATTR_NAME_RAID, raid);
        Operations::WriteDeviceBlink op;
        ASSERT_TRUE(op.visit(dynamic_cast<Schema::LogicalDrive&>(*logical)));
        EXPECT_EQ(flagged(), (std::string(raid) == "ATTR_VALUE_RAID_0" ? std::vector<unsigned int>{3}
                                                                       : std::vector<unsigned int>{3, 4}));
    }

    // With HBA-mode LED support nothing is left out.
    publish(*self, "ATTR_NAME_HBA_MODE_LED_SUPPORT", "ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE");
    Operations::WriteDeviceBlink op;
    ASSERT_TRUE(op.visit(*ac));
    EXPECT_EQ(flagged(), (std::vector<unsigned int>{3, 4, 5, 6}));
    // Drive 5 sits in this cage and was left out above; now it is blinked together with drive 3.
    ASSERT_TRUE(op.visit(dynamic_cast<Schema::DriveCage&>(*cage)));
    EXPECT_EQ(flagged(), (std::vector<unsigned int>{3, 5}));
}

TEST_F(MixedModeBlink, ALogicalDriveWithoutAnArrayAboveFailsWithoutASend)
{
    // Placed directly below the controller, so the search for an array above it finds none.
    DevicePtr orphan = add(self, DevicePtr(new Schema::LogicalDrive(7, "")));
    // Setup may have sent commands of its own; clearing them makes the empty log below speak for
    // this visit alone.
    model().Log().clear();
    Operations::WriteDeviceBlink op;
    const Core::OperationReturn result = op.visit(dynamic_cast<Schema::LogicalDrive&>(*orphan));
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_TRUE(model().Log().empty());
}

TEST_F(MixedModeBlink, FilterRefusesByPortMode)
{
    EXPECT_EQ(reasonOf(self), "");
    EXPECT_EQ(reasonOf(array), "") << "an array has no port rule";
    EXPECT_EQ(reasonOf(drives[3]), "");
    EXPECT_EQ(reasonOf(cage), "");
    // The filter is stricter here than the selection: drive 6 is refused when addressed itself,
    // yet it is blinked as part of the controller.
    EXPECT_EQ(reasonOf(drives[6]), "ATTR_VALUE_UNAVAILABLE_REASON_UNKNOWN_PORT_MODE");
    EXPECT_EQ(reasonOf(drives[5]), "ATTR_VALUE_UNAVAILABLE_REASON_PORT_IN_HBA_MODE");

    // With HBA-mode LED support the port rules do not apply.
    publish(*self, "ATTR_NAME_HBA_MODE_LED_SUPPORT", "ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE");
    EXPECT_EQ(reasonOf(drives[5]), "");
    // Puts the port rules back in force for the checks that follow.
    publish(*self, "ATTR_NAME_HBA_MODE_LED_SUPPORT", "ATTR_VALUE_HBA_MODE_LED_SUPPORT_FALSE");

    // Every port in HBA mode (and no port at all) refuses every device.
    publish(*raidPort, "ATTR_NAME_PORT_MODE", PT::ATTR_VALUE_PORT_MODE_HBA);
    // This rule looks at the controller's ports as a whole and comes before the device's own rule,
    // so even the array, which has no port rule, is refused.
    for (const DevicePtr& device : {self, array, drives[3]})
        EXPECT_EQ(reasonOf(device), "ATTR_VALUE_UNAVAILABLE_REASON_ALL_PORTS_IN_HBA_MODE");
    publish(*raidPort, "ATTR_NAME_PORT_MODE", PT::ATTR_VALUE_PORT_MODE_MIXED);
    EXPECT_EQ(reasonOf(drives[3]), "") << "a mixed-mode port counts as a RAID port";
    // With both ports gone no RAID port is left to find, which gives the same answer as having all
    // ports in HBA mode.
    self->clear(raidPort);
    self->clear(hbaPort);
    EXPECT_EQ(reasonOf(self), "ATTR_VALUE_UNAVAILABLE_REASON_ALL_PORTS_IN_HBA_MODE");
}
