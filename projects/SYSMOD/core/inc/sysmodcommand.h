// Command entry points: one function per command kind. Each splits the
// handle, opens its device node for this one command, hands the request to
// the transport the handle's protocol calls for, copies the operating-system
// error into the request and closes the node.
#ifndef VORN_SYSMOD_SYSMODCOMMAND_H
#define VORN_SYSMOD_SYSMODCOMMAND_H

#include "devicehandle.h"
#include "opendevicenode.h"
#include "sysmodrequests.h"

#include <cstdint>
#include <string>

namespace Interface {
namespace SysMod {
namespace Command {

bool SendSCSICommand(const std::string& handle, SCSIRequest& request);
bool SendBMICCommand(const std::string& handle, BMICRequest& request);
bool SendATACommand(const std::string& handle, ATARequest& request);
bool SendNVMECommand(const std::string& handle, NVMERequest& request);
bool SendLogicalIOCommand(const std::string& handle, LogicalIORequest& request);
bool SendSMPCommand(const std::string& handle, SMPRequest& request);
bool SendCSMICommand(const std::string& handle, CSMIRequest& request);
bool SendControllerResetCommand(const std::string& handle, ControllerResetRequest& request);
bool SendRegNewDiskMessage(const std::string& handle);

// What a SAS adapter answers of who it is through its control node and its
// number there: the serial number of its configuration, as its discovery
// read it. Every SAS adapter shares the control node, so the node alone
// tells none from another.
struct AdapterIdentityRequest
{
    char serialNumber[82];  // out: NUL-terminated
    std::uint32_t osError;  // out
};
bool ReadAdapterIdentity(const std::string& handle, AdapterIdentityRequest& request);
// An array controller's page-80h serial number, read on its node exactly as
// its listing reads it.
bool ReadControllerIdentity(const std::string& handle, AdapterIdentityRequest& request);
// True for an "EXPANDER" on protocol 1, 2, 4 or 8; opens nothing.
bool CanSendSMPCommand(const std::string& handle);
// The largest data transfer one command to the handle's device may carry,
// in bytes, as its driver and host set it: 65535 through a smartpqi
// controller's pass-through, the disk queue's max_hw_sectors_kb on SG_IO;
// 0 when nothing is known. Opens nothing.
std::uint32_t MaxTransferLength(const std::string& handle);

} // namespace Command
} // namespace SysMod
} // namespace Interface

namespace Core {
namespace SysMod {

typedef std::string (&PropertyTableRef)[DEVICE_PROPERTY_COUNT];

bool SendSCSICommandEx(OpenDeviceNode& node, PropertyTableRef table, Interface::SysMod::Command::SCSIRequest& request);
bool SendBMICCommandEx(OpenDeviceNode& node, PropertyTableRef table, Interface::SysMod::Command::BMICRequest& request);
bool SendATACommandEx(OpenDeviceNode& node, PropertyTableRef table, Interface::SysMod::Command::ATARequest& request);
bool SendNVMECommandEx(OpenDeviceNode& node, PropertyTableRef table, Interface::SysMod::Command::NVMERequest& request);
bool SendLogicalIOCommandEx(OpenDeviceNode& node, PropertyTableRef table,
                            Interface::SysMod::Command::LogicalIORequest& request);
bool SendSMPCommandEx(OpenDeviceNode& node, PropertyTableRef table, Interface::SysMod::Command::SMPRequest& request);
bool SendCSMICommandEx(OpenDeviceNode& node, PropertyTableRef table, Interface::SysMod::Command::CSMIRequest& request);

} // namespace SysMod
} // namespace Core

#endif
