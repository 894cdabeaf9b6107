#ifndef VORN_OPERATIONS_LOGICALDRIVEFLAGS_H
#define VORN_OPERATIONS_LOGICALDRIVEFLAGS_H

// The bits of a logical drive's configuration and status replies that both
// the logical-drive read and the array read ask.
namespace Operations {
namespace LogicalDriveFlags {

// _LOGICAL_DRIVE_CONFIG::bMoreUnitFlags
constexpr unsigned char kMoreUnitRoamingSpares = 0x01;  // spares roam; else they are dedicated
constexpr unsigned char kMoreUnitIoBypass = 0x08;       // the controller's I/O bypass serves the drive

// _LOGICAL_DRIVE_STATUS::bRedundantCablingFlags
constexpr unsigned char kRedundantCablingPathFailure = 0x02;

}  // namespace LogicalDriveFlags
}  // namespace Operations

#endif
