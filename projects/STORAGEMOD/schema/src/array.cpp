/*
 * Models one drive array as a device and works out SSD caching limits and default cache sizes for
 * its controller. A rediscovered array is matched by its drives, and UpdateWith then folds it into
 * the existing object. Separately, UpdateCachingInfo turns controller attributes into a table
 * stored per controller, plus a copy of the table filled last; the limit calculations read one or
 * the other, so those that look up no controller depend on an earlier fill.
 * ResetCachePctsToDefault reads the controller's cache configuration, recomputes the read and
 * write sizes and sends the same buffer back.
 */
#include "array.h"

#include <cstddef>
#include <map>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "arraynames.h"
#include "conversion.h"
#include "replyreader.h"
#include "requestwriter.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Schema {

namespace AN = Interface::StorageMod::Array;
namespace AC = Interface::StorageMod::ArrayController;

// Shared by all arrays and controllers: it describes the controller that UpdateAlgorithmList
// handled last.
Common::list<SetSSDCacheConfigCreate::eCachingAlgorithm> Array::m_supportedAlgorithms;

namespace {

// The SSD caching description of one controller.
struct CachingTable {
    // Indexed through SSDCaching::recordIndexFor. A slot whose algorithm the controller does not
    // report stays zero.
    SSDCaching::Record records[4];
    unsigned int memoryAvailable;
    unsigned int memoryUsed;
};

// Tables by controller identity. Filled and read on the client's thread
// only, like every schema state.
std::map<std::string, CachingTable>& cachingTables()
{
    static std::map<std::string, CachingTable> tables;
    return tables;
}

// The table filled last, for the two functions that name no controller.
CachingTable& lastFilledTable()
{
    // Starts zeroed, so limits asked for before the first UpdateCachingInfo are computed from an
    // all-zero record.
    static CachingTable table = {};
    return table;
}

template <class T>
T numberOf(const Core::Device& device, const std::string& name)
{
    T value = 0;
    Conversion::toNumber(value, device.getValueFor(name));
    return value;
}

// Largest cache line the controller supports, in 512-byte blocks: 256 KB is 512 blocks, 128 KB is
// 256, and the fallback of 128 blocks is 64 KB. The larger size must be tested first, because a
// controller may report both.
unsigned long long lineBlocksOf(const Core::Device& controller)
{
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED))
        return 512;
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED))
        return 256;
    return 128;
}

} // namespace

Array::Array(unsigned short arrayNumber, const LogicalDriveMap& logicalDrives, const PhysicalDriveMap& dataDrives,
             const PhysicalDriveMap& transientDataDrives, const PhysicalDriveMap& spareDrives,
             const PhysicalDriveMap& activeSpares, const PhysicalDriveMap& failedDrives,
             const Common::list<LogicalDriveDetails>& details, ArraySpareType spareType, bool acceleratedIOMode)
    : m_arrayNumber(arrayNumber), m_logicalDrives(logicalDrives), m_dataDrives(dataDrives),
      m_transientDataDrives(transientDataDrives), m_spareDrives(spareDrives), m_activeSpares(activeSpares),
      m_failedDrives(failedDrives), m_details(details), m_spareType(spareType),
      m_acceleratedIOMode(acceleratedIOMode), m_deleted(false)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(AN::ATTR_VALUE_TYPE_ARRAY))));
    Receive(Core::Attribute(AN::ATTR_NAME_ARRAY_NUMBER, Core::AttributeValue(std::to_string(arrayNumber))));
    // For any other spare type the rebuild mode attribute is left out altogether, so readers have
    // to allow for its absence.
    if (spareType == SPARE_TYPE_DEDICATED)
        Receive(Core::Attribute(AN::ATTR_NAME_SPARE_REBUILD_MODE,
                                Core::AttributeValue(std::string(AN::ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED))));
    else if (spareType == SPARE_TYPE_ROAMING)
        Receive(Core::Attribute(AN::ATTR_NAME_SPARE_REBUILD_MODE,
                                Core::AttributeValue(std::string(AN::ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING))));
}

Array::~Array() {}

// Matches arrays by their drives; the array number is not compared, so a renumbered array can
// still be recognised. Equal data drives are enough by themselves. Otherwise the logical drives
// must be equal and at least one data drive shared: drives 1, 2, 3 against 3, 4 match through
// drive 3.
bool Array::operator==(const Core::Device& other) const
{
    const Array* array = dynamic_cast<const Array*>(&other);
    if (array == nullptr)
        return false;
    if (m_dataDrives == array->m_dataDrives)
        return true;
    if (!(m_logicalDrives == array->m_logicalDrives))
        return false;
    // Same logical drives: the same array while one data drive is shared.
    PhysicalDriveMap shared(m_dataDrives);
    // The intersection changes its left side in place, hence the copy instead of m_dataDrives
    // itself.
    shared &= array->m_dataDrives;
    return shared.count() != 0;
}

// Takes over the members of the fresh array; a null pointer or another device type changes
// nothing. Attributes received by the constructor are not touched here.
void Array::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const Array* array = dynamic_cast<const Array*>(fresh.get());
    if (array == nullptr)
        return;
    m_arrayNumber = array->m_arrayNumber;
    m_logicalDrives = array->m_logicalDrives;
    m_dataDrives = array->m_dataDrives;
    m_transientDataDrives = array->m_transientDataDrives;
    m_spareDrives = array->m_spareDrives;
    m_activeSpares = array->m_activeSpares;
    m_failedDrives = array->m_failedDrives;
    m_spareType = array->m_spareType;
    // Avoids assigning the list to itself when the fresh device is this same object.
    if (array != this)
        m_details = array->m_details;
    m_deleted = false;
    m_acceleratedIOMode = array->m_acceleratedIOMode;
}

// The array number is only unique below its storage system, so that system's identity goes in
// front; array 2 ends in ",A:2". The text changes when UpdateWith brings a new number.
std::string Array::toStringImpl() const
{
    return Lookup::identityOf(storageSystemFinder(Lookup::parentOf(*this))) + ",A:" +
           std::to_string(m_arrayNumber);
}

Core::OperationReturn Array::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorArray>(visitor, *this);
}

// The map holds eight drives per byte, lowest bit first: number 10 clears bit 2 of byte 1. A
// number past the end of the map is ignored, and clearing a bit twice does no harm.
void Array::RemoveLogicalDriveNumber(unsigned short number)
{
    if (number < m_logicalDrives.length * 8)
        m_logicalDrives.data.bytes()[number / 8] =
            static_cast<unsigned char>(m_logicalDrives.data.bytes()[number / 8] & ~(1u << (number % 8)));
}

// The code is the index, so the order of the table is the mapping. Codes from 10 up fall back to
// the same value as code 0.
std::string Array::driveTypeMixing(const unsigned char& code)
{
    static const char* const values[] = {
        AN::ATTR_VALUE_DRIVE_TYPE_MIXING_NOT_ALLOWED,  AN::ATTR_VALUE_DRIVE_TYPE_MIXING_NO_RESTRICTION,
        AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SAS_HDD_ONLY, AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SATA_HDD_ONLY,
        AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SSD_ONLY,     AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SAS_SSD_ONLY,
        AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SATA_SSD_ONLY, AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SAS_ONLY,
        AN::ATTR_VALUE_DRIVE_TYPE_MIXING_SATA_ONLY,    AN::ATTR_VALUE_DRIVE_TYPE_MIXING_NVME_ONLY,
    };
    if (code < sizeof values / sizeof values[0])
        return values[code];
    return AN::ATTR_VALUE_DRIVE_TYPE_MIXING_NOT_ALLOWED;
}

void Array::UpdateCachingInfo(Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    if (!controller)
        return;
    // Built from zero each time, so an algorithm the controller has stopped reporting does not
    // keep its old limits.
    CachingTable table = {};
    for (const AC::SSDCachingAlgorithmNames& names : AC::SSD_CACHING_ALGORITHMS) {
        if (!controller->hasAttribute(names.type))
            continue;
        const unsigned char type = numberOf<unsigned char>(*controller, names.type);
        if (type == 0)
            continue;
        // The slot follows from the reported type, not from the position in the list of names.
        SSDCaching::Record& record = table.records[SSDCaching::recordIndexFor(type)];
        record.fixedHeaderSize = numberOf<unsigned short>(*controller, names.fixedHeaderSize);
        record.bytesPerCacheLine = numberOf<unsigned char>(*controller, names.bytesPerCacheLine);
        record.dataVolumesPerCacheVolume = numberOf<unsigned char>(*controller, names.dataVolumesPerCacheVolume);
        record.maxCacheVolumeBits = numberOf<unsigned char>(*controller, names.maxCacheVolumeBits);
        record.maxDataVolumeBits = numberOf<unsigned char>(*controller, names.maxDataVolumeBits);
    }
    table.memoryAvailable = numberOf<unsigned int>(*controller, AC::ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE);
    table.memoryUsed = numberOf<unsigned int>(*controller, AC::ATTR_NAME_SSD_CACHING_MEMORY_USED);
    // Replaces the controller's earlier table. The copy below must be kept in step, since
    // MaxDataVolumePossibleBlocks and MaxCacheLinesByAlgorithm read only that one.
    cachingTables()[controller->toString()] = table;
    lastFilledTable() = table;
    UpdateAlgorithmList(controller);
}

// Leaves exactly one entry: algorithm 2 for caching version "2", algorithm 1 for any other or
// missing version. Without the clear, the shared list would grow with every refresh.
void Array::UpdateAlgorithmList(Common::shared_ptr<Core::Device> controller)
{
    if (!controller)
        return;
    m_supportedAlgorithms.clear();
    if (controller->hasAttributeAndIs(AC::ATTR_NAME_SSD_CACHING_VERSION, "2"))
        m_supportedAlgorithms.push_back(SetSSDCacheConfigCreate::CACHING_ALGORITHM_2);
    else
        m_supportedAlgorithms.push_back(SetSSDCacheConfigCreate::CACHING_ALGORITHM_1);
}

// Resets the record before the lookup, so a caller that ignores a false return still gets a blank
// one. True only says that the controller has a table; the algorithm's own slot may be zero.
bool Array::CachingRecordFor(Common::shared_ptr<Core::Device> controller,
                             SetSSDCacheConfigCreate::eCachingAlgorithm algorithm, SSDCaching::Record& record)
{
    record = SSDCaching::Record();
    Common::shared_ptr<Core::Device> found = arrayControllerFinder(controller);
    if (!found)
        return false;
    std::map<std::string, CachingTable>::const_iterator table = cachingTables().find(found->toString());
    if (table == cachingTables().end())
        return false;
    record = table->second.records[SSDCaching::recordIndexFor(algorithm)];
    return true;
}

unsigned long long Array::MaxDataVolumePossibleIn512BlocksByAlgo(Common::shared_ptr<Core::Device> controller,
                                                                 SetSSDCacheConfigCreate::eCachingAlgorithm algorithm)
{
    Common::shared_ptr<Core::Device> found = arrayControllerFinder(controller);
    if (!found)
        return 0;
    SSDCaching::Record record;
    if (!CachingRecordFor(found, algorithm, record)) {
        // Fills the table on first use. This also makes this controller the last filled one, which
        // changes the answers of the functions that look up no controller.
        UpdateCachingInfo(found);
        CachingRecordFor(found, algorithm, record);
    }
    return SSDCaching::maxDataVolumeBlocks(lineBlocksOf(*found), record.maxDataVolumeBits);
}

// The controller argument is unused: the limits come from the table filled last and the line size
// from the caller.
unsigned long long Array::MaxDataVolumePossibleBlocks(Common::shared_ptr<Core::Device>,
                                                      SetSSDCacheConfigCreate::eCachingAlgorithm algorithm,
                                                      unsigned long long cacheLineSizeKB)
{
    const SSDCaching::Record& record = lastFilledTable().records[SSDCaching::recordIndexFor(algorithm)];
    return SSDCaching::maxDataVolumeBlocks(SSDCaching::lineBlocksForKB(cacheLineSizeKB), record.maxDataVolumeBits);
}

unsigned long long Array::MaxCacheLinesByAlgorithm(SetSSDCacheConfigCreate::eCachingAlgorithm algorithm)
{
    const CachingTable& table = lastFilledTable();
    return SSDCaching::maxCacheLines(table.records[SSDCaching::recordIndexFor(algorithm)], table.memoryAvailable);
}

} // namespace Schema

namespace Schema {

namespace {

// _CACHE_CONFIG_STATUS members by offset.
const std::size_t CC_READ_CACHE_SIZE = offsetof(_CACHE_CONFIG_STATUS, wReadCacheSize);
const std::size_t CC_WRITE_CACHE_SIZE = offsetof(_CACHE_CONFIG_STATUS, wWriteCacheSize);
const std::size_t CC_TOTAL_MEMORY = offsetof(_CACHE_CONFIG_STATUS, wTotalMemorySize);
const std::size_t CC_SIZE_SHIFT = offsetof(_CACHE_CONFIG_STATUS, bMemorySizeShiftFactor);
const std::size_t CC_DEFAULT_READ_PERCENT = offsetof(_CACHE_CONFIG_STATUS, bDefaultPercentReadCache);
const std::size_t CC_DEFAULT_WRITE_PERCENT = offsetof(_CACHE_CONFIG_STATUS, bDefaultPercentWriteCache);

} // namespace

// Reads the configuration, splits the cache by the controller's default percentages and writes it
// back. The result carries the outcome of the step that ended the work.
void Array::ResetCachePctsToDefault(Schema::Array& array, Core::OperationReturn& result)
{
    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> sense;
    if (!DeviceCommandReturn::executeCommand(sense, array, result))
        return;
    const Common::ReplyReader reply(sense.m_buffer);
    if (!reply.holds(CC_DEFAULT_WRITE_PERCENT, 1)) {
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
        return;
    }
    unsigned int writePct = reply.u8(CC_DEFAULT_WRITE_PERCENT), readPct = reply.u8(CC_DEFAULT_READ_PERCENT);
    // With neither default given, the split is 90 percent write and 10 percent read.
    if (writePct == 0 && readPct == 0) {
        writePct = 90;
        readPct = 10;
    }
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(array.getDevicePtr());
    if (controller) {
        const double maxWrite = ArrayController::calculateMaxWritePercent(controller, ArrayController::NBWC_ACTION_NO_BATTERY);
        // Write cache may not exceed the share the controller allows. With a limit of 75, a
        // default of 90/10 becomes 75/25.
        if (writePct > maxWrite) {
            writePct = static_cast<unsigned int>(maxWrite);
            readPct = 100 - writePct;
        }
    }
    const unsigned int shift = reply.u8(CC_SIZE_SHIFT);
    // A shift beyond the 32-bit size is no size the controller can mean.
    if (shift > 31) {
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
        return;
    }
    const unsigned int total = reply.u16(CC_TOTAL_MEMORY);
    const unsigned int shifted = static_cast<unsigned int>(static_cast<unsigned long long>(total) << shift);
    // The percentage is applied to the unshifted size and the result scaled back, dropping
    // fractions. Total 1000 with shift 4 gives 16000, of which 90 percent is 14400, stored as 900.
    const double share = static_cast<double>(static_cast<unsigned long long>(static_cast<double>(shifted) * writePct / 100.0));
    const unsigned int write = static_cast<unsigned int>(static_cast<unsigned long long>(share) >> shift);
    Common::RequestWriter fields(sense.m_buffer);
    fields.u16(CC_WRITE_CACHE_SIZE, write);
    unsigned int read = 0;
    // Read gets the remainder, so units lost to rounding land there: total 1001 with shift 0 at 90
    // percent gives write 900 and read 101.
    if (readPct > 0)
        read = total - (write & 0xFFFF);
    fields.u16(CC_READ_CACHE_SIZE, read);
    SetControllerCommand<SetControllerCacheConfigStatusTrait> set;
    // Sending the sensed buffer back keeps every field other than the two sizes as the controller
    // reported it.
    set.m_buffer = sense.m_buffer;
    DeviceCommandReturn::executeCommand(set, array, result);
}

}  // namespace Schema
