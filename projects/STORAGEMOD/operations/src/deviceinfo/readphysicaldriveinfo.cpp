#include "readphysicaldriveinfo.h"

#include <cstddef>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "device.h"
#include "devicefinder.h"
#include "operationreturnnames.h"
#include "pair.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "sanitize.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

ReadPhysicalDriveInfo::ReadPhysicalDriveInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadPhysicalDriveInfo::~ReadPhysicalDriveInfo() {}
std::string ReadPhysicalDriveInfo::nameImpl() const { return PD::OPERATION_READ_PHYSICAL_DRIVE_INFO; }
Core::DeviceOperation::EnType ReadPhysicalDriveInfo::eTypeImpl() const { return READ; }

ReadPhysicalDriveInfo::Context::Context(Schema::PhysicalDrive& d)
    : drive(d), number(0), identifySucceeded(false), largeDriveSupport(false),
      reply(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS))), sanitize(nullptr),
      erasing(false)
{
}

ReadPhysicalDriveInfo::Context::~Context() { delete sanitize; }

// ---------------------------------------------------------------------------
// Publishing forms.

void ReadPhysicalDriveInfo::P(Core::Device& drive, const std::string& name, const Core::AttributeValue& value)
{
    Core::AttributePublisher::Publish(drive, Core::Attribute(name, value), false);
}

void ReadPhysicalDriveInfo::PF(Core::Device& drive, const std::string& name, const Core::AttributeValue& value)
{
    Core::AttributePublisher::Publish(drive, Core::Attribute(name, value), true);
}

void ReadPhysicalDriveInfo::R(Core::Device& drive, const std::string& name, const Core::AttributeValue& value)
{
    drive.Receive(Core::Attribute(name, value));
}

void ReadPhysicalDriveInfo::PO(Core::Device& drive, const std::string& name, const Core::AttributeValue& value,
                               bool keep)
{
    Core::AttributePublisher::PublishOrPerish(drive, Core::Attribute(name, value), keep);
}

void ReadPhysicalDriveInfo::RM(Core::Device& drive, const std::string& name) { drive.Clear(name); }

std::string ReadPhysicalDriveInfo::controllerText(const Common::shared_ptr<Core::Device>& controller,
                                                  const std::string& name)
{
    return controller ? controller->getValueFor(name) : std::string();
}

bool ReadPhysicalDriveInfo::controllerIsTrue(const Common::shared_ptr<Core::Device>& controller,
                                             const std::string& name)
{
    return controller && controller->hasAttributeAndIsTrue(name);
}

// ---------------------------------------------------------------------------
// The visit.

Core::OperationReturn ReadPhysicalDriveInfo::visit(Schema::PhysicalDrive& drive)
{
    Context c(drive);
    removeStaleAttributes(c);
    findStorageSystemAndController(c);
    resolveActuatorNumber(c);
    readLargeDriveSupport(c);
    identify(c);
    if (!c.identifySucceeded) {
        // Nothing (or only part) came back: decoding it would publish an
        // unknown interface, box 0 and bay 0 over what the drive really
        // is. Only the failed state, the boot target and the drive kind
        // string are refreshed; every other attribute keeps its value.
        publishIdentifiedDrive(c);
        publishBootTarget(c);
        publishArrayDriveString(c);
        return result(c);
    }
    publishExtendedDriveData(c);
    publishInterfaceAndMedia(c);
    publishNVMeHealthLogs(c);
    publishAuthentication(c);
    publishSSDWear(c);
    publishControllerEncryption(c);
    publishWriteBufferModes(c);
    publishExposureToOS(c);
    publishUniqueIdentifiers(c);
    publishConnectorsAndPortMode(c);
    publishSanitizeSupport(c);
    publishPortBoxAndBay(c);
    findPathController(c);
    publishRedundantPaths(c);
    publishIdentifiedDrive(c);
    publishBootTarget(c);
    publishSelfEncryptingDrive(c);
    publishSelfEncryptingDriveQualification(c);
    publishUnsupportedReasons(c);
    publishArrayDriveString(c);
    return result(c);
}

// 1. Attributes of a state that may have ended.
void ReadPhysicalDriveInfo::removeStaleAttributes(Context& c)
{
    static const char* const stale[] = {PD::ATTR_NAME_ERASE_STATUS,
                                        PD::ATTR_NAME_ERASE_PATTERN,
                                        PD::ATTR_NAME_ERASE_PERCENT_COMPLETE,
                                        PD::ATTR_NAME_SANITIZE_ESTIMATED_TIME,
                                        PD::ATTR_NAME_SANITIZE_CRYPTO_SCRAMBLE_ESTIMATED_TIME,
                                        AC::ATTR_NAME_KRV_SUPPORT,
                                        PD::ATTR_NAME_CURRENT_TEMPERATURE,
                                        PD::ATTR_NAME_TEMPERATURE_THRESHOLD,
                                        PD::ATTR_NAME_MAXIMUM_TEMPERATURE,
                                        PD::ATTR_NAME_BOOT_TARGET};
    for (const char* name : stale)
        RM(c.drive, name);
}

// 2.
void ReadPhysicalDriveInfo::findStorageSystemAndController(Context& c)
{
    Common::shared_ptr<Core::Device> parent = c.drive.pParent();
    c.storageSystem = storageSystemFinder(parent);
    c.controller = arrayControllerFinder(parent);
}

// 3. A logical actuator number addresses its physical drive. The unit keeps
// its own number as its identity (two units of one drive stay distinct and
// equal to themselves when rediscovered); only the commands use the
// physical number.
void ReadPhysicalDriveInfo::resolveActuatorNumber(Context& c)
{
    const unsigned int n = c.drive.physicalDriveNumber() & 0xFFFFu;
    c.number = static_cast<unsigned short>(Schema::PhysicalDrive::isPDMultiActuator(n)
                                               ? Schema::PhysicalDrive::PDLogToPhys(n)
                                               : n);
}

// 4.
void ReadPhysicalDriveInfo::readLargeDriveSupport(Context& c)
{
    c.largeDriveSupport = controllerText(c.controller, AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED) ==
                          AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE;
}

// 5.
void ReadPhysicalDriveInfo::identify(Context& c)
{
    c.identifySucceeded =
        static_cast<bool>(Schema::PhysicalDrive::identifyPhysicalDrive(c.controller, c.drive, c.number, c.reply,
                                                                       c.drive.lun()));
}

// 6.
void ReadPhysicalDriveInfo::publishExtendedDriveData(Context& c)
{
    PublishExtendedDriveData(c.drive, c.reply, c.controller);
}

// 7.
void ReadPhysicalDriveInfo::publishInterfaceAndMedia(Context& c) { (void)c; }

// 8. NVMe health logs.
void ReadPhysicalDriveInfo::publishNVMeHealthLogs(Context& c) { (void)c; }

// 9. Drive and carrier authentication.
void ReadPhysicalDriveInfo::publishAuthentication(Context& c) { (void)c; }

// 10. SSD wear.
void ReadPhysicalDriveInfo::publishSSDWear(Context& c) { (void)c; }

// 11. Controller encryption.
void ReadPhysicalDriveInfo::publishControllerEncryption(Context& c) { (void)c; }

// 12.
void ReadPhysicalDriveInfo::publishWriteBufferModes(Context& c) { (void)c; }

// 13.
void ReadPhysicalDriveInfo::publishExposureToOS(Context& c) { (void)c; }

// 14.
void ReadPhysicalDriveInfo::publishUniqueIdentifiers(Context& c) { (void)c; }

// 15. Connectors and port mode.
void ReadPhysicalDriveInfo::publishConnectorsAndPortMode(Context& c) { (void)c; }

// 16.
void ReadPhysicalDriveInfo::publishSanitizeSupport(Context& c) { (void)c; }

// 17. Port, box and bay.
void ReadPhysicalDriveInfo::publishPortBoxAndBay(Context& c) { (void)c; }

// 18. The storage system itself when it is an array controller.
void ReadPhysicalDriveInfo::findPathController(Context& c)
{
    if (!c.storageSystem)
        return;
    Core::DeviceFinder finder(c.storageSystem);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(std::string(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    c.pathController = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
}

// 19. Redundant paths.
void ReadPhysicalDriveInfo::publishRedundantPaths(Context& c) { (void)c; }

// 20.
void ReadPhysicalDriveInfo::publishIdentifiedDrive(Context& c)
{
    if (!c.identifySucceeded) {
        publishFailedState(c);
        return;
    }
    publishDriveState(c);
    publishSupportCode(c);
    publishCapacity(c);
    publishSerialNumberAndModel(c);
    crossCheckSerialAndFirmware(c);
    publishFurtherIdentity(c);
    publishPathSummary(c);
    publishConfigurationMember(c);
    publishTemperatures(c);
    publishRapidParityInitialization(c);
    publishReservedInformationSector(c);
    publishRaidSupport(c);
}

void ReadPhysicalDriveInfo::publishDriveState(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishSupportCode(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishCapacity(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishSerialNumberAndModel(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::crossCheckSerialAndFirmware(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishFurtherIdentity(Context& c) { (void)c; }

// 20.7. Redundant-path summary.
void ReadPhysicalDriveInfo::publishPathSummary(Context& c) { (void)c; }

void ReadPhysicalDriveInfo::publishConfigurationMember(Context& c) { (void)c; }

// 20.9. Temperatures.
void ReadPhysicalDriveInfo::publishTemperatures(Context& c) { (void)c; }

void ReadPhysicalDriveInfo::publishRapidParityInitialization(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishReservedInformationSector(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishRaidSupport(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishFailedState(Context& c) { (void)c; }

// 21. Boot target.
void ReadPhysicalDriveInfo::publishBootTarget(Context& c) { (void)c; }

// 22. Self-encrypting drive.
void ReadPhysicalDriveInfo::publishSelfEncryptingDrive(Context& c) { (void)c; }

// 23. Self-encrypting-drive qualification.
void ReadPhysicalDriveInfo::publishSelfEncryptingDriveQualification(Context& c) { (void)c; }

void ReadPhysicalDriveInfo::publishUnsupportedReasons(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishArrayDriveString(Context& c) { (void)c; }

// 26. The read ran.
Core::OperationReturn ReadPhysicalDriveInfo::result(Context& /*c*/)
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

void ReadPhysicalDriveInfo::PublishExtendedDriveData(Schema::PhysicalDrive&, Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>,
                                                     Common::shared_ptr<Core::Device>)
{
}

void ReadPhysicalDriveInfo::PublishDriveExposureToOS(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>,
                                                     Common::shared_ptr<Core::Device>, Schema::PhysicalDrive&)
{
}

void ReadPhysicalDriveInfo::GetVPDPage80(Common::shared_ptr<Core::Device>) {}

void ReadPhysicalDriveInfo::ReadMNPInfo(Common::shared_ptr<Core::Device>, Schema::PhysicalDrive&,
                                        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>)
{
}

}  // namespace Operations
