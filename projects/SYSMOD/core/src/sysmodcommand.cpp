#include "sysmodcommand.h"

#include "aacraidstructures.h"
#include "atacommandhandler.h"
#include "commandlog.h"
#include "csmicommandhandler.h"
#include "logicaliocommandhandler.h"
#include "nvmecommandhandler.h"
#include "scsicommandhandler.h"
#include "sendioctl.h"
#include "sensecopy.h"
#include "sensedata.h"
#include "sgiorequest.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <cerrno>
#include <cstring>

namespace Core {
namespace SysMod {

using namespace Interface::SysMod::Command;

namespace {

// SCSI status CHECK CONDITION: the only status whose sense data tells an
// ATA command's outcome; BUSY and the like are failures.
const unsigned char kCheckConditionStatus = 0x02;

unsigned short ProtocolNumber(PropertyTableRef table)
{
    return Text::ToNumber<unsigned short>(table[SPID_PROTOCOL]);
}

// Parse, open, run the worker, close. No exception leaves a command.
// `readOnly`: the command only reads (receives data, or asks the driver for
// something without writing to the medium); a block node is then opened
// read-only, since closing a block device opened for writing makes udev read
// it again and every discovery sends many such reads. Commands that send
// data, or none (resets, activations), keep the read-write open a write
// needs. Character nodes are always opened read-write (opendevicenode.h).
template <typename Request, typename Worker>
bool RunCommand(const std::string& handle, Request& request, Worker worker, bool readOnly = false)
{
    try {
        DevicePropertyTable table;
        toPropertyTable(handle, table);
        OpenDeviceNode node(table, readOnly);
        return worker(node, table, request);
    } catch (...) {
        return false;
    }
}

} // namespace

bool SendSCSICommandEx(OpenDeviceNode& node, PropertyTableRef table, SCSIRequest& request)
{
    if (CheckCommandLogActive())
        BeginLogSCSICommand(&request);
    const unsigned short protocol = ProtocolNumber(table);
    const std::string& address = table[SPID_PROTOCOL_ADDRESS];
    const std::string& parent = table[SPID_PARENT_PROTOCOL_ADDRESS];
    Log::Line(Log::LEVEL_SCSI, "Protocol (%s) Address: %s", ProtocolName(protocol), address.c_str());
    if (parent != address)
        Log::Line(Log::LEVEL_SCSI, "Parent Protocol Address: %s", parent.c_str());

    request.commandStatus = 0;
    SCSICommandHandler handler;
    bool result = handler.SendSCSICommand(node, protocol, address, parent, table[SPID_DEVICE_TYPE],
                                          request.transferType, request.cdb, request.cdbLength, request.data,
                                          request.dataLength, request.timeout, request.sense, request.senseLength,
                                          request.scsiStatus, &request.commandStatus);
    request.osError = handler.m_lastError;
    if (CheckCommandLogActive())
        EndLogSCSICommand(result, &request);
    return result;
}

bool SendBMICCommandEx(OpenDeviceNode& node, PropertyTableRef table, BMICRequest& request)
{
    request.receivedUncounted = false;
    if (!BMICLengthFits(request)) {
        Log::Line(Log::LEVEL_BMIC, "BMIC(%s) refused unsent: transfer size %u with %u data bytes does not fit the CDB",
                  Text::ByteToHex(request.opcode).c_str(),
                  static_cast<unsigned int>(request.sizeOverride != 0 ? request.sizeOverride : request.dataLength),
                  static_cast<unsigned int>(request.dataLength));
        request.commandStatus = 0;
        request.scsiStatus = 0;
        request.osError = EINVAL;
        return false;
    }
    if (CheckCommandLogActive())
        BeginLogBMICCommand(&request);
    const unsigned short protocol = ProtocolNumber(table);
    const unsigned int size = request.sizeOverride != 0 ? request.sizeOverride : request.dataLength;
    unsigned char cdb[10];
    cdb[0] = request.transferType == TRANSFER_FROM_DEVICE ? 0x26 : 0x27;
    cdb[1] = static_cast<unsigned char>(request.index & 0xFF);
    cdb[2] = static_cast<unsigned char>((request.parameter >> 24) & 0xFF);
    cdb[3] = static_cast<unsigned char>((request.parameter >> 16) & 0xFF);
    cdb[4] = static_cast<unsigned char>((request.parameter >> 8) & 0xFF);
    cdb[5] = static_cast<unsigned char>(request.parameter & 0xFF);
    cdb[6] = request.opcode;
    cdb[7] = static_cast<unsigned char>((size >> 8) & 0xFF);
    cdb[8] = static_cast<unsigned char>(size & 0xFF);
    cdb[9] = static_cast<unsigned char>((request.index >> 8) & 0xFF);

    const std::string& address = table[SPID_PROTOCOL_ADDRESS];
    request.commandStatus = 0;
    SCSICommandHandler handler;
    // Every route counts what a read received (the CISS ResidualCnt, bsg
    // din_resid, SG_IO resid, the aacraid and CSMI counts); a read gets it
    // back in its data length, as a SCSI request does. The command layer
    // keeps the length it asked for.
    unsigned int dataLength = request.dataLength;
    bool result = handler.SendSCSICommand(node, protocol, address, address, "ARRAY_CONTROLLER", request.transferType,
                                          cdb, sizeof cdb, request.data, dataLength, request.timeout,
                                          request.sense, request.senseLength, request.scsiStatus,
                                          &request.commandStatus);
    if (request.transferType == TRANSFER_FROM_DEVICE)
        request.dataLength = dataLength < request.dataLength ? dataLength : request.dataLength;
    request.receivedUncounted = request.transferType == TRANSFER_FROM_DEVICE && handler.m_receivedUncounted;
    // Only the CISS pass-through (protocols 0 and 1) reports a command status.
    if (protocol != SPT_CISS && protocol != SPT_CISS_PQI)
        request.commandStatus = 0;
    request.osError = handler.m_lastError;
    if (CheckCommandLogActive())
        EndLogBMICCommand(result, &request);
    return result;
}

bool SendATACommandEx(OpenDeviceNode& node, PropertyTableRef table, ATARequest& request)
{
    ATACommandHandler ata;
    const std::string& address = table[SPID_PROTOCOL_ADDRESS];
    const std::string& busType = table[SPID_BUS_TYPE];
    const bool throughController = !address.empty();
    if (throughController) {
        const DeviceAddress::Form form = ParseDeviceAddress(address).form;
        if (form != DeviceAddress::FORM_CISS && form != DeviceAddress::FORM_CSMI)
            return false;
    } else if (busType != "SCSI" && busType != "SCSIPT" && busType != "ATA") {
        // A disk with the ATA mark answered IDENTIFY through its block
        // driver: on Linux that is libata, which takes ATA PASS-THROUGH on
        // the disk's own node (below) whether or not the disk gave vital
        // product data. Only a disk of neither kind is left to the native
        // path, which Linux does not have.
        bool result = ata.SendATACommand(node, request.transferType, request.previousRegisters,
                                         request.currentRegisters, request.data, request.dataLength, request.timeout,
                                         request.sense, request.senseLength);
        // The native path carries nothing: a read received no bytes.
        if (request.transferType == TRANSFER_FROM_DEVICE)
            request.dataLength = 0;
        request.scsiStatus = 0;
        request.osError = ata.m_lastError;
        return result;
    }

    // ATA PASS-THROUGH(16). A non-data command asks for its registers
    // (CK_COND): it completes as a check condition whose sense data carries
    // them, and GOOD status means they are missing. A data transfer does not
    // ask: it completes with GOOD status. Every route judges the answer the
    // same way: sense data telling of an error (ERR, or a sense key other
    // than the pass-through's own) is a failed command, whose registers are
    // still handed back. ABORTED COMMAND is a failure whatever the status
    // register shows: a translator builds it for a command that did not
    // complete (a time-out, a host or bus error) as well as for BSY, DF, ERR
    // or DRQ, and a completed one is RECOVERED ERROR (ASC 00h/1Dh).
    unsigned char cdb[16];
    ata.ConvertToSCSIRequest(request, cdb, sizeof cdb);
    unsigned char sense[64];
    std::memset(sense, 0, sizeof sense);
    unsigned int senseStored = 0;
    // Every route counts what a data-in command received (the CISS
    // ResidualCnt, the CSMI count, SG_IO resid); the request gets it back in
    // its data length, never above what it asked for.
    unsigned int received = request.dataLength;
    bool sent;
    if (throughController) {
        SCSIRequest scsi;
        std::memset(&scsi, 0, sizeof scsi);
        scsi.transferType = request.transferType;
        scsi.timeout = request.timeout;
        scsi.cdb = cdb;
        scsi.cdbLength = 16;
        scsi.data = request.data;
        scsi.dataLength = request.dataLength;
        scsi.sense = sense;
        scsi.senseLength = sizeof sense;
        sent = SendSCSICommandEx(node, table, scsi);
        received = scsi.dataLength;
        senseStored = scsi.senseLength < sizeof sense ? scsi.senseLength : sizeof sense;
        request.scsiStatus = scsi.scsiStatus;
        request.osError = scsi.osError;
        // The ATA request has no field for the controller's own status: a
        // command the controller did not complete stays an I/O error.
        if (!sent && request.osError == 0 && scsi.commandStatus != 0)
            request.osError = EIO;
    } else {
        // The direct SG_IO route is logged as the SCSI route is: the
        // ATA PASS-THROUGH CDB before and with its status after.
        SCSIRequest logged;
        std::memset(&logged, 0, sizeof logged);
        logged.transferType = request.transferType;
        logged.cdb = cdb;
        logged.cdbLength = sizeof cdb;
        logged.dataLength = request.dataLength;
        if (CheckCommandLogActive())
            BeginLogSCSICommand(&logged);
        SCSICommandHandler scsi;
        unsigned int senseLength = sizeof sense;
        unsigned int dataLength = request.dataLength;
        sent = scsi.SendSCSICommand(node, SPT_SCSI, address, table[SPID_PARENT_PROTOCOL_ADDRESS],
                                    table[SPID_DEVICE_TYPE], request.transferType, cdb, sizeof cdb, request.data,
                                    dataLength, request.timeout, sense, senseLength, request.scsiStatus, nullptr);
        request.osError = scsi.m_lastError;
        received = dataLength;
        senseStored = senseLength < sizeof sense ? senseLength : sizeof sense;
        logged.scsiStatus = request.scsiStatus;
        logged.osError = request.osError;
        if (CheckCommandLogActive())
            EndLogSCSICommand(sent, &logged);
    }
    if (request.transferType == TRANSFER_FROM_DEVICE)
        request.dataLength = received < request.dataLength ? received : request.dataLength;
    // Only the sense bytes the transport stored are read.
    const SenseData decoded = DecodeSense(sense, senseStored);
    const bool asked = ATACommandHandler::AsksForRegisters(cdb);
    bool result = false;
    if (sent && request.scsiStatus == 0)
        result = !asked;
    else if (sent && request.scsiStatus == kCheckConditionStatus)
        result = AtaPassThroughCompleted(decoded);
    if (sent && !result && request.osError == 0) {
        // The command reached the drive, which did not complete it.
        Log::Line(Log::LEVEL_SCSI,
                  "ATA command %02Xh failed: SCSI status 0x%02X, sense format %02Xh, key %Xh, ASC %02Xh, "
                  "status %02Xh, error %02Xh",
                  request.currentRegisters[6], request.scsiStatus, decoded.responseCode, decoded.senseKey,
                  decoded.asc, decoded.ataRegisters[ATA_RESULT_STATUS], decoded.ataRegisters[ATA_RESULT_ERROR]);
    }
    request.senseLength = CopySense(request.sense, request.senseLength, sense, senseStored);
    request.senseResponseCode = sense[0];
    std::memcpy(request.resultRegisters, decoded.ataRegisters, sizeof request.resultRegisters);
    return result;
}

bool SendNVMECommandEx(OpenDeviceNode& node, PropertyTableRef table, NVMERequest& request)
{
    NVMECommandHandler handler;
    bool result = handler.SendNVMECommand(node, request.transferType, request.commandWords, request.reserved,
                                          request.data, request.dataLength, request.timeout, request.nvmeStatus);
    request.osError = handler.m_lastError;
    if (!result)
        Log::Line(Log::LEVEL_NVME,
                  "SendNVMECommandEx failed for SPID_Driver_ID \"%s\" version \"%s\", device file \"%s\", slot \"%s\"",
                  table[SPID_DRIVER_ID].c_str(), table[SPID_DRIVER_VERSION].c_str(), table[SPID_DEVICE_NODE].c_str(),
                  table[SPID_SLOT].c_str());
    return result;
}

bool SendLogicalIOCommandEx(OpenDeviceNode& node, PropertyTableRef table, LogicalIORequest& request)
{
    LogicalIOCommandHandler handler;
    bool result = handler.SendLogicalIOCommand(node, ProtocolNumber(table), table[SPID_PROTOCOL_ADDRESS],
                                               table[SPID_PARENT_PROTOCOL_ADDRESS], request.transferType, request.lba,
                                               request.data, request.dataLength, request.blockSize);
    request.osError = handler.m_lastError;
    return result;
}

bool SendSMPCommandEx(OpenDeviceNode& node, PropertyTableRef table, SMPRequest& request)
{
    SCSICommandHandler handler;
    bool result = handler.SendSMPCommand(
        node, ProtocolNumber(table), table[SPID_PROTOCOL_ADDRESS], table[SPID_PARENT_PROTOCOL_ADDRESS],
        table[SPID_DEVICE_TYPE], request.phyIdentifier, request.portIdentifier, request.sasAddress, request.frameType,
        request.function, request.allocatedResponseLength, request.requestLength, request.requestData,
        request.requestDataLength, request.functionResult, request.responseLength, request.responseData,
        request.responseDataLength);
    request.osError = handler.m_lastError;
    return result;
}

bool SendCSMICommandEx(OpenDeviceNode& node, PropertyTableRef table, CSMIRequest& request)
{
    const DeviceAddress address = ParseDeviceAddress(table[SPID_PROTOCOL_ADDRESS]);
    if (address.form != DeviceAddress::FORM_CSMI || !address.csmiColon)
        return false;
    CSMIAddress target;
    target.phyIdentifier = address.phyIdentifier;
    std::memcpy(target.sasAddress, address.sasAddress, 8);
    CSMICommandHandler handler(false);
    return handler.SendPauseBackgroundActivityCommand(node, target, request.pause);
}

} // namespace SysMod
} // namespace Core

namespace Interface {
namespace SysMod {
namespace Command {

using namespace Core::SysMod;

bool SendSCSICommand(const std::string& handle, SCSIRequest& request)
{
    return RunCommand(handle, request, SendSCSICommandEx, request.transferType == TRANSFER_FROM_DEVICE);
}

bool SendBMICCommand(const std::string& handle, BMICRequest& request)
{
    return RunCommand(handle, request, SendBMICCommandEx, request.transferType == TRANSFER_FROM_DEVICE);
}

bool SendATACommand(const std::string& handle, ATARequest& request)
{
    return RunCommand(handle, request, SendATACommandEx, request.transferType == TRANSFER_FROM_DEVICE);
}

bool SendNVMECommand(const std::string& handle, NVMERequest& request)
{
    return RunCommand(handle, request, SendNVMECommandEx, request.transferType == TRANSFER_FROM_DEVICE);
}

bool SendLogicalIOCommand(const std::string& handle, LogicalIORequest& request)
{
    return RunCommand(handle, request, SendLogicalIOCommandEx, request.transferType == TRANSFER_FROM_DEVICE);
}

bool SendSMPCommand(const std::string& handle, SMPRequest& request)
{
    return RunCommand(handle, request, SendSMPCommandEx);
}

bool SendCSMICommand(const std::string& handle, CSMIRequest& request)
{
    return RunCommand(handle, request, SendCSMICommandEx);
}

bool ReadAdapterIdentity(const std::string& handle, AdapterIdentityRequest& request)
{
    std::memset(request.serialNumber, 0, sizeof request.serialNumber);
    request.osError = 0;
    return RunCommand(
        handle, request,
        [](OpenDeviceNode& node, PropertyTableRef, AdapterIdentityRequest& asked) {
            if (!node.isOpen()) {
                asked.osError = node.m_lastError != 0 ? node.m_lastError : ENODEV;
                return false;
            }
            if (node.m_csmiControllerNumber < 0) {
                asked.osError = ENOTTY;
                return false;
            }
            CSMICommandHandler handler(false);
            if (!handler.SendHBAControllerConfigCommand(node)) {
                asked.osError = handler.m_lastError != 0 ? handler.m_lastError : EIO;
                return false;
            }
            const _CSMI_SAS_CNTLR_CONFIG config = handler.ControllerConfig();
            std::memcpy(asked.serialNumber, config.szSerialNumber,
                        ::strnlen(config.szSerialNumber, sizeof config.szSerialNumber));
            return true;
        },
        true);
}

bool SendControllerResetCommand(const std::string& handle, ControllerResetRequest& request)
{
    return RunCommand(handle, request, [](OpenDeviceNode& node, PropertyTableRef, ControllerResetRequest& reset) {
        if (!node.isOpen())
            return false;
        unsigned int error = 0;
        return SendIOCTL(node.m_fd, FSACTL_RESET_IOP, &reset, error, 10);
    });
}

bool SendRegNewDiskMessage(const std::string& handle)
{
    int unused = 0;
    // A rescan request writes nothing to a disk.
    return RunCommand(
        handle, unused,
        [](OpenDeviceNode& node, PropertyTableRef table, int&) {
            SCSICommandHandler handler;
            return handler.SendRegNewDisk(node, Core::SysMod::Text::ToNumber<unsigned short>(table[SPID_PROTOCOL]));
        },
        true);
}

std::uint32_t MaxTransferLength(const std::string& handle)
{
    try {
        DevicePropertyTable table;
        toPropertyTable(handle, table);
        const unsigned short protocol = Core::SysMod::Text::ToNumber<unsigned short>(table[SPID_PROTOCOL]);
        const std::string& node = table[SPID_DEVICE_NODE];
        const bool bsg = node.find("/dev/bsg") != std::string::npos;
        if (protocol == SPT_CISS_PQI && !bsg)
            return Core::SysMod::kSmartPqiPassthruLimit;
        if (protocol == SPT_CISS && !bsg)
            return Core::SysMod::kCissBigPassthruLimit;
        if (protocol == SPT_SCSI || ((protocol == SPT_CISS || protocol == SPT_CISS_PQI) && bsg))
            return Core::SysMod::HostTransferLimit(node);
        if (protocol == SPT_SIS)
            return SCSICommandHandler::SisTransferLimit(table[SPID_BASE_ID], table[SPID_PROTOCOL_ADDRESS],
                                                        table[SPID_PARENT_PROTOCOL_ADDRESS]);
        if (protocol == SPT_CSMI || protocol == SPT_CSMI_PQI)
            return Core::SysMod::CsmiTransferLimit(table[SPID_BASE_ID]);
    } catch (...) {
    }
    return 0;
}

bool CanSendSMPCommand(const std::string& handle)
{
    DevicePropertyTable table;
    toPropertyTable(handle, table);
    if (table[SPID_DEVICE_TYPE] != "EXPANDER")
        return false;
    unsigned short protocol = Core::SysMod::Text::ToNumber<unsigned short>(table[SPID_PROTOCOL]);
    return protocol == SPT_CISS_PQI || protocol == SPT_SIS || protocol == SPT_CSMI_PQI || protocol == SPT_ESXNPQI;
}

} // namespace Command
} // namespace SysMod
} // namespace Interface
