#ifndef VORN_OPERATIONS_STORAGEPRESPHYSICALDRIVE_H
#define VORN_OPERATIONS_STORAGEPRESPHYSICALDRIVE_H

#include <string>

#include "map.h"
#include "sharedptr.h"

namespace Core {
class Device;
}
namespace Schema {
class PhysicalDrive;
}

namespace StoragePres {

// Presentation values of a physical drive.
class PhysicalDrive {
public:
    // The capacity on the drive's label as a block count in decimal: a
    // known raw size from the table, else the size in decimal units turned
    // into binary ones and rounded up to the next multiple of ten. Empty
    // when the drive has no total-block count or a block size of 0.
    static std::string marketingBlocksFor(Core::Device& drive);

    // For the one controller model with a fixed internal layout: whether the
    // drive in box 0 sits in the bay closest to or farthest from memory.
    static std::string locationHintFor(Common::shared_ptr<Core::Device> controller, Schema::PhysicalDrive& drive);

    // Raw total blocks to marketing blocks, filled on first use.
    static Common::map<std::string, std::string> s_MarketingBlockList;
};

} // namespace StoragePres

#endif
