// Disk extents of the volumes the simulated rack server's controller
// exposes: one extent per partition, GUID attributes present even when
// empty, and a second run that refreshes rather than adds.
#include <gtest/gtest.h>

#include "deviceiterators.h"
#include "discoverdiskextent.h"
#include "discoverytestmachine.h"
#include "diskextent.h"
#include "diskextentnames.h"
#include "storagevolume.h"

namespace {

namespace DE = Interface::StorageMod::DiskExtent;
// Gives the suite its name; the fixture supplies cissHandle, the controller whose volumes are
// listed.
typedef RackServerController DiskExtents;

// Picks out the children that are disk extents, in child order. The shared pointers keep the first
// run's extents alive, so a replacement cannot turn up at the same address and pass for the old
// one.
std::vector<Common::shared_ptr<Core::Device>> extentsOf(Core::Device& volume)
{
    std::vector<Common::shared_ptr<Core::Device>> found;
    for (Core::Device::ChildIterator it = volume.beginChild(); it != volume.endChild(); ++it)
        if (dynamic_cast<Schema::DiskExtent*>(it->get()))
            found.push_back(*it);
    return found;
}

TEST_F(DiskExtents, OneExtentPerPartitionWithBothGuidAttributes)
{
    StorageVolumeIterator volumes(cissHandle);
    // Without a volume the loop would check nothing.
    ASSERT_FALSE(volumes.volumes.empty());
    // A single volume may have no partitions or mount points, but one of each must turn up across
    // all volumes, or the checks inside the loop prove nothing.
    bool sawPartitions = false, sawMountPoint = false;
    for (const std::string& h : volumes.volumes) {
        StorageExtentIterator expected(h);
        Schema::StorageVolume volume(h, "", "", "", "");
        Operations::DiscoverDiskExtent discover;
        EXPECT_TRUE(static_cast<bool>(discover.visit(volume)));
        std::vector<Common::shared_ptr<Core::Device>> extents = extentsOf(volume);
        EXPECT_EQ(extents.size(), expected.size());
        sawPartitions = sawPartitions || !extents.empty();
        // Records and extents are walked in step, so the children must come in the order the
        // iterator lists the partitions.
        StorageExtentIterator::iterator record = expected.beginExtent();
        for (const Common::shared_ptr<Core::Device>& extent : extents) {
            // The size check above is non-fatal; this stops a surplus extent from reading past the
            // last record.
            ASSERT_TRUE(record != expected.endExtent());
            EXPECT_EQ(extent->getValueFor(DE::ATTR_NAME_DISK_EXTENT_MOUNT_POINT), record->mountPoint);
            EXPECT_EQ(extent->getValueFor(DE::ATTR_NAME_DISK_EXTENT_NAME), record->name);
            sawMountPoint = sawMountPoint || !record->mountPoint.empty();
            ++record;
            // Presence is asserted separately, so a missing attribute cannot pass for an empty one
            // below.
            ASSERT_TRUE(extent->hasAttribute(DE::ATTR_NAME_DISK_EXTENT_GUID));
            ASSERT_TRUE(extent->hasAttribute(DE::ATTR_NAME_DISK_EXTENT_TYPE_GUID));
            EXPECT_EQ(extent->getValueFor(DE::ATTR_NAME_DISK_EXTENT_GUID), "");
            EXPECT_EQ(extent->getValueFor(DE::ATTR_NAME_DISK_EXTENT_TYPE_GUID), "");
            EXPECT_TRUE(extent->hasAttribute(DE::ATTR_NAME_DISK_EXTENT_MOUNT_POINT));
        }
        // Again: the same extents are kept.
        discover.visit(volume);
        // Equal vectors mean the same objects in the same number; added duplicates would make the
        // second longer.
        EXPECT_EQ(extentsOf(volume), extents);
    }
    EXPECT_TRUE(sawPartitions);
    EXPECT_TRUE(sawMountPoint);
}

TEST(DiskExtentsWithoutMachine, AVolumeWhosePartitionsCannotBeReadGetsNoExtent)
{
    Schema::StorageVolume volume("not a handle", "", "", "", "");
    // Unreadable partitions are no failure of the operation: the visit still reports success.
    EXPECT_TRUE(static_cast<bool>(Operations::DiscoverDiskExtent().visit(volume)));
    EXPECT_TRUE(extentsOf(volume).empty());
}

} // namespace
