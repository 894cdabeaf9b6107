#include "driveflash.h"

#include "debuglogger.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "firmwaredownload.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "vornmodnames.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    const unsigned int piece = limit / ATA_BLOCK * ATA_BLOCK;
    Common::DebugLogger::Log(2,
                             "Transfer size %u is longer than one command to this drive carries (%u bytes); "
                             "sending pieces of %u bytes",
                             transfer, limit, piece);
    return piece;
}

namespace {

void LogOutcome(const Core::OperationReturn& result)
{
    Common::DebugLogger::Log(2, static_cast<bool>(result) ? "Flash succeeded" : "Flash failed");
}

Core::OperationReturn FlashAta(SCSIDevice& device, const Arguments& arguments, unsigned char* image,
                               unsigned int size, std::uint64_t subcommand)
{
    std::uint64_t transfer = DEFAULT_TRANSFER_SIZE;
    Core::OperationReturn result;
    if (!Optional(arguments, Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE, UINT32_MAX, transfer,
                  result))
        return result;
    if (subcommand == 7)
        transfer = size;
    const char* blame = ChunkProblem(size, static_cast<unsigned int>(transfer), true,
                                     Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE);
    if (blame == nullptr && subcommand != 7) {
        transfer = PieceThatFits(static_cast<unsigned int>(transfer), device.bufferSizeLimit());
        blame = ChunkProblem(size, static_cast<unsigned int>(transfer), true,
                             Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE);
    }
    if (blame != nullptr)
        return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, blame);
    if (LongerThanHostCarries(size, static_cast<unsigned int>(transfer), subcommand == 7, true,
                              device.bufferSizeLimit(),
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
    if (subcommand == 0xEF && static_cast<bool>(result)) {
        Common::DebugLogger::Log(2, "Activating firmware ATA DOWNLOAD UCODE");
        Ata activate(Ata::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 0);
        DeviceCommandReturn::executeCommand(activate, device, result);
    }
    LogOutcome(result);
    return result;
}

} // namespace

Core::OperationReturn FlashScsiDrive(SCSIDevice& device, const Arguments& arguments, bool nvmeProtocol)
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
        return FlashAta(device, arguments, image, size, subcommand);

    std::uint64_t transfer = DEFAULT_TRANSFER_SIZE;
    Core::OperationReturn result;
    if (!Optional(arguments, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, UINT32_MAX, transfer, result))
        return result;
    if (mode == 5)
        transfer = size;
    const char* blame = ChunkProblem(size, static_cast<unsigned int>(transfer), false,
                                     mode == 5 ? Names::ATTR_NAME_BUFFER_SIZE : Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
    if (blame == nullptr && mode != 5) {
        transfer = PieceThatFits(static_cast<unsigned int>(transfer), device.bufferSizeLimit());
        blame = ChunkProblem(size, static_cast<unsigned int>(transfer), false, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
    }
    if (blame != nullptr)
        return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, blame);
    if (LongerThanHostCarries(size, static_cast<unsigned int>(transfer), mode == 5, false, device.bufferSizeLimit(),
                              mode == 5 ? Names::ATTR_NAME_BUFFER_SIZE : Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE,
                              result))
        return result;
    Common::DebugLogger::Log(2, "Flash started SCSI WRITE BUFFER - mode:0x%02X", static_cast<unsigned>(mode));
    typedef FlashPhysicalDriveFirmware Scsi;
    const Scsi::EnFlashType type = mode == 5   ? Scsi::FLASH_DOWNLOAD_SAVE_ACTIVATE
                                   : mode == 7 ? Scsi::FLASH_OFFSETS_SAVE_ACTIVATE
                                               : Scsi::FLASH_OFFSETS_SAVE_DEFER;
    Scsi download(type, image, size, static_cast<unsigned int>(transfer), 0);
    DeviceCommandReturn::executeCommand(download, device, result);
    if (mode == 0xEF && static_cast<bool>(result)) {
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

} // namespace

Core::OperationReturn FlashNvmeDrive(NVMEDevice& device, const Arguments& arguments,
                                     bool activationWithoutResetRefused)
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
    if (row->replace) {
        unsigned char* image = nullptr;
        unsigned int size = 0;
        if (!Image(arguments, image, size, result))
            return result;
        if (size % 4 != 0)
            return Problem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE);
        Common::DebugLogger::Log(2, "NVMe Download transfer size = %u B", 4096u);
        NVMEFirmwareDownload download(image, size / 4, 1024);
        if (!DeviceCommandReturn::executeCommand(download, device, result)) {
            LogOutcome(result);
            return result;
        }
    }
    Common::DebugLogger::Log(2, "NVMe Commit action = %u, slot = %u", static_cast<unsigned>(row->action),
                             static_cast<unsigned>(slot));
    NVMEFirmwareCommit commit(row->action, static_cast<unsigned char>(slot), 60);
    if (DeviceCommandReturn::executeCommand(commit, device, result)) {
        if (row->resetOnSuccess != nullptr)
            PublishReset(result, row->resetOnSuccess);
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
