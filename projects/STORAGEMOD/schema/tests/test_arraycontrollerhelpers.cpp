// The array controller's shared helpers: the sense-feature walk, the
// capability set-up, the write-cache percentage, the activation tests and
// the code-to-value mappers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "copyptr.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace AC = Interface::StorageMod::ArrayController;
namespace PD = Interface::StorageMod::PhysicalDrive;

// A sense-feature reply built page by page on the heap (exactly 1024
// bytes, so a read past the buffer is caught).
class SenseReply {
public:
    // Pages start at offset 4, after the reply's own header.
    explicit SenseReply(unsigned int total) : m_cursor(4) { setTotal(total); }
    // Stores the declared total in bytes 2 and 3, low byte first. It can be changed after pages
    // were added, and the pages stay where they are, so a test can declare fewer or more bytes
    // than the reply holds.
    void setTotal(unsigned int total)
    {
        bytes()[2] = static_cast<unsigned char>(total & 0xFF);
        bytes()[3] = static_cast<unsigned char>(total >> 8);
    }
    // Appends a page header with that length and its body bytes (zeros
    // unless given); answers the page's offset.
    unsigned int addPage(unsigned char page, unsigned char subPage, unsigned int length,
                         const unsigned char* body = nullptr, unsigned int bodySize = 0)
    {
        // A page is a header of four bytes (page, subpage, and the length with its low byte first)
        // followed by the body. The length does not include the header.
        const unsigned int at = m_cursor;
        bytes()[at] = page;
        bytes()[at + 1] = subPage;
        bytes()[at + 2] = static_cast<unsigned char>(length & 0xFF);
        bytes()[at + 3] = static_cast<unsigned char>((length >> 8) & 0xFF);
        if (body != nullptr)
            std::memcpy(bytes() + at + 4, body, bodySize);
        // The cursor moves by the declared length and not by bodySize. After a page with a very
        // large length it points past the buffer, so further headers must then be placed with
        // putHeaderAt.
        m_cursor = at + 4 + length;
        return at;
    }
    // Writes a header at a chosen offset and leaves the cursor alone. Nothing checks the offset:
    // it must be at most 1020 for the four bytes to fit.
    void putHeaderAt(unsigned int at, unsigned char page, unsigned char subPage, unsigned int length)
    {
        bytes()[at] = page;
        bytes()[at + 1] = subPage;
        bytes()[at + 2] = static_cast<unsigned char>(length & 0xFF);
        bytes()[at + 3] = static_cast<unsigned char>((length >> 8) & 0xFF);
    }
    unsigned char* bytes() { return m_reply.bytes(); }
    const _SENSE_FEATURE& reply() const { return *m_reply; }
    // Offset of the page found, or -1.
    int find(unsigned char page, unsigned char subPage, unsigned int received = sizeof(_SENSE_FEATURE))
    {
        // The page found is returned as a pointer into this same reply, so subtracting the start
        // gives the offset of its header, not of its body. `received` limits the walk in addition
        // to the total declared in the reply.
        const unsigned char* at = Schema::ArrayController::getSenseFeaturePage(*m_reply, page, subPage, received);
        return at == nullptr ? -1 : static_cast<int>(at - bytes());
    }

private:
    Common::copy_ptr<_SENSE_FEATURE> m_reply;
    unsigned int m_cursor;
};

// Body of page 2/1 (after its header): flags, flags 2, spares, RAID levels.
struct RaidPage {
    unsigned char flags;
    unsigned char flags2;
    unsigned int levels;
    // Takes the array by reference, so a body of any size other than 9 does not compile. The RAID
    // levels go into bytes 4 to 7, low byte first; the bytes not assigned stay zero.
    void fill(unsigned char (&body)[9]) const
    {
        std::memset(body, 0, sizeof(body));
        body[0] = flags;
        body[1] = flags2;
        body[4] = static_cast<unsigned char>(levels & 0xFF);
        body[5] = static_cast<unsigned char>((levels >> 8) & 0xFF);
        body[6] = static_cast<unsigned char>((levels >> 16) & 0xFF);
        body[7] = static_cast<unsigned char>(levels >> 24);
    }
};

// The tables below fill this by position, so the order of the fields must stay in step with them
// and with flagsOf.
struct Flags {
    bool raid56, nway, raid5, extended, over2TB, split, veldra;
};

Flags flagsOf(const Schema::ArrayController& c)
{
    // Same order as in Flags. Since all of them are bool, two getters swapped here would compile
    // without a warning.
    return {c.allowRAID56(),    c.allowNWayMirror(),    c.RAID5Supported(), c.extendedDrivemapSupport(),
            c.over2TBSupport(), c.splitMirrorSupport(), c.isVeldraMode()};
}

// Compares field by field, so a failure names the flag, and `what` names the table row.
void expectFlags(const Schema::ArrayController& c, const Flags& want, const char* what)
{
    const Flags got = flagsOf(c);
    EXPECT_EQ(got.raid56, want.raid56) << what;
    EXPECT_EQ(got.nway, want.nway) << what;
    EXPECT_EQ(got.raid5, want.raid5) << what;
    EXPECT_EQ(got.extended, want.extended) << what;
    EXPECT_EQ(got.over2TB, want.over2TB) << what;
    EXPECT_EQ(got.split, want.split) << what;
    EXPECT_EQ(got.veldra, want.veldra) << what;
}

// A new controller allows RAID 5/6 and is in Veldra mode; the other five are off. Tests use this
// as the expected result where InitializeSupport should leave the flags alone.
const Flags AFTER_CONSTRUCTION = {true, false, false, false, false, false, true};

} // namespace

TEST(SenseFeatureWalk, FindsPagesOnlyWithinTheDeclaredAndReceivedBytes)
{
    unsigned char raidBody[9];
    RaidPage{0, 0, 0}.fill(raidBody);
    // 4 bytes of reply header, 5 for a page with a body of one byte, and 13 for the RAID page (4 +
    // 9): 22 in total. The second page therefore starts at offset 9.
    SenseReply reply(4 + 5 + 13);
    reply.addPage(1, 1, 1);
    const unsigned int raidAt = reply.addPage(2, 1, 9, raidBody, sizeof(raidBody));
    EXPECT_EQ(reply.find(1, 1), 4);
    EXPECT_EQ(reply.find(2, 1), static_cast<int>(raidAt));
    // Page and subpage must both match.
    EXPECT_EQ(reply.find(2, 2), -1);
    // The declared total is still 22, but with just 9 bytes received the walk must end before the
    // page at offset 9. The smaller of the two limits counts.
    EXPECT_EQ(reply.find(2, 1, raidAt), -1) << "only the received bytes count";

    // Totals of 7 or less hold no page, however the bytes look.
    for (unsigned int total : {0u, 3u, 4u, 7u}) {
        // The smallest reply with a page has 8 bytes: 4 of its own header and 4 of a page header.
        // Page 1/1 is still in the buffer at offset 4, so a walk that ignored the total would find
        // it.
        reply.setTotal(total);
        EXPECT_EQ(reply.find(1, 1), -1) << total;
    }
    // A page starting exactly at the end is not examined.
    reply.setTotal(raidAt);
    EXPECT_EQ(reply.find(2, 1), -1);
    // A page longer than the rest of the reply ends the walk.
    SenseReply past(40);
    past.addPage(1, 1, 100);
    // The page at offset 4 claims to end at 108, beyond the total of 40. This header lies within
    // the 40 bytes and would be found if the walk searched on after the oversized page.
    past.putHeaderAt(12, 2, 1, 9);
    EXPECT_EQ(past.find(2, 1), -1);
}

TEST(SenseFeatureWalk, PageLengthsNear65535NeitherWrapNorLoop)
{
    // The step is the length plus 4. In 16 bits, 0xFFFC + 4 gives 0 and the walk would stay at
    // offset 4 for good, while 0xFFFF + 4 gives 3 and would lead into the middle of a header. The
    // sum has to be made in a wider type.
    for (unsigned int length : {0xFFFCu, 0xFFFDu, 0xFFFEu, 0xFFFFu}) {
        SenseReply reply(1024);
        reply.addPage(1, 1, length);
        reply.putHeaderAt(8, 2, 1, 9);  // where a wrapped step would land
        EXPECT_EQ(reply.find(2, 1), -1) << length;
    }
}

TEST(SenseFeatureWalk, ADeclaredTotalBeyondTheBufferStopsAtItsEnd)
{
    SenseReply reply(0xFFFF);
    // Fills the whole buffer with pages of length 0. Each still takes 4 bytes, so the walk
    // advances through the offsets 4, 8 and so on to 1020.
    for (unsigned int at = 4; at + 4 <= 1024; at += 4)
        reply.putHeaderAt(at, 9, 9, 0);
    reply.putHeaderAt(1020, 2, 1, 9);
    // The header ends exactly at 1024, so the page is returned even though its body of 9 bytes
    // would run to 1033. A caller has to check that the body fits before reading it.
    EXPECT_EQ(reply.find(2, 1), 1020) << "the header fits";
    // With no match the walk passes every header and must stop at 1024, though the declared total
    // is 65535.
    EXPECT_EQ(reply.find(3, 3), -1);

    // The RAID page there would end past the buffer: it is taken as absent.
    Schema::ArrayController controller("h", 1, 1, "1");
    // An identify reply of zeros leaves the controller mode unflagged, so the mode cannot change
    // the expected flags here.
    _IDENTIFY_CONTROLLER identify = {};
    controller.InitializeSupport(identify, reply.reply(), true);
    expectFlags(controller, AFTER_CONSTRUCTION, "cut-off page");
}

TEST(ArrayControllerInitializeSupport, SenseFeaturePageOrIdentifyFlagsThenTheControllerMode)
{
    // One buffer serves both replies, because addPage copies the bytes before it is filled again.
    unsigned char body[9];
    // Page 2/1: flags bit 5 (over 2 TB), bit 6 (split mirror); flags 2 bit 3
    // (extended map); levels bit 3 (RAID 5), bit 10 (n-way mirror).
    SenseReply all(4 + 13);
    RaidPage{0x60, 0x08, (1u << 3) | (1u << 10)}.fill(body);
    all.addPage(2, 1, 9, body, sizeof(body));
    SenseReply none(4 + 13);
    RaidPage{0x00, 0x00, 0}.fill(body);
    none.addPage(2, 1, 9, body, sizeof(body));
    // A total of 7 is one byte short of holding a page header, so this reply has no page.
    SenseReply empty(7);

    _IDENTIFY_CONTROLLER identify = {};
    identify.bMoreControllerFlags = 0x40 | 0x80 | 0x10;
    // This bit works the other way round from the others: set, it takes a feature away. Together
    // with the byte set below, the flags give n-way mirroring, the extended map, drives over 2 TB
    // and split mirror in the identify row.
    identify.dwYetMoreControllerFlags = 1;  // RAID 5/6 not supported
    // Sets one byte by its offset in the structure. Access through unsigned char is permitted for
    // an object of any type.
    reinterpret_cast<unsigned char*>(&identify)[123] = 0x02;

    // All rows pass the same identify reply, so a value from the wrong source shows. With the
    // sense page in use RAID 5/6 stays allowed although the identify bit forbids it; in the last
    // row RAID 5 stays off although the sense reply passed in offers it.
    const struct {
        const char* what;
        const SenseReply* sense;
        bool useSense;
        Flags want;
    } cases[] = {
        {"page with every flag", &all, true, {true, true, true, true, true, true, true}},
        {"page without flags: RAID 5/6 still allowed", &none, true, {true, false, false, false, false, false, true}},
        {"no page: flags as they were", &empty, true, AFTER_CONSTRUCTION},
        {"identify reply", &all, false, {false, true, false, true, true, true, true}},
    };
    for (const auto& c : cases) {
        // A new controller for each row, because flags from an earlier call remain when the page
        // is missing.
        Schema::ArrayController controller("h", 1, 1, "1");
        controller.InitializeSupport(identify, c.sense->reply(), c.useSense);
        expectFlags(controller, c.want, c.what);
    }

    // The controller mode counts only when flagged valid and within the
    // structure's length; 0 and 2 are RAID mode.
    const struct {
        // A length of 293 is the first that covers the mode byte. The row with 292 has mode 1,
        // which would switch Veldra mode off, but it is ignored and the controller keeps its
        // starting value. The last row has enough length but lacks the valid flag, with the same
        // effect.
        unsigned int yetMore;
        unsigned int length;
        unsigned char mode;
        bool veldra;
    } modes[] = {
        {1u << 20, 293, 0, true}, {1u << 20, 293, 2, true},  {1u << 20, 293, 1, false},
        {1u << 20, 293, 3, false}, {1u << 20, 292, 1, true}, {0, 1024, 1, true},
    };
    for (const auto& m : modes) {
        _IDENTIFY_CONTROLLER id = {};
        id.dwYetMoreControllerFlags = m.yetMore;
        id.dwFixedStructureLength = m.length;
        id.bCurrentControllerMode = m.mode;
        // The flag and the length are both required: neither is enough alone.
        EXPECT_EQ(Schema::ArrayController::isControllerModeFieldValid(id), m.yetMore != 0 && m.length > 292);
        Schema::ArrayController controller("h", 1, 1, "1");
        controller.InitializeSupport(id, empty.reply(), true);
        EXPECT_EQ(controller.isVeldraMode(), m.veldra) << int(m.mode) << " " << m.length;
        // The mode is taken from the identify reply even when the other flags come from the sense
        // page, so both calls must give the same answer.
        controller.InitializeSupport(id, empty.reply(), false);
        EXPECT_EQ(controller.isVeldraMode(), m.veldra) << int(m.mode) << " " << m.length;
    }
}

TEST(ArrayControllerWriteCache, LargestPercentageInStepsOfFive)
{
    const char* const ENABLED = AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED;
    // The percentage is the share of the cache that is not in the non-backed part, rounded down to
    // a multiple of 5. For 1000 and 333 the share is 667 / 1000 = 66.7, which becomes 65. A total
    // of 0 or a non-backed part above the total gives 0, which avoids a division by zero and a
    // wrapped unsigned difference. Action 0 answers 100 without needing the sizes; action 2 does
    // so when the attribute says enabled; the unknown action 7 is worked out like action 1.
    const struct {
        const char* total;
        const char* nonBacked;
        const char* noBattery;
        int action;
        double percent;
    } cases[] = {
        {"4096", "1024", nullptr, 1, 75},
        {"1000", "333", nullptr, 1, 65},
        {"1000", "1000", nullptr, 1, 0},
        {"1000", "0", nullptr, 1, 100},
        {"0", "0", nullptr, 1, 0},
        {"0", "10", nullptr, 1, 0},
        {nullptr, nullptr, nullptr, 1, 0},
        {"1000", "1001", nullptr, 1, 0},
        {"1000", "4294967295", nullptr, 1, 0},
        {"4096", "1024", nullptr, 0, 100},
        {nullptr, nullptr, nullptr, 0, 100},
        {"4096", "1024", ENABLED, 2, 100},
        {"0", "0", ENABLED, 2, 100},
        {"4096", "1024", AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_DISABLED, 2, 75},
        {"0", nullptr, nullptr, 2, 0},
        {"4096", "1024", nullptr, 7, 75},
    };
    for (const auto& c : cases) {
        DevicePtr controller(new Schema::ArrayController("h", 1, 1, "1"));
        // A null entry leaves the attribute missing, which is a different case from an empty or
        // zero value.
        if (c.total != nullptr)
            controller->Receive(Core::Attribute(AC::ATTR_NAME_CACHE_SIZE_TOTAL, Core::AttributeValue(std::string(c.total))));
        if (c.nonBacked != nullptr)
            controller->Receive(Core::Attribute(AC::ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC,
                                                Core::AttributeValue(std::string(c.nonBacked))));
        if (c.noBattery != nullptr)
            controller->Receive(
                Core::Attribute(AC::ATTR_NAME_NO_BATTERY_WRITE_CACHE, Core::AttributeValue(std::string(c.noBattery))));
        // The cast lets the table pass an action outside the known ones. Comparing doubles exactly
        // works here because whole numbers of this size have an exact representation.
        EXPECT_EQ(Schema::ArrayController::calculateMaxWritePercent(
                      controller, static_cast<Schema::ArrayController::NBWCAction>(c.action)),
                  c.percent)
            << (c.total ? c.total : "-") << "/" << (c.nonBacked ? c.nonBacked : "-") << " action " << c.action;
    }
    // A null controller gives 0 and is not dereferenced.
    EXPECT_EQ(Schema::ArrayController::calculateMaxWritePercent(DevicePtr(), Schema::ArrayController::NBWC_ACTION_CURRENT), 0);
}

TEST(ArrayControllerStatus, ActivationTestsBrenzikLineAndStatusNotOk)
{
    // The running test works by exclusion: a missing status, the not-running values, not enabled
    // and delaying answer false, and anything else counts as running, including an empty or
    // unfamiliar text. The other test accepts just two values. A delayed activation is not yet
    // running, while a pending one is both.
    const struct {
        const char* status;
        bool running;
        bool delayedOrPending;
    } cases[] = {
        {nullptr, false, false},
        {AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING, false, false},
        {AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_FAILED, false, false},
        {AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED, false, false},
        {AC::ATTR_VALUE_OFA_STATUS_NOT_ENABLED, false, false},
        {AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING, false, true},
        {AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, true, true},
        {AC::ATTR_VALUE_OFA_STATUS_FLUSHING, true, false},
        {AC::ATTR_VALUE_OFA_STATUS_UNKNOWN, true, false},
        {"", true, false},
        {"SOMETHING_NEW", true, false},
    };
    for (const auto& c : cases) {
        DevicePtr controller(new Schema::ArrayController("h", 1, 1, "1"));
        if (c.status != nullptr)
            controller->Receive(Core::Attribute(AC::ATTR_NAME_OFA_STATUS, Core::AttributeValue(std::string(c.status))));
        EXPECT_EQ(Schema::ArrayController::IsOFARunning(controller), c.running) << (c.status ? c.status : "missing");
        EXPECT_EQ(Schema::ArrayController::IsOFADelayedOrPending(controller), c.delayedOrPending)
            << (c.status ? c.status : "missing");
    }
    EXPECT_FALSE(Schema::ArrayController::IsOFARunning(DevicePtr()));

    // The decision goes by exact name and not by a range of model numbers: 222 and 230 belong to
    // the line, while their neighbours 221 and 231 do not. A controller without a name does not
    // belong to it.
    const struct {
        const char* name;
        bool brenzik;
    } names[] = {
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_267, true}, {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_222, true},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_230, true}, {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_266, true},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_221, false}, {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_231, false},
        {nullptr, false},
    };
    for (const auto& n : names) {
        DevicePtr controller(new Schema::ArrayController("h", 1, 1, "1"));
        if (n.name != nullptr)
            controller->Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(std::string(n.name))));
        EXPECT_EQ(Schema::ArrayController::isBrenzikController(controller), n.brenzik) << (n.name ? n.name : "missing");
    }

    Schema::ArrayController controller("h", 1, 1, "1");
    // An empty reason is enough to turn the status to not OK.
    controller.SetControllerStatusNotOk("");
    EXPECT_EQ(controller.getValueFor(AC::ATTR_NAME_STATUS), AC::ATTR_VALUE_STATUS_NOT_OK);
    controller.SetControllerStatusNotOk("ATTR_VALUE_CONTROLLER_STATE_LOCKED_UP");
    // The text passed in is stored unchanged as the controller state.
    EXPECT_EQ(controller.getValueFor(AC::ATTR_NAME_CONTROLLER_STATE), "ATTR_VALUE_CONTROLLER_STATE_LOCKED_UP");
}

TEST(ArrayControllerDriveKind, InterfaceMediumEncryptionRecordingBlock)
{
    // Rows have to name the SED attribute through these two pointers, because the choice of value
    // further down compares pointers and not text.
    const char* const OPAL = PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_OPAL;
    const char* const ENTERPRISE = PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_ENTERPRISE;
    // The name is put together in a fixed order: interface, SSD or HDD, encryption, recording,
    // block size. The 4K ending follows the block size attribute, so an interface named
    // SATA_SSD_4K without a block size gets none. The encryption part needs both a controller that
    // manages SEDs and a drive that reports its kind. A missing interface leaves its place empty,
    // hence the double underscore, and the medium is then HDD.
    const struct {
        bool managedSed;
        const char* interface;
        const char* sed;
        bool smr;
        const char* blockSize;
        const char* kind;
    } cases[] = {
        {false, PD::ATTR_VALUE_INTERFACE_SAS, nullptr, false, "4096", "ATTR_VALUE_ARRAY_DRIVE_SAS_HDD_4K"},
        {false, PD::ATTR_VALUE_INTERFACE_NVME_SSD, nullptr, false, "512", "ATTR_VALUE_ARRAY_DRIVE_NVME_SSD"},
        {false, PD::ATTR_VALUE_INTERFACE_SATA_SSD_4K, OPAL, false, nullptr, "ATTR_VALUE_ARRAY_DRIVE_SATA_SSD"},
        {true, PD::ATTR_VALUE_INTERFACE_SATA_SSD, OPAL, false, nullptr, "ATTR_VALUE_ARRAY_DRIVE_SATA_SSD_OPAL_SED"},
        {true, PD::ATTR_VALUE_INTERFACE_SAS, ENTERPRISE, true, "4096",
         "ATTR_VALUE_ARRAY_DRIVE_SAS_HDD_ENTERPRISE_SED_SMR_DM_4K"},
        {true, nullptr, nullptr, false, nullptr, "ATTR_VALUE_ARRAY_DRIVE__HDD"},
    };
    for (const auto& c : cases) {
        // The ModRoot is reached from here on through the DevicePtr it hands out; the raw pointer
        // is not kept.
        DevicePtr root = (new Schema::ModRoot())->getDevicePtr();
        DevicePtr controller(new Schema::ArrayController("h", 1, 1, "1"));
        if (c.managedSed)
            controller->Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED,
                                                Core::AttributeValue(std::string(AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_TRUE))));
        ASSERT_TRUE(root->receive(controller));
        DevicePtr drive(new Schema::PhysicalDrive("d", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
        // The drive must hang below the controller before the name is made, since the setting for
        // managed SEDs is on the controller and is reached from the drive.
        ASSERT_TRUE(controller->receive(drive));
        if (c.interface != nullptr)
            drive->Receive(Core::Attribute(PD::ATTR_NAME_INTERFACE, Core::AttributeValue(std::string(c.interface))));
        if (c.sed != nullptr)
            drive->Receive(Core::Attribute(c.sed, Core::AttributeValue(std::string(c.sed == OPAL
                                                                                       ? PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_OPAL_TRUE
                                                                                       : PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_ENTERPRISE_TRUE))));
        if (c.smr)
            drive->Receive(Core::Attribute(PD::ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT,
                                           Core::AttributeValue(std::string(PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_DM))));
        if (c.blockSize != nullptr)
            drive->Receive(Core::Attribute(PD::ATTR_NAME_BLOCK_SIZE, Core::AttributeValue(std::string(c.blockSize))));
        EXPECT_EQ(Schema::ArrayController::CreateArrayDriveString(drive), c.kind);
    }
    // A null drive gives an empty name, not the bare prefix.
    EXPECT_EQ(Schema::ArrayController::CreateArrayDriveString(DevicePtr()), "");
}

TEST(ArrayControllerMappers, CodesToValues)
{
    typedef Schema::ArrayController A;
    // Code 0 means medium, whatever the priority value says. With code 3 the value decides: 0 is
    // low, 117 is still medium and 118 is high.
    EXPECT_EQ(A::expandPriority(0, 200), AC::ATTR_VALUE_EXPAND_PRIORITY_MEDIUM);
    EXPECT_EQ(A::expandPriority(3, 0), AC::ATTR_VALUE_EXPAND_PRIORITY_LOW);
    EXPECT_EQ(A::expandPriority(3, 117), AC::ATTR_VALUE_EXPAND_PRIORITY_MEDIUM);
    EXPECT_EQ(A::expandPriority(3, 118), AC::ATTR_VALUE_EXPAND_PRIORITY_HIGH);

    // Without rapid rebuild the limits are those of the expand priority. With it, single values
    // count and not ranges: 68 and 72 are medium, but 70 between them is not in the table and
    // falls to high, as does 65. The values 0 and 64 are low, and 76 is medium high.
    const struct {
        bool rapid;
        unsigned short code;
        unsigned char priority;
        const char* value;
    } rebuild[] = {
        {false, 0, 0, AC::ATTR_VALUE_REBUILD_PRIORITY_MEDIUM},
        {false, 1, 0, AC::ATTR_VALUE_REBUILD_PRIORITY_LOW},
        {false, 1, 118, AC::ATTR_VALUE_REBUILD_PRIORITY_HIGH},
        {false, 1, 117, AC::ATTR_VALUE_REBUILD_PRIORITY_MEDIUM},
        {true, 0, 10, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH},
        {true, 5, 64, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_LOW},
        {true, 5, 0, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_LOW},
        {true, 5, 118, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH},
        {true, 5, 68, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM},
        {true, 5, 72, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM},
        {true, 5, 76, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_MEDIUM_HIGH},
        {true, 5, 70, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH},
        {true, 5, 65, AC::ATTR_VALUE_REBUILD_PRIORITY_RAPID_HIGH},
    };
    for (const auto& r : rebuild)
        EXPECT_EQ(A::rebuildPriority(r.rapid, r.code, r.priority), r.value) << r.rapid << " " << int(r.priority);

    EXPECT_EQ(A::krvSupport(0), AC::ATTR_VALUE_KRV_SUPPORT_DRIVE_SUPPORTED);
    EXPECT_EQ(A::krvSupport(7), AC::ATTR_VALUE_KRV_SUPPORT_UNSUPPORTED_SMR_DRIVE);
    EXPECT_EQ(A::krvSupport(8), AC::ATTR_VALUE_KRV_SUPPORT_UNKNOWN);
    EXPECT_EQ(A::cacheDisableCode(0), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_WRONG_BOARD);
    EXPECT_EQ(A::cacheDisableCode(10), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_ZUR_ENABLER_MISSING);
    // The codes have gaps: 11, 15 and 16 are unknown although 12 and 17 on either side are known,
    // and everything tried above 33 is unknown too. A lookup by position has to keep these gaps.
    for (unsigned short unknown : {11, 15, 16, 34, 65535})
        EXPECT_EQ(A::cacheDisableCode(unknown), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNKNOWN_OR_DEPRECATED) << unknown;
    EXPECT_EQ(A::cacheDisableCode(12), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_LUMVEXA_CAPACITOR_CHARGE_IS_LOW);
    EXPECT_EQ(A::cacheDisableCode(17), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_UNRECOVERABLE_ECC_READ_ERRORS);
    EXPECT_EQ(A::cacheDisableCode(33), AC::ATTR_VALUE_CACHE_STATE_DISABLE_CODE_CABLE_TO_BACKUP_SOURCE_ERROR);
    EXPECT_EQ(A::devicePathSelectionMethod(4), AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_ACTIVE_ACTIVE_LOAD_BALANCED);
    EXPECT_EQ(A::devicePathSelectionMethod(5), AC::ATTR_VALUE_DEVICE_PATH_SELECTION_METHOD_UNKNOWN);
    EXPECT_EQ(A::forcedTransferMode(2), AC::ATTR_VALUE_FORCED_TRANSFER_MODE_AUTOMATIC_DETECTION);
    EXPECT_EQ(A::forcedTransferMode(10), AC::ATTR_VALUE_FORCED_TRANSFER_MODE_ULTRA_320_ENABLE);
    // A code past the last known one gets the same value as code 2, so the result does not tell an
    // unknown mode from automatic detection.
    EXPECT_EQ(A::forcedTransferMode(11), AC::ATTR_VALUE_FORCED_TRANSFER_MODE_AUTOMATIC_DETECTION);
    EXPECT_EQ(A::forcedTransferWidth(1), AC::ATTR_VALUE_FORCED_TRANSFER_WIDTH_NARROW);
    EXPECT_EQ(A::forcedTransferWidth(0), AC::ATTR_VALUE_FORCED_TRANSFER_WIDTH_AUTOMATIC_DETECTION);
    // Code 0 gives an empty text because there is no failure to explain; it must not turn into the
    // unknown reason.
    EXPECT_EQ(A::redundancyFailReason(0), "");
    EXPECT_EQ(A::redundancyFailReason(7), AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_DRIVE_DISPARITY);
    // Codes 7 and 8 share one value, so the code cannot be recovered from the text.
    EXPECT_EQ(A::redundancyFailReason(8), AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_DRIVE_DISPARITY);
    EXPECT_EQ(A::redundancyFailReason(10), AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_EXPANSION_IN_PROGRESS);
    EXPECT_EQ(A::redundancyFailReason(11), AC::ATTR_VALUE_REDUNDANCY_STATE_FAIL_UNKNOWN_REASON);
}
