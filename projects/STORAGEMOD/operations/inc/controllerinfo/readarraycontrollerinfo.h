#ifndef VORN_OPERATIONS_READARRAYCONTROLLERINFO_H
#define VORN_OPERATIONS_READARRAYCONTROLLERINFO_H

#include <string>

#include "bufferlayouts.h"
#include "capability.h"
#include "capabilitypublisher.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"

namespace Core {
class Device;
}

namespace Schema {
class ArrayController;
}

namespace Operations {

// The controller information read of an array controller: it identifies the
// controller (identify 11h, sense-feature pages 61h), decides its family,
// OEM identity, adapter type and abnormal states, and calls every publisher
// of the controller's attributes in a fixed order, since later publishers
// read what earlier ones put on the controller. It runs in the top-down and
// bottom-up passes of a re-enumeration and when the client performs it; the
// bottom-up run refreshes only the firmware version, the drive-type counts
// and the reboot status.
//
// The result carries the outcome of the five senses sent on it (66h, C1h,
// 64h, 70h, 72h), or the identify's failure. Abnormal states go to the
// controller's own ATTR_NAME_STATUS and ATTR_NAME_CONTROLLER_STATE.
//
// The publishers are static members that use no state of the operation.
// This file's source holds the read and its identity, firmware and mode
// publishers; each other subject's publishers live in a source named after
// this class and the subject (readarraycontrollerinfo<subject>.cpp).
class ReadArrayControllerInfo : public Schema::VisitorArrayController,
                                public Core::CapabilityPublisher,
                                public Core::DeviceOperation {
public:
    typedef Common::copy_ptr<_IDENTIFY_CONTROLLER> Identify;
    typedef Common::copy_ptr<_SENSE_FEATURE> SenseFeature;

    ReadArrayControllerInfo();
    virtual ~ReadArrayControllerInfo();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    // The RAID levels and strip sizes a new logical drive may use, for an
    // array controller in RAID mode; an empty capability otherwise.
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    // Identify-reply validity tests shared by the publishers: the even-more
    // flags (bit 20 of the yet-more flags and a fixed length above 268), the
    // extra flags (the same bit and a fixed length above 286), sense-feature
    // pages (valid even-more flags with bit 31).
    static bool isEvenMoreControllerFlagsValid(Identify identify);
    static bool isExtraControllerFlagsValid(Identify identify);
    static bool isSenseFeatureSupported(Identify identify);
    // Whether the controller can transform arrays: transformation memory,
    // else powerless transformation.
    static bool isATransformer(Schema::ArrayController& controller);

    // Identity, firmware and controller mode (this class's own source).
    static void publishFirmwareVersion(Schema::ArrayController& controller, std::string const& controllerName,
                                       Identify const& identify);
    static void publishControllerAndHBAModeInfo(Schema::ArrayController& controller, Identify const& identify,
                                                SenseFeature const& senseFeature, bool featurePagesSupported);
    static void publishIdentifyInfo(Schema::ArrayController& controller, Identify const& identify,
                                    SenseFeature const& senseFeature, bool featurePagesSupported);

    // Reboot status, drive-type counts, disabled configuration and abnormal
    // logical drives (readarraycontrollerinforeboot.cpp).
    static void publishRebootStatus(Schema::ArrayController& controller, Identify const& identify);
    static void publishDriveTypeCounts(Schema::ArrayController& controller);
    static void publishDisabledConfigInfo(Schema::ArrayController& controller, Identify const& identify);
    static void checkForAbnormalLogicalDriveStatus(Schema::ArrayController& controller, Identify const& identify,
                                                   unsigned short logicalDriveCount);

    // Subsystem information (readarraycontrollerinfosubsystem.cpp).
    static void publishSubsystemSystemInfo(Schema::ArrayController& controller,
                                           Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& subsystem);

    // Encryption (readarraycontrollerinfoencryption.cpp), managed
    // self-encrypting drives (readarraycontrollerinfomanagedsed.cpp).
    static void publishEncryptionInfo(Schema::ArrayController& controller, Identify const& identify,
                                      SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishManagedSEDInfo(Schema::ArrayController& controller, Identify const& identify,
                                      SenseFeature const& senseFeature, bool senseFeatureSupported);

    // Surface scan and MNP (readarraycontrollerinfosurfacescan.cpp).
    static const unsigned short MNP_DEFAULT;
    static void publishSurfaceStatusInfo(Core::Device& device, Identify const& identify,
                                         Common::copy_ptr<_SURFACE_STATUS> const& surfaceStatus);
    static void publishMNPStatusInfo(Core::Device& device, Identify const& identify,
                                     Common::copy_ptr<_MNP_STATUS> const& mnpStatus);

    // Cache and accelerator (readarraycontrollerinfocache.cpp), cache size
    // and read/write ratio (readarraycontrollerinfocachesize.cpp).
    static bool areCacheOperationsSupported(Identify const& identify,
                                            Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                            SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishAcceleratorInfo(Schema::ArrayController& controller,
                                       Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                       Identify const& identify,
                                       Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& subsystemParameters,
                                       SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishCacheSizeInfo(Schema::ArrayController& controller,
                                     Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                     Identify const& identify, SenseFeature const& senseFeature,
                                     bool senseFeatureSupported, bool splitCache);
    static void publishCacheRatioInfo(Core::Device& device, Identify const& identify,
                                      Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus);
    static void GetReadWriteCachePercent(Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                         unsigned char& readPercent, unsigned char& writePercent);

    // Backup power (readarraycontrollerinfobackuppower.cpp).
    static void publishControllerBackupInfo(Schema::ArrayController& controller, Identify const& identify,
                                            SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishGreenBackupInfo(Core::Device& device,
                                       Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus);

    // Logical-unit cache (readarraycontrollerinfolucache.cpp).
    static void publishCacheInfo(Schema::ArrayController& controller, Identify const& identify,
                                 SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishLUCacheSupport(Schema::ArrayController& controller, Identify const& identify,
                                      SenseFeature const& senseFeature, bool senseFeatureSupported);

    // Controller parameters (readarraycontrollerinfoparameters.cpp).
    static void publishParameterInfo(Core::Device& device, Identify const& identify,
                                     Common::copy_ptr<_CONTROLLER_PARAMETERS> const& parameters,
                                     Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& subsystem,
                                     std::string const& unused, SenseFeature const& senseFeature,
                                     bool featurePagesSupported);

    // Power mode (readarraycontrollerinfopowermode.cpp).
    static void publishPowerMode(Schema::ArrayController& controller, Identify const& identify,
                                 SenseFeature const& senseFeature, bool featurePagesSupported);

    // Out-of-band management (readarraycontrollerinfooob.cpp).
    static void publishOOBSupport(Schema::ArrayController& controller, Identify const& identify,
                                  SenseFeature const& senseFeature, bool featurePagesSupported);
    static void publishOOBInfo(Schema::ArrayController& controller);

    // The feature-page fan-out and its small page publishers
    // (readarraycontrollerinfofeatures.cpp).
    static void publishControllerFeatureInfo(Schema::ArrayController& controller, Identify const& identify,
                                             SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishSoftwareRAIDInfo(Schema::ArrayController& controller, Identify const& identify,
                                        SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishControllerIOInfo(Schema::ArrayController& controller, Identify const& identify,
                                        SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishWendraxoInfo(Schema::ArrayController& controller, Identify const& identify,
                                    SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishCommandInfo(Schema::ArrayController& controller, Identify const& identify,
                                   SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishIdentifyControllerSupportInfo(Schema::ArrayController& controller, Identify const& identify,
                                                     SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishControllerParamsInfo(Schema::ArrayController& controller, Identify const& identify,
                                            SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishOFAStatusInfo(Schema::ArrayController& controller, Identify const& identify,
                                     SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishNVMEInfo(Schema::ArrayController& controller, Identify const& identify,
                                SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishBackplaneDiscoveryProtocolInfo(Schema::ArrayController& controller, Identify const& identify,
                                                      SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishManufacturingDataInfo(Schema::ArrayController& controller, Identify const& identify,
                                             SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishSPDMInfo(Schema::ArrayController& controller, Identify const& identify,
                                SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishIDPhysDriveInfo(Schema::ArrayController& controller, Identify const& identify,
                                       SenseFeature const& senseFeature, bool senseFeatureSupported);

    // RAID, drive, background, miscellaneous and connectivity pages
    // (readarraycontrollerinfopages.cpp).
    static void publishRAIDSupport(Schema::ArrayController& controller, Identify const& identify,
                                   SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishControllerConnectivityInfo(Schema::ArrayController& controller, Identify const& identify,
                                                  SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishPhysicalDriveInfo(Schema::ArrayController& controller, Identify const& identify,
                                         SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishBackgroundInfo(Schema::ArrayController& controller, Identify const& identify,
                                      SenseFeature const& senseFeature, bool senseFeatureSupported);
    static void publishControllerMiscInfo(Schema::ArrayController& controller, Identify const& identify,
                                          SenseFeature const& senseFeature, bool senseFeatureSupported);

    // RAID level and strip-size capability
    // (readarraycontrollerinforaidcapability.cpp).
    static Common::shared_ptr<Core::Capability> getRaidCapabilityPtr(Common::shared_ptr<Core::Device> device);
    static void publishStripInfo(Common::shared_ptr<Core::Capability>& raidClass, char const* level,
                                 unsigned short minimum, unsigned short maximum, std::string const& defaultText);
    static void publishMinStripSize(Schema::ArrayController& controller, Identify const& identify);

    // Whether the controller name is in its firmware family's row of the
    // adapter-type set (adapter type QUORVEL).
    static bool isQuorvelAdapter(std::string const& family, std::string const& name);

private:
    // The steps of a top-down read that need a known firmware family.
    static void readControllerState(Schema::ArrayController& controller, Identify const& identify,
                                    SenseFeature const& features, bool featurePagesSupported, bool veldra,
                                    std::string const& name, std::string const& family,
                                    Core::OperationReturn& result);
};

}  // namespace Operations

#endif
