// The controller's own SCSI commands on the rack server's CISS controller:
// CDBs, LUN reports, the status buffer, host modes and attributes, the
// access-control list, volume identification and the revision mailbox, with
// every count bounded by the bytes received.
#include "commandtestsupport.h"
#include "deviceiterators.h"
#include "lunhostcommands.h"
#include "transportmixins.h"

#include <cstring>
#include <functional>

namespace {

// Sends the controller's own commands to a simulated array controller and checks both the CDBs
// that go out and what is taken from the replies. The fixture opens one device on the controller,
// and tests shape the vendor replies through the model's state before running a command. Two
// device wrappers count sends and step in at a chosen one, to fail it or to shrink a list between
// two reads. Several cases announce more entries than a reply can hold, or cut a reply short, so
// that parsing is tied to the bytes received.
typedef std::vector<std::uint8_t> Bytes;

class LunHostTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        device.reset(new ConcreteSCSIDevice(controller));
    }
    // Returns copies of the logged commands with this opcode, oldest first, so back() is the
    // latest and the result survives a cleared log.
    std::vector<Sim::CommandRecord> Sent(std::uint8_t opcode) const
    {
        std::vector<Sim::CommandRecord> found;
        for (const Sim::CommandRecord& record : model->Log())
            if (!record.cdb.empty() && record.cdb[0] == opcode)
                found.push_back(record);
        return found;
    }
    Sim::ArrayController::VendorScsiState& Vendor() { return model->vendorScsi; }
    std::unique_ptr<ConcreteSCSIDevice> device;
};

// Fails the n-th command sent through it with CHECK CONDITION.
class FailingSend : public ConcreteSCSIDevice
{
public:
    // The failing position counts from 1 and covers every send through this object. The model is
    // kept by reference and must outlive the wrapper.
    FailingSend(const std::string& handle, Sim::ScsiTarget& model, int failing)
        : ConcreteSCSIDevice(handle), m_model(model), m_failing(failing)
    {
    }
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        // The fault is pushed right before the command is forwarded, so it meets this command and
        // none of the earlier ones.
        if (++m_sends == m_failing)
            m_model.Faults().Push(Sim::Fault::CheckCondition(0x04, 0x44, 0x00));
        return ConcreteSCSIDevice::sendSCSICommand(command);
    }
    mutable int m_sends = 0;

private:
    Sim::ScsiTarget& m_model;
    int m_failing;
};

TEST_F(LunHostTest, EachCommandSendsItsCdb)
{
    Common::map<unsigned char, std::string> modes;
    Common::list<HOST_MODE_ATTRIBUTE> attributes;
    Common::list<SSP1_ACLENTRY> acl;
    unsigned int output = 0;
    bool enabled = false;
    // Eight characters fill CDB bytes 2 to 9 exactly. With two bytes in front and six behind, the
    // helper below builds a 16-byte CDB.
    const std::string key = "KEY12345";
    const Bytes k(key.begin(), key.end());
    auto withKey = [&](Bytes head, Bytes tail) {
        head.insert(head.end(), k.begin(), k.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The last two numbers are the bytes expected in and out, and they must agree with the length
    // in the CDB: 0Ah 1Ch is 2588, 13h E0h is 5088 and 0Ah 08h is 2568. The update carries its key
    // in the data and not in the CDB, so its key bytes there are zero.
    const CommandTest::CdbCase cases[] = {
        {"rescan", [] { return new CISSScan(); }, {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"status buffer", [] { return new ReadSOB(); }, {0x3C, 0x05, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0}, 1024, 0},
        {"logical luns", [] { return new ReportLogicalLuns(); }, {0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, 8, 0},
        {"logical luns extended", [] { return new ReportLogicalLunsEx(); }, {0xC2, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0},
         8, 0},
        {"physical luns", [] { return new ReportPhysicalLunsType2(); }, {0xC3, 2, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}, 8, 0},
        {"host modes", [&] { auto c = new ReportHostModes(&modes, &output); c->HostModeKeyIs(key); return c; },
         withKey({0x86, 0x18}, {0, 0, 0x0A, 0x1C, 0, 0}), 2588, 0},
        {"host attributes",
         [&] { auto c = new ReportHostAttributes(&attributes, &output); c->HostModeKeyIs(key); return c; },
         withKey({0x86, 0x19}, {0, 0, 0x13, 0xE0, 0, 0}), 5088, 0},
        {"acl", [&] { auto c = new SSP1ReportACL(&enabled, &acl); c->SSPKeyIs(key); return c; },
         withKey({0x86, 0x00}, {0, 0, 0x0A, 0x08, 0, 0}), 2568, 0},
        {"update, empty list", [&] { auto c = new MaintainHostAttributes(&attributes, "SECOND", 7); c->HostModeKeyIs(key); return c; },
         {0x87, 0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C, 0, 0}, 0, 28},
    };
    for (const CommandTest::CdbCase& c : cases) {
        // The attribute report and the update share this list. Entries left over from a report
        // would be sent as records and make the update longer than its 28-byte header.
        attributes.clear();
        ASSERT_NO_FATAL_FAILURE(CommandTest::ExpectSendsCdb(c, *device, model->Log()));
    }
    EXPECT_EQ(Vendor().rescans, 1u);
    // The update: key, second text padded with zero bytes, value.
    Bytes update = Vendor().lastUpdate;
    EXPECT_EQ(Bytes(update.begin() + 4, update.begin() + 12), k);
    EXPECT_EQ(Bytes(update.begin() + 12, update.begin() + 20), (Bytes{'S', 'E', 'C', 'O', 'N', 'D', 0, 0}));
    EXPECT_EQ(Bytes(update.begin() + 24, update.begin() + 28), (Bytes{0, 0, 0, 7}));
}

// A report takes two reads: an 8-byte header that tells the list length, then the header and list
// together. Running the same object again adds to its list, so a caller that wants fresh entries
// needs a fresh object.
TEST_F(LunHostTest, LunReportsCollectTheirEntriesAndAppend)
{
    ReportLogicalLuns basic;
    ASSERT_TRUE(basic(*device));
    std::vector<std::uint64_t> luns(basic.begin(), basic.end());
    ASSERT_EQ(luns.size(), 2u);
    unsigned char first[8];
    // An entry is an 8-byte address kept in a 64-bit integer. Copying it back to bytes makes the
    // comparison independent of the host's byte order.
    std::memcpy(first, &luns[1], 8);
    EXPECT_EQ(Bytes(first, first + 8), (Bytes{0x01, 0, 0, 0x40, 0, 0, 0, 0}));
    // The second read asks for 18h = 24 bytes: the 8-byte header and two entries of 8.
    EXPECT_EQ(Sent(0xC2).back().cdb, (Bytes{0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 0, 0}));
    ASSERT_TRUE(basic(*device));
    EXPECT_EQ(std::distance(basic.begin(), basic.end()), 4); // a second run appends

    ReportLogicalLunsEx extended;
    ASSERT_TRUE(extended(*device));
    ASSERT_EQ(std::distance(extended.begin(), extended.end()), 2);
    EXPECT_EQ(extended.begin()->bytes[8], 0x60); // the unique id follows the address
    // The extended report has its own begin and end, which hide those of its base class. The cast
    // reaches the base list, which must stay empty so that entries are not stored twice.
    EXPECT_TRUE(static_cast<ReportLogicalLuns&>(extended).begin() == static_cast<ReportLogicalLuns&>(extended).end());

    ReportPhysicalLunsType2 physical;
    ASSERT_TRUE(physical(*device));
    EXPECT_EQ(std::distance(physical.begin(), physical.end()), 8);
}

TEST_F(LunHostTest, LunReportFailures)
{
    // A header whose format byte is not 2: false after one read, also when
    // the short header came as a data underrun.
    model->Faults().Push(Sim::Fault::ShortReply(4));
    const std::size_t before = Sent(0xC3).size();
    ReportPhysicalLunsType2 physical;
    EXPECT_FALSE(physical(*device));
    EXPECT_EQ(Sent(0xC3).size(), before + 1);
    EXPECT_TRUE(physical.begin() == physical.end());

    // A failed second read fails the report and lists nothing.
    for (int which = 0; which < 2; ++which) {
        // A new wrapper for each round restarts the send count, so the failing second send is the
        // list read of the report under test.
        FailingSend failing(controller, *model, 2);
        ReportLogicalLuns logical;
        ReportPhysicalLunsType2 physical2;
        EXPECT_FALSE(which == 0 ? logical(failing) : physical2(failing)) << which;
        EXPECT_EQ(failing.m_sends, 2);
        EXPECT_TRUE(logical.begin() == logical.end());
        EXPECT_TRUE(physical2.begin() == physical2.end());
    }
}

// Drops the model's last LUN entries just before the second send, as a
// controller whose list shrinks between the header read and the list read.
class ShrinkingList : public ConcreteSCSIDevice
{
public:
    ShrinkingList(const std::string& handle, Sim::ArrayController& model) : ConcreteSCSIDevice(handle), m_model(model) {}
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        // Both lists are cut whichever one is being read, which lets one wrapper serve both
        // reports. The header has already announced the old length by then.
        if (++m_sends == 2) {
            m_model.LogicalEntries().resize(1);
            m_model.PhysicalEntries().resize(2);
        }
        return ConcreteSCSIDevice::sendSCSICommand(command);
    }
    mutable int m_sends = 0;

private:
    Sim::ArrayController& m_model;
};

TEST_F(LunHostTest, AListThatShrinksBetweenTheTwoReadsKeepsOnlyTheEntriesStillThere)
{
    const std::vector<Sim::ArrayController::LogicalEntry> logicalBefore = model->LogicalEntries();
    const std::vector<Sim::ArrayController::PhysicalEntry> physicalBefore = model->PhysicalEntries();
    // The lists must start longer than the sizes they are cut to; otherwise the resize would leave
    // them alone or even add empty entries.
    ASSERT_GE(logicalBefore.size(), 2u);
    ASSERT_GE(physicalBefore.size(), 3u);
    ShrinkingList logicalDevice(controller, *model);
    ReportLogicalLuns logical;
    ASSERT_TRUE(logical(logicalDevice));
    EXPECT_EQ(std::distance(logical.begin(), logical.end()), 1);
    // The first run cut both lists, so they are put back. Without this the physical list would
    // already have two entries at the header read, and nothing would shrink.
    model->LogicalEntries() = logicalBefore;
    model->PhysicalEntries() = physicalBefore;

    ShrinkingList physicalDevice(controller, *model);
    ReportPhysicalLunsType2 physical;
    ASSERT_TRUE(physical(physicalDevice));
    EXPECT_EQ(std::distance(physical.begin(), physical.end()), 2);
    // An all-zero address would mean that the unfilled end of the read buffer had been taken for
    // entries.
    for (ReportPhysicalLunsType2::const_iterator it = physical.begin(); it != physical.end(); ++it)
        EXPECT_NE(Bytes(it->bytes, it->bytes + 8), Bytes(8, 0));
}

TEST_F(LunHostTest, LunListsHoldAtMost4096Entries)
{
    for (int i = 0; i < 5000; ++i) {
        Sim::ArrayController::LogicalEntry entry;
        entry.lun[0] = static_cast<std::uint8_t>(i & 0xFF);
        entry.lun[1] = static_cast<std::uint8_t>(i >> 8);
        model->AddLogicalEntry(entry);
    }
    ReportLogicalLuns logical;
    ASSERT_TRUE(logical(*device));
    EXPECT_EQ(std::distance(logical.begin(), logical.end()), 4096);
    // More than 5000 entries are announced, but the read itself is capped too: 4096 entries of 8
    // bytes and the 8-byte header make 32776 bytes.
    EXPECT_EQ(Sent(0xC2).back().dataInLength, 4096u * 8u + 8u);
}

// The buffer announces its own size in bytes 8 to 11. The command reads 1024 bytes first, then
// reads again with the announced size until two sizes in a row agree. Even a buffer of exactly
// 1024 bytes is read twice, and sizes that keep changing end in failure after nine reads. A size
// below 12 could not even cover the size field, so it fails after one read, as does one above 1
// MiB.
TEST_F(LunHostTest, StatusBufferIsReadUntilItsSizeSettles)
{
    ReadSOB sob;
    ASSERT_TRUE(sob(*device));
    ASSERT_NE(sob.pBuffer(), nullptr);
    std::uint32_t size = 0;
    std::memcpy(&size, sob.pBuffer() + 8, 4);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(sob.size(), 2048u);
    std::vector<Sim::CommandRecord> reads = Sent(0x3C);
    ASSERT_EQ(reads.size(), 2u); // 1024, then the announced 2048
    EXPECT_EQ(reads[1].dataInLength, 2048u);

    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> sizes;
        bool good;
        std::size_t reads;
    } cases[] = {
        {"1024 read twice", {1024}, true, 2},
        {"never settles", {2048, 4096}, false, 9},
        {"below 12 bytes", {8}, false, 1},
        {"above 1 MiB", {2u * 1024u * 1024u}, false, 1},
    };
    for (const Case& c : cases) {
        model->Log().clear();
        Vendor().statusBufferSizes = c.sizes;
        Vendor().statusBufferReads = 0;
        EXPECT_EQ(sob(*device), c.good) << c.name;
        EXPECT_EQ(Sent(0x3C).size(), c.reads) << c.name;
        // The same object runs all cases, so this also shows that a failed run does not leave the
        // buffer of an earlier good one behind.
        EXPECT_EQ(sob.pBuffer() != nullptr, c.good) << c.name;
    }

    // A marked reply with a version above 1 in a short buffer converts only
    // what was read.
    Vendor().statusBufferSizes.clear();
    Vendor().statusBufferVersion = 2;
    unsigned char small[20];
    std::memset(small, 0, sizeof small);
    // 18 bytes are four whole 4-byte words and two bytes more. The words are reversed in place,
    // while bytes 16 and 17 keep their order.
    ASSERT_TRUE(sob.sendCommand(*device, small, 18));
    std::memcpy(&size, small + 8, 4);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(small[12], 15); // the pattern word 12..15 reversed
    EXPECT_EQ(small[16], 16); // bytes past the last whole word stay as read
}

TEST_F(LunHostTest, HostModesAndAttributesWithinTheReply)
{
    // Mode 3 occurs twice, and the later text replaces the earlier one. The last text fills its 16
    // characters completely, so its end has to come from the field width and not from a
    // terminating zero.
    Vendor().hostModes = {{3, "FIRST"}, {1, "ONE"}, {3, "SECOND"}, {9, "SIXTEEN CHARS!!!"}};
    Vendor().hostModeValue = 0x01020304;
    Common::map<unsigned char, std::string> modes;
    unsigned int output = 0;
    ReportHostModes report(&modes, &output);
    ASSERT_TRUE(report(*device));
    EXPECT_EQ(output, 0x01020304u);
    std::vector<std::pair<unsigned char, std::string>> found;
    for (auto it = modes.begin(); it != modes.end(); ++it)
        found.emplace_back(it->first, it->second);
    EXPECT_EQ(found, (std::vector<std::pair<unsigned char, std::string>>{
                         {1, "ONE"}, {3, "SECOND"}, {9, "SIXTEEN CHARS!!!"}}));

    // A length below 4 takes nothing.
    Vendor().overrideHostLength = true;
    Vendor().hostLength = 2;
    ASSERT_TRUE(report(*device));
    // The map still held three modes from the run before; a report empties its target first, even
    // when the reply has nothing to take.
    EXPECT_TRUE(modes.begin() == modes.end());

    // 200 attributes announced: 127 records, all the reply can hold.
    for (int i = 0; i < 127; ++i) {
        // Puts a marker at the start of each field of a 40-byte record: mode at 0, flags at 1,
        // identifier at 8, name at 16 and value at 32. The first byte numbers the records, so the
        // last one taken can be told by its mode.
        Bytes entry(40, 0);
        entry[0] = static_cast<std::uint8_t>(i);
        entry[1] = 0x80;
        entry[8] = 'I';
        entry[16] = 'N';
        entry[32] = 0xAA;
        Vendor().hostAttributes.push_back(entry);
    }
    // The length counts 4 bytes besides the records, so this announces 200 of them. The 5088-byte
    // reply has room for 8 + 127 * 40 bytes, and the command must stop there.
    Vendor().hostLength = 4 + 200 * 40;
    Common::list<HOST_MODE_ATTRIBUTE> attributes;
    ReportHostAttributes attributeReport(&attributes, &output);
    ASSERT_TRUE(attributeReport(*device));
    ASSERT_EQ(attributes.size(), 127u);
    const HOST_MODE_ATTRIBUTE last = attributes.back();
    EXPECT_EQ(last.mode, 126);
    EXPECT_EQ(last.flags, 0x80);
    EXPECT_EQ(last.identifier[0], 'I');
    EXPECT_EQ(last.name[0], 'N');
    EXPECT_EQ(last.value[0], 0xAA);
    EXPECT_EQ(last.write, 0);
    Vendor().hostLength = 3;
    ASSERT_TRUE(attributeReport(*device));
    EXPECT_EQ(attributes.size(), 0u);

    // The update sends each record with its write flag in bit 7.
    HOST_MODE_ATTRIBUTE one = last;
    one.write = 1;
    Common::list<HOST_MODE_ATTRIBUTE> update;
    update.push_back(one);
    MaintainHostAttributes maintain(&update, "", 0);
    ASSERT_TRUE(maintain(*device));
    // A 28-byte header and one 40-byte record. The marker positions below are therefore the
    // record's own offsets plus 28, for example 28 + 16 = 44 for the name.
    ASSERT_EQ(Vendor().lastUpdate.size(), 68u);
    EXPECT_EQ(Vendor().lastUpdate[28], 126);
    EXPECT_EQ(Vendor().lastUpdate[29], 0x80);
    EXPECT_EQ(Vendor().lastUpdate[36], 'I');
    EXPECT_EQ(Vendor().lastUpdate[44], 'N');
    // The value goes out as zero although the record was read with AAh in that place.
    EXPECT_EQ(Vendor().lastUpdate[60], 0);
}

TEST_F(LunHostTest, AccessControlListHoldsAtMost64Entries)
{
    Vendor().aclEnabled = true;
    for (int i = 0; i < 64; ++i) {
        Bytes entry(40, 0);
        // In the reply the part at byte 24 becomes the second member of the pair and the part at
        // byte 32 the first. Different markers in the two places would show a mix-up.
        entry[24] = static_cast<std::uint8_t>(i);
        entry[32] = static_cast<std::uint8_t>(0x80 + i);
        Vendor().aclEntries.push_back(entry);
    }
    // The reply claims 100 entries, but its 2568 bytes hold 8 + 64 * 40, so the count has to be
    // limited to 64.
    Vendor().aclCountOverride = 100;
    bool enabled = false;
    Common::list<SSP1_ACLENTRY> entries;
    CommandTest::LogCapture log;
    SSP1ReportACL acl(&enabled, &entries);
    ASSERT_TRUE(acl(*device));
    EXPECT_TRUE(enabled);
    ASSERT_EQ(entries.size(), 64u);
    EXPECT_EQ(entries.back().first[0], 0x80 + 63);
    EXPECT_EQ(entries.back().second[0], 63);
    EXPECT_EQ(log.Count("Data Buffer: "), 1u);
}

TEST_F(LunHostTest, VolumeIdentifierFromPage83)
{
    ConcreteSCSIDevice adapter(controller);
    LogicalDeviceIterator logical(adapter);
    auto ld0 = logical.findInternal(0);
    ASSERT_FALSE(ld0 == logical.devicesByNumber.end());
    ConcreteSCSIDevice volume(ld0->second);
    // The NAA of the volume and a vendor-specific designator (page length
    // 28: the walk needs more than 27).
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("ciss-a:ld0");
    const Bytes vendor = {0x02, 0x00, 0x00, 0x04, 'L', 'D', '0', '0'};
    disk->GetIdentity().designators = {Sim::ScsiDisk::NaaDesignator("600508B1001C5E3A9F2D4C7B8A6E1F20"), vendor};
    _VolumeIdentifier identifier;
    // The structure is zeroed before each run, so an identifier left from an earlier page cannot
    // satisfy the checks.
    std::memset(&identifier, 0, sizeof identifier);
    ASSERT_TRUE(VolumeIdentification(identifier)(volume));
    EXPECT_EQ(Bytes(identifier.naa, identifier.naa + 4), (Bytes{0x60, 0x05, 0x08, 0xB1}));
    EXPECT_EQ(Bytes(identifier.vendorSpecific, identifier.vendorSpecific + 4), (Bytes{'L', 'D', '0', '0'}));

    // An NAA of type 5 is not taken.
    disk->GetIdentity().designators = {Sim::ScsiDisk::NaaDesignator("500508B1001C5E3A9F2D4C7B8A6E1F20"), vendor};
    std::memset(&identifier, 0, sizeof identifier);
    EXPECT_FALSE(VolumeIdentification(identifier)(volume));

    // A page longer than the 157 bytes read: the NAA past byte 156 is not
    // read, the one before it is.
    Bytes filler(4 + 120, 'f');
    filler[0] = 0x02;
    filler[1] = 0x01;
    filler[2] = 0x00;
    filler[3] = 120;
    disk->GetIdentity().designators = {Sim::ScsiDisk::NaaDesignator("600508B1001C00000000000000000001"), filler,
                                       Sim::ScsiDisk::NaaDesignator("600508B1001C00000000000000000002")};
    std::memset(&identifier, 0, sizeof identifier);
    ASSERT_TRUE(VolumeIdentification(identifier)(volume));
    EXPECT_EQ(identifier.naa[15], 0x01);

    // A page of 256 bytes (length 0100h: low byte 0): its length takes both
    // bytes, and the NAA in front is read.
    Bytes longer(4 + 232, 'g');
    longer[0] = 0x02;
    longer[1] = 0x01;
    longer[3] = 232;
    disk->GetIdentity().designators = {Sim::ScsiDisk::NaaDesignator("600508B1001C00000000000000000003"), longer};
    std::memset(&identifier, 0, sizeof identifier);
    ASSERT_TRUE(VolumeIdentification(identifier)(volume));
    EXPECT_EQ(identifier.naa[15], 0x03);
}

TEST_F(LunHostTest, RevisionNumberThroughTheMailbox)
{
    // The number is taken three bytes after the marker character: 's' at 10, value at 13.
    Vendor().autoRevision[10] = 's';
    Vendor().autoRevision[13] = 0x42;
    _AUTO_REV_NUMBER revision = {0, {0, 0, 0}};
    ASSERT_TRUE(ReadAutoRevNumber(revision)(*device));
    EXPECT_EQ(revision.revision, 0x42);
    // The 256-byte area is fetched in 64 steps of 4 bytes. Each step writes a request to the
    // mailbox and reads the answer back, and the last request carries offset 63 * 4 = 252.
    EXPECT_EQ(Sent(0x0A).size(), 64u);
    EXPECT_EQ(Sent(0x08).size(), 64u);
    const std::vector<Sim::CommandRecord> writes = Sent(0x0A);
    EXPECT_EQ(writes.back().cdb, (Bytes{0x0A, 0xE0, 0x00, 0x90, 0x08, 0x00}));
    EXPECT_EQ(Bytes(writes.back().dataOut.begin(), writes.back().dataOut.begin() + 4), (Bytes{0x90, 0x02, 0xAC, 252}));

    // No 's' within reach: false, nothing written.
    Vendor().autoRevision.assign(256, 0);
    // A marker at 254 would put the number at 257, outside the 256 bytes, so it is not accepted
    // and the caller's value stays as it was.
    Vendor().autoRevision[254] = 's';
    revision.revision = 0;
    EXPECT_FALSE(ReadAutoRevNumber(revision)(*device));
    EXPECT_EQ(revision.revision, 0);
}

} // namespace
