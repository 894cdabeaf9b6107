// Enclosure-processor firmware flash on the simulated enclosure server:
// one processor in its product's mode, and selections below the controller
// flashed serially or in parallel threads.
#include <algorithm>
#include <cstdio>
#include <set>

#include "enclosureservertest.h"
#include "flashmodnames.h"
#include "globalcapabilitymask.h"
#include "simsepflash.h"
#include "writeflashsepfirmware.h"
#include "sepflashthreadable.h"
#include "sepidentity.h"
#include <cstring>

namespace {

using namespace FlashTest;
namespace Return = Interface::VORNMod::OperationReturn;

class SepFlash : public EnclosureServer {
protected:
    Schema::SEP& sep(unsigned int last) { return static_cast<Schema::SEP&>(*sepAt(last)); }
    static Core::OperationReturnList list(const Core::OperationReturn& r)
    {
        return r.getPublicValueFor(Return::ATTR_NAME_OPERATION_RETURN_LIST).value<Core::OperationReturnList>();
    }
};

// Two steps for ENCPROD-48: controller paused with hot-plug events off,
// 4096-byte 0Eh chunks, the 0Fh activation, a 15 s wait and 15 s pings
// until the controller reports the processor again (it misses one report
// while it restarts), then the resume; the processor runs the new image.
TEST_F(SepFlash, TwoStepFlashOfOneProcessorActivatesAndFindsItAgain)
{
    Operations::WriteFlashSEPFirmware op;
    std::vector<unsigned char> bytes = image("sep48a", "2.00", 10000);
    lend(op, bytes);
    const Core::OperationReturn r = op.visit(sep(0x10));
    EXPECT_TRUE(r) << r.getValueFor(Return::ATTR_NAME_STATUS);
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "2.00");
    const std::vector<WriteBuffer> sent = writeBuffers("sep48a");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].mode, 0x0Eu);
    EXPECT_EQ(sent[0].length, 4096u);
    EXPECT_EQ(sent[2].offset, 8192u);
    EXPECT_EQ(sent[2].length, 10000u - 8192u);
    EXPECT_EQ(sent[3].mode, 0x0Fu);
    EXPECT_EQ(sent[3].length, 0u);
    const std::vector<std::pair<unsigned int, unsigned int>> commands = bmic();
    ASSERT_FALSE(commands.empty());
    // The processor is asked who it is (15h) before anything is paused for
    // it; then the pause comes first.
    const auto first = std::find_if(commands.begin(), commands.end(),
                                    [](const std::pair<unsigned int, unsigned int>& c) { return c.first != 0x15u; });
    ASSERT_NE(first, commands.end());
    EXPECT_EQ(*first, std::make_pair(0x98u, 1u));
    EXPECT_EQ(commands.back(), std::make_pair(0x99u, 0u));
    // 15 s, then pings 15 s apart: the first ping misses it, the second finds it.
    std::vector<unsigned int> waits;
    for (unsigned int ms : machine->Platform().Sleeps())
        if (ms == 15000)
            waits.push_back(ms);
    EXPECT_EQ(waits.size(), 3u);
}

TEST_F(SepFlash, RefusedDownloadLeavesTheRevisionAndResumes)
{
    Operations::WriteFlashSEPFirmware op;
    std::vector<unsigned char> bytes = image("sep48a", "2.00", 10000);
    lend(op, bytes);
    model("sep48a").Faults().Push(Sim::Fault::CheckCondition(0x04, 0x44, 0x00));
    const Core::OperationReturn r = op.visit(sep(0x10));
    EXPECT_FALSE(r);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_UNIQUE_ID), sepAt(0x10)->getValueFor(Return::ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "1.00");
    for (const WriteBuffer& w : writeBuffers("sep48a"))
        EXPECT_NE(w.mode, 0x0Fu);
    EXPECT_TRUE(sentBmic(0x98, 1));
    EXPECT_TRUE(sentBmic(0x99, 0));
}

// A processor that never comes back after its reset is not reported fine.
TEST_F(SepFlash, ProcessorNotFoundAfterResetIsAFailure)
{
    Sim::SepFlash::SetAbsentReports(*sim, 1000);
    Operations::WriteFlashSEPFirmware op;
    std::vector<unsigned char> bytes = image("sep48a", "2.00", 4096);
    lend(op, bytes);
    const Core::OperationReturn r = op.visit(sep(0x10));
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
              "ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET");
    EXPECT_TRUE(sentBmic(0x99, 0));
}

// ENCPROD-11 restarts at another address: its old address plus 8 from
// firmware 1.42 and below, minus 8 above; the other direction is not it.
TEST_F(SepFlash, Encprod11IsFoundAtItsShiftedAddress)
{
    struct Case {
        const char* before;
        int shift;
    } cases[] = {{"1.40", 8}, {"1.50", -8}};
    Sim::ArrayController::PhysicalEntry* entry = nullptr;
    for (Sim::ArrayController::PhysicalEntry& e : sim->PhysicalEntries())
        if (e.wwid[7] == 0x70)
            entry = &e;
    ASSERT_NE(entry, nullptr);
    for (const Case& c : cases) {
        model("sep11").GetIdentity().revision = c.before;
        Operations::ModeEFSEPFlashThreadable worker(sepAt(0x70), PRODUCT_ID_ENCPROD_11, nullptr, 0, true);
        entry->wwid[7] = static_cast<std::uint8_t>(0x70 + c.shift);
        EXPECT_TRUE(worker.Ping()) << c.before;
        entry->wwid[7] = static_cast<std::uint8_t>(0x70 - c.shift);
        EXPECT_FALSE(worker.Ping()) << c.before;
        entry->wwid[7] = 0x70;
    }
}

// A processor with two paths is recognised by the active path of its new
// data, not by its primary port.
TEST(SepIdentity, SecondPathIsMatchedByTheActivePath)
{
    unsigned char before[Operations::SepIdentity::REPLY_SIZE] = {};
    before[112] = '1';
    before[113] = 'I';
    before[114] = 2;     // box
    before[1736] = 0x03; // paths 0 and 1 present
    before[1738] = 1;    // path 1 active
    before[1739 + 2] = '2';
    before[1739 + 3] = 'E';
    before[1755 + 1] = 7;
    Operations::SepIdentity identity;
    identity.Record(before, true);
    EXPECT_EQ(identity.alternatePort, "2E");
    EXPECT_EQ(identity.alternateBox, 7);
    unsigned char after[Operations::SepIdentity::REPLY_SIZE];
    std::memcpy(after, before, sizeof after);
    after[112] = '9'; // another primary port: the path still matches
    EXPECT_TRUE(identity.LocationMatches(after));
    after[1755 + 1] = 6;
    EXPECT_FALSE(identity.LocationMatches(after));
    // An active path number of 8 or more names no path.
    std::memcpy(after, before, sizeof after);
    after[1738] = 9;
    EXPECT_FALSE(identity.LocationMatches(after));
    before[1738] = 8;
    Operations::SepIdentity none;
    none.Record(before, true);
    EXPECT_TRUE(none.alternatePort.empty());
}

// Whether the processor recorded before a flash is the one an identify
// reply shows once its new firmware runs: by its recorded address, or by
// where its product comes back (one that comes back anywhere by its product
// alone, as the enclosure flash's wait and the flash by product both ask).
TEST(SepIdentity, TheProcessorBackAfterAFlashIsToldByItsRecordedAddressAndProduct)
{
    const std::string moves = "ENCPROD-61      ", byRevision = "ENCPROD-11      ", stays = "ENCPROD-48      ";
    struct Case {
        const char* what;
        const std::string& product; // the product recorded
        bool recorded;              // an address was recorded (else the identify gave zeros)
        unsigned char last;         // the reply's last address byte (recorded: 0x70)
        const char* replyProduct;   // the reply's product field
        bool back;
    } cases[] = {
        {"same address", stays, true, 0x70, "ENCPROD-48", true},
        {"another address, a product that stays", stays, true, 0x71, "ENCPROD-48", false},
        {"another address, a product that comes back anywhere", moves, true, 0x99, "ENCPROD-61", true},
        {"another address, another product", moves, true, 0x99, "ENCPROD-48", false},
        {"the same address, another product field", moves, true, 0x70, "ENCPROD-48", true},
        {"no identifier recorded, a product that comes back anywhere", moves, false, 0x99, "ENCPROD-61", true},
        {"no identifier before or after", stays, false, 0x00, "ENCPROD-48", true},
        {"no identifier before, one after", stays, false, 0x99, "ENCPROD-48", false},
        {"moved by its revision", byRevision, true, 0x78, "ENCPROD-11", true},
        {"moved the other way", byRevision, true, 0x68, "ENCPROD-11", false},
    };
    for (const Case& c : cases) {
        unsigned char before[Operations::SepIdentity::REPLY_SIZE] = {};
        if (c.recorded) {
            before[142] = 0x50;
            before[149] = 0x70;
        }
        Operations::SepIdentity identity;
        identity.Record(before, false);
        unsigned char after[Operations::SepIdentity::REPLY_SIZE] = {};
        after[142] = c.recorded ? 0x50 : 0;
        after[149] = c.last;
        std::memset(after + Operations::SepIdentity::PRODUCT_OFFSET, ' ', Operations::SepIdentity::PRODUCT_LENGTH);
        std::memcpy(after + Operations::SepIdentity::PRODUCT_OFFSET, c.replyProduct, std::strlen(c.replyProduct));
        EXPECT_EQ(identity.ReturnedAs(after, c.product, 1.40f), c.back) << c.what;
    }
}

// Unflashable processors are decided before anything is paused.
TEST_F(SepFlash, UnflashableProcessorIsNotSupportedBeforeAnythingIsSent)
{
    set(sepAt(0x40), "ATTR_NAME_FIRMWARE_REVISION", "0.99"); // ENCPROD-62 needs 1.0
    Operations::WriteFlashSEPFirmware op;
    std::vector<unsigned char> bytes = image("sep62", "2.00", 4096);
    lend(op, bytes);
    const Core::OperationReturn r = op.visit(sep(0x40));
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
              "ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION");
    EXPECT_TRUE(bmic().empty());
    EXPECT_TRUE(writeBuffers("sep62").empty());
}

TEST_F(SepFlash, ImageArgumentsAreCheckedBeforeSending)
{
    struct Case {
        const char* size;
        const char* name;
    } cases[] = {{"0", "ATTR_NAME_BUFFER_SIZE"}, {"-5", "ATTR_NAME_BUFFER_SIZE"}, {"999999", "ATTR_NAME_BUFFER_ADDRESS"}};
    std::vector<unsigned char> bytes = image("sep48a", "2.00", 4096);
    for (const Case& c : cases) {
        Operations::WriteFlashSEPFirmware op;
        lend(op, bytes);
        arg(op, "ATTR_NAME_BUFFER_SIZE", c.size);
        op.ClearArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue("ATTR_NAME_BUFFER_SIZE", Core::AttributeValue(std::to_string(bytes.size())))));
        const Core::OperationReturn r = op.visit(sep(0x10));
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID) << c.size;
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.name) << c.size;
    }
    // An image whose last chunk offset does not fit the CDB's 24 bits.
    std::vector<unsigned char> huge(0x1000000 + 4097, 0);
    Operations::WriteFlashSEPFirmware op;
    lend(op, huge);
    const Core::OperationReturn r = op.visit(sep(0x10));
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), "ATTR_NAME_BUFFER_SIZE");
    EXPECT_TRUE(bmic().empty());
    EXPECT_TRUE(writeBuffers("sep48a").empty());
}

// Mode 07h (ENCPROD-62) and 0Eh (ENCPROD-57) are single downloads, never
// reset; the 0Eh success says the image waits for an activation (the mode
// in its result), the 07h one does not.
TEST_F(SepFlash, OneStepModesDownloadInTheirChunks)
{
    {
        Operations::WriteFlashSEPFirmware op;
        std::vector<unsigned char> bytes = image("sep62", "2.00", 8192);
        lend(op, bytes);
        const Core::OperationReturn result = op.visit(sep(0x40));
        EXPECT_TRUE(result);
        EXPECT_FALSE(result.hasAttribute("ATTR_NAME_SCSI_WRITE_BUFFER_MODE"));
        const std::vector<WriteBuffer> sent = writeBuffers("sep62");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].mode, 0x07u);
        EXPECT_EQ(sent[1].offset, 4096u);
        EXPECT_EQ(model("sep62").GetIdentity().revision, "2.00");
    }
    {
        Operations::WriteFlashSEPFirmware op;
        std::vector<unsigned char> bytes = image("sep57", "2.00", 5000);
        lend(op, bytes);
        const Core::OperationReturn result = op.visit(sep(0x50));
        EXPECT_TRUE(result);
        EXPECT_EQ(result.getValueFor("ATTR_NAME_SCSI_WRITE_BUFFER_MODE"), "14");
        for (const WriteBuffer& w : writeBuffers("sep57"))
            EXPECT_EQ(w.mode, 0x0Eu);
    }
}

// Parallel, three ENCPROD-48 processors, batches of two: never two chunks
// in flight; the failed processor's unique id is in the list, the others
// run the new firmware. Performed through the device, which holds the
// tree's lock while the threads run.
TEST_F(SepFlash, ParallelRunInBatchesListsTheFailedProcessor)
{
    Common::shared_ptr<Core::DeviceOperation> op(new Operations::WriteFlashSEPFirmware());
    std::vector<unsigned char> bytes = image("sep48a", "2.00", 3 * 4096 + 7);
    lend(*op, bytes);
    for (unsigned int last : {0x10u, 0x20u, 0x30u})
        arg(*op, "ATTR_NAME_UNIQUE_ID", sepAt(last)->getValueFor(Return::ATTR_NAME_UNIQUE_ID));
    arg(*op, "ATTR_NAME_FLASH_TYPE", "ATTR_VALUE_FLASH_TYPE_PARALLEL");
    arg(*op, "ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE", "2");
    model("sep48b").Faults().Push(Sim::Fault::CheckCondition(0x04, 0x44, 0x00));
    Sim::SepFlash::ResetChunks();
    const Core::OperationReturn r = controller->perform(op);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
    const Core::OperationReturnList failed = list(r);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front().getValueFor(Return::ATTR_NAME_UNIQUE_ID),
              sepAt(0x20)->getValueFor(Return::ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ(Sim::SepFlash::Chunks().mostInFlight, 1u);
    EXPECT_GE(Sim::SepFlash::Chunks().chunks, 8u);
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "2.00");
    EXPECT_EQ(model("sep48b").GetIdentity().revision, "1.00");
    EXPECT_EQ(model("sep48c").GetIdentity().revision, "2.00");
    EXPECT_TRUE(sentBmic(0x98, 1));
    EXPECT_TRUE(sentBmic(0x99, 0));
}

// Serial: after the first processor failed otherwise than with the flash
// error, the next ones are still activated (each judged on its own result).
TEST_F(SepFlash, SerialRunResetsEachProcessorOnItsOwnResult)
{
    Operations::WriteFlashSEPFirmware op;
    std::vector<unsigned char> bytes = image("sep48a", "2.00", 4096);
    lend(op, bytes);
    arg(op, "ATTR_NAME_PRODUCT_ID", "ENCPROD-48      ");
    model("sep48a").Faults().Push(Sim::Fault::CheckCondition(0x04, 0x44, 0x00));
    const Core::OperationReturn r = op.visit(static_cast<Schema::ArrayController&>(*controller));
    const Core::OperationReturnList failed = list(r);
    ASSERT_EQ(failed.size(), 1u) << r.getValueFor(Return::ATTR_NAME_STATUS) << " " << r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME);
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "1.00");
    EXPECT_EQ(model("sep48b").GetIdentity().revision, "2.00");
    EXPECT_EQ(model("sep48c").GetIdentity().revision, "2.00");
}

TEST_F(SepFlash, SelectionArguments)
{
    std::vector<unsigned char> bytes = image("sep48a", "2.00", 4096);
    {
        Operations::WriteFlashSEPFirmware op;
        lend(op, bytes);
        arg(op, "ATTR_NAME_PRODUCT_ID", "NOTHING HERE    ");
        const Core::OperationReturn r = op.visit(static_cast<Schema::ArrayController&>(*controller));
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), "ATTR_NAME_PRODUCT_ID");
    }
    {
        Operations::WriteFlashSEPFirmware op;
        lend(op, bytes);
        arg(op, "ATTR_NAME_UNIQUE_ID", sepAt(0x10)->getValueFor(Return::ATTR_NAME_UNIQUE_ID));
        arg(op, "ATTR_NAME_UNIQUE_ID", "NO SUCH SEP");
        const Core::OperationReturn r = op.visit(static_cast<Schema::ArrayController&>(*controller));
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), "ATTR_NAME_UNIQUE_ID");
    }
    {
        Operations::WriteFlashSEPFirmware op;
        lend(op, bytes);
        arg(op, "ATTR_NAME_UNIQUE_ID", sepAt(0x10)->getValueFor(Return::ATTR_NAME_UNIQUE_ID));
        arg(op, "ATTR_NAME_PRODUCT_ID", "ENCPROD-48      ");
        const Core::OperationReturn r = op.visit(static_cast<Schema::ArrayController&>(*controller));
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_FAILURE);
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
                  "ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_ARGUMENT_COMBINATION");
    }
    EXPECT_TRUE(bmic().empty());
}

TEST_F(SepFlash, FilterAndArgumentDescription)
{
    Operations::WriteFlashSEPFirmwareFilter filter;
    set(sepAt(0x40), "ATTR_NAME_FIRMWARE_REVISION", "0.99");
    EXPECT_FALSE(filter.apply(sepAt(0x40)).allowed);
    EXPECT_TRUE(filter.apply(sepAt(0x10)).allowed);
    EXPECT_TRUE(filter.apply(controller).allowed);
    Operations::WriteFlashSEPFirmware op;
    Common::shared_ptr<Core::Capability> tree = op.getCapabilityPtr(controller);
    Common::shared_ptr<Core::Capability> products = tree->findChildCapabilityClass("ATTR_NAME_PRODUCT_ID", false);
    ASSERT_TRUE(products);
    // ENCPROD-62 is left out: one of its processors is below its minimum.
    EXPECT_FALSE(products->hasInstanceAttribute("ENCPROD-62      "));
    EXPECT_TRUE(products->hasInstanceAttribute("ENCPROD-48      "));
    Common::shared_ptr<Core::Capability> batch =
        tree->findChildCapabilityClass("ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE", false);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->getValueFor("ATTR_NAME_MAXIMUM_VALUE"), "7");
    set(controller, "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QUENTARIX");
    set(controller, "ATTR_NAME_FIRMWARE_VERSION", "1.93");
    EXPECT_FALSE(filter.apply(sepAt(0x10)).allowed);
    set(controller, "ATTR_NAME_FIRMWARE_VERSION", "1.94");
    EXPECT_TRUE(filter.apply(sepAt(0x10)).allowed);
}

} // namespace

#include "discoverhostbusadapter.h"
#include "discoverstorageenclosure.h"
#include "hostbusadapter.h"
#include "simcsmiadapter.h"
#include "storageenclosure.h"
#include "writebackgroundactivity.h"

namespace {

// An image as S-record text: S0 header, S3 records of 32 data bytes, S7
// end, CR LF after every line.
std::string SRecords(const std::vector<unsigned char>& image)
{
    auto line = [](char type, std::vector<unsigned char> bytes) {
        bytes.insert(bytes.begin(), static_cast<unsigned char>(bytes.size() + 1));
        unsigned int sum = 0;
        for (unsigned char b : bytes)
            sum += b;
        bytes.push_back(static_cast<unsigned char>(~sum));
        std::string text = std::string("S") + type;
        char hex[3];
        for (unsigned char b : bytes) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            text += hex;
        }
        return text + "\r\n";
    };
    std::string text = line('0', {0, 0, 'V', 'S'});
    for (std::size_t at = 0; at < image.size(); at += 32) {
        std::vector<unsigned char> bytes = {static_cast<unsigned char>(at >> 24), static_cast<unsigned char>(at >> 16),
                                            static_cast<unsigned char>(at >> 8), static_cast<unsigned char>(at)};
        bytes.insert(bytes.end(), image.begin() + at, image.begin() + std::min(image.size(), at + 32));
        text += line('3', bytes);
    }
    return text + line('7', {0, 0, 0, 0});
}

// ENCPROD-18 takes its two-step image as S-record text, sent in groups of
// whole lines; the processor activates the image the records carry. Text
// whose records do not make an enclosure image activates nothing.
TEST_F(SepFlash, SRecordProcessorActivatesTheImageItsRecordsCarry)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> image;
        bool good;
    } cases[] = {
        {"enclosure image", image("sep18", "1.40", 30000), true},
        {"drive image", [] {
             std::vector<std::uint8_t> b = Sim::FirmwareImage(Sim::ImageKind::DISK, "1.50", 30000);
             return std::vector<unsigned char>(b.begin(), b.end());
         }(), false},
    };
    // Every lent text stays until the fixture takes the loans back.
    std::vector<std::vector<unsigned char>> texts;
    for (const Case& c : cases) {
        const std::string text = SRecords(c.image);
        texts.emplace_back(text.begin(), text.end());
    }
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        const std::string revision = model("sep18").GetIdentity().revision;
        Operations::WriteFlashSEPFirmware op;
        lend(op, texts[i]);
        clearLogs();
        const Core::OperationReturn r = op.visit(sep(0x60));
        EXPECT_EQ(static_cast<bool>(r), c.good) << c.name << " " << r.getValueFor(Return::ATTR_NAME_STATUS);
        EXPECT_EQ(model("sep18").GetIdentity().revision, c.good ? "1.40" : revision) << c.name;
        if (!c.good) {
            // The records made a whole image, refused for its kind.
            EXPECT_EQ(model("sep18").FirmwareState().refusedBecause, "kind") << c.name;
        }
        const std::vector<WriteBuffer> sent = writeBuffers("sep18");
        ASSERT_GE(sent.size(), 2u) << c.name;
        EXPECT_EQ(sent.front().mode, 0x0Eu) << c.name;
        EXPECT_EQ(sent.back().mode, 0x0Fu) << c.name;
        EXPECT_TRUE(sentBmic(0x99, 0)) << c.name;
    }
}

// The CSMI adapter of the enclosure server with the two processors below
// its expanders discovered.
class AdapterSide : public SepFlash {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SepFlash::SetUp());
        Operations::DiscoverHostBusAdapter adapters;
        adapters.visit(static_cast<Schema::ModRoot&>(*root));
        for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
            if ((*it)->getValueFor("ATTR_NAME_ADAPTER_TYPE") == "ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA")
                hba = *it;
        ASSERT_TRUE(hba);
        Operations::DiscoverStorageEnclosure enclosures;
        enclosures.visit(static_cast<Schema::HostBusAdapter&>(*hba));
        for (Core::Device::ChildIterator it = hba->beginChild(); it != hba->endChild(); ++it) {
            if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) != "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")
                continue;
            Operations::DiscoverSEP seps;
            seps.visit(static_cast<Schema::StorageEnclosure&>(**it));
            for (Core::Device::ChildIterator s = (*it)->beginChild(); s != (*it)->endChild(); ++s)
                hbaSeps.push_back(*s);
        }
        ASSERT_EQ(hbaSeps.size(), 2u);
        machine->Csmi("csmi0")->Log().clear();
    }
    void TearDown() override
    {
        hbaSeps.clear();
        hba = DevicePtr();
        SepFlash::TearDown();
    }
    DevicePtr hba;
    std::vector<DevicePtr> hbaSeps;
};

// Behind the CSMI adapter: no controller commands; each worker pauses and
// resumes the adapter's activity for its processor, and every pause has
// its resume; nothing is searched for after the resets. The adapter is
// left running for both.
TEST_F(AdapterSide, BehindTheAdapterEveryPauseHasItsResume)
{
    Sim::CsmiAdapter& csmi = *machine->Csmi("csmi0");
    Common::shared_ptr<Core::DeviceOperation> op(new Operations::WriteFlashSEPFirmware());
    std::vector<unsigned char> bytes = image("hsep48a", "2.00", 5000);
    lend(*op, bytes);
    for (const DevicePtr& sep : hbaSeps)
        arg(*op, "ATTR_NAME_UNIQUE_ID", sep->getValueFor(Return::ATTR_NAME_UNIQUE_ID));
    arg(*op, "ATTR_NAME_FLASH_TYPE", "ATTR_VALUE_FLASH_TYPE_PARALLEL");
    const Core::OperationReturn r = hba->perform(op);
    EXPECT_TRUE(r) << r.getValueFor(Return::ATTR_NAME_STATUS);
    EXPECT_EQ(model("hsep48a").GetIdentity().revision, "2.00");
    EXPECT_EQ(model("hsep48b").GetIdentity().revision, "2.00");
    EXPECT_TRUE(bmic().empty());
    std::map<std::string, int> depth;
    unsigned int pauses = 0;
    for (const Sim::CommandRecord& rec : csmi.Log()) {
        const std::string sas(rec.address.begin(), rec.address.end());
        if (rec.request == 0xCC770031u) {
            ++pauses;
            ++depth[sas];
        } else if (rec.request == 0xCC770032u) {
            EXPECT_GT(depth[sas], 0);
            --depth[sas];
        }
    }
    EXPECT_EQ(pauses, 2u);
    for (const auto& d : depth)
        EXPECT_EQ(d.second, 0);
    EXPECT_TRUE(csmi.PausedTargets().empty());
}

// DISABLE pauses the adapter's activity for the processor, ENABLE resumes
// it; a request the driver refuses fails and changes nothing.
TEST_F(AdapterSide, BackgroundActivityStatePausesAndResumesTheAdapter)
{
    Sim::CsmiAdapter& csmi = *machine->Csmi("csmi0");
    Schema::SEP& sep = static_cast<Schema::SEP&>(*hbaSeps[0]);
    auto state = [&](const char* value) {
        Operations::WriteBackgroundActivity op;
        arg(op, "ATTR_NAME_BACKGROUND_ACTIVITY_STATE", value);
        return op.visit(sep);
    };
    EXPECT_TRUE(state("ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE"));
    ASSERT_FALSE(csmi.Log().empty());
    const Sim::LunAddress address = csmi.Log().back().address;
    EXPECT_TRUE(address == Sim::ParseAddress("500605B000EE103E") || address == Sim::ParseAddress("500605B000EE203E"));
    EXPECT_EQ(csmi.PausedTargets(), (std::set<Sim::LunAddress>{address}));
    EXPECT_TRUE(state("ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE"));
    EXPECT_TRUE(csmi.PausedTargets().empty());
    Sim::Fault refusal;
    refusal.kind = Sim::Fault::RETURN_CODE;
    refusal.returnCode = 1;
    csmi.Faults().Push(refusal);
    EXPECT_FALSE(state("ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE"));
    EXPECT_TRUE(csmi.PausedTargets().empty());
}

} // namespace
