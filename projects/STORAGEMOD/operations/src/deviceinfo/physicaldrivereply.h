// What the steps of the physical drive read share: the identify reply read
// by member name, and the small publishing forms they all use. The steps
// live in several files (identity and state, location and paths, health
// and wear, encryption); this header is theirs alone.
#ifndef VORN_OPERATIONS_PHYSICALDRIVEREPLY_H
#define VORN_OPERATIONS_PHYSICALDRIVEREPLY_H

#include <cstddef>
#include <string>

#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "bufferlayouts.h"
#include "conversion.h"
#include "physicaldrivenames.h"
#include "readphysicaldriveinfo.h"
#include "replyreader.h"

// Offset and width of a member of the identify reply, from the layout table.
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)
#define PDSW(member) sizeof(static_cast<_PHYSICAL_DRIVE_STATUS*>(nullptr)->member)

namespace Operations {
namespace PhysicalDriveRead {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

// The drive has eight paths.
const unsigned int PATH_COUNT = 8;

inline Common::ReplyReader field(const ReadPhysicalDriveInfo::Context& c) { return Common::ReplyReader(c.reply); }

// The attribute writes of the drive read (see attributepublish.h for how
// publishing and receiving differ).
using AttributePublish::publishBool;
using AttributePublish::publishNumber;
using AttributePublish::publishText;
using AttributePublish::publishValue;
using AttributePublish::receive;
using AttributePublish::receiveBool;

inline const char* flag(bool on, const char* yes, const char* no) { return on ? yes : no; }

inline std::string decimal(unsigned int value) { return Conversion::toString(value); }

}  // namespace PhysicalDriveRead
}  // namespace Operations

#endif
