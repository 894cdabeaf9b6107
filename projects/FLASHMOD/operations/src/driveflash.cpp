#include "driveflash.h"

#include "busynodes.h"
#include "debuglogger.h"
#include "device.h"
#include "devicehandle.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "firmwaredownload.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "standardscsicommands.h"
#include "transportmixins.h"
#include "vornmodnames.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Operations {
namespace DriveFlash {

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;
namespace Status = Interface::VORNMod::OperationReturn;

const unsigned int DEFAULT_TRANSFER_SIZE = 0x8000;
const unsigned int MAX_24_BITS = 0xFFFFFF;
const unsigned int ATA_BLOCK = 512;
const unsigned int MAX_ATA_BLOCKS = 0xFFFF;

Core::OperationReturn Problem(const char* status, const char* name)
{
    Core::OperationReturn result(status);
    DeviceCommandReturn::ArgumentProblem(status, name, result);
    return result;
}

// Reads an optional argument: absent leaves `value`; bad text is a problem.
bool Optional(const Arguments& arguments, const char* name, std::uint64_t maximum, std::uint64_t& value,
              Core::OperationReturn& problem)
{
    Arguments::const_iterator found = arguments.find(name);
    if (found == arguments.end())
        return true;
    if (Conversion::parseDecimal(found->second, maximum, value))
        return true;
    problem = Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, name);
    return false;
}

// The image: both arguments present, a nonzero size, and the bytes inside
// one registered buffer.
bool Image(const Arguments& arguments, unsigned char*& image, unsigned int& size, Core::OperationReturn& problem)
{
    // Both are checked; with both missing the size is the one named.
    const bool noAddress = arguments.find(Names::ATTR_NAME_BUFFER_ADDRESS) == arguments.end();
    const bool noSize = arguments.find(Names::ATTR_NAME_BUFFER_SIZE) == arguments.end();
    if (noAddress || noSize) {
        problem = Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                          noSize ? Names::ATTR_NAME_BUFFER_SIZE : Names::ATTR_NAME_BUFFER_ADDRESS);
        return false;
    }
    // The address text is judged first, then the size, then the bytes.
    const FlashArguments::LentBytes lent =
        FlashArguments::FindLentBytes(arguments.find(Names::ATTR_NAME_BUFFER_ADDRESS)->second,
                                      arguments.find(Names::ATTR_NAME_BUFFER_SIZE)->second, UINT32_MAX, false);
    const char* blame = !lent.addressValid ? Names::ATTR_NAME_BUFFER_ADDRESS
                        : !lent.sizeValid  ? Names::ATTR_NAME_BUFFER_SIZE
                        : lent.bytes == nullptr ? Names::ATTR_NAME_BUFFER_ADDRESS
                                                : nullptr;
    if (blame != nullptr) {
        problem = Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, blame);
        return false;
    }
    image = lent.bytes;
    size = static_cast<unsigned int>(lent.size);
    return true;
}

// A chunked download whose every piece fits the CDB; else the argument to
// blame (transfer size, or the image size).
const char* ChunkProblem(unsigned int size, unsigned int chunk, bool ata, const char* transferName)
{
    if (chunk == 0)
        return transferName;
    FirmwareChunks chunks(size, chunk);
    if (!ata)
        return chunk > MAX_24_BITS ? transferName : chunks.LastOffset() > MAX_24_BITS ? Names::ATTR_NAME_BUFFER_SIZE
                                                                                       : nullptr;
    if (chunk % ATA_BLOCK != 0 || chunk / ATA_BLOCK > MAX_ATA_BLOCKS)
        return transferName;
    if (size % ATA_BLOCK != 0 || chunks.LastOffset() / ATA_BLOCK > MAX_ATA_BLOCKS)
        return Names::ATTR_NAME_BUFFER_SIZE;
    return nullptr;
}

} // namespace

bool LongerThanHostCarries(unsigned int size, unsigned int transfer, bool whole, bool ata, unsigned int limit,
                           const char* blame, Core::OperationReturn& problem)
{
    const unsigned int longest = whole || transfer > size ? size : transfer;
    if (limit == 0 || longest <= limit)
        return false;
    char text[320];
    std::snprintf(text, sizeof text,
                  "One command to this drive carries at most %u bytes on its driver and host; this download sends "
                  "%u bytes in one command. Use %s, which is sent in pieces of at most %u bytes.",
                  limit, longest,
                  ata ? "ATA DOWNLOAD MICROCODE subcommand 3 (or 0Eh, EFh)" : "WRITE BUFFER mode 7 (or 0Eh, EFh)",
                  limit / ATA_BLOCK * ATA_BLOCK);
    Common::DebugLogger::Log(2, "%s", text);
    problem = Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, blame);
    Core::AttributePublisher::Publish(problem, Status::ATTR_NAME_OPERATION_EXTENDED_INFO, text);
    return true;
}

unsigned int PieceThatFits(unsigned int transfer, unsigned int limit)
{
    if (limit == 0 || transfer <= limit || limit < ATA_BLOCK)
        return transfer;
    unsigned int piece = ATA_BLOCK;
    while (piece <= limit / 2)
        piece *= 2;
    Common::DebugLogger::Log(2,
                             "Transfer size %u is longer than one command to this drive carries (%u bytes); "
                             "sending pieces of %u bytes",
                             transfer, limit, piece);
    return piece;
}

namespace {

// READ BUFFER mode 03h (descriptor) of buffer 0: byte 0 gives the offset
// boundary as a power of two.
class ReadBufferDescriptor : public ScsiCommand
{
public:
    ReadBufferDescriptor() { NoCache(true); }
    bool sendCommand(SCSIDevice& device) override
    {
        unsigned char cdb[10] = {0x3C, 0x03, 0, 0, 0, 0, 0, 0, sizeof m_descriptor, 0};
        return SendScsiCdb(*this, device, cdb, 10, Interface::SysMod::Command::TRANSFER_FROM_DEVICE, m_descriptor,
                           sizeof m_descriptor);
    }
    unsigned char m_descriptor[4] = {};
};

} // namespace

PieceRules WriteBufferRules(SCSIDevice& device)
{
    PieceRules rules;
    ReadBufferDescriptor descriptor;
    // A drive that does not answer, or answers nothing, gives no boundary.
    if (!descriptor(device) || descriptor.Request()->dataLength < 1)
        return rules;
    const unsigned char exponent = descriptor.m_descriptor[0];
    rules.boundary = exponent == 0xFF ? 0 : exponent >= 24 ? 1u << 24 : 1u << exponent;
    Common::DebugLogger::Log(2, "WRITE BUFFER offset boundary: %s (%u)", exponent == 0xFF ? "no offsets" : "bytes",
                             rules.boundary);
    return rules;
}

PieceRules DownloadMicrocodeRules(SCSIDevice& device)
{
    PieceRules rules;
    // VPD page 89h carries the IDENTIFY DEVICE data from byte 60.
    unsigned char page[572] = {};
    const unsigned int length = sizeof page;
    SCSIReadVPDPage vpd(page, length, 0x89);
    vpd.NoCache(true);
    if (!vpd(device) || vpd.Request()->dataLength < sizeof page || page[1] != 0x89)
        return rules;
    const unsigned int minimum = page[60 + 468] | (page[60 + 469] << 8);
    const unsigned int maximum = page[60 + 470] | (page[60 + 471] << 8);
    if (minimum != 0 && minimum != 0xFFFF)
        rules.minimum = minimum * ATA_BLOCK;
    if (maximum != 0 && maximum != 0xFFFF)
        rules.maximum = maximum * ATA_BLOCK;
    Common::DebugLogger::Log(2, "DOWNLOAD MICROCODE blocks per command: minimum %u, maximum %u", minimum, maximum);
    return rules;
}

namespace {

void Refuse(const char* text, const char* blame, Core::OperationReturn& problem)
{
    Common::DebugLogger::Log(2, "%s", text);
    problem = Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, blame);
    Core::AttributePublisher::Publish(problem, Status::ATTR_NAME_OPERATION_EXTENDED_INFO, text);
}

} // namespace

bool ChoosePiece(unsigned int& transfer, unsigned int size, unsigned int limit, const PieceRules& rules,
                 const char* blame, Core::OperationReturn& problem)
{
    char text[320];
    if (rules.boundary == 0) {
        // Only offset 0: the whole image in one command, when one carries it.
        const bool fits = (limit == 0 || size <= limit) && (rules.maximum == 0 || size <= rules.maximum);
        if (size <= transfer || fits) {
            transfer = size;
            return true;
        }
        std::snprintf(text, sizeof text,
                      "This drive takes no buffer offsets (offset boundary FFh): the image of %u bytes would have "
                      "to go in one command, which is longer than one command to it carries. Nothing was sent.",
                      size);
        Refuse(text, blame, problem);
        return false;
    }
    unsigned int piece = PieceThatFits(transfer, limit);
    if (rules.maximum != 0 && piece > rules.maximum)
        piece = rules.maximum;
    if (rules.boundary > 1) {
        // A transfer size below the boundary grows to it where one command
        // carries that much.
        if (piece < rules.boundary && piece < size && (limit == 0 || rules.boundary <= limit) &&
            (rules.maximum == 0 || rules.boundary <= rules.maximum))
            piece = rules.boundary;
        piece = piece / rules.boundary * rules.boundary;
    }
    if (piece == 0) {
        std::snprintf(text, sizeof text,
                      "This drive takes buffer offsets only in multiples of %u bytes, more than one command of "
                      "%u bytes carries. Nothing was sent.",
                      rules.boundary, transfer);
        Refuse(text, blame, problem);
        return false;
    }
    if (rules.minimum != 0 && piece < rules.minimum && piece < size) {
        std::snprintf(text, sizeof text,
                      "This drive takes at least %u bytes in each DOWNLOAD MICROCODE command; pieces of %u bytes "
                      "are all that fit. Nothing was sent.",
                      rules.minimum, piece);
        Refuse(text, blame, problem);
        return false;
    }
    if (piece != transfer)
        Common::DebugLogger::Log(2, "Sending pieces of %u bytes (transfer size %u)", piece, transfer);
    transfer = piece;
    return true;
}

namespace {

void LogOutcome(const Core::OperationReturn& result)
{
    Common::DebugLogger::Log(2, static_cast<bool>(result) ? "Flash succeeded" : "Flash failed");
}

// Whether the flash may go on to its activation: the check (when there is
// one) answers success; else `result` takes its failure.
bool MayActivate(const BeforeActivation& sameDrive, Core::OperationReturn& result)
{
    if (!sameDrive)
        return true;
    const Core::OperationReturn asked = sameDrive();
    if (static_cast<bool>(asked))
        return true;
    result = asked;
    return false;
}

Core::OperationReturn FlashAta(SCSIDevice& device, const Arguments& arguments, unsigned char* image,
                               unsigned int size, std::uint64_t subcommand, const BeforeActivation& sameDrive)
{
    std::uint64_t transfer = DEFAULT_TRANSFER_SIZE;
    Core::OperationReturn result;
    if (!Optional(arguments, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE, UINT32_MAX, transfer,
                  result))
        return result;
    if (subcommand == 7)
        transfer = size;
    // What one command carries is read once: both checks judge by one answer.
    const unsigned int carried = device.bufferSizeLimit();
    const char* blame = ChunkProblem(size, static_cast<unsigned int>(transfer), true,
                                     Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE);
    if (blame == nullptr && subcommand != 7) {
        unsigned int piece = static_cast<unsigned int>(transfer);
        if (!ChoosePiece(piece, size, carried, DownloadMicrocodeRules(device),
                         Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE, result))
            return result;
        transfer = piece;
        blame = ChunkProblem(size, static_cast<unsigned int>(transfer), true,
                             Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE);
    }
    if (blame != nullptr)
        return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, blame);
    if (LongerThanHostCarries(size, static_cast<unsigned int>(transfer), subcommand == 7, true, carried,
                              subcommand == 7 ? Names::ATTR_NAME_BUFFER_SIZE
                                              : Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE,
                              result))
        return result;
    Common::DebugLogger::Log(2, "Flash started ATA DOWNLOAD UCODE - mode:0x%02X", static_cast<unsigned>(subcommand));
    typedef FlashATAPhysicalDriveFirmware Ata;
    const Ata::EnFlashType type = subcommand == 3   ? Ata::FLASH_OFFSETS_SAVE
                                  : subcommand == 7 ? Ata::FLASH_SAVE
                                                    : Ata::FLASH_OFFSETS_SAVE_DEFER;
    Ata download(type, image, size, static_cast<unsigned int>(transfer));
    DeviceCommandReturn::executeCommand(download, device, result);
    if (subcommand == 0xEF && static_cast<bool>(result) && MayActivate(sameDrive, result)) {
        Common::DebugLogger::Log(2, "Activating firmware ATA DOWNLOAD UCODE");
        Ata activate(Ata::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0);
        DeviceCommandReturn::executeCommand(activate, device, result);
    }
    LogOutcome(result);
    return result;
}

} // namespace

namespace {

// A SATA drive behind the kernel's own ATA layer (libata, an AHCI port)
// takes no SCSI WRITE BUFFER: libata answers it ILLEGAL REQUEST, invalid
// command operation code, and the drive never sees it. Such a refusal
// names the route the drive takes.
void NameTheAtaRoute(SCSIDevice& device, Core::OperationReturn& result)
{
    namespace PD = Interface::StorageMod::PhysicalDrive;
    if (result || result.getValueFor(Status::ATTR_NAME_SCSI_SENSE_KEY) != "5" ||
        result.getValueFor(Status::ATTR_NAME_SCSI_ASC) != "32" || result.getValueFor(Status::ATTR_NAME_SCSI_ASCQ) != "0")
        return;
    Core::Device* drive = dynamic_cast<Core::Device*>(&device);
    if (drive == nullptr || !drive->hasAttributeAndIs(PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SATA))
        return;
    Core::AttributePublisher::Publish(
        result, Interface::FlashMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT,
        std::string("this SATA drive takes no SCSI WRITE BUFFER (invalid command operation code): its firmware goes "
                    "by the ATA route, DOWNLOAD MICROCODE; give ") +
            Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND + " (the subcommand: 3, 7, 14 or 239)");
}

}  // namespace

Core::OperationReturn FlashScsiDrive(SCSIDevice& device, const Arguments& arguments, bool nvmeProtocol,
                                     const BeforeActivation& sameDrive)
{
    Core::OperationReturn problem;
    std::uint64_t subcommand = 0;
    const bool ata = arguments.count(Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND) != 0;
    std::uint64_t mode = nvmeProtocol ? 7 : 0xEF;
    if (ata) {
        if (!Optional(arguments, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND, 0xFF, subcommand,
                      problem))
            return problem;
        if (subcommand != 3 && subcommand != 7 && subcommand != 0x0E && subcommand != 0xEF)
            return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                           Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND);
    } else {
        if (!Optional(arguments, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, 0xFF, mode, problem))
            return problem;
        if (mode != 5 && mode != 7 && mode != 0x0E && mode != 0xEF)
            return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
    }
    unsigned char* image = nullptr;
    unsigned int size = 0;
    if (!Image(arguments, image, size, problem))
        return problem;
    if (ata)
        return FlashAta(device, arguments, image, size, subcommand, sameDrive);

    std::uint64_t transfer = DEFAULT_TRANSFER_SIZE;
    Core::OperationReturn result;
    if (!Optional(arguments, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, UINT32_MAX, transfer, result))
        return result;
    if (mode == 5)
        transfer = size;
    // What one command carries is read once: both checks judge by one answer.
    const unsigned int carried = device.bufferSizeLimit();
    const char* blame = ChunkProblem(size, static_cast<unsigned int>(transfer), false,
                                     mode == 5 ? Names::ATTR_NAME_BUFFER_SIZE : Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
    if (blame == nullptr && mode != 5) {
        unsigned int piece = static_cast<unsigned int>(transfer);
        if (!ChoosePiece(piece, size, carried, WriteBufferRules(device),
                         Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, result))
            return result;
        transfer = piece;
        blame = ChunkProblem(size, static_cast<unsigned int>(transfer), false, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
    }
    if (blame != nullptr)
        return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, blame);
    if (LongerThanHostCarries(size, static_cast<unsigned int>(transfer), mode == 5, false, carried,
                              mode == 5 ? Names::ATTR_NAME_BUFFER_SIZE : Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE,
                              result))
        return result;
    Common::DebugLogger::Log(2, "Flash started SCSI WRITE BUFFER - mode:0x%02X", static_cast<unsigned>(mode));
    typedef FlashPhysicalDriveFirmware Scsi;
    const Scsi::EnFlashType type = mode == 5   ? Scsi::FLASH_DOWNLOAD_SAVE_ACTIVATE
                                   : mode == 7 ? Scsi::FLASH_OFFSETS_SAVE_ACTIVATE
                                               : Scsi::FLASH_OFFSETS_SAVE_DEFER;
    Scsi download(type, image, size, static_cast<unsigned int>(transfer), 0);
    if (!DeviceCommandReturn::executeCommand(download, device, result))
        NameTheAtaRoute(device, result);
    if (mode == 0xEF && static_cast<bool>(result) && MayActivate(sameDrive, result)) {
        Common::DebugLogger::Log(2, "Activating firmware SCSI WRITE BUFFER");
        Scsi activate(Scsi::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0, 0);
        DeviceCommandReturn::executeCommand(activate, device, result);
    }
    LogOutcome(result);
    return result;
}

namespace {

struct CommitRow {
    const char* text;
    NVMEFirmwareCommit::EnFirmwareCommitAction action;
    bool replace;
    const char* resetOnSuccess;
};

const CommitRow sCommitRows[] = {
    {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE, NVMEFirmwareCommit::REPLACE_NO_ACTIVATE, true,
     nullptr},
    {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET,
     NVMEFirmwareCommit::REPLACE_ACTIVATE_ON_RESET, true, Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET},
    {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_ON_RESET, NVMEFirmwareCommit::ACTIVATE_ON_RESET, false,
     Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET},
    {Names::ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET, NVMEFirmwareCommit::ACTIVATE_WITHOUT_RESET,
     false, Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NONE},
};

void PublishReset(Core::OperationReturn& result, const char* value)
{
    Core::AttributePublisher::Publish(result, Names::ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW, value);
}

// The firmware slot information log (page 03h): byte 0 names the running
// slot (bits 2:0) and the slot the next reset activates (bits 6:4); slot
// n's revision is the 8 bytes at 8 + 8 * (n - 1), blank when it holds none.
struct FirmwareSlotLog {
    std::uint8_t bytes[512];
};

struct SlotState {
    bool read = false;
    bool resetting = false;     // not read: the controller was still resetting
    unsigned int running = 0;
    unsigned int next = 0;
    std::string revisions[8];   // by slot, 1 to 7
};

// The controller's node (/dev/nvmeN), empty where the device names none.
std::string NodeOf(NVMEDevice& device)
{
    const ConcreteNVMEDevice* concrete = dynamic_cast<const ConcreteNVMEDevice*>(&device);
    return concrete ? concrete->Node() : std::string();
}

// The slot log. A controller that is resetting (an activation without reset
// holds it in a reset while the new firmware starts) is waited for, within
// the wait the operating-system layer gives a reset (busynodes.h).
SlotState ReadSlots(NVMEDevice& device)
{
    SlotState state;
    NVMEGetLogPage<FirmwareSlotLog, 3> log;
    // A transfer that brings nothing leaves no slot named and no revision.
    std::memset(log.result()->bytes, 0, sizeof log.result()->bytes);
    Core::OperationReturn read(Status::ATTR_VALUE_STATUS_SUCCESS);
    if (!DeviceCommandReturn::executeCommand(log, device, read)) {
        state.resetting = Core::SysMod::BusyNodes::StateOf(NodeOf(device)) == Core::SysMod::NODE_RESETTING;
        return state;
    }
    const std::uint8_t* bytes = log.result()->bytes;
    state.read = true;
    state.running = bytes[0] & 0x07;
    state.next = (bytes[0] >> 4) & 0x07;
    for (unsigned int slot = 1; slot <= 7; ++slot) {
        std::string text(reinterpret_cast<const char*>(bytes + 8 + 8 * (slot - 1)), 8);
        text = text.substr(0, text.find('\0'));
        const std::string::size_type last = text.find_last_not_of(' ');
        state.revisions[slot] = last == std::string::npos ? std::string() : text.substr(0, last + 1);
    }
    return state;
}

// The slot in which this commit stored an image: the named one, or for
// slot 0 the one the drive chose, holding after the commit a revision it
// did not hold before (0: none did).
unsigned int StoredSlot(unsigned int slot, const SlotState& before, const SlotState& after, unsigned int preferred)
{
    const auto replaced = [&](unsigned int s) {
        return s >= 1 && s <= 7 && !after.revisions[s].empty() && after.revisions[s] != before.revisions[s];
    };
    if (slot != 0)
        return replaced(slot) ? slot : 0;
    if (replaced(preferred))
        return preferred;
    for (unsigned int s = 1; s <= 7; ++s)
        if (replaced(s))
            return s;
    return 0;
}

Core::OperationReturn CommitFailure(const char* reason, const std::string& why)
{
    Core::OperationReturn failure(Status::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_OPERATION_FAILURE_REASON, std::string(reason));
    Core::AttributePublisher::Publish(failure, Interface::FlashMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT,
                                      why);
    return failure;
}

// A commit's evidence is what it changed in the slot log against the log
// read before it: an image stored in the slot (any slot, when the drive
// chose), the slot the next reset activates moved to the one asked, or
// the drive running the slot asked. A slot that was already next, or a
// revision a slot already held, shows nothing of this commit. Returns
// the failure reason and says why in `why`; null when the change shows.
const char* CommitEvidence(const CommitRow& row, unsigned int slot, const SlotState& before, const SlotState& after,
                           Core::OperationReturn& result, std::string& why)
{
    namespace Flash = Interface::FlashMod::OperationReturn;
    if (!after.read) {
        why = after.resetting ? "the firmware slot log could not be read after the commit: the controller was "
                                "still resetting when vorn stopped waiting for it"
                              : "the firmware slot log could not be read after the commit";
        return Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_CONFIRMED;
    }
    const std::string asked = slot != 0 ? "slot " + std::to_string(slot) : std::string("the slot the drive chose");
    switch (row.action) {
    case NVMEFirmwareCommit::REPLACE_NO_ACTIVATE: {
        const unsigned int stored = StoredSlot(slot, before, after, 0);
        if (stored == 0) {
            why = "the firmware slot log shows no new image in " + (slot != 0 ? asked : std::string("any slot"));
            return Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED;
        }
        Core::AttributePublisher::Publish(result, Flash::ATTR_NAME_NVME_STORED_SLOT, std::to_string(stored));
        Core::AttributePublisher::Publish(result, Flash::ATTR_NAME_NVME_STORED_SLOT_REVISION, after.revisions[stored]);
        return nullptr;
    }
    case NVMEFirmwareCommit::REPLACE_ACTIVATE_ON_RESET:
    case NVMEFirmwareCommit::ACTIVATE_ON_RESET: {
        const bool replace = row.action == NVMEFirmwareCommit::REPLACE_ACTIVATE_ON_RESET;
        if (after.next == 0 || (slot != 0 && after.next != slot)) {
            why = "the firmware slot log names " +
                  (after.next == 0 ? std::string("no slot") : "slot " + std::to_string(after.next)) +
                  " for the next reset, not " + asked;
            return Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED;
        }
        const bool stored = replace && StoredSlot(after.next, before, after, after.next) != 0;
        if (!stored && before.next == after.next) {
            why = "slot " + std::to_string(after.next) + " was already the next to activate" +
                  (replace ? " and holds the revision it held before the commit" : std::string());
            return Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED;
        }
        Core::AttributePublisher::Publish(result, Flash::ATTR_NAME_NVME_NEXT_ACTIVATION_SLOT, std::to_string(after.next));
        return nullptr;
    }
    case NVMEFirmwareCommit::ACTIVATE_WITHOUT_RESET:
        if (after.running == 0 || (slot != 0 && after.running != slot) || before.running == after.running) {
            why = "the firmware slot log shows the drive running slot " + std::to_string(after.running) +
                  (before.running == after.running ? std::string(", as before the commit") : std::string()) +
                  ", not " + asked;
            return Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_APPLIED;
        }
        return nullptr;
    default:
        why = "the commit action has no evidence in the firmware slot log";
        return Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_CONFIRMED;
    }
}

// A download whose pieces the controller discarded at a reset more often
// than the download starts again.
Core::OperationReturn DiscardedByReset(const char* when)
{
    return CommitFailure(
        Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DOWNLOAD_DISCARDED_BY_RESET,
        std::string("the controller reset ") + when +
            " after the download had started over once, and discards the pieces of a download at a reset: "
            "the image was not judged and no slot was changed; run again once the controller is steady");
}

// The longest activation waited for, whatever the controller claims.
const unsigned long long kLongestActivationMilliseconds = 600000;

// How long an activation without reset may keep the controller resetting:
// the kernel holds it in a reset up to the controller's maximum time for
// firmware activation (MTFA, identify controller bytes 270-271, in 100 ms
// units), or its admin time-out when that is 0, then resets it
// (nvme_fw_act_work); that reset gets the usual wait on top. A controller
// whose identify cannot be read is given the kernel's time-out.
unsigned long long ActivationWait(NVMEDevice& device)
{
    NVMEIdentifyController identify;
    unsigned long long limit = Core::SysMod::BusyNodes::AdminTimeoutMilliseconds();
    if (identify(device)) {
        const unsigned int mtfa = Common::ReplyReader(identify.Buffer(), sizeof(_NVME_IDENTIFY_DATA)).u16(270);
        Common::DebugLogger::Log(2, "NVMe maximum time for firmware activation: %u x 100 ms", mtfa);
        if (mtfa != 0)
            limit = mtfa * 100ULL;
    } else {
        Common::DebugLogger::Log(2, "NVMe maximum time for firmware activation not read: the kernel's %llu ms",
                                 limit);
    }
    limit += Core::SysMod::BusyNodes::kResetWaitMilliseconds;
    return limit < kLongestActivationMilliseconds ? limit : kLongestActivationMilliseconds;
}

} // namespace

Core::OperationReturn FlashNvmeDrive(NVMEDevice& device, const Arguments& arguments,
                                     bool activationWithoutResetRefused, const BeforeActivation& sameDrive)
{
    const CommitRow* row = &sCommitRows[0];
    Arguments::const_iterator given = arguments.find(Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION);
    if (given != arguments.end()) {
        row = nullptr;
        for (const CommitRow& candidate : sCommitRows)
            if (given->second == candidate.text)
                row = &candidate;
        if (row == nullptr ||
            (row->action == NVMEFirmwareCommit::ACTIVATE_WITHOUT_RESET && activationWithoutResetRefused))
            return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION);
    }
    Core::OperationReturn result;
    std::uint64_t slot = 0;
    // The slot field is 3 bits wide (0: the drive chooses); a larger number is
    // refused, never cut to another slot.
    if (!Optional(arguments, Names::ATTR_NAME_NVME_FIRMWARE_SLOT, 7, slot, result))
        return result;
    unsigned char* image = nullptr;
    unsigned int size = 0;
    if (row->replace) {
        if (!Image(arguments, image, size, result))
            return result;
        if (size % 4 != 0)
            return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
    }
    // The slot log before anything is sent: a commit is judged by what it
    // changes there. A drive whose log cannot be read is sent nothing whose
    // commit could not be judged.
    const SlotState before = ReadSlots(device);
    if (!before.read) {
        result = CommitFailure(Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_COMMIT_NOT_CONFIRMED,
                               "the firmware slot log could not be read before the commit: nothing was sent");
        LogOutcome(result);
        return result;
    }
    // The controller discards the pieces of a download at a reset: a reset
    // met during the pieces starts the download again (NVMEFirmwareDownload),
    // and one met on the way to the commit, which then finds no whole image,
    // starts the download and the commit again; the restarts are shared and
    // bounded, and running out of them is said, never taken for a bad image.
    unsigned int restarts = 0;
    NVMEFirmwareCommit commit(row->action, static_cast<unsigned char>(slot), 60);
    for (;;) {
        result = Core::OperationReturn();
        if (row->replace) {
            Common::DebugLogger::Log(2, "NVMe Download transfer size = %u B", 4096u);
            NVMEFirmwareDownload download(image, size / 4, 1024);
            const bool downloaded = DeviceCommandReturn::executeCommand(download, device, result);
            restarts += download.Restarts();
            if (download.Restarts() != 0)
                Common::DebugLogger::Log(2, "NVMe Download started again from offset 0: the controller reset "
                                            "during the pieces and discarded them");
            if (!downloaded) {
                if (download.DiscardedByReset() || restarts > NVMEFirmwareDownload::kRestarts)
                    result = DiscardedByReset("during the download");
                LogOutcome(result);
                return result;
            }
        }
        if (!MayActivate(sameDrive, result)) {
            LogOutcome(result);
            return result;
        }
        // How long this activation may hold the controller in a reset.
        const unsigned long long activationWait =
            row->action == NVMEFirmwareCommit::ACTIVATE_WITHOUT_RESET ? ActivationWait(device) : 0;
        Common::DebugLogger::Log(2, "NVMe Commit action = %u, slot = %u", static_cast<unsigned>(row->action),
                                 static_cast<unsigned>(slot));
        const std::uint64_t resets = device.resetsMet();
        if (DeviceCommandReturn::executeCommand(commit, device, result)) {
            if (activationWait != 0) {
                const std::string node = NodeOf(device);
                Core::SysMod::BusyNodes::ExpectReset(
                    node, activationWait,
                    "waiting up to " + std::to_string((activationWait + 999) / 1000) + " s for " + node +
                        " to finish its firmware activation");
            }
            break;
        }
        if (!row->replace || device.resetsMet() == resets)
            break;
        if (restarts == NVMEFirmwareDownload::kRestarts) {
            result = DiscardedByReset("between the download and its commit");
            LogOutcome(result);
            return result;
        }
        ++restarts;
        Common::DebugLogger::Log(2, "NVMe Download started again from offset 0: the controller reset before the "
                                    "commit and discarded the image");
    }
    if (static_cast<bool>(result)) {
        if (row->resetOnSuccess != nullptr)
            PublishReset(result, row->resetOnSuccess);
        std::string why;
        const char* reason =
            CommitEvidence(*row, static_cast<unsigned int>(slot), before, ReadSlots(device), result, why);
        if (reason != nullptr)
            result = CommitFailure(reason, why);
    } else {
        const std::uint16_t status = commit.Request()->nvmeStatus;
        if ((status >> 8) == 1) {
            switch (status & 0xFF) {
            case 0x0B: PublishReset(result, Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_CONVENTIONAL); break;
            case 0x10: PublishReset(result, Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_NVM_SUBSYSTEM); break;
            case 0x11: PublishReset(result, Names::ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET); break;
            default: break;
            }
        }
    }
    LogOutcome(result);
    return result;
}

} // namespace DriveFlash
} // namespace Operations
