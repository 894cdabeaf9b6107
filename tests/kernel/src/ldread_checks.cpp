// The logical drive read's volume identifier on the real kernel: a logical
// drive whose own SCSI interface is a scsi_debug disk, below a controller
// that answers no controller command. The identify fails, so the identifier
// can only come from the disk's page 83h, and scsi_debug lists only 8-byte
// NAA designators there (sg_vpd shows them): no identifier is published.
#include "kernelcheck.h"
#include "probesupport.h"
#include "scsidebugdisks.h"

#include "arraycontroller.h"
#include "bufferlayouts.h"
#include "copyptr.h"
#include "devicefactory.h"
#include "devicehandle.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "readlogicaldriveinfo.h"
#include "standardscsicommands.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Probe;

KERNEL_CHECK_GROUP(ldread_scsi)
{
    const std::string node = FirstDebugDiskNode();
    KREQUIRE("a scsi_debug disk", !node.empty());

    // Page 83h as sg_vpd reads it raw: every NAA designator is 8 bytes long.
    const std::string page = Run("(sg_vpd -r -p 0x83 " + node + " 2>/dev/null)");
    KREQUIRE("sg_vpd reads page 83h", page.size() > 4);
    std::size_t naa = 0, longNaa = 0;
    const std::size_t end = std::min<std::size_t>(page.size(), 4u + (static_cast<unsigned char>(page[2]) << 8) +
                                                                  static_cast<unsigned char>(page[3]));
    for (std::size_t at = 4; at + 4 <= end;) {
        const std::size_t length = static_cast<unsigned char>(page[at + 3]);
        if ((page[at + 1] & 0x0F) == 3) {
            ++naa;
            if (length != 8)
                ++longNaa;
        }
        at += 4 + length;
    }
    KCHECK("sg_vpd lists an NAA designator", naa > 0);
    KCHECK("every NAA designator is 8 bytes", longNaa == 0);

    Core::DeviceFactory factory;
    Common::shared_ptr<Core::Device> root = factory.pRoot();
    KREQUIRE("a root device", static_cast<bool>(root));
    Common::shared_ptr<Core::Device> controller(new Schema::ArrayController("", 32, 128, "KERNEL-LD-CTRL"));
    KREQUIRE("the controller below the root", root->receive(controller));
    Common::shared_ptr<Core::Device> drivePtr(new Schema::LogicalDrive(0, DirectScsiHandle(node, "LOGICAL_DRIVE")));
    KREQUIRE("the logical drive below the controller", controller->receive(drivePtr));
    Schema::LogicalDrive& drive = static_cast<Schema::LogicalDrive&>(*drivePtr);
    for (int i = 0; i < 8; ++i) {
        TestUnitReady ready;
        if (ready(drive) || ready.bSenseKey() != 0x06)
            break;
    }

    Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> config =
        Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>::allocate(sizeof(_LOGICAL_DRIVE_CONFIG));
    Operations::ReadLogicalDriveInfo::publishGeneralInfo(drive, config);
    KCHECK("no volume identifier from 8-byte designators",
           !drive.hasAttribute(Interface::StorageMod::LogicalDrive::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER),
           drive.getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER));
    // The rest of the configuration still came from the (zero) reply.
    KCHECK_EQ("signature from the reply", drive.getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_SIGNATURE), "0");
}
