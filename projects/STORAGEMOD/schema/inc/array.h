#ifndef VORN_SCHEMA_ARRAY_H
#define VORN_SCHEMA_ARRAY_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "drivemaps.h"
#include "list.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "ssdcachingrules.h"
#include "visitorarray.h"

namespace Schema {

// A drive array of an array controller: which logical drives it carries
// and which physical drives serve it (data, transient data, spares, active
// spares, failed). Identity: the storage system's, ",A:" and the array
// number. A rediscovered array is recognised by its data drives, or by its
// logical drives and one shared data drive.
//
// The class also keeps the SSD caching table of each controller (filled
// from the controller's attributes on first use, refreshed by
// UpdateCachingInfo).
class Array : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Array>,
              public BMICForwardDevice,
              public DeviceOperationRegistry<Array> {
public:
    enum ArraySpareType : int { SPARE_TYPE_DEDICATED = 0, SPARE_TYPE_ROAMING = 1 };

    struct LogicalDriveDetails {
        // The operating system's handle of the logical drive; empty when
        // the drive is not exposed.
        std::string deviceHandle;
        unsigned short driveNumber;
    };

    Array(unsigned short arrayNumber, const LogicalDriveMap& logicalDrives, const PhysicalDriveMap& dataDrives,
          const PhysicalDriveMap& transientDataDrives, const PhysicalDriveMap& spareDrives,
          const PhysicalDriveMap& activeSpares, const PhysicalDriveMap& failedDrives,
          const Common::list<LogicalDriveDetails>& details, ArraySpareType spareType, bool acceleratedIOMode);
    virtual ~Array();

    virtual bool operator==(const Core::Device& other) const;
    // Takes over number, maps, spare type, details and the accelerated I/O
    // flag of a rediscovered array; deleted becomes false.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    unsigned short arrayNumber() const { return m_arrayNumber; }
    const LogicalDriveMap& logicalDriveMap() const { return m_logicalDrives; }
    const PhysicalDriveMap& dataDriveList() const { return m_dataDrives; }
    const PhysicalDriveMap& transientDataDriveList() const { return m_transientDataDrives; }
    const PhysicalDriveMap& spareDriveList() const { return m_spareDrives; }
    const PhysicalDriveMap& activeSpareList() const { return m_activeSpares; }
    const PhysicalDriveMap& failedDriveList() const { return m_failedDrives; }
    const Common::list<LogicalDriveDetails>& logicalDriveDetails() const { return m_details; }
    // Sets the details only (a kept array's handles taking this look's node).
    void LogicalDriveDetailsAre(const Common::list<LogicalDriveDetails>& details) { m_details = details; }
    ArraySpareType spareType() const { return m_spareType; }
    bool isAcceleratedIOMode() const { return m_acceleratedIOMode; }
    void isAcceleratedIOMode(bool mode) { m_acceleratedIOMode = mode; }
    bool isDeleted() const { return m_deleted; }
    void isDeleted(bool deleted) { m_deleted = deleted; }

    // Puts the controller's read/write cache split back to its defaults
    // (within the largest write share the controller allows). A reply whose
    // memory shift factor exceeds 31 records a failure and nothing is sent.
    static void ResetCachePctsToDefault(Schema::Array& array, Core::OperationReturn& result);
    // Sets the member only; the published rebuild mode stays.
    void SpareTypeIs(ArraySpareType spareType) { m_spareType = spareType; }
    void SpareDriveListIs(const PhysicalDriveMap& spares) { m_spareDrives = spares; }
    // Drive numbers beyond the map change nothing.
    void AddLogicalDriveNumber(unsigned short number) { m_logicalDrives.set(number); }
    void RemoveLogicalDriveNumber(unsigned short number);

    static std::string driveTypeMixing(const unsigned char& code);

    // SSD caching. A device with no array controller at or above it
    // changes nothing and answers 0.
    // Fills the caching table of the controller at or above device from
    // its attributes and refreshes the supported algorithms.
    static void UpdateCachingInfo(Common::shared_ptr<Core::Device> device);
    // {2} when the controller's caching version is "2", else {1}.
    static void UpdateAlgorithmList(Common::shared_ptr<Core::Device> controller);
    // The largest data volume, in 512-byte blocks, an SSD cache of that
    // algorithm serves on the controller (its table is filled on first use).
    static unsigned long long MaxDataVolumePossibleIn512BlocksByAlgo(
        Common::shared_ptr<Core::Device> controller, SetSSDCacheConfigCreate::eCachingAlgorithm algorithm);
    // The same from a cache-line size in KB, on the table last filled; reads
    // no device.
    static unsigned long long MaxDataVolumePossibleBlocks(Common::shared_ptr<Core::Device> device,
                                                          SetSSDCacheConfigCreate::eCachingAlgorithm algorithm,
                                                          unsigned long long cacheLineSizeKB);
    // Cache lines of the algorithm in the caching memory, on the table last
    // filled.
    static unsigned long long MaxCacheLinesByAlgorithm(SetSSDCacheConfigCreate::eCachingAlgorithm algorithm);
    // The caching record of the algorithm on the controller's table; false
    // (and a zero record) when the controller has none yet.
    static bool CachingRecordFor(Common::shared_ptr<Core::Device> controller,
                                 SetSSDCacheConfigCreate::eCachingAlgorithm algorithm, SSDCaching::Record& record);

    static Common::list<SetSSDCacheConfigCreate::eCachingAlgorithm> m_supportedAlgorithms;

private:
    unsigned short m_arrayNumber;
    LogicalDriveMap m_logicalDrives;
    PhysicalDriveMap m_dataDrives;
    PhysicalDriveMap m_transientDataDrives;
    PhysicalDriveMap m_spareDrives;
    PhysicalDriveMap m_activeSpares;
    PhysicalDriveMap m_failedDrives;
    Common::list<LogicalDriveDetails> m_details;
    ArraySpareType m_spareType;
    bool m_acceleratedIOMode;
    bool m_deleted;
};

} // namespace Schema

#endif
