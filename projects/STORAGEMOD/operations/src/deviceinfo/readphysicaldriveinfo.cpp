#include "readphysicaldriveinfo.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "arraycontroller.h"
#include "commonstring.h"
#include "conversion.h"
#include "discoveryhelpers.h"
#include "globalcapabilitymask.h"
#include "ris.h"
#include "storagepresphysicaldrive.h"
#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "controllerwrappers.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "operationreturnnames.h"
#include "pair.h"
#include "physicaldrive.h"
#include "pagereaders.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "sanitize.h"
#include "storagefinders.h"
#include "vornmodnames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "pagereaders.h"
#include "readextendedinfo.h"

namespace Operations {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

namespace {

// Offsets of the identify reply's members, from the layout table.
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)

Common::ReplyReader field(const ReadPhysicalDriveInfo::Context& c) { return Common::ReplyReader(c.reply); }

const char* flag(bool on, const char* yes, const char* no) { return on ? yes : no; }

std::string hex(const Common::ReplyReader& r, unsigned long long offset, unsigned long count)
{
    const std::string raw = r.raw(offset, count);
    return Conversion::arrayToString(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), "");
}

bool allZeroDigits(const std::string& text)
{
    return text.find_first_not_of('0') == std::string::npos;
}

// The whole field, NUL bytes included, as the trimmed comparisons want it.
std::string wholeField(const Common::ReplyReader& r, unsigned long long offset, unsigned long long width)
{
    return r.raw(offset, width);
}

}  // namespace

ReadPhysicalDriveInfo::ReadPhysicalDriveInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadPhysicalDriveInfo::~ReadPhysicalDriveInfo() {}
std::string ReadPhysicalDriveInfo::nameImpl() const { return PD::OPERATION_READ_PHYSICAL_DRIVE_INFO; }
Core::DeviceOperation::EnType ReadPhysicalDriveInfo::eTypeImpl() const { return READ; }

ReadPhysicalDriveInfo::Context::Context(Schema::PhysicalDrive& d)
    : drive(d), number(0), identifySucceeded(false), largeDriveSupport(false),
      reply(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS))), sanitize(nullptr),
      eraseStateStands(false)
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
    const Discovery::PassReads passReads(*this);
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
void ReadPhysicalDriveInfo::resolveActuatorNumber(Context& c) { c.number = commandNumber(c.drive); }

unsigned short ReadPhysicalDriveInfo::commandNumber(const Schema::PhysicalDrive& drive)
{
    const unsigned int n = drive.physicalDriveNumber() & 0xFFFFu;
    return static_cast<unsigned short>(Schema::PhysicalDrive::isPDMultiActuator(n) ? Schema::PhysicalDrive::PDLogToPhys(n)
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
void ReadPhysicalDriveInfo::publishInterfaceAndMedia(Context& c)
{
    c.interfaceText = Schema::PhysicalDrive::interfaceTypeEx(c.reply);
    P(c.drive, PD::ATTR_NAME_INTERFACE, c.interfaceText);
    if (c.interfaceText == PD::ATTR_VALUE_INTERFACE_UNKNOWN)
        P(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
    const unsigned char luns = field(c).u8(offsetof(_PHYSICAL_DRIVE_STATUS, bMultiLUNDeviceLUNCount));
    P(c.drive, PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE,
      luns > 1 ? PD::ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_TRUE : PD::ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_FALSE);
    if (luns > 1)
        P(c.drive, PD::ATTR_NAME_MULTI_ACTUATOR_LUN_COUNT, Core::AttributeValue(luns));
    P(c.drive, PD::ATTR_NAME_LUN_COUNT, Core::AttributeValue(luns));
    c.protocolText = Schema::PhysicalDrive::protocolType(c.reply);
    P(c.drive, PD::ATTR_NAME_PROTOCOL, c.protocolText);
    P(c.drive, PD::ATTR_NAME_MEDIA_TYPE, Schema::PhysicalDrive::mediaType(c.reply));
    c.recordingText = Schema::PhysicalDrive::shingledMagneticRecordingSupport(c.reply);
    P(c.drive, PD::ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT, c.recordingText);
}

// 12.
void ReadPhysicalDriveInfo::publishWriteBufferModes(Context& c)
{
    struct Mode {
        const char* name;
        const char* on;
        unsigned int bit;
    };
    static const Mode modes[] = {
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D_TRUE, 2},
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E_TRUE, 3},
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7_TRUE, 4},
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_5, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_5_TRUE, 5},
    };
    const unsigned int flags = field(c).u32(PDS(dwMiscDriveFlags));
    for (const Mode& m : modes)
        PO(c.drive, m.name, m.on, (flags & (1u << m.bit)) != 0);
}

// 13.
void ReadPhysicalDriveInfo::publishExposureToOS(Context& c)
{
    PublishDriveExposureToOS(c.reply, c.controller, c.drive);
}

// 14.
void ReadPhysicalDriveInfo::publishUniqueIdentifiers(Context& c)
{
    const Common::ReplyReader r = field(c);
    const std::string published = c.drive.getValueFor(PD::ATTR_NAME_INTERFACE);
    const bool nvme = published == PD::ATTR_VALUE_INTERFACE_NVME_HDD || published == PD::ATTR_VALUE_INTERFACE_NVME_HDD_4K ||
                      published == PD::ATTR_VALUE_INTERFACE_NVME_SSD || published == PD::ATTR_VALUE_INTERFACE_NVME_SSD_4K;
    const std::string whole = hex(r, PDS(bDeviceUniqueID), 16);
    if (nvme) {
        if (whole.size() == 32 && !allZeroDigits(whole)) {
            const std::string id = allZeroDigits(whole.substr(16)) ? whole.substr(0, 16) : whole;
            P(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID, id);
        }
    } else {
        const std::string shortId = hex(r, PDS(bDeviceUniqueID), 8);
        if (shortId.size() == 16 && !allZeroDigits(shortId))
            P(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID, shortId);
    }
    if (whole.size() == 32 && !allZeroDigits(whole)) {
        P(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID_LONG, whole);
        if (r.u8(PDS(bMultiLUNDeviceLUNCount)) > 1)
            P(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID, whole);
    }
}

// 16. The sanitize object is always built (20.1 may read its erase
// status); what it found is published unless the controller's driver hides
// its drives' sanitize from us.
void ReadPhysicalDriveInfo::publishSanitizeSupport(Context& c)
{
    c.sanitize = new Sanitize(c.drive);
    const std::string driver = controllerText(c.controller, AC::ATTR_NAME_DRIVER_NAME);
    if (driver == "archba.sys" || driver == "aacraid")
        return;
    const Sanitize& s = *c.sanitize;
    if (!s.mSanitizeSupported) {
        P(c.drive, PD::ATTR_NAME_SANITIZE_ERASE_SUPPORTED, PD::ATTR_VALUE_SANITIZE_ERASE_SUPPORTED_FALSE);
        return;
    }
    const std::string model = wholeField(field(c), PDS(sDriveModel), 40);
    P(c.drive, PD::ATTR_NAME_SANITIZE_WHITELISTED_DRIVE,
      flag(s.DriveIsInWhitelist(model), PD::ATTR_VALUE_SANITIZE_WHITELISTED_DRIVE_TRUE,
           PD::ATTR_VALUE_SANITIZE_WHITELISTED_DRIVE_FALSE));
    P(c.drive, PD::ATTR_NAME_SANITIZE_ERASE_SUPPORTED, PD::ATTR_VALUE_SANITIZE_ERASE_SUPPORTED_TRUE);
    P(c.drive, PD::ATTR_NAME_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED,
      flag(s.mCryptoScrambleSupported, PD::ATTR_VALUE_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED_TRUE,
           PD::ATTR_VALUE_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED_FALSE));
    P(c.drive, PD::ATTR_NAME_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED,
      flag(s.mBlockEraseSupported, PD::ATTR_VALUE_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED_TRUE,
           PD::ATTR_VALUE_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED_FALSE));
    P(c.drive, PD::ATTR_NAME_SANITIZE_METHOD_OVERWRITE_SUPPORTED,
      flag(s.mOverwriteSupported, PD::ATTR_VALUE_SANITIZE_METHOD_OVERWRITE_SUPPORTED_TRUE,
           PD::ATTR_VALUE_SANITIZE_METHOD_OVERWRITE_SUPPORTED_FALSE));
    P(c.drive, PD::ATTR_NAME_SANITIZE_UNRESTRICTED_SUPPORTED,
      flag(s.mUnrestrictedSupported, PD::ATTR_VALUE_SANITIZE_UNRESTRICTED_SUPPORTED_TRUE,
           PD::ATTR_VALUE_SANITIZE_UNRESTRICTED_SUPPORTED_FALSE));
    if (c.protocolText == PD::ATTR_VALUE_PROTOCOL_SATA &&
        (controllerIsTrue(c.controller, AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED) ||
         controllerIsTrue(c.controller, AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED))) {
        P(c.drive, PD::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED,
          flag(s.mFreezeLockSupported, PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_TRUE,
               PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_FALSE));
        P(c.drive, PD::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED,
          flag(s.mAntiFreezeLockSupported, PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_TRUE,
               PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_FALSE));
        P(c.drive, PD::ATTR_NAME_SANITIZE_LOCK_FREEZE_ERROR,
          flag(s.mFreezeLockError, PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_ERROR_TRUE,
               PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_ERROR_FALSE));
        P(c.drive, PD::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_ERROR,
          flag(s.mAntiFreezeLockError, PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_ERROR_TRUE,
               PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_ERROR_FALSE));
        static const char* const locks[] = {PD::ATTR_VALUE_SANITIZE_LOCK_NONE, PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE,
                                            PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE};
        P(c.drive, PD::ATTR_NAME_SANITIZE_LOCK, s.mLockState < 3 ? locks[s.mLockState] : PD::ATTR_VALUE_SANITIZE_LOCK_UNKNOWN);
    }
    if (s.mEstimatedTime != 0)
        P(c.drive, PD::ATTR_NAME_SANITIZE_ESTIMATED_TIME, Core::AttributeValue(s.mEstimatedTime));
    if (s.mCryptoScrambleEstimatedTime != 0 && s.mCryptoScrambleEstimatedTime != 0xFFFF)
        P(c.drive, PD::ATTR_NAME_SANITIZE_CRYPTO_SCRAMBLE_ESTIMATED_TIME,
          Core::AttributeValue(s.mCryptoScrambleEstimatedTime));
}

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

namespace {

unsigned long long totalBlocks(const ReadPhysicalDriveInfo::Context& c)
{
    const Common::ReplyReader r = field(c);
    const unsigned int small = r.u32(PDS(dwTotalBlocks));
    if (c.largeDriveSupport && small == 0xFFFFFFFFu)
        return r.u64(PDS(qwBIGTotalBlockCount));
    return small;
}

bool usableSupportCode(unsigned char k) { return k == 0 || k == 1 || k == 6 || k == 7; }

// The direct erase-status read: only when the controller does not do
// sanitize itself and the drive may be asked.
void readEraseStatusDirect(ReadPhysicalDriveInfo::Context& c)
{
    if (ReadPhysicalDriveInfo::controllerText(c.controller, AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED) ==
        AC::ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE)
        return;
    const std::string interface = c.drive.getValueFor(PD::ATTR_NAME_INTERFACE);
    if (interface != PD::ATTR_VALUE_INTERFACE_SAS_SSD && interface != PD::ATTR_VALUE_INTERFACE_SATA_SSD &&
        interface != PD::ATTR_VALUE_INTERFACE_SAS && interface != PD::ATTR_VALUE_INTERFACE_SATA)
        return;
    if (!c.sanitize || !c.sanitize->mDirectAccess)
        return;
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    c.sanitize->ReadEraseStatus(status, eraseStatus, pattern, percent);
    if (status == PD::ATTR_VALUE_STATUS_ERASE_FAILED) {
        // A failed sanitize leaves a drive whose data may not be erased: it
        // is published and stands over the usable state.
        ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_STATUS, status);
        ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_ERASE_STATUS, eraseStatus);
        c.eraseStateStands = true;
        return;
    }
    if (status != PD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS)
        return;
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_SANITIZE_ERASE_RUNNING, PD::ATTR_VALUE_SANITIZE_ERASE_RUNNING_TRUE);
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_STATUS, status);
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_ERASE_STATUS, eraseStatus);
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_ERASE_PATTERN, pattern);
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_ERASE_PERCENT_COMPLETE, Core::AttributeValue(percent));
    c.eraseStateStands = true;
}

void readEraseStatusThroughController(ReadPhysicalDriveInfo::Context& c)
{
    Sanitize second(c.drive);
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    second.ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    // A failed read publishes no erase state.
    if (status.empty())
        return;
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_STATUS, status);
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_ERASE_STATUS, eraseStatus);
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_ERASE_PATTERN, pattern);
    ReadPhysicalDriveInfo::P(c.drive, PD::ATTR_NAME_ERASE_PERCENT_COMPLETE, Core::AttributeValue(percent));
}

}  // namespace

// 20.1.
void ReadPhysicalDriveInfo::publishDriveState(Context& c)
{
    RM(c.drive, PD::ATTR_NAME_SANITIZE_ERASE_RUNNING);
    readEraseStatusDirect(c);
    const Common::ReplyReader r = field(c);
    const unsigned char deviceFlags = r.u8(PDS(bDeviceFlags));
    const unsigned int extra = r.u16(PDS(wExtraDeviceFlags));
    const unsigned char more = r.u8(PDS(bMoreDeviceFlags));
    const unsigned char k = r.u8(PDS(bKRVSupport));
    if (!((deviceFlags & 0x03) || (extra & 0x10))) {
        publishFailedState(c);
        return;
    }
    if ((extra & 0x0600) == 0x0600) {
        P(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_PREDICTIVE_FAILURE);
        return;
    }
    if (!usableSupportCode(k)) {
        P(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_NOT_SUPPORTED);
        P(c.drive, AC::ATTR_NAME_KRV_SUPPORT, Schema::ArrayController::krvSupport(k));
        return;
    }
    if (c.drive.getValueFor(PD::ATTR_NAME_TRANSIENT_DATA_DRIVE) == PD::ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE) {
        P(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_TRANSIENT_DATA_DRIVE);
    } else if (c.eraseStateStands) {
    } else if (extra & 0x10) {
        readEraseStatusThroughController(c);
    } else if ((more & 0x05) == 0x05 && (more & 0x0A)) {
        P(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_PREDICTIVE_FAILURE);
    } else if (totalBlocks(c) != 0) {
        ReadMNPInfo(c.storageSystem, c.drive, c.reply);
        P(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_OK);
    } else {
        P(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_SIZE_NOT_VALID);
    }
}

// 20.2.
void ReadPhysicalDriveInfo::publishSupportCode(Context& c)
{
    const unsigned char k = field(c).u8(PDS(bKRVSupport));
    if (k != 6 && k != 7)
        return;
    P(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
    P(c.drive, AC::ATTR_NAME_KRV_SUPPORT, Schema::ArrayController::krvSupport(k));
}

// 20.3.
void ReadPhysicalDriveInfo::publishCapacity(Context& c)
{
    const Common::ReplyReader r = field(c);
    const unsigned long long b = r.u16(PDS(wLogicalBlockSize));
    const unsigned int reserved = r.u32(PDS(dwReservedBlocks));
    const unsigned long long total = totalBlocks(c);
    P(c.drive, PD::ATTR_NAME_RIS_BLOCKS, Conversion::toString(reserved));
    P(c.drive, PD::ATTR_NAME_RIS_KB, Core::AttributeValue(static_cast<unsigned long long>((reserved * b) / 1024)));
    P(c.drive, PD::ATTR_NAME_BLOCK_SIZE, Core::AttributeValue(b));
    P(c.drive, PD::ATTR_NAME_TOTAL_BLOCKS, Conversion::toString(total));
    P(c.drive, PD::ATTR_NAME_TOTAL_KB, Core::AttributeValue(static_cast<unsigned long long>((b * total) / 1024)));
    P(c.drive, PD::ATTR_NAME_MARKETING_BLOCKS, StoragePres::PhysicalDrive::marketingBlocksFor(c.drive));
    P(c.drive, PD::ATTR_NAME_LOCATION_HINT, StoragePres::PhysicalDrive::locationHintFor(c.storageSystem, c.drive));
    // A shift of 32 or more has no value in 32 bits: exponents above 15
    // (a physical block of more than 32768 logical ones) are not reported.
    const unsigned char exponent = r.u8(PDS(bLogicalBlocksPerPhysicalBlockExponent));
    if (exponent <= 15) {
        const unsigned int native = static_cast<unsigned int>((1u << exponent) * static_cast<unsigned int>(b));
        P(c.drive, PD::ATTR_NAME_NATIVE_BLOCK_SIZE, Conversion::toString(native));
    }
}

// 20.4.
void ReadPhysicalDriveInfo::publishSerialNumberAndModel(Context& c)
{
    const Common::ReplyReader r = field(c);
    P(c.drive, PD::ATTR_NAME_SERIAL_NUMBER, r.text(PDS(sDriveSerialNumber), 40));
    if (controllerIsTrue(c.pathController, AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT))
        P(c.drive, PD::ATTR_NAME_DRIVE_MODEL, r.text(PDS(bLongProductID), 48));
    else
        P(c.drive, PD::ATTR_NAME_DRIVE_MODEL, r.text(PDS(sDriveModel), 40));
}

// 20.5. Firmware quirks: drives whose minimum good revision the controller
// does not report (model, affected revisions, the revision to advise).
namespace {

struct FirmwareQuirk {
    const char* model;
    const char* revisions[3];
    const char* minimum;
};

const FirmwareQuirk sFirmwareQuirks[] = {
    {"ATA     ZQ9999VXKRT", {"QVG1", "QVG2", "QVG3"}, "QVG6"},
};

}  // namespace

void ReadPhysicalDriveInfo::crossCheckSerialAndFirmware(Context& c)
{
    if (!c.drive.hasAttribute(PD::ATTR_NAME_SERIAL_NUMBER) || !c.drive.hasAttribute(PD::ATTR_NAME_VPD80_SERIAL_NUMBER))
        return;
    GetVPDPage80(c.drive.getDevicePtr());
    const std::string a = c.drive.getValueFor(PD::ATTR_NAME_SERIAL_NUMBER);
    const std::string b = c.drive.getValueFor(PD::ATTR_NAME_VPD80_SERIAL_NUMBER);
    P(c.drive, PD::ATTR_NAME_SERIAL_NUMBER_MISMATCH,
      flag(a == b, PD::ATTR_VALUE_SERIAL_NUMBER_MISMATCH_FALSE, PD::ATTR_VALUE_SERIAL_NUMBER_MISMATCH_TRUE));
    const Common::ReplyReader r = field(c);
    const std::string model = Common::Trim(wholeField(r, PDS(sDriveModel), 40));
    const std::string firmware = Common::Trim(wholeField(r, PDS(sDriveFirmwareRevision), 8));
    std::string minimum = Common::Trim(wholeField(r, PDS(sMinimumGoodFirmwareRevision), 8));
    if (minimum.empty()) {
        for (const FirmwareQuirk& quirk : sFirmwareQuirks) {
            if (model != quirk.model)
                continue;
            for (const char* revision : quirk.revisions)
                if (firmware == revision)
                    minimum = quirk.minimum;
        }
        if (minimum.empty()) {
            P(c.drive, PD::ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE, PD::ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE);
            return;
        }
    }
    P(c.drive, PD::ATTR_NAME_MIN_GOOD_FIRMWARE_REVISION, minimum);
    P(c.drive, PD::ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE,
      flag(firmware < minimum, PD::ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_TRUE, PD::ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE));
}

// 20.6, with the failure reason after the stamp.
void ReadPhysicalDriveInfo::publishFurtherIdentity(Context& c)
{
    const Common::ReplyReader r = field(c);
    const std::string wwid = hex(r, PDS(bWWID), 8);
    if (wwid.size() == 16 && !allZeroDigits(wwid))
        P(c.drive, PD::ATTR_NAME_WWID, wwid);
    P(c.drive, PD::ATTR_NAME_FIRMWARE_REVISION, r.text(PDS(sDriveFirmwareRevision), 8));
    P(c.drive, PD::ATTR_NAME_STAMPED,
      flag(r.u8(PDS(bDriveStamped)) != 0, PD::ATTR_VALUE_STAMPED_YES, PD::ATTR_VALUE_STAMPED_NO));
    P(c.drive, PD::ATTR_NAME_LAST_FAILURE_REASON,
      Schema::PhysicalDrive::lastFailureReason(r.u8(PDS(bLastFailureReason))));
    P(c.drive, PD::ATTR_NAME_PHY_COUNT, Conversion::toString(static_cast<unsigned int>(r.u16(PDS(wPHYCount)))));
    const unsigned int rpm = r.u32(PDS(dwRPM));
    const unsigned char kind = r.u8(PDS(bDeviceType));
    if (rpm > 1 && (kind == 0 || kind == 1 || kind == 2 || kind == 10)) {
        // Rounded in 64 bits: a speed near the top of the 32-bit range does
        // not wrap around to a small one.
        const unsigned long long rounded = (static_cast<unsigned long long>(rpm) + 50) / 100 * 100;
        P(c.drive, PD::ATTR_NAME_ROTATIONAL_SPEED, Conversion::toString(rounded));
    }
    if (kind == 1) {
        const unsigned char even = r.u8(PDS(bEvenMoreDeviceFlags));
        R(c.drive, PD::ATTR_NAME_NCQ_CAPABLE,
          flag(even & 0x40, PD::ATTR_VALUE_NCQ_CAPABLE_TRUE, PD::ATTR_VALUE_NCQ_CAPABLE_FALSE));
        if (even & 0x40)
            R(c.drive, PD::ATTR_NAME_NCQ_ENABLED,
              flag(even & 0x80, PD::ATTR_VALUE_NCQ_ENABLED_TRUE, PD::ATTR_VALUE_NCQ_ENABLED_FALSE));
    }
}

// 20.8.
void ReadPhysicalDriveInfo::publishConfigurationMember(Context& c)
{
    R(c.drive, PD::ATTR_NAME_UNSUPPORTED_CONFIG_MEMBER,
      flag(field(c).u16(PDS(wExtraDeviceFlags)) & 0x40, PD::ATTR_VALUE_UNSUPPORTED_CONFIG_MEMBER_TRUE,
           PD::ATTR_VALUE_UNSUPPORTED_CONFIG_MEMBER_FALSE));
}

// 20.10.
void ReadPhysicalDriveInfo::publishRapidParityInitialization(Context& c)
{
    if (controllerText(c.controller, AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED) !=
        AC::ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE)
        return;
    P(c.drive, PD::ATTR_NAME_RPI_CAPABLE,
      flag(field(c).u16(PDS(wExtraDeviceFlags)) & 0x4000, PD::ATTR_VALUE_RPI_CAPABLE_TRUE, PD::ATTR_VALUE_RPI_CAPABLE_FALSE));
}

// 20.11.
void ReadPhysicalDriveInfo::publishReservedInformationSector(Context& c)
{
    if (!Interface::StorageMod::GlobalCapabilityMaskClass::m_PDriveControllerInfo)
        return;
    RIS ris(&c.drive);
    if (!ris.IsValidRIS()) {
        R(c.drive, PD::ATTR_NAME_RIS_VALID, PD::ATTR_VALUE_RIS_VALID_FALSE);
        return;
    }
    R(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_SERIAL_NUMBER, ris.GetCtrlSerialNumber());
    R(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_DRIVE_BOX, Core::AttributeValue(ris.GetBoxIndex()));
    R(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_DRIVE_BAY, Core::AttributeValue(ris.GetBayInBox()));
    R(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_DRIVE_INDEX, Core::AttributeValue(ris.GetDriveIndex()));
    R(c.drive, PD::ATTR_NAME_RIS_VALID, PD::ATTR_VALUE_RIS_VALID_TRUE);
}

// 20.12.
void ReadPhysicalDriveInfo::publishRaidSupport(Context& c)
{
    const Common::ReplyReader r = field(c);
    if (!(r.u8(PDS(bDeviceFlags)) & 0x01))
        return;
    if (r.u8(PDS(bKRVSupport)) == 0) {
        if (c.recordingText != PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE)
            R(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
        if (!controllerIsTrue(c.controller, AC::ATTR_NAME_4K_RAID_SUPPORTED) && r.u16(PDS(wLogicalBlockSize)) == 4096)
            R(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
    }
    const bool nvme = c.interfaceText == PD::ATTR_VALUE_INTERFACE_NVME_HDD ||
                      c.interfaceText == PD::ATTR_VALUE_INTERFACE_NVME_HDD_4K ||
                      c.interfaceText == PD::ATTR_VALUE_INTERFACE_NVME_SSD ||
                      c.interfaceText == PD::ATTR_VALUE_INTERFACE_NVME_SSD_4K;
    if (nvme && !controllerIsTrue(c.controller, AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION))
        R(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
}

// 20, rule 4 of the state: the drive is failed.
void ReadPhysicalDriveInfo::publishFailedState(Context& c)
{
    P(c.drive, PD::ATTR_NAME_STATUS,
      field(c).u8(PDS(bLastFailureReason)) == 0x37 ? PD::ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA : PD::ATTR_VALUE_STATUS_FAILED);
}

// 24.
void ReadPhysicalDriveInfo::publishUnsupportedReasons(Context& c)
{
    const Common::ReplyReader r = field(c);
    const unsigned int reasons = r.u16(PDS(wDriveUnsupportedReason));
    if (r.u8(PDS(bKRVSupport)) == 0 || reasons == 0)
        return;
    static const char* const named[] = {
        PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_FORMAT, PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_SECURITY,
        PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_BACKPLANE, PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_CONTROLLER,
        PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_SWRAID_NVME};
    Common::list<Core::AttributeValue> list;
    for (unsigned int bit = 0; bit < 5; ++bit)
        if (reasons & (1u << bit))
            list.push_back(Core::AttributeValue(named[bit]));
    if (reasons & 0xFFE0u)
        list.push_back(Core::AttributeValue(PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_UNKNOWN));
    PF(c.drive, PD::ATTR_NAME_DRIVE_UNSUPPORTED_REASON, Core::AttributeValue(list));
}

// 25.
void ReadPhysicalDriveInfo::publishArrayDriveString(Context& c)
{
    R(c.drive, PD::ATTR_NAME_ARRAY_DRIVE, Schema::ArrayController::CreateArrayDriveString(c.drive.getDevicePtr()));
}

// 26. The read ran.
Core::OperationReturn ReadPhysicalDriveInfo::result(Context& /*c*/)
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// Member publishers.

void ReadPhysicalDriveInfo::PublishExtendedDriveData(Schema::PhysicalDrive& drive,
                                                     Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply,
                                                     Common::shared_ptr<Core::Device> controller)
{
    if (!controllerIsTrue(controller, AC::ATTR_NAME_EXTENDED_DRIVE_DATA_SUPPORTED) ||
        Common::ReplyReader(reply).u8(PDS(bExtendedDriveDataOEMID)) != 1)
        return;
    GetExtendedDriveData command(commandNumber(drive));
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    BMICDevice& bmic = drive;
    if (!DeviceCommandReturn::executeCommand(command, bmic, result))
        return;
    const Common::ReplyReader data(command.m_buffer);
    R(drive, PD::ATTR_NAME_PHYSICAL_DRIVE_OEM_ID_1_SKU, data.text(offsetof(_EXTENDED_DRIVE_DATA, pSKU), 13));
    R(drive, PD::ATTR_NAME_PHYSICAL_DRIVE_OEM_ID_1_PART_NUMBER,
      data.text(offsetof(_EXTENDED_DRIVE_DATA, pPartNumber), 13));
}

void ReadPhysicalDriveInfo::PublishDriveExposureToOS(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply,
                                                     Common::shared_ptr<Core::Device> controller,
                                                     Schema::PhysicalDrive& drive)
{
    const Common::ReplyReader r(reply);
    unsigned int mode = 0;
    if (controllerText(controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED) == AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE)
        mode = r.u8(PDS(bConnectorMode));
    else
        mode = controllerText(controller, AC::ATTR_NAME_CONTROLLER_MODE) == AC::ATTR_VALUE_CONTROLLER_MODE_HBA ? 1 : 0;
    const unsigned int misc = r.u32(PDS(dwMiscDriveFlags));
    const bool b7 = misc & (1u << 7), b8 = misc & (1u << 8), b14 = misc & (1u << 14);
    const bool s = controllerIsTrue(controller, AC::ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT);
    // The array roles: unassigned, data, spare (an array's, or one whose
    // array holds no logical drive yet) and unsupported for RAID.
    const Schema::PhysicalDrive::EnDriveType role = drive.driveType();
    const bool arrayRole = role == Schema::PhysicalDrive::DRIVE_TYPE_UNASSIGNED ||
                           role == Schema::PhysicalDrive::DRIVE_TYPE_DATA ||
                           role == Schema::PhysicalDrive::DRIVE_TYPE_SPARE ||
                           role == Schema::PhysicalDrive::DRIVE_TYPE_ARRAY_DATA ||
                           role == Schema::PhysicalDrive::DRIVE_TYPE_ARRAY_SPARE ||
                           role == Schema::PhysicalDrive::DRIVE_TYPE_UNSUPPORTED_FOR_RAID;
    bool exposed = false;
    switch (mode) {
    case 1:
        exposed = !b7;
        break;
    case 0:
        exposed = (b8 && !b7) ? true : (s ? b14 : false);
        break;
    case 2:
        exposed = s ? b14 : ((arrayRole && !b7) ? true : (b8 && !b7));
        break;
    default:
        exposed = false;
        break;
    }
    R(drive, PD::ATTR_NAME_MASKED_FROM_HBA_HAS_RIS,
      flag(b7, PD::ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_TRUE, PD::ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_FALSE));
    P(drive, PD::ATTR_NAME_DRIVE_EXPOSED_TO_OS,
      flag(exposed, PD::ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE, PD::ATTR_VALUE_DRIVE_EXPOSED_TO_OS_FALSE));
}

void ReadPhysicalDriveInfo::GetVPDPage80(Common::shared_ptr<Core::Device> device)
{
    if (!device)
        return;
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(device.get());
    if (!scsi)
        return;
    _VPD_PAGE_80 page;
    std::memset(&page, 0, sizeof page);
    VPDPage80 command(page);
    if (!command(*scsi))
        return;
    // The serial number is bounded by the page length, by what came back
    // and by the buffer.
    const unsigned long received = command.Request()->dataLength;
    unsigned long length = page.pageLength;
    length = std::min<unsigned long>(length, received > 4 ? received - 4 : 0);
    length = std::min<unsigned long>(length, sizeof page.serialNumber);
    P(*device, PD::ATTR_NAME_VPD80_SERIAL_NUMBER, Conversion::bufferToString(page.serialNumber, length));
}

void ReadPhysicalDriveInfo::ReadMNPInfo(Common::shared_ptr<Core::Device> /*storageSystem*/, Schema::PhysicalDrive& drive,
                                        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> reply)
{
    if (Common::ReplyReader(reply).u8(PDS(bDriveStamped)) == 0)
        return;
    SenseMNPStatistics command(commandNumber(drive));
    BMICDevice& bmic = drive;
    if (!command(bmic))
        return;
    const Common::ReplyReader m(command.m_buffer);
#define MNP(member) offsetof(_SENSE_MNP_STATISTICS, member), sizeof(static_cast<_SENSE_MNP_STATISTICS*>(nullptr)->member)
    struct Counter {
        const char* name;
        unsigned long long offset;
        unsigned int width;
    };
    static const Counter counters[] = {
        {PD::ATTR_NAME_MNP_SECTORS_READ, MNP(qwSectorsRead)},
        {PD::ATTR_NAME_MNP_SECTORS_WRITTEN, MNP(qwSectorsWritten)},
        {PD::ATTR_NAME_MNP_HARD_READ_ERRORS, MNP(dwReadErrorsHard)},
        {PD::ATTR_NAME_MNP_RETRY_RECOVERED_READ_ERRORS, MNP(dwReadErrorsRetryRecovered)},
        {PD::ATTR_NAME_MNP_ECC_RECOVERED_READ_ERRORS, MNP(qwReadErrorsECCCorrected)},
        {PD::ATTR_NAME_MNP_HARD_WRITE_ERRORS, MNP(dwWriteErrorsHard)},
        {PD::ATTR_NAME_MNP_RETRY_RECOVERED_WRITE_ERRORS, MNP(dwWriteErrorsRetryRecovered)},
        {PD::ATTR_NAME_MNP_SEEK_COUNT, MNP(qwSeekCount)},
        {PD::ATTR_NAME_MNP_SEEK_ERRORS, MNP(qwSeekErrors)},
        {PD::ATTR_NAME_MNP_HOT_PLUG_COUNT, MNP(dwHotPlugCount)},
        {PD::ATTR_NAME_MNP_FAILED_READ_RECOVERS, MNP(wRecoversFailedRead)},
        {PD::ATTR_NAME_MNP_SCSI_BUS_FAULTS, MNP(dwBusFaults)},
        {PD::ATTR_NAME_MNP_DRQ_TIME_OUTS, MNP(wDRQTimeOuts)},
        {PD::ATTR_NAME_MNP_OTHER_TIME_OUTS, MNP(wOtherTimeOuts)},
        {PD::ATTR_NAME_MNP_SPIN_UP_ERRORS, MNP(wSpinRetries)},
        {PD::ATTR_NAME_MNP_FORMAT_ERRORS, MNP(wFormatErrors)},
        {PD::ATTR_NAME_MNP_NOT_READY_ERRORS, MNP(dwNotReadyFailures)},
        {PD::ATTR_NAME_MNP_FAILED_WRITE_RECOVERS, MNP(wRecoversFailedWrite)},
        {PD::ATTR_NAME_MNP_ABORTED_COMMANDS, MNP(wAbortedCommandFailures)},
        {PD::ATTR_NAME_MNP_HARDWARE_ERRORS, MNP(wHardwareErrors)},
        {PD::ATTR_NAME_MNP_MEDIA_FAILURES, MNP(wMediaFailures)},
        {PD::ATTR_NAME_MNP_BAD_TARGET_ERRORS, MNP(wBadTargetCount)},
    };
#undef MNP
    P(drive, PD::ATTR_NAME_MNP_SERVICE_HOURS,
      Conversion::toString(static_cast<unsigned int>(m.u32(offsetof(_SENSE_MNP_STATISTICS, dwReferenceTime)) / 60)));
    P(drive, PD::ATTR_NAME_MNP_PREDICTIVE_FAILURES,
      Conversion::toString(static_cast<unsigned int>(m.u32(offsetof(_SENSE_MNP_STATISTICS, dwPredictiveFailureErrors)))));
    for (const Counter& counter : counters) {
        unsigned long long value = 0, unset = 0;
        switch (counter.width) {
        case 2:
            value = m.u16(counter.offset);
            unset = 0xFFFFu;
            break;
        case 4:
            value = m.u32(counter.offset);
            unset = 0xFFFFFFFFu;
            break;
        default:
            value = m.u64(counter.offset);
            unset = ~0ULL;
            break;
        }
        if (value != unset)
            P(drive, counter.name, Conversion::toString(value));
    }
}

}  // namespace Operations

// ===========================================================================
// Location, connectors and paths; health logs, temperatures and wear;
// encryption, self-encrypting drive and authentication.

namespace Operations {

namespace {

// Names of these steps (each text equals its name).
namespace DI {
#define VORN_DI_NAME(n) const char n[] = #n
VORN_DI_NAME(ATTR_NAME_INTERFACE);
VORN_DI_NAME(ATTR_NAME_DEVICE_NUMBER);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_SATA_SSD);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_SAS_SSD);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_NVME_SSD);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_NVME_SSD_4K);
// Connectors and ports.
VORN_DI_NAME(ATTR_NAME_PORT_MODE);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_VELDRA);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_HBA);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_MIXED);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_PENDING_PORT_MODE);
VORN_DI_NAME(ATTR_VALUE_PENDING_PORT_MODE_HBA);
VORN_DI_NAME(ATTR_NAME_PORT_IS_BOOT_CONNECTOR);
VORN_DI_NAME(ATTR_NAME_PORT_CONNECTION_NUMBER);
VORN_DI_NAME(ATTR_VALUE_TYPE_PORT);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY0);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY1);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY2);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY3);
VORN_DI_NAME(ATTR_NAME_DRIVE_PORTS_MATCH);
VORN_DI_NAME(ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN);
VORN_DI_NAME(ATTR_NAME_DRIVE_TYPE);
VORN_DI_NAME(ATTR_VALUE_DRIVE_TYPE_HBA_MODE);
VORN_DI_NAME(ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING);
VORN_DI_NAME(ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_PORT);
VORN_DI_NAME(ATTR_VALUE_PORT_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_BOX);
VORN_DI_NAME(ATTR_VALUE_BOX_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_BAY);
VORN_DI_NAME(ATTR_VALUE_BAY_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_MULTI_PATH_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_STATUS);
VORN_DI_NAME(ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
VORN_DI_NAME(ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
VORN_DI_NAME(ATTR_NAME_IS_PATH_ACTIVE);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATHS);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_0);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_1);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_2);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_3);
VORN_DI_NAME(ATTR_NAME_BOOT_VOLUME_PRIMARY);
VORN_DI_NAME(ATTR_NAME_BOOT_VOLUME_SECONDARY);
VORN_DI_NAME(ATTR_NAME_DRIVE_UNIQUE_ID_LONG);
VORN_DI_NAME(ATTR_NAME_BOOT_TARGET);
VORN_DI_NAME(ATTR_VALUE_BOOT_TARGET_TRUE);
// Health, temperature and wear.
VORN_DI_NAME(ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT);
VORN_DI_NAME(ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT);
VORN_DI_NAME(ATTR_NAME_GASGAUGE_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_EXINFO_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_EXINFO_LOG_FULL);
VORN_DI_NAME(ATTR_NAME_EXINFO_POWER_ON_HOURS);
VORN_DI_NAME(ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT);
VORN_DI_NAME(ATTR_NAME_EXINFO_SSD_UTILIZATION);
VORN_DI_NAME(ATTR_NAME_CURRENT_TEMPERATURE);
VORN_DI_NAME(ATTR_NAME_TEMPERATURE_THRESHOLD);
VORN_DI_NAME(ATTR_NAME_MAXIMUM_TEMPERATURE);
VORN_DI_NAME(ATTR_NAME_CONTROLLER_VENDOR_ID);
// Encryption and self-encrypting drive.
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED);
VORN_DI_NAME(ATTR_VALUE_ENCRYPTION_ENABLED_TRUE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_NEEDS_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_NVRAM_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP);
VORN_DI_NAME(ATTR_NAME_SED_INFO_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_DRIVE_SED_SECURITY_STATUS);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_SECURITY_STATUS_LOCKED);
VORN_DI_NAME(ATTR_NAME_DRIVE_FEATURE_SED);
VORN_DI_NAME(ATTR_VALUE_DRIVE_FEATURE_SED_TRUE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_OFS);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_OTHERWISE_OWNED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_MAKER_OWNED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_OPAL);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_ENTERPRISE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_INCOMPATIBLE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_DATA_LOCKED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_LOCKED_OUT);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_USED_UNDER_REMOTE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER);
VORN_DI_NAME(ATTR_NAME_DRIVE_SED_QUAL);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_QUAL_FAILED_LOCKING_ENABLED);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_QUAL_FAILED_RANGE_LENGTH_SET);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_QUAL_IN_PROGRESS);
// Authentication.
VORN_DI_NAME(ATTR_NAME_DRIVE_AUTHENTICATION_STATUS);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT0);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT1);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL);
VORN_DI_NAME(ATTR_NAME_CARRIER_AUTHENTICATION_STATUS);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL);
VORN_DI_NAME(ATTR_NAME_CARRIER_APPLICATION_VERSION);
VORN_DI_NAME(ATTR_NAME_CARRIER_BOOTLOADER_VERSION);
#undef VORN_DI_NAME
}  // namespace DI

// Identify-physical-drive offsets.
const unsigned int PDS_PHYSICAL_PORT = 112, PDS_PHYSICAL_BOX = 114, PDS_PHYSICAL_BAY = 115;
const unsigned int PDS_DEVICE_FLAGS = 103;
const unsigned int PDS_EXTRA_DEVICE_FLAGS = 1222;
const unsigned int PDS_PATH_PRESENT = 1736, PDS_PATH_FAILED = 1737, PDS_ACTIVE_PATH = 1738;
const unsigned int PDS_MULTI_PATH_PORT = 1739, PDS_MULTI_PATH_BOX = 1755;
const unsigned int PDS_CURRENT_TEMPERATURE = 1792, PDS_TEMPERATURE_THRESHOLD = 1793, PDS_MAXIMUM_TEMPERATURE = 1794;
const unsigned int PDS_POWER_ON_HOURS = 1858, PDS_PERCENT_ENDURANCE_USED = 1860;
const unsigned int PDS_DRIVE_AUTHENTICATION = 1862, PDS_CARRIER_AUTHENTICATION = 1863;
const unsigned int PDS_CARRIER_APPLICATION_VERSION = 1864, PDS_CARRIER_BOOTLOADER_VERSION = 1865;
const unsigned int PDS_ENCRYPTION_FLAGS = 1867, PDS_ENCRYPTION_KEY_NAME = 1868, PDS_ENCRYPTION_KEY_NAME_WIDTH = 64;
const unsigned int PDS_MISC_DRIVE_FLAGS = 1932, PDS_DRIVE_ENCRYPTION_FLAGS = 1938;
const unsigned int PDS_CONNECTOR_MODE = 1946, PDS_CONNECTOR_INFO = 1947;
const unsigned int PDS_LONG_CONNECTOR_NAME = 1951, LONG_NAME_WIDTH = 8, PATH_COUNT = 8;
const unsigned int PDS_LONG_BOX_CONNECTOR_NAME = 2543;
const unsigned int PDS_DRIVE_FEATURE_FLAGS = 2554;

std::string flag(const char* name, bool set)
{
    // NAME -> VALUE_..._TRUE / _FALSE, the boolean convention of the names.
    const std::string text(name);
    return "ATTR_VALUE" + text.substr(9) + (set ? "_TRUE" : "_FALSE");
}

std::string decimal(unsigned int value) { return Conversion::toString(value); }

// A long connector name: up to its first zero byte, trimmed.
std::string longName(const Common::ReplyReader& reply, unsigned int offset)
{
    return Common::Trim(reply.text(offset, LONG_NAME_WIDTH));
}

std::string twoChars(const Common::ReplyReader& reply, unsigned int offset) { return reply.text(offset, 2); }

bool deviceIsTrue(const Common::shared_ptr<Core::Device>& device, const char* name)
{
    return device && device->hasAttributeAndIsTrue(name);
}

}  // namespace

// 8. NVMe health logs: the controller reads both logs for the drive.
void ReadPhysicalDriveInfo::publishNVMeHealthLogs(Context& c)
{
    if (c.drive.getValueFor(DI::ATTR_NAME_INTERFACE).find("NVME") == std::string::npos)
        return;
    const Common::ReplyReader reply(c.reply);
    bool health = false, extended = false;
    if (reply.u8(PDS_DEVICE_FLAGS) & 0x01) {
        const unsigned int misc = reply.u32(PDS_MISC_DRIVE_FLAGS);
        health = (misc >> 18) & 1;
        extended = (misc >> 19) & 1;
    }
    P(c.drive, DI::ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT, flag(DI::ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT, health));
    P(c.drive, DI::ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT,
      flag(DI::ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT, extended));
    const unsigned long number = std::strtoul(c.drive.getValueFor(DI::ATTR_NAME_DEVICE_NUMBER).c_str(), nullptr, 10);
    SensePhysicalDriveCommand<ReadNVMELogPagesTrait, false> command(static_cast<unsigned short>(number & 0xFFFF));
    Core::OperationReturn own(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if (!DeviceCommandReturn::executeCommand(command, c.drive, own) || !command.m_buffer.get())
        return;
    if (health)
        PublishLogPage1(c.drive, command.m_buffer);
    if (extended)
        PublishLogPage2(c.drive, command.m_buffer);
}

namespace {

enum LogForm { U8, U16, U32, U64, HEX };
struct LogRow {
    const char* name;
    const char* member;  // of the controller's NVMe log layout
    unsigned int offset;
    unsigned int width;
    LogForm form;
};

const LogRow kLogPage1[] = {
    {"ATTR_NAME_LOG1_CRITICAL_WARNING", "bCriticalWarning", 0, 1, U8},
    {"ATTR_NAME_LOG1_COMPOSITE_TEMP", "wCompositeTemperature", 1, 2, U16},
    {"ATTR_NAME_LOG1_AVAILABLE_SPARE", "bAvailableSpare", 3, 1, U8},
    {"ATTR_NAME_LOG1_AVAILABLE_SPARE_THRESHOLD", "bAvailableSpareThreshold", 4, 1, U8},
    {"ATTR_NAME_LOG1_PERCENTAGE_USED", "bPercentageUsed", 5, 1, U8},
    {"ATTR_NAME_LOG1_ENDURANCE_GROUP_CRITICAL_WARNING", "bEnduranceGroupCriticalWarning", 6, 1, U8},
    {"ATTR_NAME_LOG1_DATA_UNITS_READ", "bDataUnitsRead", 32, 16, HEX},
    {"ATTR_NAME_LOG1_DATA_UNITS_WRITTEN", "bDataUnitsWritten", 48, 16, HEX},
    {"ATTR_NAME_LOG1_HOST_READ_COMMANDS", "bHostReadCommands", 64, 16, HEX},
    {"ATTR_NAME_LOG1_HOST_WRITE_COMMANDS", "bHostWriteCommands", 80, 16, HEX},
    {"ATTR_NAME_LOG1_CONTROLLER_BUSY_TIME", "bControllerBusyTime", 96, 16, HEX},
    {"ATTR_NAME_LOG1_POWER_CYCLES", "bPowerCycles", 112, 16, HEX},
    {"ATTR_NAME_LOG1_POWER_ON_HOURS", "bPowerOnHours", 128, 16, HEX},
    {"ATTR_NAME_LOG1_UNSAFE_SHUTDOWNS", "bUnsafeShutdowns", 144, 16, HEX},
    {"ATTR_NAME_LOG1_DATA_INTEGRITY_ERRORS", "bDataIntegretyErrors", 160, 16, HEX},
    {"ATTR_NAME_LOG1_ERROR_INFO_LOG_ENTRIES", "bErrorInfoLogEntries", 176, 16, HEX},
    {"ATTR_NAME_LOG1_WARNING_COMPOSITE_TEMP_TIME", "dwWarningCompositeTempTime", 192, 4, U32},
    {"ATTR_NAME_LOG1_CRITICAL_COMPOSITE_TEMP_TIME", "dwCriticalCompositeTempTime", 196, 4, U32},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_1", "wTempSensor1", 200, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_2", "wTempSensor2", 202, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_3", "wTempSensor3", 204, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_4", "wTempSensor4", 206, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_5", "wTempSensor5", 208, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_6", "wTempSensor6", 210, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_7", "wTempSensor7", 212, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_8", "wTempSensor8", 214, 2, U16},
    {"ATTR_NAME_LOG1_TEMP1_TRANSITION_COUNT", "dwTemp1TransitionCount", 216, 4, U32},
    {"ATTR_NAME_LOG1_TEMP2_TRANSITION_COUNT", "dwTemp2TransitionCount", 220, 4, U32},
    {"ATTR_NAME_LOG1_TEMP1_TOTAL_TIME", "dTotalTimeTemp1", 224, 4, U32},
    {"ATTR_NAME_LOG1_TEMP2_TOTAL_TIME", "dTotalTimeTemp2", 228, 4, U32},
};

const LogRow kLogPage2[] = {
    {"ATTR_NAME_LOG2_PHYSICAL_MEDIA_UNITS_WRITTEN", "bPhysicalMediaUnitsWritten", 512, 16, HEX},
    {"ATTR_NAME_LOG2_PHYSICAL_MEDIA_UNITS_READ", "bPhysicalMediaUnitsRead", 528, 16, HEX},
    {"ATTR_NAME_LOG2_BAD_USER_NAND_BLOCKS_RAW", "dwBadUserNandBlocksRaw", 544, 4, U32},
    {"ATTR_NAME_LOG2_BAD_USER_NAND_BLOCKS_NORMALIZED", "dwBadUserNandBlocksNormalized", 548, 4, U32},
    {"ATTR_NAME_LOG2_BAD_SYSTEM_NAND_BLOCKS_RAW", "dwBadSystemNandBlocksRaw", 552, 4, U32},
    {"ATTR_NAME_LOG2_BAD_SYSTEM_NAND_BLOCKS_NORMALIZED", "dwBadSystemNandBlocksNormalized", 556, 4, U32},
    {"ATTR_NAME_LOG2_XOR_RECOVERY_COUNT", "qwXORRecoveryCount", 560, 8, U64},
    {"ATTR_NAME_LOG2_UNCORRECTABLE_READ_ERROR_COUNT", "qwUncorrectableReadErrorCount", 568, 8, U64},
    {"ATTR_NAME_LOG2_SOFT_ECC_ERROR_COUNT", "qwSoftECCErrorCount", 576, 8, U64},
    {"ATTR_NAME_LOG2_END_TO_END_CORRECTION_COUNT_DETECTED", "dwEndToEndCorrectionCountDetected", 584, 4, U32},
    {"ATTR_NAME_LOG2_END_TO_END_CORRECTION_COUNT_CORRECTED", "dwEndToEndCorrectionCountCorrected", 588, 4, U32},
    {"ATTR_NAME_LOG2_SYSTEM_DATA_PERCENT_USED", "bSystemDataPercentUsed", 592, 1, U8},
    {"ATTR_NAME_LOG2_REFRESH_COUNT", "bRefreshCount", 593, 7, HEX},
    {"ATTR_NAME_LOG2_USER_DATA_ERASE_COUNT_MAX", "dwUserDataEraseCountMax", 600, 4, U32},
    {"ATTR_NAME_LOG2_USER_DATA_ERASE_COUNT_MIN", "dwUserDataEraseCountMin", 604, 4, U32},
    {"ATTR_NAME_LOG2_THERMAL_THROTTLING_STATUS", "bThermalThrottlingStatus", 608, 1, U8},
    {"ATTR_NAME_LOG2_THERMAL_THROTTLING_EVENTS", "bThermalThrottlingEvents", 609, 1, U8},
    {"ATTR_NAME_LOG2_DSSD_ERRATA_VERSION", "bDSSDErrataVersion", 610, 1, U8},
    {"ATTR_NAME_LOG2_DSSD_POINT_VERSION", "wDSSDPointVersion", 611, 2, U16},
    {"ATTR_NAME_LOG2_DSSD_MINOR_VERSION", "wDSSDMinorVersion", 613, 2, U16},
    {"ATTR_NAME_LOG2_DSSD_MAJOR_VERSION", "bDSSDMajorVersion", 615, 1, U8},
    {"ATTR_NAME_LOG2_PCIE_CORRECTABLE_ERROR_COUNT", "qwPCIECorrectableErrorCount", 616, 8, U64},
    {"ATTR_NAME_LOG2_INCOMPLETE_SHUTDOWNS", "dwIncompleteShutdowns", 624, 4, U32},
    {"ATTR_NAME_LOG2_PERCENT_FREE_BLOCKS", "bPercentFreeBlocks", 632, 1, U8},
    {"ATTR_NAME_LOG2_CAPACITOR_HEALTH", "wCapacitorHealth", 640, 2, U16},
    {"ATTR_NAME_LOG2_NVME_ERRATA_VERSION", "bNVMEErrataVersion", 642, 1, U8},
    {"ATTR_NAME_LOG2_UNALIGNED_IO_COUNT", "qwUnalignedIOCount", 648, 8, U64},
    {"ATTR_NAME_LOG2_SECURITY_VERSION_NUMBER", "qwSecurityVersionNumber", 656, 8, U64},
    {"ATTR_NAME_LOG2_TOTAL_NAMESPACE_UTILIZATION", "qwTotalNamespaceUtilization", 664, 8, U64},
    {"ATTR_NAME_LOG2_PLP_START_COUNT", "bPLPStartCount", 672, 16, HEX},
    {"ATTR_NAME_LOG2_ENDURANCE_ESTIMATE", "bEnduranceEstimate", 688, 16, HEX},
    {"ATTR_NAME_LOG2_PCI_LINK_RETRAINING_COUNT", "qwPCILinkRetrainingCount", 704, 8, U64},
    {"ATTR_NAME_LOG2_POWER_STATE_CHANGE_COUNT", "qwPowerStateChangeCount", 712, 8, U64},
    {"ATTR_NAME_LOG2_LOG_PAGE_VERSION", "wLogPageVersion", 1006, 2, U16},
    {"ATTR_NAME_LOG2_LOG_PAGE_GUID", "bLogPageGUID", 1008, 16, HEX},
};

template <std::size_t N>
void publishLogRows(Schema::PhysicalDrive& drive, const Common::copy_ptr<_NVME_LOG_PAGE>& page, const LogRow (&rows)[N])
{
    const Common::ReplyReader reply(page);
    for (const LogRow& row : rows) {
        Core::AttributeValue value;
        switch (row.form) {
        case U8: value = Core::AttributeValue(static_cast<unsigned char>(reply.u8(row.offset))); break;
        case U16: value = Core::AttributeValue(static_cast<unsigned short>(reply.u16(row.offset))); break;
        case U32: value = Core::AttributeValue(static_cast<unsigned int>(reply.u32(row.offset))); break;
        case U64: value = Core::AttributeValue(static_cast<unsigned long long>(reply.u64(row.offset))); break;
        case HEX: {
            unsigned char bytes[16] = {0};
            for (unsigned int i = 0; i < row.width && i < sizeof bytes; ++i)
                bytes[i] = reply.u8(row.offset + i);
            value = Core::AttributeValue(Conversion::arrayToStringR(bytes, row.width, ""));
            break;
        }
        }
        Core::AttributePublisher::Publish(drive, Core::Attribute(row.name, value), false);
    }
}

}  // namespace

void ReadPhysicalDriveInfo::PublishLogPage1(Schema::PhysicalDrive& drive, Common::copy_ptr<_NVME_LOG_PAGE> page)
{
    publishLogRows(drive, page, kLogPage1);
}

void ReadPhysicalDriveInfo::PublishLogPage2(Schema::PhysicalDrive& drive, Common::copy_ptr<_NVME_LOG_PAGE> page)
{
    publishLogRows(drive, page, kLogPage2);
}

// 9. Drive and carrier authentication.
void ReadPhysicalDriveInfo::publishAuthentication(Context& c)
{
    if (controllerText(c.controller, AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT) !=
        AC::ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE)
        return;
    const Common::ReplyReader reply(c.reply);
    const unsigned char drive = reply.u8(PDS_DRIVE_AUTHENTICATION);
    const unsigned char carrier = reply.u8(PDS_CARRIER_AUTHENTICATION);
    if (carrier == 0) {
        P(c.drive, DI::ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
        P(c.drive, DI::ATTR_NAME_DRIVE_AUTHENTICATION_STATUS, DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
    } else {
        P(c.drive, DI::ATTR_NAME_DRIVE_AUTHENTICATION_STATUS,
          drive == 0x00   ? DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT0
          : drive == 0x01 ? DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT1
          : drive == 0x80 ? DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK
                          : DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL);
        P(c.drive, DI::ATTR_NAME_CARRIER_AUTHENTICATION_STATUS,
          carrier == 0x01   ? DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK
          : carrier == 0x02 ? DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION
                            : DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL);
    }
    P(c.drive, DI::ATTR_NAME_CARRIER_APPLICATION_VERSION, decimal(reply.u8(PDS_CARRIER_APPLICATION_VERSION)));
    P(c.drive, DI::ATTR_NAME_CARRIER_BOOTLOADER_VERSION, decimal(reply.u8(PDS_CARRIER_BOOTLOADER_VERSION)));
}

// 10. SSD wear: the controller's gas gauge, else the drive's own logs.
void ReadPhysicalDriveInfo::publishSSDWear(Context& c)
{
    const std::string& interface = c.interfaceText;
    const Common::ReplyReader reply(c.reply);
    if (deviceIsTrue(c.controller, DI::ATTR_NAME_GASGAUGE_SUPPORTED)) {
        if (interface != DI::ATTR_VALUE_INTERFACE_SATA_SSD && interface != DI::ATTR_VALUE_INTERFACE_SAS_SSD &&
            interface != DI::ATTR_VALUE_INTERFACE_NVME_SSD && interface != DI::ATTR_VALUE_INTERFACE_NVME_SSD_4K)
            return;
        const unsigned int extra = reply.u16(PDS_EXTRA_DEVICE_FLAGS);
        const bool present = (extra >> 10) & 1;
        P(c.drive, DI::ATTR_NAME_EXINFO_SUPPORTED, flag(DI::ATTR_NAME_EXINFO_SUPPORTED, present));
        if (!present)
            return;
        const unsigned int endurance = reply.u16(PDS_PERCENT_ENDURANCE_USED);
        const bool full = (endurance >> 15) & 1;
        P(c.drive, DI::ATTR_NAME_EXINFO_LOG_FULL, flag(DI::ATTR_NAME_EXINFO_LOG_FULL, full));
        const unsigned int hours = reply.u16(PDS_POWER_ON_HOURS);
        P(c.drive, DI::ATTR_NAME_EXINFO_POWER_ON_HOURS, decimal(hours));
        const bool trip = (extra >> 9) & 1;
        P(c.drive, DI::ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT,
          flag(DI::ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT, trip));
        double used = 0.0;
        if (!full) {
            used = ReadExtendedInfo::CappedUsage(endurance / 100.0);
            char text[64];
            std::snprintf(text, sizeof text, "%f", used);
            P(c.drive, DI::ATTR_NAME_EXINFO_SSD_UTILIZATION, std::string(text));
        }
        if (!trip)
            ReadExtendedInfo::PublishWearoutValues(used, hours, c.drive);
        return;
    }
    if (interface == DI::ATTR_VALUE_INTERFACE_SAS_SSD) {
        // The same pages, the same cap, as the extended information read.
        const ReadExtendedInfo::SASWear wear =
            ReadExtendedInfo::ReadSASWear(static_cast<SCSIDevice&>(c.drive), nullptr);
        ReadExtendedInfo::PublishSASWear(c.drive, wear);
        if (wear.used != 0.0 || wear.hours != 0)
            ReadExtendedInfo::PublishWearoutValues(wear.used, wear.hours, c.drive);
    } else if (interface == DI::ATTR_VALUE_INTERFACE_SATA_SSD) {
        bool hoursRead = false, usageRead = false;
        ATADevice& ata = c.drive;
        const unsigned int hours = ReadExtendedInfo::ReadStandardPagePowerOnHours(ata, hoursRead);
        const double used = ReadExtendedInfo::ReadStandardPageUsage(ata, usageRead);
        // The computation needs both statistics actually read.
        if (hoursRead && usageRead && (used != 0.0 || hours != 0))
            ReadExtendedInfo::PublishWearoutValues(used, hours, c.drive);
    }
}

// 11. Controller encryption.
void ReadPhysicalDriveInfo::publishControllerEncryption(Context& c)
{
    if (controllerText(c.controller, DI::ATTR_NAME_ENCRYPTION_ENABLED) != DI::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE)
        return;
    static const char* const removed[] = {DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_NEEDS_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_NVRAM_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING,
                                          DI::ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK,
                                          DI::ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND,
                                          DI::ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE};
    for (const char* name : removed)
        RM(c.drive, name);
    const Common::ReplyReader reply(c.reply);
    const unsigned char faults = reply.u8(PDS_ENCRYPTION_FLAGS);
    const bool encrypted = (reply.u32(PDS_MISC_DRIVE_FLAGS) >> 1) & 1;
    if (faults != 0 && encrypted) {
        static const struct {
            unsigned int bit;
            const char* name;
        } faultBits[] = {{2, DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY},
                         {4, DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING},
                         {5, DI::ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK},
                         {6, DI::ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND},
                         {7, DI::ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE}};
        for (const auto& f : faultBits)
            if ((faults >> f.bit) & 1)
                P(c.drive, f.name, flag(f.name, true));
    }
    P(c.drive, DI::ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE, flag(DI::ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE, encrypted));
    if (encrypted)
        P(c.drive, DI::ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME,
          Common::Trim(reply.text(PDS_ENCRYPTION_KEY_NAME, PDS_ENCRYPTION_KEY_NAME_WIDTH)));
    const unsigned int keys = reply.u16(PDS_DRIVE_ENCRYPTION_FLAGS);
    P(c.drive, DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE,
      flag(DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE, (keys >> 3) & 1));
    R(c.drive, DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP,
      flag(DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP, (keys >> 4) & 1));
}

// 15. Connectors and port mode.
void ReadPhysicalDriveInfo::publishConnectorsAndPortMode(Context& c)
{
    if (controllerText(c.controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED) != AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE)
        return;
    static const char* const sMode[4] = {DI::ATTR_VALUE_PORT_MODE_VELDRA, DI::ATTR_VALUE_PORT_MODE_HBA,
                                         DI::ATTR_VALUE_PORT_MODE_MIXED, DI::ATTR_VALUE_PORT_MODE_UNKNOWN};
    const Common::ReplyReader reply(c.reply);
    const unsigned char raw = reply.u8(PDS_CONNECTOR_MODE);
    const unsigned int m = raw >= 3 ? 3 : raw;
    P(c.drive, DI::ATTR_NAME_PORT_MODE, std::string(sMode[m]));
    static const char* const phys[4] = {DI::ATTR_NAME_DRIVE_CONNECTOR_PHY0, DI::ATTR_NAME_DRIVE_CONNECTOR_PHY1,
                                        DI::ATTR_NAME_DRIVE_CONNECTOR_PHY2, DI::ATTR_NAME_DRIVE_CONNECTOR_PHY3};
    for (unsigned int i = 0; i < 4; ++i)
        P(c.drive, phys[i], Core::AttributeValue(static_cast<unsigned char>(reply.u8(PDS_CONNECTOR_INFO + i))));
    bool match = true, hba = false, pending = false, boot = false;
    unsigned int count = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        const unsigned char connector = reply.u8(PDS_CONNECTOR_INFO + i);
        if (connector == 0xFF)
            continue;
        ++count;
        if (!c.controller)
            continue;
        Core::DeviceFinder finder(c.controller);
        finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            Core::AttributeValue(std::string(DI::ATTR_VALUE_TYPE_PORT))));
        finder.AddAttribute(Core::Attribute(DI::ATTR_NAME_PORT_CONNECTION_NUMBER, Core::AttributeValue(decimal(connector))));
        Common::shared_ptr<Core::Device> port = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
        if (!port)
            continue;
        const std::string mode = port->getValueFor(DI::ATTR_NAME_PORT_MODE);
        if (m != 3 && mode != sMode[m])
            match = false;
        if (mode == DI::ATTR_VALUE_PORT_MODE_HBA)
            hba = true;
        if (port->getValueFor(DI::ATTR_NAME_PENDING_PORT_MODE) == DI::ATTR_VALUE_PENDING_PORT_MODE_HBA)
            pending = true;
        if (port->hasAttributeAndIsTrue(DI::ATTR_NAME_PORT_IS_BOOT_CONNECTOR))
            boot = true;
    }
    P(c.drive, DI::ATTR_NAME_DRIVE_PORTS_MATCH, flag(DI::ATTR_NAME_DRIVE_PORTS_MATCH, match));
    if (hba)
        P(c.drive, DI::ATTR_NAME_DRIVE_TYPE, std::string(DI::ATTR_VALUE_DRIVE_TYPE_HBA_MODE));
    else if (pending)
        P(c.drive, DI::ATTR_NAME_DRIVE_TYPE, std::string(DI::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING));
    P(c.drive, DI::ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, flag(DI::ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, boot));
    P(c.drive, DI::ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN, flag(DI::ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN, count >= 2));
}

// 17. Port, box and bay. An active path number outside the eight long
// names takes the short port name.
void ReadPhysicalDriveInfo::publishPortBoxAndBay(Context& c)
{
    const Common::ReplyReader reply(c.reply);
    std::string port;
    const unsigned char active = reply.u8(PDS_ACTIVE_PATH);
    if (deviceIsTrue(c.storageSystem, DI::ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED))
        port = longName(reply, PDS_LONG_BOX_CONNECTOR_NAME);
    else if (deviceIsTrue(c.storageSystem, DI::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED) && active < PATH_COUNT)
        port = longName(reply, PDS_LONG_CONNECTOR_NAME + LONG_NAME_WIDTH * active);
    if (port.empty())
        port = twoChars(reply, PDS_PHYSICAL_PORT);
    P(c.drive, DI::ATTR_NAME_PORT, port == "??" ? std::string(DI::ATTR_VALUE_PORT_UNKNOWN) : port);
    const unsigned char box = reply.u8(PDS_PHYSICAL_BOX), bay = reply.u8(PDS_PHYSICAL_BAY);
    P(c.drive, DI::ATTR_NAME_BOX, box == 0xFF ? std::string(DI::ATTR_VALUE_BOX_UNKNOWN) : decimal(box));
    P(c.drive, DI::ATTR_NAME_BAY, bay == 0xFF ? std::string(DI::ATTR_VALUE_BAY_UNKNOWN) : decimal(bay));
}

// 19. Redundant paths: the active path first, then the others in order.
void ReadPhysicalDriveInfo::publishRedundantPaths(Context& c)
{
    if (!deviceIsTrue(c.pathController, DI::ATTR_NAME_MULTI_PATH_SUPPORTED))
        return;
    const Common::ReplyReader reply(c.reply);
    const unsigned char present = reply.u8(PDS_PATH_PRESENT), failed = reply.u8(PDS_PATH_FAILED);
    const unsigned char active = reply.u8(PDS_ACTIVE_PATH);
    const unsigned char bay = reply.u8(PDS_PHYSICAL_BAY);
    const bool longNames = deviceIsTrue(c.storageSystem, DI::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    Core::AttributeValueList activePaths, others;
    unsigned int total = 0;
    for (unsigned int i = 0; i < PATH_COUNT; ++i) {
        if (!(((present | failed) >> i) & 1))
            continue;
        ++total;
        // A blank long name falls back to the short one, as the drive's own
        // port does.
        std::string name;
        if (longNames)
            name = longName(reply, PDS_LONG_CONNECTOR_NAME + LONG_NAME_WIDTH * i);
        if (name.empty())
            name = Common::Trim(twoChars(reply, PDS_MULTI_PATH_PORT + 2 * i));
        Core::AttributeValueMap path;
        path[DI::ATTR_NAME_PORT] = Core::AttributeValue(name);
        path[DI::ATTR_NAME_BOX] = Core::AttributeValue(decimal(reply.u8(PDS_MULTI_PATH_BOX + i)));
        path[DI::ATTR_NAME_BAY] = Core::AttributeValue(decimal(bay));
        path[DI::ATTR_NAME_MULTI_DOMAIN_STATUS] =
            Core::AttributeValue(std::string((failed >> i) & 1 ? DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                               : DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        path[DI::ATTR_NAME_IS_PATH_ACTIVE] = Core::AttributeValue(flag(DI::ATTR_NAME_IS_PATH_ACTIVE, i == active));
        (i == active ? activePaths : others).push_back(Core::AttributeValue(path));
    }
    for (Core::AttributeValueList::const_iterator it = others.begin(); it != others.end(); ++it)
        activePaths.push_back(*it);
    P(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(activePaths));
    P(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH, Core::AttributeValue(active));
    P(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS, Core::AttributeValue(static_cast<unsigned char>(total)));
    static const char* const pathNames[4] = {DI::ATTR_NAME_MULTI_DOMAIN_PATH_0, DI::ATTR_NAME_MULTI_DOMAIN_PATH_1,
                                             DI::ATTR_NAME_MULTI_DOMAIN_PATH_2, DI::ATTR_NAME_MULTI_DOMAIN_PATH_3};
    for (unsigned int k = 0; k < 4; ++k)
        if ((present >> k) & 1)
            P(c.drive, pathNames[k],
              twoChars(reply, PDS_MULTI_PATH_PORT + 2 * k) + ":" + decimal(reply.u8(PDS_MULTI_PATH_BOX + k)) + ":" +
                  decimal(bay));
}

// 20.7. Redundant-path summary.
void ReadPhysicalDriveInfo::publishPathSummary(Context& c)
{
    const Common::ReplyReader reply(c.reply);
    if (reply.u8(PDS_PATH_PRESENT) == 0)
        return;
    R(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_STATUS,
      std::string(reply.u8(PDS_PATH_FAILED) ? DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                            : DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
}

// 20.9. Temperatures, as the controller reports them.
void ReadPhysicalDriveInfo::publishTemperatures(Context& c)
{
    const Common::ReplyReader reply(c.reply);
    const unsigned long long size = reply.size();
    const unsigned char current = reply.u8(PDS_CURRENT_TEMPERATURE);
    if (size > PDS_CURRENT_TEMPERATURE && current >= 1 && current <= 254)
        R(c.drive, DI::ATTR_NAME_CURRENT_TEMPERATURE, Core::AttributeValue(current));
    const unsigned char threshold = reply.u8(PDS_TEMPERATURE_THRESHOLD);
    if (size > PDS_TEMPERATURE_THRESHOLD && threshold != 0)
        R(c.drive, DI::ATTR_NAME_TEMPERATURE_THRESHOLD, Core::AttributeValue(threshold));
    const unsigned char maximum = reply.u8(PDS_MAXIMUM_TEMPERATURE);
    if (size > PDS_MAXIMUM_TEMPERATURE && controllerText(c.controller, DI::ATTR_NAME_CONTROLLER_VENDOR_ID) != "Cisco" &&
        maximum != 0)
        R(c.drive, DI::ATTR_NAME_MAXIMUM_TEMPERATURE, Core::AttributeValue(maximum));
}

// 21. Boot target.
void ReadPhysicalDriveInfo::publishBootTarget(Context& c)
{
    if (!c.controller || !c.controller->hasAttribute(DI::ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        !c.drive.hasAttribute(DI::ATTR_NAME_DRIVE_UNIQUE_ID_LONG))
        return;
    const std::string id = c.drive.getValueFor(DI::ATTR_NAME_DRIVE_UNIQUE_ID_LONG);
    if (id == c.controller->getValueFor(DI::ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        id == c.controller->getValueFor(DI::ATTR_NAME_BOOT_VOLUME_SECONDARY))
        P(c.drive, DI::ATTR_NAME_BOOT_TARGET, std::string(DI::ATTR_VALUE_BOOT_TARGET_TRUE));
}

// 22. Self-encrypting drive.
void ReadPhysicalDriveInfo::publishSelfEncryptingDrive(Context& c)
{
    RM(c.drive, DI::ATTR_NAME_DRIVE_SED_SECURITY_STATUS);
    RM(c.drive, DI::ATTR_NAME_DRIVE_FEATURE_SED);
    const unsigned int f = Common::ReplyReader(c.reply).u32(PDS_DRIVE_FEATURE_FLAGS);
    if (!deviceIsTrue(c.controller, DI::ATTR_NAME_SED_INFO_SUPPORTED) || !(f & 1))
        return;
    P(c.drive, DI::ATTR_NAME_DRIVE_FEATURE_SED, std::string(DI::ATTR_VALUE_DRIVE_FEATURE_SED_TRUE));
    if ((f >> 5) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_SECURITY_STATUS, std::string(DI::ATTR_VALUE_DRIVE_SED_SECURITY_STATUS_LOCKED));
    const bool needsResetKey = ((f >> 12) & 1) && ((f >> 16) & 1);
    static const struct {
        const char* name;
        unsigned int bit;
    } flags[] = {{DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_OFS, 9},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_OTHERWISE_OWNED, 10},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_MAKER_OWNED, 11},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED, 12},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_OPAL, 13},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_ENTERPRISE, 14},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_INCOMPATIBLE, 15},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_DATA_LOCKED, 19},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY, 32},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_LOCKED_OUT, 17},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_USED_UNDER_REMOTE, 18}};
    for (const auto& row : flags)
        P(c.drive, row.name, flag(row.name, row.bit == 32 ? needsResetKey : ((f >> row.bit) & 1) != 0));
    if (!((f >> 12) & 1))
        return;
    RM(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER);
    RM(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER);
    // The command carries only the low byte of the drive number: a higher
    // number would name another drive.
    if (c.number > 0xFF)
        return;
    Core::OperationReturn own(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if ((f >> 18) & 1) {
        SenseManagedSEDForeignKeyIdentifierExtended command(c.number);
        if (!DeviceCommandReturn::executeCommand(command, c.drive, own) || !command.m_buffer.get())
            return;
        const Common::ReplyReader reply(command.m_buffer);
        // Each identifier is cut to the 256 bytes of its field.
        const unsigned int keySize = std::min(reply.u32(0), 256u);
        P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER,
          Conversion::arrayToString(reinterpret_cast<const unsigned char*>(reply.raw(8, keySize).data()),
                                    reply.raw(8, keySize).size(), ""));
        if (needsResetKey) {
            const unsigned int resetSize = std::min(reply.u32(4), 256u);
            const std::string bytes = reply.raw(264, resetSize);
            P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER,
              Conversion::arrayToString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ""));
        }
    } else {
        SenseManagedSEDForeignKeyIdentifier command(c.number);
        if (!DeviceCommandReturn::executeCommand(command, c.drive, own) || !command.m_buffer.get())
            return;
        const Common::ReplyReader reply(command.m_buffer);
        P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER, reply.text(0, 32));
        if (needsResetKey)
            P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER, reply.text(32, 32));
    }
}

// 23. Self-encrypting-drive qualification, whatever the controller supports.
void ReadPhysicalDriveInfo::publishSelfEncryptingDriveQualification(Context& c)
{
    RM(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL);
    const unsigned int f = Common::ReplyReader(c.reply).u32(PDS_DRIVE_FEATURE_FLAGS);
    if ((f >> 6) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL, std::string(DI::ATTR_VALUE_DRIVE_SED_QUAL_FAILED_LOCKING_ENABLED));
    else if ((f >> 7) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL, std::string(DI::ATTR_VALUE_DRIVE_SED_QUAL_FAILED_RANGE_LENGTH_SET));
    else if ((f >> 8) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL, std::string(DI::ATTR_VALUE_DRIVE_SED_QUAL_IN_PROGRESS));
}

}  // namespace Operations
