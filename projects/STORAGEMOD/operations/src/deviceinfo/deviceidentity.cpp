#include "deviceidentity.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "atacommand.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "nonveldradrivereplies.h"
#include "nonveldraphysicaldrive.h"
#include "nvmecommand.h"
#include "pagereaders.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "readphysicaldriveinfo.h"
#include "replyreader.h"
#include "tapedrive.h"

namespace Operations {
namespace DeviceIdentity {

namespace {

namespace PD = Interface::StorageMod::PhysicalDrive;

// The discovery's timeout of a command to a drive outside every controller.
const unsigned int DRIVE_TIMEOUT = 15;

// The identity a read gave, in the form the discovery publishes it; a
// field the read does not give is left unread.
struct Read {
    bool serialRead = false;
    std::string serial;
    bool wwidRead = false;
    std::string wwid;  // empty: the drive reports none
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// All zeros (or nothing) is no identifier.
std::string Identifier(const std::string& hex)
{
    return hex.find_first_not_of('0') == std::string::npos ? std::string() : hex;
}

// What the discovery published of the device, trimmed ("" when nothing).
std::string Published(Core::Device& device, const char* name)
{
    return device.hasAttribute(name) ? Common::Trim(device.getValueFor(name)) : std::string();
}

// `command` did not succeed; what stopped it below the device (the
// node's error: an adapter busy with another program's request, a node
// gone) goes with the words.
template <class Command>
Check NotRead(const std::string& what, const Command& command)
{
    Check check;
    check.outcome = Check::NOT_READ;
    check.words = what + " did not succeed";
    check.lowLevelStatus = command.i32LowLevelStatus();
    return check;
}

// What the read gave against what the discovery published: a field counts
// where the discovery published it (a drive that reports none there now is
// another drive).
Check Compare(Core::Device& device, const Read& read)
{
    const std::string serial = Published(device, PD::ATTR_NAME_SERIAL_NUMBER);
    const std::string wwid = Published(device, PD::ATTR_NAME_WWID);
    Check check;
    const bool serialCompared = read.serialRead && !serial.empty();
    const bool wwidCompared = read.wwidRead && !wwid.empty();
    if (!serialCompared && !wwidCompared)
        return check;
    check.outcome = Check::SAME;
    const auto differs = [&check](const char* what, const std::string& now, const std::string& found) {
        check.outcome = Check::OTHER;
        check.words += std::string(check.words.empty() ? "" : ", ") + what + " " + (now.empty() ? "none" : now) +
                       " (discovered: " + (found.empty() ? "none" : found) + ")";
    };
    if (serialCompared && Common::Trim(read.serial) != serial)
        differs("serial number", Common::Trim(read.serial), serial);
    if (wwidCompared && Lower(read.wwid) != Lower(wwid))
        differs("world wide id", read.wwid, wwid);
    return check;
}

// A drive of an array controller: identify physical drive (15h) for its
// number and LUN, through its controller.
Check ControllerDrive(Schema::PhysicalDrive& drive)
{
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, true> identify(ReadPhysicalDriveInfo::commandNumber(drive),
                                                                        drive.lun());
    identify.NoCache(true);
    BMICDevice& controller = drive;
    if (!identify(controller))
        return NotRead("identify physical drive (15h)", identify);
    const Common::ReplyReader reply(identify.m_buffer);
    Read read;
    read.serialRead = true;
    read.serial = reply.text(offsetof(_PHYSICAL_DRIVE_STATUS, sDriveSerialNumber), 40);
    const std::string raw = reply.raw(offsetof(_PHYSICAL_DRIVE_STATUS, bWWID), 8);
    const std::string hex = Conversion::arrayToString(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), "");
    read.wwidRead = true;
    read.wwid = hex.size() == 16 ? Identifier(hex) : std::string();
    return Compare(drive, read);
}

// A tape drive of an array controller: the serial number of its special
// inquiry (92h), through its controller.
Check ControllerTape(Schema::TapeDrive& tape)
{
    SensePhysicalDriveCommand<PassThroughSpecialInquiryTrait, false> inquiry(tape.tapeDriveNumber());
    inquiry.NoCache(true);
    BMICDevice& controller = tape;
    if (!inquiry(controller))
        return NotRead("special inquiry (92h)", inquiry);
    Read read;
    read.serialRead = true;
    read.serial = Common::ReplyReader(inquiry.m_buffer)
                      .text(offsetof(_PASS_THROUGH_SPECIAL_INQUIRY, deviceInformationResponse) +
                                offsetof(_SCSI_DEVICE_INFORMATION, sSerialNumber),
                            64);
    return Compare(tape, read);
}

// A command to the drive itself, as the discovery sends it, and never
// answered from a kept reply.
template <class Command>
Command& ToDrive(Command& command)
{
    command.PassThrough(true);
    command.SetTimeout(DRIVE_TIMEOUT);
    command.NoCache(true);
    return command;
}

Check OtherDrive(Schema::NonVeldraPhysicalDrive& drive)
{
    Read read;
    switch (drive.identityRead()) {
    case Schema::NonVeldraPhysicalDrive::IDENTITY_NOT_READ:
        return Check();
    case Schema::NonVeldraPhysicalDrive::IDENTITY_NVME: {
        NVMEIdentifyController identify;
        NVMEDevice& nvme = drive;
        if (!identify(nvme))
            return NotRead("NVMe identify controller", identify);
        read.serialRead = true;
        read.serial = decodeNvmeIdentifyController(Common::ReplyReader(identify.Buffer(), sizeof(_NVME_IDENTIFY_DATA))).serial;
        break;
    }
    case Schema::NonVeldraPhysicalDrive::IDENTITY_ATA: {
        ATAIdentify identify;
        identify.NoCache(true);
        ATADevice& ata = drive;
        if (!identify(ata))
            return NotRead("ATA IDENTIFY DEVICE", identify);
        const AtaDriveIdentity identity =
            decodeAtaIdentify(Common::ReceivedPart(identify.Buffer(), sizeof(_ATA_IDENTIFY_DATA), identify));
        read.serialRead = true;
        read.serial = identity.serial;
        read.wwidRead = true;
        read.wwid = Identifier(identity.wwid);
        break;
    }
    case Schema::NonVeldraPhysicalDrive::IDENTITY_SCSI_PAGES: {
        SCSIDevice& scsi = drive;
        // The world wide id, which its discovery always had; the serial
        // number of a drive whose identifier was all zeros.
        if (!Published(drive, PD::ATTR_NAME_WWID).empty()) {
            VPDPage83 page83;
            if (!ToDrive(page83)(scsi))
                return NotRead("INQUIRY page 83h", page83);
            read.wwidRead = true;
            read.wwid = Identifier(decodeWorldWideId(page83.begin(), page83.end()));
        } else {
            _VPD_PAGE_80 page80;
            std::memset(&page80, 0, sizeof page80);
            VPDPage80 serialPage(page80);
            if (!ToDrive(serialPage)(scsi))
                return NotRead("INQUIRY page 80h", serialPage);
            read.serialRead = true;
            read.serial = decodeSerialNumber(Common::ReceivedPart(&page80, sizeof page80, serialPage));
        }
        break;
    }
    }
    return Compare(drive, read);
}

}  // namespace

Check Reread(Core::Device& device)
{
    // Nothing to compare: nothing is sent.
    if (Published(device, PD::ATTR_NAME_SERIAL_NUMBER).empty() && Published(device, PD::ATTR_NAME_WWID).empty())
        return Check();
    if (Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(&device))
        return ControllerDrive(*drive);
    if (Schema::TapeDrive* tape = dynamic_cast<Schema::TapeDrive*>(&device))
        return ControllerTape(*tape);
    if (Schema::NonVeldraPhysicalDrive* drive = dynamic_cast<Schema::NonVeldraPhysicalDrive*>(&device))
        return OtherDrive(*drive);
    return Check();
}

}  // namespace DeviceIdentity
}  // namespace Operations
