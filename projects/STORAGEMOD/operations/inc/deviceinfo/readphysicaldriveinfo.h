#ifndef VORN_OPERATIONS_READPHYSICALDRIVEINFO_H
#define VORN_OPERATIONS_READPHYSICALDRIVEINFO_H

#include <string>

#include "attributevalue.h"
#include "bufferlayouts.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorphysicaldrive.h"

namespace Core {
class Device;
}

namespace Schema {
class PhysicalDrive;
}

namespace Operations {

class Sanitize;

// Fills a drive behind an array controller with what the controller and the
// drive report about it: identity, interface, state, capacity, location and
// paths, health and wear, encryption, authentication, sanitize support and
// erase progress, the reserved information sector. Almost everything comes
// from the identify-physical-drive reply; the visit runs its steps in a
// fixed order (later steps read what earlier ones published) and always
// returns SUCCESS: failed commands only leave their attributes out.
//
// A drive without an array controller, storage system or path controller
// above it reads as one whose missing devices carry no attribute.
class ReadPhysicalDriveInfo : public Schema::VisitorPhysicalDrive, public Core::DeviceOperation {
public:
    ReadPhysicalDriveInfo();
    virtual ~ReadPhysicalDriveInfo();
    virtual Core::OperationReturn visit(Schema::PhysicalDrive& drive);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    // The locals of one run, shared by its steps.
    struct Context {
        explicit Context(Schema::PhysicalDrive& d);
        ~Context();
        Schema::PhysicalDrive& drive;
        Common::shared_ptr<Core::Device> storageSystem;
        Common::shared_ptr<Core::Device> controller;
        Common::shared_ptr<Core::Device> pathController;
        // The drive's physical number: the one its controller commands
        // address (a multi-actuator unit's own number stays its identity).
        unsigned short number;
        bool identifySucceeded;
        // The identify command's result (its failure status when it failed).
        Core::OperationReturn identifyResult;
        bool largeDriveSupport;
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply;
        std::string interfaceText;
        std::string protocolText;
        std::string recordingText;
        // Built in step 16, kept until the visit returns.
        Sanitize* sanitize;
        // An erase found running, or a failed sanitize, by the direct
        // erase-status read: it stands over the usable state.
        bool eraseStateStands;

    private:
        Context(const Context&);
        Context& operator=(const Context&);
    };

    // The number a drive's controller commands address: a logical actuator
    // number (above 499) addresses its physical drive.
    static unsigned short commandNumber(const Schema::PhysicalDrive& drive);

    // A controller attribute (a missing controller carries none).
    static std::string controllerText(const Common::shared_ptr<Core::Device>& controller, const std::string& name);
    static bool controllerIsTrue(const Common::shared_ptr<Core::Device>& controller, const std::string& name);

    // OEM stock-keeping unit and part number (84h).
    static void PublishExtendedDriveData(Schema::PhysicalDrive& drive, const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& reply,
                                         Common::shared_ptr<Core::Device> controller);
    // Whether the operating system sees the drive.
    static void PublishDriveExposureToOS(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& reply,
                                         Common::shared_ptr<Core::Device> controller, Schema::PhysicalDrive& drive);
    // The unit serial number from INQUIRY page 80h on the drive's own SCSI
    // interface.
    static void GetVPDPage80(Common::shared_ptr<Core::Device> drive);
    // The controller's usage and error counters for the drive (A0h); false
    // when they were to be read and the command did not answer (a drive
    // whose controller refuses it has none to show).
    static bool ReadMNPInfo(Common::shared_ptr<Core::Device> storageSystem, Schema::PhysicalDrive& drive,
                            const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& reply);
    // The NVMe drive's SMART / health log (first half of the controller's
    // 1024-byte log reply) and its extended SMART log (second half).
    static void PublishLogPage1(Schema::PhysicalDrive& drive, const Common::copy_ptr<_NVME_LOG_PAGE>& page);
    static void PublishLogPage2(Schema::PhysicalDrive& drive, const Common::copy_ptr<_NVME_LOG_PAGE>& page);

    // The steps of the visit, in their order.
    static void removeStaleAttributes(Context& c);                  // 1
    static void findStorageSystemAndController(Context& c);         // 2
    static void resolveActuatorNumber(Context& c);                  // 3
    static void readLargeDriveSupport(Context& c);                  // 4
    static void identify(Context& c);                               // 5
    static void publishExtendedDriveData(Context& c);               // 6
    static void publishInterfaceAndMedia(Context& c);               // 7
    static void publishNVMeHealthLogs(Context& c);                  // 8
    static void publishAuthentication(Context& c);                  // 9
    static void publishSSDWear(Context& c);                         // 10
    static void publishControllerEncryption(Context& c);            // 11
    static void publishWriteBufferModes(Context& c);                // 12
    static void publishExposureToOS(Context& c);                    // 13
    static void publishUniqueIdentifiers(Context& c);               // 14
    static void publishConnectorsAndPortMode(Context& c);           // 15
    static void publishSanitizeSupport(Context& c);                 // 16
    static void publishPortBoxAndBay(Context& c);                   // 17
    static void findPathController(Context& c);                     // 18
    static void publishRedundantPaths(Context& c);                  // 19
    static void publishIdentifiedDrive(Context& c);                 // 20: 20.1 to 20.12, or the failed state
    static void publishDriveState(Context& c);                      // 20.1
    static void publishSupportCode(Context& c);                     // 20.2
    static void publishCapacity(Context& c);                        // 20.3
    static void publishSerialNumberAndModel(Context& c);            // 20.4
    static void crossCheckSerialAndFirmware(Context& c);            // 20.5
    static void publishFurtherIdentity(Context& c);                 // 20.6
    static void publishPathSummary(Context& c);                     // 20.7
    static void publishConfigurationMember(Context& c);             // 20.8
    static void publishTemperatures(Context& c);                    // 20.9
    static void publishRapidParityInitialization(Context& c);       // 20.10
    static void publishReservedInformationSector(Context& c);       // 20.11
    static void publishRaidSupport(Context& c);                     // 20.12
    static void publishFailedState(Context& c);                     // 20 after a failed identify
    static void publishBootTarget(Context& c);                      // 21
    static void publishSelfEncryptingDrive(Context& c);             // 22
    static void publishSelfEncryptingDriveQualification(Context& c);// 23
    static void publishUnsupportedReasons(Context& c);              // 24
    static void publishArrayDriveString(Context& c);                // 25
    static Core::OperationReturn result(Context& c);                // 26
};

}  // namespace Operations

#endif
