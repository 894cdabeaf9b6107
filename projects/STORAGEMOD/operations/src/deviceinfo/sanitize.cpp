#include "sanitize.h"

#include <algorithm>
#include <cstring>

#include "arraycontrollernames.h"
#include "atacommand.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "globalcapabilitymask.h"
#include "operationreturnnames.h"
#include "optionalread.h"
#include "passthroughargument.h"
#include "pagereaders.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "readphysicaldriveinfo.h"
#include "replyreader.h"
#include "scsicommand.h"
#include "sensedata.h"
#include "standardscsicommands.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

namespace {

// The raw ATA pass-through operation of a device and its argument.
using Interface::StorageMod::Device::OPERATION_SEND_ATA_COMMAND;
using Interface::StorageMod::Device::ATTR_NAME_ATA_COMMAND;

const unsigned int SANITIZE_PAGE_LENGTH = 0x38;
// The sanitize page (VPD D0h, ATA log D0h alike): its length byte, the
// estimated times of overwrite, block erase and crypto scramble (16 bits
// each), the methods byte, and each method's byte whose bit 0 says it can
// run unrestricted. The page is 60 bytes.
const unsigned long long kSanitizePageBytes = sizeof(_VPD_PAGE_D0);
const unsigned long long kSanitizeLengthByte = 3;
const unsigned long long kOverwriteTime = 28;
const unsigned long long kBlockEraseTime = 30;
const unsigned long long kCryptoScrambleTime = 32;
const unsigned long long kSanitizeMethods = 42;
const unsigned char kMethodOverwrite = 0x02;
const unsigned char kMethodBlockErase = 0x04;
const unsigned char kMethodCryptoScramble = 0x08;
const unsigned long long kOverwriteUnrestricted = 46;
const unsigned long long kBlockEraseUnrestricted = 47;
const unsigned long long kCryptoScrambleUnrestricted = 48;
const unsigned char kUnrestricted = 0x01;
// The supported VPD pages list: its 16-bit length, then one code a byte.
const unsigned long long kVpdListLength = 2;
const unsigned int kVpdListCodes = 4;
const unsigned char kVpdSanitizePage = 0xD0;
const unsigned int VPD_LIST_LENGTH = 96;
const unsigned int OPCODES_LENGTH = 512;
const unsigned int ATA_PAGE = 512;
const unsigned int LOG_DIRECTORY_D0 = 2 * 0xD0;
// IDENTIFY DEVICE word 59's high byte: bits 5, 6 and 7 are crypto
// scramble, overwrite and block erase.
const unsigned long long kIdentifySanitizeMethods = 119;
// A REPORT SUPPORTED OPERATION CODES reply (one command): SUPPORT in byte 1,
// the CDB usage bits of the command's byte 1 in byte 5.
const unsigned long long kOpcodeSupport = 1;
const unsigned long long kOpcodeUsageByte1 = 5;
// Fixed-format sense ends its sense-key-specific field (the progress of a
// sanitize) at byte 17.
const unsigned int kSenseProgressEnd = 18;

bool isSata(const std::string& interface)
{
    return Schema::DriveInterface::IsDrive(interface, Schema::DriveInterface::BUS_SATA);
}

bool isSas(const std::string& interface)
{
    return Schema::DriveInterface::IsDrive(interface, Schema::DriveInterface::BUS_SAS);
}

}  // namespace

// The maker's own drive models on which sanitize is allowed although the
// drive does not report it. These rows are invented; the real list is not
// part of this source.
const std::string Sanitize::mWhiteList[20] = {
    "VK000480GZA", "VK000960GZB", "VK001920GZC", "VK003840GZD", "VK007680GZE", "MK000480GZF", "MK000960GZG",
    "MK001920GZH", "MK003840GZJ", "EK000400GZK", "EK000800GZL", "EK001600GZM", "EK003200GZN", "XK000960GZP",
    "XK001920GZQ", "XK003840GZR", "SIMSSD00001", "SIMSSD00002", "SIMSSD00003", ""};

Sanitize::Sanitize(Schema::PhysicalDrive& drive)
    : mDevice(drive.getDevicePtr()), mDrive(&drive), mDriveNumber(0), mControllerSupported(false),
      mDirectAccess(false), mSanitizeSupported(false), mCryptoScrambleSupported(false), mBlockEraseSupported(false),
      mOverwriteSupported(false), mDriveReportsSanitize(false), mUnrestrictedSupported(false),
      mFreezeLockSupported(false), mAntiFreezeLockSupported(false), mAntiFreezeLockError(false),
      mFreezeLockError(false), mLockState(3), mEstimatedTime(0), mCryptoScrambleEstimatedTime(0), mSupportRead(false)
{
    Initialize();
}

Sanitize::Sanitize(Common::shared_ptr<Core::Device> device)
    : mDevice(device), mDrive(dynamic_cast<Schema::PhysicalDrive*>(device.get())), mDriveNumber(0),
      mControllerSupported(false), mDirectAccess(false), mSanitizeSupported(false), mCryptoScrambleSupported(false),
      mBlockEraseSupported(false), mOverwriteSupported(false), mDriveReportsSanitize(false),
      mUnrestrictedSupported(false), mFreezeLockSupported(false), mAntiFreezeLockSupported(false),
      mAntiFreezeLockError(false), mFreezeLockError(false), mLockState(3), mEstimatedTime(0),
      mCryptoScrambleEstimatedTime(0), mSupportRead(false)
{
    Initialize();
}

Sanitize::~Sanitize()
{
    mController = Common::shared_ptr<Core::Device>();
    mDevice = Common::shared_ptr<Core::Device>();
}

void Sanitize::Initialize()
{
    mSanitizeSupported = mCryptoScrambleSupported = mBlockEraseSupported = mOverwriteSupported = false;
    mDriveReportsSanitize = mUnrestrictedSupported = false;
    mEstimatedTime = mCryptoScrambleEstimatedTime = 0;
    mSupportRead = false;
    if (!mDrive)
        return;
    // A multi-actuator unit's commands address its physical drive.
    mDriveNumber = ReadPhysicalDriveInfo::commandNumber(*mDrive);
    mController = arrayControllerFinder(mDevice);
    mControllerSupported = mController && mController->hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED);
    mFreezeLockSupported = mAntiFreezeLockSupported = mAntiFreezeLockError = mFreezeLockError = false;
    mLockState = 3;
    mDirectAccess = Interface::StorageMod::GlobalCapabilityMaskClass::m_SanitizeSupport &&
                    ControllerSupportedThruDirectAccess();
    if (mControllerSupported)
        InitializeWithSupportedController();
    else
        InitializeWithUnsupportedController();
}

bool Sanitize::ControllerSupportedThruDirectAccess()
{
    if (!mController)
        return false;
    const std::string family = mController->getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    return (family == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK ||
            family == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK) &&
           Interface::StorageMod::GlobalCapabilityMaskClass::m_DirectAccessSanitizeSupport;
}

void Sanitize::InitializeWithSupportedController()
{
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
    const Core::OperationReturn result =
        Schema::PhysicalDrive::identifyPhysicalDrive(mController, *mDrive, mDriveNumber, reply, mDrive->lun());
    // Nothing came back: the drive's capabilities stay unknown (lock state
    // 3), not "nothing supported, no lock".
    if (!static_cast<bool>(result))
        return;
    mSupportRead = true;
    const Common::ReplyReader r(reply);
    const unsigned char b = r.u8(offsetof(_PHYSICAL_DRIVE_STATUS, bSanitizeEraseSupport));
    mSanitizeSupported = static_cast<signed char>(b) > 0;
    mOverwriteSupported = b & 0x01;
    mBlockEraseSupported = b & 0x02;
    mCryptoScrambleSupported = b & 0x04;
    mUnrestrictedSupported = b & 0x10;
    mDriveReportsSanitize = b & 0x20;
    const unsigned char p = r.u8(offsetof(_PHYSICAL_DRIVE_STATUS, bSanitizePolicy));
    mFreezeLockSupported = p & 0x01;
    mAntiFreezeLockSupported = p & 0x02;
    mLockState = (p >> 2) & 0x03;
    mFreezeLockError = p & 0x10;
    mAntiFreezeLockError = p & 0x20;
    const unsigned int overwrite = r.u16(offsetof(_PHYSICAL_DRIVE_STATUS, wMaxOverwriteTime));
    const unsigned int blockErase = r.u16(offsetof(_PHYSICAL_DRIVE_STATUS, wMaxBlockEraseTime));
    if (overwrite != 0)
        mEstimatedTime = static_cast<unsigned short>(overwrite);
    else if (blockErase != 0)
        mEstimatedTime = static_cast<unsigned short>(blockErase);
    mCryptoScrambleEstimatedTime =
        static_cast<unsigned short>(r.u16(offsetof(_PHYSICAL_DRIVE_STATUS, wMaxCryptoEraseTime)));
}

void Sanitize::InitializeWithUnsupportedController()
{
    // A drive that is not asked has no sanitize here: that is known, not a
    // value left unread.
    const std::string protocol = mDevice ? mDevice->getValueFor(PD::ATTR_NAME_PROTOCOL) : std::string();
    if (mDirectAccess && protocol == PD::ATTR_VALUE_PROTOCOL_SATA)
        ReadDirectSATA();
    else if (mDirectAccess && protocol == PD::ATTR_VALUE_PROTOCOL_SAS)
        ReadDirectSAS();
    else
        mSupportRead = true;
}

bool Sanitize::ApplySanitizePage(const unsigned char* page, unsigned long length, bool sata)
{
    if (!page || length < kSanitizePageBytes)
        return false;
    const Common::ReplyReader reply(page, length);
    if (reply.u8(kSanitizeLengthByte) != SANITIZE_PAGE_LENGTH)
        return false;
    mDriveReportsSanitize = true;
    const unsigned char methods = reply.u8(kSanitizeMethods);
    if (methods & kMethodCryptoScramble) {
        mCryptoScrambleSupported = true;
        mCryptoScrambleEstimatedTime = static_cast<unsigned short>(reply.be16(kCryptoScrambleTime));
        if (reply.u8(kCryptoScrambleUnrestricted) & kUnrestricted)
            mUnrestrictedSupported = true;
    }
    const std::string interface = mDevice ? mDevice->getValueFor(PD::ATTR_NAME_INTERFACE) : std::string();
    const Schema::DriveInterface* kind = Schema::DriveInterface::Find(interface);
    const bool onBus =
        kind && kind->bus == (sata ? Schema::DriveInterface::BUS_SATA : Schema::DriveInterface::BUS_SAS);
    const bool hdd = onBus && kind->medium == Schema::DriveInterface::MEDIUM_HDD;
    const bool ssd = onBus && kind->medium == Schema::DriveInterface::MEDIUM_SSD;
    if (hdd && (methods & kMethodOverwrite)) {
        mOverwriteSupported = true;
        mEstimatedTime = static_cast<unsigned short>(reply.be16(kOverwriteTime));
        if (reply.u8(kOverwriteUnrestricted) & kUnrestricted)
            mUnrestrictedSupported = true;
    } else if (ssd && (methods & kMethodBlockErase)) {
        mBlockEraseSupported = true;
        mEstimatedTime = static_cast<unsigned short>(reply.be16(kBlockEraseTime));
        if (reply.u8(kBlockEraseUnrestricted) & kUnrestricted)
            mUnrestrictedSupported = true;
    }
    mSanitizeSupported = mCryptoScrambleSupported || mBlockEraseSupported || mOverwriteSupported;
    return true;
}

void Sanitize::ReadDirectSAS()
{
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(mDevice.get());
    if (!scsi)
        return;
    unsigned char list[VPD_LIST_LENGTH];
    std::memset(list, 0, sizeof list);
    SCSIReadVPDPage pages(list, VPD_LIST_LENGTH, 0x00);
    pages.PassThrough(true);
    pages.SetTimeout(15);
    bool listed = false;
    if (optionalRead(pages, *scsi)) {
        // Only the codes the list brought back are looked at.
        const Common::ReplyReader reply = Common::ReceivedPart(list, sizeof list, pages);
        const unsigned int length = reply.be16(kVpdListLength);
        for (unsigned int i = kVpdListCodes; reply.holds(i, 1) && i < kVpdListCodes + length; ++i)
            if (list[i] == kVpdSanitizePage)
                listed = true;
    }
    if (listed) {
        _VPD_PAGE_D0 page;
        std::memset(&page, 0, sizeof page);
        VPDPageD0 read(page);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&page);
        // A page cut short does not count: the next source decides.
        if (optionalRead(read, *scsi) && ApplySanitizePage(bytes, Common::ReceivedPart(bytes, sizeof page, read).size(), false)) {
            mSupportRead = true;
            return;
        }
    }
    struct Method {
        unsigned char serviceAction;
        bool Sanitize::*flag;
    };
    static const Method methods[] = {{0x03, &Sanitize::mCryptoScrambleSupported},
                                     {0x02, &Sanitize::mBlockEraseSupported},
                                     {0x01, &Sanitize::mOverwriteSupported}};
    // A failed request is the drive's answer that it lacks the method; a
    // reply that ends before the bits this reads is no answer, and then
    // nothing is known (a method would read as absent from the zero fill).
    unsigned char buffer[OPCODES_LENGTH];
    bool everyReplyRead = true;
    for (const Method& method : methods) {
        std::memset(buffer, 0, sizeof buffer);
        SCSIReportSupportedOpCodes ask(buffer, OPCODES_LENGTH, 0x48, method.serviceAction, 2);
        if (!optionalRead(ask, *scsi))
            continue;
        const Common::ReplyReader reply = Common::ReceivedPart(buffer, sizeof buffer, ask);
        if (!reply.holds(kOpcodeSupport, 1)) {
            everyReplyRead = false;
            continue;
        }
        if ((reply.u8(kOpcodeSupport) & 0x07) != 3)
            continue;
        if (!reply.holds(kOpcodeUsageByte1, 1)) {
            everyReplyRead = false;
            continue;
        }
        mSanitizeSupported = true;
        this->*method.flag = true;
        if (reply.u8(kOpcodeUsageByte1) & 0x20)
            mUnrestrictedSupported = true;
    }
    if (everyReplyRead) {
        mSupportRead = true;
        return;
    }
    mSanitizeSupported = mCryptoScrambleSupported = mBlockEraseSupported = mOverwriteSupported = false;
    mUnrestrictedSupported = false;
}

void Sanitize::ReadDirectSATA()
{
    ATADevice* ata = dynamic_cast<ATADevice*>(mDevice.get());
    if (!ata)
        return;
    unsigned char directory[ATA_PAGE];
    std::memset(directory, 0, sizeof directory);
    ATAReadLogExt readDirectory(0x00, 0, 1, directory, ATA_PAGE);
    // The directory's D0h entry and the page count only as far as their
    // replies came back: an entry or page cut short passes to IDENTIFY.
    if (optionalRead(readDirectory, *ata) && Common::ReceivedPart(directory, sizeof directory, readDirectory).u16(LOG_DIRECTORY_D0) != 0) {
        // One log page is 512 bytes: the transfer matches the page count
        // the command asks for; the sanitize fields are its first 60.
        unsigned char page[ATA_PAGE];
        std::memset(page, 0, sizeof page);
        ATAReadLogExt readPage(0xD0, 0, 1, page, ATA_PAGE);
        if (optionalRead(readPage, *ata) &&
            ApplySanitizePage(page, std::min(Common::ReceivedPart(page, sizeof page, readPage).size(), kSanitizePageBytes),
                              true)) {
            mSupportRead = true;
            return;
        }
    }
    // Word 59 that did not come back (or no IDENTIFY at all) leaves the
    // support unknown: zeros there are no answer.
    ATAIdentify identify;
    if (!optionalRead(identify, *ata))
        return;
    const Common::ReplyReader reply = Common::ReceivedPart(identify.Buffer(), sizeof(_ATA_IDENTIFY_DATA), identify);
    if (!reply.holds(kIdentifySanitizeMethods, 1))
        return;
    mSupportRead = true;
    const unsigned char high = reply.u8(kIdentifySanitizeMethods);
    mCryptoScrambleSupported = high & 0x20;
    mOverwriteSupported = high & 0x40;
    mBlockEraseSupported = high & 0x80;
    mSanitizeSupported = mCryptoScrambleSupported || mOverwriteSupported || mBlockEraseSupported;
    // Any method found by IDENTIFY also means unrestricted exit.
    if (mSanitizeSupported)
        mUnrestrictedSupported = true;
}

bool Sanitize::DriveIsInWhitelist(std::string model) const
{
    if (mDriveReportsSanitize)
        return true;
    if (model.compare(0, 3, "QV ") == 0)
        model = Common::Trim(model.substr(3));
    for (const std::string& entry : mWhiteList) {
        if (entry.empty())
            break;
        if (model == entry)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Erase status.

void Sanitize::ReadEraseStatus(std::string& status, std::string& eraseStatus, std::string& pattern,
                               unsigned short& percent)
{
    if (mControllerSupported)
        ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    else
        ReadEraseStatusUnsupportedController(status, eraseStatus, pattern, percent);
}

unsigned long long EraseWord::Offset(const Common::ReplyReader& r, bool logical)
{
    return r.u32(logical ? offsetof(_ERASE_STATE, wOffsetToLogicalDriveEraseState)
                         : offsetof(_ERASE_STATE, wOffsetToPhysicalDriveEraseState));
}

unsigned int EraseWord::Count(const Common::ReplyReader& r, bool logical)
{
    return r.u16(logical ? offsetof(_ERASE_STATE, wMaximumLogicalDevicesSupported)
                         : offsetof(_ERASE_STATE, wMaximumPhysicalDevicesSupported));
}

bool EraseWord::Read(const Common::ReplyReader& r, bool logical, unsigned int n, EraseWord& word)
{
    const unsigned long long field = logical ? offsetof(_ERASE_STATE, wOffsetToLogicalDriveEraseState)
                                             : offsetof(_ERASE_STATE, wOffsetToPhysicalDriveEraseState);
    if (r.u32(offsetof(_ERASE_STATE, dwFixedStructureLength)) <= field)
        return false;
    const unsigned long long at = Offset(r, logical) + 2ULL * n;
    if (n >= Count(r, logical) || !r.holds(at, 2))
        return false;
    word.bits = static_cast<unsigned short>(r.u16(at));
    return true;
}

void Sanitize::DecodeControllerEraseWord(unsigned short bits, std::string& status, std::string& eraseStatus,
                                         std::string& pattern, unsigned short& percent)
{
    const EraseWord word{bits};
    percent = word.percent();
    eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_ERASING;
    switch (word.state()) {
    case EraseWord::STATE_QUEUED:
        status = PD::ATTR_VALUE_STATUS_QUEUED_FOR_ERASE;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE;
        break;
    case EraseWord::STATE_ERASING:
        status = PD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
        break;
    case EraseWord::STATE_COMPLETED:
        status = PD::ATTR_VALUE_STATUS_ERASE_COMPLETED;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_COMPLETED;
        break;
    case EraseWord::STATE_FAILED:
        status = PD::ATTR_VALUE_STATUS_ERASE_FAILED;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_FAILED;
        break;
    case EraseWord::STATE_ABORTED:
        status = PD::ATTR_VALUE_STATUS_ERASE_ABORTED;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_ABORTED;
        break;
    default:
        break;
    }
    if (!word.running())
        return;
    static const char* const methods[] = {PD::ATTR_VALUE_ERASE_PATTERN_CRYPTO_SCRAMBLE,
                                          PD::ATTR_VALUE_ERASE_PATTERN_BLOCK_ERASE,
                                          PD::ATTR_VALUE_ERASE_PATTERN_OVERWRITE,
                                          PD::ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN};
    static const char* const patterns[] = {PD::ATTR_VALUE_ERASE_PATTERN_1, PD::ATTR_VALUE_ERASE_PATTERN_2,
                                           PD::ATTR_VALUE_ERASE_PATTERN_3, PD::ATTR_VALUE_ERASE_PATTERN_4};
    const unsigned int kind = word.pattern();
    if (kind < EraseWord::PATTERN_SANITIZE)
        pattern = patterns[kind];
    else if (kind == EraseWord::PATTERN_SANITIZE || kind == EraseWord::PATTERN_SANITIZE_UNRESTRICTED)
        pattern = methods[word.sanitizeMethod()];
    else if (kind == EraseWord::PATTERN_UNMAP)
        pattern = PD::ATTR_VALUE_ERASE_PATTERN_UNMAP;
    else
        pattern = PD::ATTR_VALUE_ERASE_PATTERN_2;
}

unsigned short Sanitize::ProgressPercent(unsigned int progress)
{
    return static_cast<unsigned short>(static_cast<double>(progress) / 65536.0 * 100.0 + 0.5);
}

void Sanitize::ReadEraseStatusSupportedController(std::string& status, std::string& eraseStatus,
                                                  std::string& pattern, unsigned short& percent)
{
    // Only a word that came back says anything: a failed read, or a reply
    // without this drive's word, assigns nothing (never "in progress").
    if (!mDrive)
        return;
    SenseControllerCommand<SenseDriveEraseProgressTrait> command;
    BMICDevice& bmic = *mDrive;
    if (!optionalRead(command, bmic))
        return;
    EraseWord word{0};
    if (!EraseWord::Read(command.Sent(), false, mDriveNumber, word))
        return;
    // States without a meaning of their own read as in progress.
    status = PD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
    DecodeControllerEraseWord(word.bits, status, eraseStatus, pattern, percent);
}

void Sanitize::ReadEraseStatusUnsupportedController(std::string& status, std::string& eraseStatus,
                                                    std::string& pattern, unsigned short& percent)
{
    if (!mDirectAccess || !mDevice)
        return;
    const std::string interface = mDevice->getValueFor(PD::ATTR_NAME_INTERFACE);
    if (isSata(interface))
        ReadEraseStatusSATA(status, eraseStatus, pattern, percent);
    else if (isSas(interface))
        ReadEraseStatusSAS(status, eraseStatus, pattern, percent);
}

// A read never changes the drive: a failed sanitize is reported as such
// and left for the administrator to clear (an exit from failure mode would
// unlock a drive whose data may not be erased).
void Sanitize::ReadEraseStatusSAS(std::string& status, std::string& eraseStatus, std::string& pattern,
                                  unsigned short& percent)
{
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(mDevice.get());
    if (!scsi)
        return;
    unsigned char sense[32];
    std::memset(sense, 0, sizeof sense);
    SCSIRequestSense command(sense, sizeof sense);
    if (!optionalRead(command, *scsi))
        return;
    // Fixed or descriptor format: the progress is the sense-key-specific
    // field of either.
    // Only the sense bytes that came back are decoded.
    const Core::SysMod::SenseData decoded =
        Core::SysMod::DecodeSense(sense, static_cast<std::uint32_t>(Common::ReceivedPart(sense, sizeof sense, command).size()));
    if (!decoded.decoded)
        return;
    const unsigned char key = decoded.senseKey, asc = decoded.asc, ascq = decoded.ascq;
    if (key == 0x02 && asc == 0x04 && ascq == 0x1B) {
        status = PD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_ERASING;
        pattern = PD::ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN;
        // The progress counts only when the field came back whole (fixed
        // bytes 15 to 17, or its descriptor) and says it is valid (SKSV).
        const bool progressRead =
            (decoded.specific[0] & 0x80) != 0 && (decoded.descriptor || decoded.length >= kSenseProgressEnd);
        percent = progressRead ? ProgressPercent(static_cast<unsigned short>((decoded.specific[1] << 8) |
                                                                             decoded.specific[2]))
                               : kPercentNotRead;
    } else if (key == 0x03 && asc == 0x31 && ascq == 0x03) {
        status = PD::ATTR_VALUE_STATUS_ERASE_FAILED;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED;
    }
}

void Sanitize::ReadEraseStatusSATA(std::string& status, std::string& eraseStatus, std::string& pattern,
                                   unsigned short& percent)
{
    ATADevice* ata = dynamic_cast<ATADevice*>(mDevice.get());
    if (!ata)
        return;
    ATAGetSanitizeStatus command;
    const bool sent = optionalRead(command, *ata);
    if (command.isCommandAborted()) {
        status = PD::ATTR_VALUE_STATUS_ERASE_FAILED;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED;
        return;
    }
    // Without an answer the registers say nothing.
    if (!sent)
        return;
    const unsigned short lba = command.GetLBA();
    const unsigned short p = ProgressPercent(lba);
    if (command.isFixedFormat()) {
        if (!command.GetUpperCount() || lba == 0xFFFF)
            return;
        status = PD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_ERASING;
        pattern = PD::ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN;
        percent = p;
        return;
    }
    const unsigned short count = command.GetCount();
    if (count & 0x8000) {
        status = PD::ATTR_VALUE_STATUS_OK;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_COMPLETED;
    } else if (!(count & 0x4000)) {
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_UNKNOWN;
    } else {
        status = PD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
        eraseStatus = PD::ATTR_VALUE_ERASE_STATUS_ERASING;
        pattern = PD::ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN;
        percent = p;
    }
}

// ---------------------------------------------------------------------------
// Erase commands (no operation calls them; a read never does).

void Sanitize::DoSanitizeErase(Core::OperationReturn& result, unsigned short word)
{
    if (mControllerSupported)
        DoSanitizeSupportedController(result, word);
    else
        DoSanitizeUnsupportedController(result, word);
}

void Sanitize::DoSanitizeSupportedController(Core::OperationReturn& result, unsigned short word)
{
    if (!mDrive)
        return;
    BMICDevice& bmic = *mDrive;
    // The erase request rewrites every drive's word: it is built only on an
    // erase state that came back and that holds this drive's word, never on
    // a failed read (zeros would reset the other drives' words).
    SenseControllerCommand<SenseDriveEraseProgressTrait> progress;
    if (!DeviceCommandReturn::executeCommand(progress, bmic, result))
        return;
    Common::copy_ptr<_ERASE_STATE> buffer = progress.m_buffer;
    const Common::ReplyReader r = progress.Sent();
    EraseWord current{0};
    if (!EraseWord::Read(r, false, mDriveNumber, current)) {
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
        return;
    }
    const unsigned int count = EraseWord::Count(r, false);
    const unsigned long long at = EraseWord::Offset(r, false);
    unsigned char* bytes = buffer.bytes();
    for (unsigned int i = 0; i < count && r.holds(at + 2ULL * i, 2); ++i) {
        const unsigned short value = i == mDriveNumber ? word : 0;
        bytes[at + 2ULL * i] = static_cast<unsigned char>(value & 0xFF);
        bytes[at + 2ULL * i + 1] = static_cast<unsigned char>(value >> 8);
    }
    SetControllerCommand<EraseDriveTrait> erase;
    erase.m_buffer = buffer;
    DeviceCommandReturn::executeCommand(erase, bmic, result);
}

void Sanitize::DoSanitizeUnsupportedController(Core::OperationReturn& result, unsigned short word)
{
    const EraseWord erase{word};
    const unsigned int kind = erase.pattern();
    unsigned short method = 3;
    if (kind == EraseWord::PATTERN_SANITIZE || kind == EraseWord::PATTERN_SANITIZE_UNRESTRICTED) {
        const unsigned int bits = erase.sanitizeMethod();
        method = bits == 0 ? 1 : bits == 1 ? 2 : 3;
    }
    const bool unrestricted = kind == EraseWord::PATTERN_SANITIZE_UNRESTRICTED;
    if (!mDirectAccess || !mDevice)
        return;
    const std::string interface = mDevice->getValueFor(PD::ATTR_NAME_INTERFACE);
    if (isSata(interface))
        DoSanitizeDirectSATA(result, method, unrestricted);
    else if (isSas(interface))
        DoSanitizeDirectSAS(result, method, unrestricted);
}

void Sanitize::DoSanitizeDirectSAS(Core::OperationReturn& result, unsigned short method, bool unrestricted)
{
    result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(mDevice.get());
    if (!scsi)
        return;
    unsigned char action = 0;
    switch (method) {
    case 1:
        action = 0x03;
        break;
    case 2:
        action = 0x02;
        break;
    case 3:
        action = 0x01;
        break;
    default:
        return;
    }
    unsigned char unused[8];
    std::memset(unused, 0, sizeof unused);
    SCSISanitize command(unused, sizeof unused, action, unrestricted ? 1 : 0);
    DeviceCommandReturn::executeCommand(command, *scsi, result);
}

void Sanitize::DoSanitizeDirectSATA(Core::OperationReturn& result, unsigned short method, bool unrestricted)
{
    // The command is owned here for the whole send; the pass-through
    // operation (shared by every caller of the drive) holds its address only
    // while it is performed, never after this returns.
    Common::shared_ptr<ATACommand> command;
    switch (method) {
    case 1:
        command = Common::shared_ptr<ATACommand>(new ATASanitizeCryptoScramble(unrestricted));
        break;
    case 2:
        command = Common::shared_ptr<ATACommand>(new ATASanitizeBlockErase(unrestricted));
        break;
    case 3:
        command = Common::shared_ptr<ATACommand>(new ATASanitizeOverwrite(unrestricted));
        break;
    default:
        return;
    }
    if (!mDevice)
        return;
    Common::shared_ptr<Core::DeviceOperation> operation = mDevice->getOperation(OPERATION_SEND_ATA_COMMAND);
    if (operation) {
        const Core::DeviceOperation::Argument argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(ATTR_NAME_ATA_COMMAND, Core::AttributeValue(command.get())));
        operation->SetArgument(argument);
        result = mDevice->perform(operation);
        operation->ClearArgument(argument);
        return;
    }
    // No pass-through operation on the drive: the command goes straight to
    // its ATA interface.
    ATADevice* ata = dynamic_cast<ATADevice*>(mDevice.get());
    result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if (!ata || !(*command)(*ata))
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
}

}  // namespace Operations
