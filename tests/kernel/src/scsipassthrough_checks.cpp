// The SCSI pass-through's read form on the real kernel with a scsi_debug
// disk: INQUIRY bytes as sg_inq reads them, and an unsupported opcode
// answered with the sense the disk returned (a follow-up REQUEST SENSE
// would answer NO SENSE on Linux).
#include "kernelcheck.h"
#include "probesupport.h"
#include "scsidebugdisks.h"

#include "devicehandle.h"
#include "passthroughargument.h"
#include "physicaldrive.h"
#include "readscsicommand.h"
#include "standardscsicommands.h"
#include "vornmodnames.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Probe;

namespace {

// Wraps one CDB in a request record and runs it through ReadSCSICommand. The record and the sense
// buffer live on this stack and the argument holds the record's address, so neither may be used
// after the return. A dataLength of 0 selects no transfer and passes a null data pointer.
Core::OperationReturn RunRecord(Core::Device& drive, unsigned char* cdb, unsigned char length, unsigned char* data,
                                unsigned int dataLength)
{
    unsigned char sense[64] = {0};
    Interface::SysMod::Command::SCSIRequest request;
    std::memset(&request, 0, sizeof request);
    request.transferType = dataLength ? Interface::SysMod::Command::TRANSFER_FROM_DEVICE
                                      : Interface::SysMod::Command::TRANSFER_NONE;
    request.timeout = 30;
    request.cdb = cdb;
    request.cdbLength = length;
    request.data = dataLength ? data : nullptr;
    request.dataLength = dataLength;
    request.sense = sense;
    request.senseLength = sizeof sense;
    Operations::ReadSCSICommand op;
    op.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Interface::StorageMod::Device::ATTR_NAME_SCSI_REQUEST,
                                             Core::AttributeValue(&request))));
    return op.visit(drive);
}

}  // namespace

KERNEL_CHECK_GROUP(scsi_passthrough)
{
    const std::string node = FirstDebugDiskNode();
    KREQUIRE("a scsi_debug disk", !node.empty());
    namespace Status = Interface::VORNMod::OperationReturn;
    Common::shared_ptr<Core::Device> drivePtr(
        new Schema::PhysicalDrive(DirectScsiHandle(node), 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    Schema::PhysicalDrive& drive = static_cast<Schema::PhysicalDrive&>(*drivePtr);
    // Takes pending unit attentions first, since one would answer the unsupported opcode below
    // with key 6 instead of 5. The loop ends on GOOD, on another sense key or after eight tries.
    for (int i = 0; i < 8; ++i) {
        TestUnitReady ready;
        if (ready(drive) || ready.bSenseKey() != 0x06)
            break;
    }

    // Byte 4 is the allocation length, 36, and must match both the data buffer and the length
    // given to sg_inq.
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    Core::OperationReturn result = RunRecord(drive, inquiry, 6, data, sizeof data);
    KCHECK_EQ("INQUIRY status", result.getValueFor(Status::ATTR_NAME_STATUS),
              std::string(Status::ATTR_VALUE_STATUS_SUCCESS));
    KCHECK_EQ("INQUIRY SCSI status", result.getValueFor(Status::ATTR_NAME_SCSI_STATUS), std::string("0"));
    const std::string raw = Run("sg_inq --raw --len=36 " + node + " 2>/dev/null");
    // The memcmp below reads 36 bytes, so shorter tool output has to be ruled out first.
    KREQUIRE("sg_inq --raw reads 36 bytes", raw.size() >= 36, std::to_string(raw.size()));
    KCHECK("INQUIRY bytes as sg_inq --raw", std::memcmp(raw.data(), data, 36) == 0);

    unsigned char unsupported[6] = {0xFF, 0, 0, 0, 0, 0};
    // No data phase is asked for, so the result rests on status and sense alone.
    result = RunRecord(drive, unsupported, 6, nullptr, 0);
    KCHECK_EQ("unsupported opcode SCSI status", result.getValueFor(Status::ATTR_NAME_SCSI_STATUS), std::string("2"));
    KCHECK_EQ("sense key", result.getValueFor(Status::ATTR_NAME_SCSI_SENSE_KEY), std::string("5"));
    // The result attributes are decimal text: ASC 20h, invalid command operation code, appears as
    // "32".
    KCHECK_EQ("ASC 20h", result.getValueFor(Status::ATTR_NAME_SCSI_ASC), std::string("32"));
}
