// The physical drive read's own SCSI commands on the real kernel, with a
// scsi_debug disk as the drive's own interface below a controller that
// carries the direct-access attributes: the unit serial number against
// sg_vpd, the sanitize methods against sg_vpd -p 0 and sg_opcodes, and a
// REQUEST SENSE that reports no sanitize.
#include "kernelcheck.h"
#include "probesupport.h"
#include "scsidebugdisks.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "devicefactory.h"
#include "devicehandle.h"
#include "globalcapabilitymask.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "readphysicaldriveinfo.h"
#include "sanitize.h"
#include "standardscsicommands.h"
#include "transportmixins.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Probe;

namespace {

void Set(Core::Device& device, const char* name, const char* value)
{
    device.Receive(Core::Attribute(name, Core::AttributeValue(value)));
}

// Takes the unit attentions scsi_debug raises after it starts.
void Settle(SCSIDevice& device)
{
    for (int i = 0; i < 8; ++i) {
        TestUnitReady ready;
        if (ready(device) || ready.bSenseKey() != 0x06)
            return;
    }
}

// The SUPPORT field of a one-command REPORT SUPPORTED OPERATION CODES
// response dumped by sg_opcodes -H ("00     00 03 00 0a ..."); -1 when no
// response was dumped.
int SupportOf(const std::string& dump)
{
    for (const std::string& line : Split(dump, '\n')) {
        std::vector<std::string> words;
        for (const std::string& w : Split(line, ' '))
            if (!w.empty())
                words.push_back(w);
        if (words.size() >= 3 && words[0] == "00")
            return static_cast<int>(std::strtoul(words[2].c_str(), nullptr, 16) & 0x07);
    }
    return -1;
}

} // namespace

KERNEL_CHECK_GROUP(driveread_scsi)
{
    std::vector<std::string> nodes = DebugDiskNodes();
    KREQUIRE("a scsi_debug disk", !nodes.empty());
    const std::string node = nodes.front();
    namespace PD = Interface::StorageMod::PhysicalDrive;
    namespace AC = Interface::StorageMod::ArrayController;

    // A tree of root, controller and drive: the drive finds its controller
    // through its parent.
    Core::DeviceFactory factory;
    Common::shared_ptr<Core::Device> root = factory.pRoot();
    KREQUIRE("a root device", static_cast<bool>(root));
    Common::shared_ptr<Core::Device> controller(new Schema::ArrayController("", 32, 128, "KERNEL-CTRL"));
    KREQUIRE("the controller below the root", root->receive(controller));
    Set(*controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK);
    Common::shared_ptr<Core::Device> drivePtr(
        new Schema::PhysicalDrive(DirectScsiHandle(node), 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    KREQUIRE("the drive below the controller", controller->receive(drivePtr));
    Schema::PhysicalDrive& drive = static_cast<Schema::PhysicalDrive&>(*drivePtr);
    Settle(drive);
    Set(drive, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_SAS);
    Set(drive, PD::ATTR_NAME_INTERFACE, PD::ATTR_VALUE_INTERFACE_SAS);

    // The unit serial number as sg_vpd shows it.
    Operations::ReadPhysicalDriveInfo::GetVPDPage80(drivePtr);
    // The page as sg_vpd reads it raw: the serial number is its bytes 4 to
    // 4 + byte 3.
    const std::string page = Run("(sg_vpd -r -p 0x80 " + node + " 2>/dev/null)");
    KREQUIRE("sg_vpd reads page 80h", page.size() > 4);
    const std::string serial =
        page.substr(4, std::min<std::size_t>(static_cast<unsigned char>(page[3]), page.size() - 4));
    KCHECK("sg_vpd shows a serial number", !serial.empty());
    KCHECK_EQ("unit serial number as sg_vpd", drive.getValueFor(PD::ATTR_NAME_VPD80_SERIAL_NUMBER), serial);

    // The SAS path: no vendor sanitize page, and no SANITIZE service action.
    Interface::StorageMod::GlobalCapabilityMaskClass::m_SanitizeSupport = true;
    Interface::StorageMod::GlobalCapabilityMaskClass::m_DirectAccessSanitizeSupport = true;
    Operations::Sanitize sanitize(drive);
    KCHECK("the drive may be asked directly", sanitize.mDirectAccess);
    const std::string pages = Run("sg_vpd -p 0 " + node);
    KCHECK("sg_vpd lists no page D0h", pages.find("0xd0") == std::string::npos);
    KCHECK("no vendor page counted", !sanitize.mDriveReportsSanitize);
    bool anyByTool = false;
    for (const char* action : {"1", "2", "3"}) {
        // The response in hexadecimal: byte 1 bits 0-2 are the SUPPORT field.
        const std::string shown = Run(std::string("sg_opcodes -H -o 0x48 -s ") + action + " " + node);
        KCHECK(std::string("sg_opcodes answers for service action ") + action, SupportOf(shown) >= 0, shown);
        anyByTool = anyByTool || SupportOf(shown) == 3 || SupportOf(shown) == 5;
    }
    KCHECK("sg_opcodes finds no SANITIZE service action", !anyByTool);
    KCHECK("no sanitize method", !sanitize.mSanitizeSupported && !sanitize.mOverwriteSupported &&
                                     !sanitize.mBlockEraseSupported && !sanitize.mCryptoScrambleSupported);

    // REQUEST SENSE of a disk that runs no sanitize assigns nothing.
    std::string status = "before", eraseStatus, pattern;
    unsigned short percent = 7;
    sanitize.ReadEraseStatus(status, eraseStatus, pattern, percent);
    KCHECK_EQ("status kept", status, std::string("before"));
    KCHECK("no erase status", eraseStatus.empty() && pattern.empty());
    KCHECK_EQ("percent kept", percent, 7u);
}
