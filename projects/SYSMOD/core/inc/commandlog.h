// Command log: one line before and one after every controller, SCSI and
// pass-through command handed to a driver. Callers test
// CheckCommandLogActive() before each begin and each end call, so nothing is
// formatted while nobody listens.
#ifndef VORN_SYSMOD_COMMANDLOG_H
#define VORN_SYSMOD_COMMANDLOG_H

#include "sysmodrequests.h"

namespace Core {
namespace SysMod {

bool CheckCommandLogActive();

void BeginLogBMICCommand(Interface::SysMod::Command::BMICRequest* request);
void EndLogBMICCommand(bool success, Interface::SysMod::Command::BMICRequest* request);
void BeginLogSCSICommand(Interface::SysMod::Command::SCSIRequest* request);
void EndLogSCSICommand(bool success, Interface::SysMod::Command::SCSIRequest* request);
void BeginLogPTSCSICommand(Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                           unsigned long cdbLength, unsigned int dataLength, unsigned int senseLength);
void EndLogPTSCSICommand(bool success, unsigned char* cdb, unsigned long cdbLength,
                         unsigned int dataLength, int lowLevelCode);
void BeginLogPTCSMICommand(unsigned char phyIdentifier, unsigned char* sasAddress,
                           Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                           unsigned long cdbLength, unsigned int dataLength, unsigned int senseLength);
void EndLogPTCSMICommand(bool success, unsigned char* cdb, unsigned long cdbLength,
                         unsigned int dataLength, unsigned char scsiStatus, int lowLevelCode);

} // namespace SysMod
} // namespace Core

#endif
