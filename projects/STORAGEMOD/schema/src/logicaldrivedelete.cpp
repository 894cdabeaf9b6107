// Deleting logical drives: the boot-volume entries, caching pairs and
// nested drives that go with them, and the memory a transformation needs.
#include "logicaldrive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "array.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "controllerfeaturenames.h"
#include "controllerinfonames.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "conversion.h"
#include "devicefinder.h"
#include "drivemaps.h"
#include "logicaldriveinfonames.h"
#include "logicaldrivenames.h"
#include "operationreturnnames.h"
#include "lunhostcommands.h"
#include "pair.h"
#include "scsicommand.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Schema {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace AN = Interface::StorageMod::Array;
namespace LD = Interface::StorageMod::LogicalDrive;
// Byte offsets into the controller parameters. Each entry takes 16 bytes, so the primary one fills
// 156 to 171 and the secondary one starts right behind it; a buffer must hold at least 188 bytes
// to contain both.
const unsigned int CP_PRIMARY_BOOT_LUN = 156, CP_SECONDARY_BOOT_LUN = 172;

typedef Common::list<Common::shared_ptr<Core::Device> > DeviceList;

// A null start gives an empty list, so callers can pass the result of another finder straight in
// without testing it first.
DeviceList findDown(Common::shared_ptr<Core::Device> from, const char* type)
{
    DeviceList found;
    if (!from)
        return found;
    Core::DeviceFinder finder(from);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                                        Core::AttributeValue(std::string(type))));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

// Largest data offset first.
void sortByDataOffset(DeviceList& drives)
{
    // The list is copied into a vector because std::stable_sort needs random access iterators.
    // Drives with equal offsets keep the order they were found in; offsets 0, 500, 200 come out as
    // 500, 200, 0.
    std::vector<Common::shared_ptr<Core::Device> > v(drives.begin(), drives.end());
    std::stable_sort(v.begin(), v.end(),
                     [](const Common::shared_ptr<Core::Device>& a, const Common::shared_ptr<Core::Device>& b) {
                         return a->getQWordValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DATA_OFFSET) >
                                b->getQWordValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DATA_OFFSET);
                     });
    drives.clear();
    for (const Common::shared_ptr<Core::Device>& d : v)
        drives.push_back(d);
}

// Clears the boot-volume entries that name the volume. The result is the
// first refused command's (the parameters read, or written back), so that
// a boot entry left naming a deleted volume stops the deletion.
void clearBootEntries(Schema::ArrayController& controller, const std::string& identifier,
                      Core::OperationReturn& result)
{
    unsigned char key[16];
    // An identifier that does not parse as hex leaves the result as it was, so the caller goes on
    // to delete the volume.
    if (!LogicalDrive::bootVolumeKey(identifier, key))
        return;
    // The parameters are handled as one block: read whole, changed in place and written back
    // whole. Whatever lies outside the two entries goes back just as it was read.
    SenseControllerCommand<SenseControllerParametersTrait> sense;
    if (!DeviceCommandReturn::executeCommand(sense, controller, result))
        return;
    bool cleared = false;
    for (unsigned int at : {CP_PRIMARY_BOOT_LUN, CP_SECONDARY_BOOT_LUN}) {
        // A short buffer is no failure at this point: an entry that does not fit completely is
        // passed over, which keeps the compare and the clearing inside the buffer. With 180 bytes
        // the primary entry (up to 172) is examined and the secondary one (up to 188) is not.
        if (sense.m_buffer.byteSize() < at + 16)
            continue;
        unsigned char* entry = sense.m_buffer.bytes() + at;
        if (std::memcmp(entry, key, 16) == 0) {
            std::memset(entry, 0, 16);
            cleared = true;
        }
    }
    // Without a match nothing is written, which spares the controller a parameter write for each
    // volume that is not a boot volume.
    if (!cleared)
        return;
    SetControllerCommand<SetControllerParametersTrait> set;
    set.m_buffer = sense.m_buffer;
    if (!DeviceCommandReturn::executeCommand(set, controller, result))
        return;
    // The parameters read again are the evidence: an entry that still names
    // the volume was not cleared, and parameters that cannot be read again
    // do not show that it was.
    SenseControllerCommand<SenseControllerParametersTrait> check;
    // The second read reports into its own return object. Its outcome only selects a reason below,
    // and the caller's result is replaced as a whole once a reason is set.
    Core::OperationReturn reread(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    const char* reason = nullptr;
    // Unlike the first read, this one must cover both entries: fewer than 188 bytes count as not
    // confirmed. The size is looked at only after the command has succeeded.
    if (!DeviceCommandReturn::executeCommand(check, controller, reread) ||
        check.m_buffer.byteSize() < CP_SECONDARY_BOOT_LUN + 16)
        reason = Interface::StorageMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_BOOT_ENTRY_NOT_CONFIRMED;
    else
        for (unsigned int at : {CP_PRIMARY_BOOT_LUN, CP_SECONDARY_BOOT_LUN})
            // A cleared entry is zero: an all-zero key reads the same
            // either way.
            if (std::memcmp(check.m_buffer.bytes() + at, key, 16) == 0 &&
                std::any_of(key, key + 16, [](unsigned char b) { return b != 0; }))
                reason = Interface::StorageMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_BOOT_ENTRY_NOT_CLEARED;
    if (reason == nullptr)
        return;
    result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(result, Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON,
                                      std::string(reason));
}

// A boot record on the volume that could not be cleared: the deletion
// stops, naming the step.
void volumeStepFailed(Core::OperationReturn& result, const char* step)
{
    result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(result, Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON,
                                      std::string(step));
}

}  // namespace

// Packs the hex text two digits to a byte, high digit first, for a bytewise compare with a boot
// entry. Text beyond 32 digits is ignored and short text is padded with zero bytes. A last digit
// without a partner becomes the high half: "ABC" gives 0xAB, 0xC0 and then zeros. On a character
// that is not a hex digit it returns false, and the key may already be partly filled, so callers
// must not use it then.
bool LogicalDrive::bootVolumeKey(const std::string& identifier, unsigned char (&key)[16])
{
    std::memset(key, 0, sizeof key);
    for (std::size_t i = 0; i < 16 && 2 * i < identifier.size(); ++i) {
        const int high = Conversion::hexDigitValue(identifier[2 * i]);
        const int low = 2 * i + 1 < identifier.size() ? Conversion::hexDigitValue(identifier[2 * i + 1]) : 0;
        if (high < 0 || low < 0)
            return false;
        key[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

namespace {

// Unlinks a cached volume from its cache, recording a failure in `result`.
bool unlinkPrimary(Schema::LogicalDrive& drive, bool flag, Core::OperationReturn& result)
{
    // The number sent is that of the cache paired with this volume, not the volume's own, though
    // the command is issued to the volume.
    const unsigned short lun = static_cast<unsigned short>(drive.getDWordValueFor(LD::ATTR_NAME_CACHE_LUN));
    SetSSDCacheDestroy destroy(lun, flag ? 1u : 0u);
    return DeviceCommandReturn::executeCommand(destroy, drive, result);
}

}  // namespace

// The caching association decides which number goes into the destroy command: a cached volume
// passes the cache number it stores, a cache unit passes its own.
bool DeleteCaching(Schema::LogicalDrive& drive, bool flag)
{
    if (drive.hasAttributeAndIs(LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN)) {
        // The caller gets only a bool here, so the details of a refused command end with this
        // local object. deleteLuns calls unlinkPrimary with its own result instead, to keep them.
        Core::OperationReturn ignored(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        return unlinkPrimary(drive, flag, ignored);
    }
    if (drive.hasAttributeAndIs(LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN)) {
        SetSSDCacheDestroy destroy(drive.logicalDriveNumber(), flag ? 1u : 0u);
        destroy(drive);
    }
    return false;
}

// Compares the controller's transformation memory with the stripe data the change has to hold.
// With an unchanged stripe size that is one full stripe of the new layout; with a new size it is
// the smallest amount that is a whole number of both old and new stripes.
bool LogicalDrive::EnoughMemoryToTransform(unsigned short drives, std::string raid, unsigned short parityGroups,
                                           unsigned long long newStripeSizeKB) const
{
    const unsigned long long current = getQWordValueFor(LD::ATTR_NAME_STRIPE_SIZE_KB);
    Common::shared_ptr<Core::Device> found = arrayControllerFinder(getDevicePtr());
    ArrayController* controller = dynamic_cast<ArrayController*>(found.get());
    // Without a controller there is no memory figure to compare, so the answer is no.
    if (!controller)
        return false;
    const unsigned long long memory = controller->getTransformationMemorySize();
    // A new size of 0 is treated like an unchanged one and takes the simpler comparison at the
    // end.
    if (newStripeSizeKB != current && newStripeSizeKB != 0) {
        unsigned long long a = current * GetTransformationStripeMultiplier(0, "", 0xFFFF);
        unsigned long long b = newStripeSizeKB * GetTransformationStripeMultiplier(drives, raid, parityGroups);
        // Zero is raised to 1 because the loop below advances by adding these values: a zero step
        // next to a non-zero one would never catch up, and the loop would not end.
        if (a == 0)
            a = 1;
        if (b == 0)
            b = 1;
        // Finds the least common multiple by advancing whichever running total is behind. With a =
        // 768 and b = 512, y goes to 1024, x to 1536 and y to 1536, where they meet, so 1536 is
        // what the memory must hold.
        unsigned long long x = a, y = b;
        while (x != y) {
            if (x < y)
                x += a;
            else
                y += b;
        }
        return memory >= x;
    }
    return memory >= current * GetTransformationStripeMultiplier(drives, raid, parityGroups);
}

// Deletes the logical drives below root in two passes: the first takes cache pairings apart, the
// second clears boot records and boot entries and deletes the volumes. If a cache array lies below
// root, the work is split into one call for that array and one for each remaining child array. The
// nested flag marks those later calls, which skip the first pass. The first failure ends the run
// and is returned; what was already deleted stays deleted.
Core::OperationReturn LogicalDrive::deleteLuns(Core::Device& root, BMICDevice& bmic, bool flag, bool nested)
{
    namespace VN = Interface::VORNMod::OperationReturn;
    Core::OperationReturn result(VN::ATTR_VALUE_STATUS_SUCCESS);
    Common::shared_ptr<Core::Device> rootPtr = root.getDevicePtr();
    DeviceList drives = findDown(rootPtr, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE);
    sortByDataOffset(drives);
    DeviceList caches;
    for (const Common::shared_ptr<Core::Device>& array :
         findDown(rootPtr, Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY))
        if (array->hasAttributeAndIs(AN::ATTR_NAME_ARRAY_TYPE, AN::ATTR_VALUE_ARRAY_TYPE_CACHE))
            caches.push_back(array);

    // The id comparison lets a call whose root is the cache array itself fall through to the
    // deletion below; without it the function would call itself on the same array without end.
    if (!caches.empty() &&
        root.getValueFor(VN::ATTR_NAME_UNIQUE_ID) != caches.front()->getValueFor(VN::ATTR_NAME_UNIQUE_ID)) {
        // The nested runs' first failure is the result: a deletion that
        // stopped half-way is not a success.
        Core::OperationReturn nestedResult = deleteLuns(*caches.front(), bmic, flag, false);
        if (!static_cast<bool>(nestedResult))
            return nestedResult;
        for (Core::Device::ChildIterator it = root.beginChild(); it != root.endChild(); ++it) {
            // Only child arrays that are not caches are visited. Other children are passed over,
            // and so is the cache array handled above.
            if (!(*it)->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                          Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY) ||
                (*it)->hasAttributeAndIs(AN::ATTR_NAME_ARRAY_TYPE, AN::ATTR_VALUE_ARRAY_TYPE_CACHE))
                continue;
            nestedResult = deleteLuns(**it, bmic, flag, true);
            if (!static_cast<bool>(nestedResult))
                return nestedResult;
        }
        return result;
    }

    const bool rootIsArray = root.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                    Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY);
    // A data array deleted on its own can hold volumes whose caches sit in an array outside root.
    // The deletion order is then rebuilt from those caches, since the first pass deletes each
    // cache volume along with its cached volume.
    if (caches.empty() && rootIsArray && !nested) {
        DeviceList primaries, others;
        for (const Common::shared_ptr<Core::Device>& drive : drives)
            (drive->hasAttributeAndIs(LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN) ? primaries : others)
                .push_back(drive);
        DeviceList systemCaches;
        for (const Common::shared_ptr<Core::Device>& array :
             findDown(storageSystemFinder(rootPtr), Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY))
            if (array->hasAttributeAndIs(AN::ATTR_NAME_ARRAY_TYPE, AN::ATTR_VALUE_ARRAY_TYPE_CACHE))
                systemCaches.push_back(array);
        if (!primaries.empty() && !systemCaches.empty()) {
            DeviceList cacheDrives =
                findDown(systemCaches.front(), Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE);
            // Cache volumes are taken by descending offset and each is replaced by the volume it
            // serves. If the caches at offsets 900 and 400 serve drives 3 and 1, the list becomes
            // 3, 1 and then the uncached drives, so the cache at 900 is deleted first.
            sortByDataOffset(cacheDrives);
            DeviceList matched;
            for (const Common::shared_ptr<Core::Device>& cache : cacheDrives) {
                if (matched.size() >= primaries.size())
                    break;
                Common::shared_ptr<Core::Device> primary;
                if (cache->hasAttribute(LD::ATTR_NAME_PRIMARY_LUN))
                    for (const Common::shared_ptr<Core::Device>& p : primaries)
                        if (p->getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DRIVE_NUMBER) ==
                            cache->getValueFor(LD::ATTR_NAME_PRIMARY_LUN))
                            primary = p;
                // A cache volume whose primary is not among this array's volumes ends the call
                // here, before any command has been sent.
                if (!primary)
                    return Core::OperationReturn(VN::ATTR_VALUE_STATUS_FAILURE);
                matched.push_back(primary);
            }
            drives = matched;
            for (const Common::shared_ptr<Core::Device>& d : others)
                drives.push_back(d);
        }
    }

    Common::shared_ptr<Core::Device> controllerPtr = arrayControllerFinder(rootPtr);
    ArrayController* controller = dynamic_cast<ArrayController*>(controllerPtr.get());
    // First pass. It runs over the whole list before the second one starts, so the pairings are
    // dealt with before the first volume of this list is deleted.
    if (!nested) {
        for (const Common::shared_ptr<Core::Device>& device : drives) {
            if (!static_cast<bool>(result))
                break;
            LogicalDrive* drive = dynamic_cast<LogicalDrive*>(device.get());
            // Drives that are not configured have no pairing handled here, but they remain in the
            // list and reach the second pass.
            if (!drive || drive->hasAttributeAndIs(LD::ATTR_NAME_STATUS, LD::ATTR_VALUE_STATUS_NOT_CONFIGURED))
                continue;
            if (!drive->hasAttributeAndIs(LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN)) {
                // A cache unit's destroy that the controller refuses ends
                // the run: the cache it belongs to stays.
                if (drive->hasAttributeAndIs(LD::ATTR_NAME_CACHING_ASSOCIATION,
                                             LD::ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN)) {
                    SetSSDCacheDestroy destroy(drive->logicalDriveNumber(), flag ? 1u : 0u);
                    if (!DeviceCommandReturn::executeCommand(destroy, *drive, result))
                        break;
                }
                continue;
            }
            // A cached volume whose cache link stays must not be deleted:
            // a failed unlinking ends the run before anything is deleted.
            if (!unlinkPrimary(*drive, flag, result))
                break;
            for (const Common::shared_ptr<Core::Device>& other :
                 findDown(controllerPtr, Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE)) {
                // The search covers the whole controller because the cache volume may belong to
                // another array than the volume it serves. The match is between its drive number
                // and the cache number stored in the cached volume.
                LogicalDrive* cache = dynamic_cast<LogicalDrive*>(other.get());
                if (cache && cache->getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DRIVE_NUMBER) ==
                                 drive->getValueFor(LD::ATTR_NAME_CACHE_LUN)) {
                    // The break leaves only the inner search. A failed delete is noticed by the
                    // test at the top of the outer loop, which then stops too.
                    result = bmicDelete(*cache);
                    break;
                }
            }
        }
    }
    // Collects drive numbers separated by commas, such as "2,5". It is published after the loop
    // because each bmicDelete replaces the result, and anything attached to it earlier would be
    // lost.
    std::string skipped;
    for (const Common::shared_ptr<Core::Device>& device : drives) {
        // Catches a failure left by the first pass as well as one from the previous drive's
        // delete, so no further volume is touched after either.
        if (!static_cast<bool>(result))
            break;
        LogicalDrive* drive = dynamic_cast<LogicalDrive*>(device.get());
        if (!drive)
            continue;
        if (drive->hasAttributeAndIs(LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN)) {
            Common::shared_ptr<Core::Device> arrayPtr = arrayFinderUp(rootPtr);
            Array* array = dynamic_cast<Array*>(arrayPtr.get());
            // The cache split is reset only when a single logical drive is found for the array,
            // and it happens before that drive is deleted.
            if (array && logicalDriveFinder(arrayPtr).size() == 1)
                Array::ResetCachePctsToDefault(*array, result);
            // The first failure is the result: the cache split that could
            // not be reset is not overwritten by the next deletion.
            if (!static_cast<bool>(result))
                break;
        } else if (IsStatusOK(drive)) {
            // The boot records go before the volume does. A refused read or
            // write stops the deletion; a volume that did not prove to be
            // this drive gets nothing written, and the result says so.
            const VolumeWrite mbr = DeleteMBR(*drive);
            if (mbr == VOLUME_WRITE_FAILED) {
                volumeStepFailed(result, Interface::StorageMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_MBR_NOT_CLEARED);
                break;
            }
            // A volume skipped for the MBR is not tried for the GPT either. Both outcomes lead to
            // a single entry in the skipped list, and the volume is still deleted.
            const VolumeWrite gpt = mbr == VOLUME_WRITE_SKIPPED ? VOLUME_WRITE_SKIPPED : DeleteGPT(*drive);
            if (gpt == VOLUME_WRITE_FAILED) {
                volumeStepFailed(result, Interface::StorageMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_GPT_NOT_CLEARED);
                break;
            }
            if (mbr == VOLUME_WRITE_SKIPPED || gpt == VOLUME_WRITE_SKIPPED)
                skipped += (skipped.empty() ? "" : ",") +
                           drive->getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_DRIVE_NUMBER);
        }
        // Boot entries are looked at only if the controller reports boot volume support and the
        // drive carries an identifier to compare with; otherwise the delete follows directly.
        if (controller &&
            controller->hasAttributeAndIs(AC::ATTR_NAME_BOOT_VOLUME_SUPPORTED, AC::ATTR_VALUE_BOOT_VOLUME_SUPPORTED_TRUE) &&
            drive->hasAttribute(LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER)) {
            clearBootEntries(*controller, drive->getValueFor(LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER), result);
            if (!static_cast<bool>(result))
                break;
        }
        // Comes last for each drive, since the steps above need the volume to still exist and must
        // be able to stop its deletion.
        result = bmicDelete(*drive);
    }
    // The logical drives whose boot records were left as they were.
    if (!skipped.empty())
        Core::AttributePublisher::Publish(result, Interface::StorageMod::OperationReturn::ATTR_NAME_BOOT_RECORDS_NOT_WRITTEN,
                                          skipped);
    return result;
}

}  // namespace Schema
