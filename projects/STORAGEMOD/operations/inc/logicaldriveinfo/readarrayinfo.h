#ifndef VORN_OPERATIONS_READARRAYINFO_H
#define VORN_OPERATIONS_READARRAYINFO_H

#include <string>
#include <vector>

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "list.h"
#include "sharedptr.h"
#include "operationreturn.h"
#include "replyreader.h"
#include "visitorarray.h"

namespace Schema {
class Array;
}

namespace Operations {

// What the array's geometry takes from one member drive's identify reply.
struct ArrayMemberDrive {
    bool usable = false;              // configured and answering
    bool erasing = false;             // an erase runs on the drive
    bool hotPlugFailure = false;      // it failed when it was hot-plugged
    unsigned int logicalBlockSize = 0;
    unsigned long long totalBlocks = 0;
    unsigned int reservedBlocks = 0;
    unsigned int physicalBlockSize = 0; // the logical size when no physical one fits 16 bits
    unsigned int featureFlags = 0;
};
// largeDrives: the controller gives a count beyond 32 bits in its big field.
ArrayMemberDrive decodeArrayMemberDrive(const Common::ReplyReader& identify, bool largeDrives);

// What the array's space map takes from one logical drive's configuration.
struct ArrayVolumeConfig {
    bool faultTolerant = false;
    unsigned long long alignmentBytes = 0; // 0: no alignment of its own
    bool roamingSpares = false;
    bool ioBypass = false;
};
ArrayVolumeConfig decodeArrayVolumeConfig(const Common::ReplyReader& config);
// Whether a logical drive's status says a path of its redundant cabling failed.
bool decodeArrayVolumePathFailure(const Common::ReplyReader& status);

// Describes an array: the geometry its data drives share, the space map of
// its logical drives, its letter label, one summary status and its drive
// checks (top-down or direct run); its type (data, cache, half of a split
// mirror) in the bottom-up pass; the array-drive text of its data drives in
// both.
class ReadArrayInfo : public Schema::VisitorArray, public Core::CapabilityPublisher, public Core::DeviceOperation {
public:
    ReadArrayInfo();
    virtual ~ReadArrayInfo();
    virtual Core::OperationReturn visit(Schema::Array& array);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    static void publishArrayType(Schema::Array& array);
    static void publishArrayNumber(Schema::Array& array);
    static bool publishCommonDriveSize(Schema::Array& array, bool& erasing, Core::OperationReturn& result);
    static void publishLogicalDriveInfo(Schema::Array& array, bool geometryInvalid, bool& erasing, bool& initializing,
                                        bool& sedQualification, bool& logicalDriveFault, std::string& faultText,
                                        Core::OperationReturn& result);
    // drives: the physical drives below the array's storage system, in
    // search order (each asks for those of its role among them).
    static bool checkSpareDriveSize(Schema::Array& array, const Common::list<Common::shared_ptr<Core::Device> >& drives);
    static bool checkForPredictiveFailedDataDrive(Schema::Array& array,
                                                  const Common::list<Common::shared_ptr<Core::Device> >& drives);
    static bool arrayIsOnBootconnector(Schema::Array& array, const Common::list<Common::shared_ptr<Core::Device> >& drives);

    // The letters of array number n: A..Z, AA..ZZ, AAA...
    static std::string arrayLabel(unsigned short n);
    // The self-encrypting kind of an array from the feature flags of its
    // usable drives: OPAL or enterprise when every drive is, none without
    // a usable drive or when no drive or every drive encrypts, else mixed.
    static const char* managedSedType(const std::vector<unsigned int>& featureFlags);
};

}  // namespace Operations

#endif
