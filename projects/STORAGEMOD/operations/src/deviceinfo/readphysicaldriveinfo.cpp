/*
 * Reads one physical drive and publishes what it finds as attributes. The visit builds a Context,
 * finds the drive's storage system and controller, sends identify, and then runs a fixed series of
 * steps that decode the one reply. Steps hand results to later ones through the Context
 * (interface, protocol and recording texts, the sanitize object, the path controller) or through
 * attributes already published on the drive, so their order matters. A failed identify ends the
 * visit before an attribute is cleared or published. Some steps send further commands, and when
 * one of these gets no answer the step leaves out its values and the visit goes on.
 */
#include "readphysicaldriveinfo.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllerwrappers.h"
#include "conversion.h"
#include "device.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "globalcapabilitymask.h"
#include "operationreturnnames.h"
#include "optionalread.h"
#include "pagereaders.h"
#include "physicaldrive.h"
#include "physicaldrivereply.h"
#include "ris.h"
#include "sanitize.h"
#include "storagefinders.h"
#include "storagepresphysicaldrive.h"
#include "vornmodnames.h"

// The read's steps of identity, state, capacity and firmware; the steps of
// location and paths, of health and wear, and of encryption are read in
// files of their own.

namespace Operations {

using namespace PhysicalDriveRead;

namespace {

// Gives two digits a byte with no separator, so callers can check from the length that the whole
// field was there: 8 bytes must give 16 digits and 16 bytes must give 32.
std::string hex(const Common::ReplyReader& r, unsigned long long offset, unsigned long count)
{
    const std::string raw = r.raw(offset, count);
    return Conversion::arrayToString(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), "");
}

// An empty text also counts as all zeros, because no other character is found in it. Callers use
// this to reject identifiers that were never filled in.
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

// Starts every field at a value that means nothing has been found yet. The result starts as
// success but the flag as false; identify sets both. The reply buffer is allocated once, at the
// full size of the status structure, and the decoding steps read from it.
ReadPhysicalDriveInfo::Context::Context(Schema::PhysicalDrive& d)
    : drive(d), number(0), identifySucceeded(false),
      identifyResult(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS), largeDriveSupport(false),
      reply(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS))), sanitize(nullptr),
      eraseStateStands(false)
{
}

// The Context owns the sanitize object made by publishSanitizeSupport. When the visit ends before
// that step the pointer is still null, and deleting null does nothing.
ReadPhysicalDriveInfo::Context::~Context() { delete sanitize; }

// A missing controller reads as an empty text, so a comparison with a TRUE value fails and the
// feature counts as unsupported. Steps can therefore ask without testing the pointer first.
std::string ReadPhysicalDriveInfo::controllerText(const Common::shared_ptr<Core::Device>& controller,
                                                  const std::string& name)
{
    return controller ? controller->getValueFor(name) : std::string();
}

// As with controllerText, a missing controller simply answers no.
bool ReadPhysicalDriveInfo::controllerIsTrue(const Common::shared_ptr<Core::Device>& controller,
                                             const std::string& name)
{
    return controller && controller->hasAttributeAndIsTrue(name);
}

// ---------------------------------------------------------------------------
// The visit.

Core::OperationReturn ReadPhysicalDriveInfo::visit(Schema::PhysicalDrive& drive)
{
    // Has to stay a named local: it lives until the visit returns, so the reads made by all the
    // steps below fall within its lifetime.
    const Discovery::PassReads passReads(*this);
    Context c(drive);
    // These four steps feed identify and the decoding after it: the controller must be known
    // before its large-drive support can be asked, and the command number before identify is sent.
    findStorageSystemAndController(c);
    resolveActuatorNumber(c);
    readLargeDriveSupport(c);
    identify(c);
    if (!c.identifySucceeded) {
        // Nothing (or only part) came back: decoding it would publish an
        // unknown interface, box 0 and bay 0 over what the drive really
        // is, and a command that did not complete says nothing of the
        // drive's state (a failed drive is one the controller's answer
        // says failed). The drive could not be read: the result says so,
        // and every attribute keeps its value.
        return c.identifyResult;
    }
    // Clearing waits until identify has succeeded, as a failed read must leave the old values
    // alone, and comes before the publishers, which would otherwise lose what they had just
    // written.
    removeStaleAttributes(c);
    publishExtendedDriveData(c);
    // Sets the interface, protocol and recording texts that the wear, sanitize and RAID support
    // steps rely on, and publishes the interface that the NVMe log and unique identifier steps
    // read back.
    publishInterfaceAndMedia(c);
    publishNVMeHealthLogs(c);
    publishAuthentication(c);
    publishSSDWear(c);
    publishControllerEncryption(c);
    publishWriteBufferModes(c);
    publishExposureToOS(c);
    publishUniqueIdentifiers(c);
    publishConnectorsAndPortMode(c);
    // Builds the sanitize object that the drive state step later asks for the erase status, so it
    // has to precede publishIdentifiedDrive.
    publishSanitizeSupport(c);
    publishPortBoxAndBay(c);
    // Must come before publishIdentifiedDrive, where the path controller decides which model field
    // is read.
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
    // The steps for erase state, estimated times, support code and temperatures write only when
    // they have something to show. Without this clearing, an erase that ended since the last look
    // would go on being displayed. An attribute that is published conditionally and describes a
    // passing state belongs in this list.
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
        c.drive.Clear(name);
}

// 2.
void ReadPhysicalDriveInfo::findStorageSystemAndController(Context& c)
{
    // Both searches start from the drive's parent. Either result may be empty, which later steps
    // treat as a feature not supported or a search not made.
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
    // Only the low 16 bits take part. Identify, the extended drive data and the MNP statistics all
    // get their number from here, so that they address the same physical drive.
    const unsigned int n = drive.physicalDriveNumber() & 0xFFFFu;
    return static_cast<unsigned short>(Schema::PhysicalDrive::isPDMultiActuator(n) ? Schema::PhysicalDrive::PDLogToPhys(n)
                                                                                  : n);
}

// 4.
void ReadPhysicalDriveInfo::readLargeDriveSupport(Context& c)
{
    // Used by totalBlocks to decide whether the 64-bit block count in the reply may be consulted.
    c.largeDriveSupport = controllerText(c.controller, AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED) ==
                          AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE;
}

// 5.
void ReadPhysicalDriveInfo::identify(Context& c)
{
    // Fills c.reply, which the later steps decode, and keeps the whole result, because visit
    // returns it unchanged when the command failed.
    c.identifyResult =
        Schema::PhysicalDrive::identifyPhysicalDrive(c.controller, c.drive, c.number, c.reply, c.drive.lun());
    c.identifySucceeded = static_cast<bool>(c.identifyResult);
}

// 6.
void ReadPhysicalDriveInfo::publishExtendedDriveData(Context& c)
{
    PublishExtendedDriveData(c.drive, c.reply, c.controller);
}

// 7.
void ReadPhysicalDriveInfo::publishInterfaceAndMedia(Context& c)
{
    // The three texts kept in the Context here spare later steps a second decoding: the interface
    // for wear and RAID support, the protocol for the sanitize locks, the recording text for RAID
    // support.
    c.interfaceText = Schema::PhysicalDrive::interfaceTypeEx(c.reply);
    publishText(c.drive, PD::ATTR_NAME_INTERFACE, c.interfaceText);
    // An interface that cannot be named also rules the drive out for RAID, so the drive type is
    // set along with it.
    if (c.interfaceText == PD::ATTR_VALUE_INTERFACE_UNKNOWN)
        publishText(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
    const unsigned char luns = field(c).u8(offsetof(_PHYSICAL_DRIVE_STATUS, bMultiLUNDeviceLUNCount));
    publishText(c.drive, PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE,
                luns > 1 ? PD::ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_TRUE : PD::ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_FALSE);
    // The multi-actuator count appears only for two or more LUNs, whereas the plain LUN count
    // below is published for every drive, 0 and 1 included.
    if (luns > 1)
        publishNumber(c.drive, PD::ATTR_NAME_MULTI_ACTUATOR_LUN_COUNT, luns);
    publishNumber(c.drive, PD::ATTR_NAME_LUN_COUNT, luns);
    c.protocolText = Schema::PhysicalDrive::protocolType(c.reply);
    publishText(c.drive, PD::ATTR_NAME_PROTOCOL, c.protocolText);
    publishText(c.drive, PD::ATTR_NAME_MEDIA_TYPE, Schema::PhysicalDrive::mediaType(c.reply));
    c.recordingText = Schema::PhysicalDrive::shingledMagneticRecordingSupport(c.reply);
    publishText(c.drive, PD::ATTR_NAME_SHINGLED_MAGNETIC_RECORDING_SUPPORT, c.recordingText);
}

// 12.
void ReadPhysicalDriveInfo::publishWriteBufferModes(Context& c)
{
    // One write buffer mode: the attribute, its true value and its bit number in the misc drive
    // flags.
    struct Mode {
        const char* name;
        const char* on;
        unsigned int bit;
    };
    // There is no false value in the table; the bit is handed to PublishOrPerish, which decides
    // with it about the attribute. Flags of 0x14, bits 2 and 4, stand for modes D and 7.
    static const Mode modes[] = {
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D_TRUE, 2},
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E_TRUE, 3},
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7_TRUE, 4},
        {PD::ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_5, PD::ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_5_TRUE, 5},
    };
    const unsigned int flags = field(c).u32(PDS(dwMiscDriveFlags));
    for (const Mode& m : modes)
        Core::AttributePublisher::PublishOrPerish(c.drive, Core::Attribute(m.name, m.on), (flags & (1u << m.bit)) != 0);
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
    // The bus decides how many bytes make up the identifier: sixteen for NVMe, eight for the
    // others.
    const std::string published = c.drive.getValueFor(PD::ATTR_NAME_INTERFACE);
    const bool nvme = Schema::DriveInterface::IsDrive(published, Schema::DriveInterface::BUS_NVME);
    const std::string whole = hex(r, PDS(bDeviceUniqueID), 16);
    if (nvme) {
        if (whole.size() == 32 && !allZeroDigits(whole)) {
            // An NVMe identifier that fills only its first eight bytes is cut to 16 digits, so the
            // zero padding is not shown. If the second half holds anything but zeros, all 32
            // digits are kept.
            const std::string id = allZeroDigits(whole.substr(16)) ? whole.substr(0, 16) : whole;
            publishText(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID, id);
        }
    } else {
        // Exactly 16 digits are required, so a field cut short by the reply is not published as an
        // identifier, nor is one made of zeros.
        const std::string shortId = hex(r, PDS(bDeviceUniqueID), 8);
        if (shortId.size() == 16 && !allZeroDigits(shortId))
            publishText(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID, shortId);
    }
    // The long form is published for either kind of drive and without trimming, so an NVMe
    // identifier with a zero second half appears here with its zeros.
    if (whole.size() == 32 && !allZeroDigits(whole)) {
        publishText(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID_LONG, whole);
        // For a drive with several LUNs the full identifier replaces the shorter one published
        // above, which is why this has to come last.
        if (r.u8(PDS(bMultiLUNDeviceLUNCount)) > 1)
            publishText(c.drive, PD::ATTR_NAME_DRIVE_UNIQUE_ID, whole);
    }
}

// 16. The sanitize object is always built (20.1 may read its erase
// status); what it found is published unless the controller's driver hides
// its drives' sanitize from us.
void ReadPhysicalDriveInfo::publishSanitizeSupport(Context& c)
{
    // Built before the driver test so that the object exists even when nothing is published from
    // it. The Context deletes it.
    c.sanitize = new Sanitize(c.drive);
    const std::string driver = controllerText(c.controller, AC::ATTR_NAME_DRIVER_NAME);
    if (driver == "archba.sys" || driver == "aacraid")
        return;
    const Sanitize& s = *c.sanitize;
    // Support never read is unknown: nothing is shown.
    if (!s.mSupportRead)
        return;
    // An unsupported drive gets this one attribute and none of the method, lock or time attributes
    // below.
    if (!s.mSanitizeSupported) {
        publishText(c.drive, PD::ATTR_NAME_SANITIZE_ERASE_SUPPORTED, PD::ATTR_VALUE_SANITIZE_ERASE_SUPPORTED_FALSE);
        return;
    }
    // Passes all 40 bytes of the model field to the list check, with padding, not the shortened
    // text that is published as the model.
    const std::string model = wholeField(field(c), PDS(sDriveModel), 40);
    publishBool(c.drive,
                {PD::ATTR_NAME_SANITIZE_WHITELISTED_DRIVE, PD::ATTR_VALUE_SANITIZE_WHITELISTED_DRIVE_TRUE,
                 PD::ATTR_VALUE_SANITIZE_WHITELISTED_DRIVE_FALSE},
                s.DriveIsInWhitelist(model));
    publishText(c.drive, PD::ATTR_NAME_SANITIZE_ERASE_SUPPORTED, PD::ATTR_VALUE_SANITIZE_ERASE_SUPPORTED_TRUE);
    publishBool(c.drive,
                {PD::ATTR_NAME_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED,
                 PD::ATTR_VALUE_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED_TRUE,
                 PD::ATTR_VALUE_SANITIZE_METHOD_CRYPTO_SCRAMBLE_SUPPORTED_FALSE},
                s.mCryptoScrambleSupported);
    publishBool(c.drive,
                {PD::ATTR_NAME_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED,
                 PD::ATTR_VALUE_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED_TRUE,
                 PD::ATTR_VALUE_SANITIZE_METHOD_BLOCK_ERASE_SUPPORTED_FALSE},
                s.mBlockEraseSupported);
    publishBool(c.drive,
                {PD::ATTR_NAME_SANITIZE_METHOD_OVERWRITE_SUPPORTED,
                 PD::ATTR_VALUE_SANITIZE_METHOD_OVERWRITE_SUPPORTED_TRUE,
                 PD::ATTR_VALUE_SANITIZE_METHOD_OVERWRITE_SUPPORTED_FALSE},
                s.mOverwriteSupported);
    publishBool(c.drive,
                {PD::ATTR_NAME_SANITIZE_UNRESTRICTED_SUPPORTED, PD::ATTR_VALUE_SANITIZE_UNRESTRICTED_SUPPORTED_TRUE,
                 PD::ATTR_VALUE_SANITIZE_UNRESTRICTED_SUPPORTED_FALSE},
                s.mUnrestrictedSupported);
    // The lock attributes need a SATA drive and a controller that supports freeze or antifreeze;
    // one of the two is enough for the whole group to be published.
    if (c.protocolText == PD::ATTR_VALUE_PROTOCOL_SATA &&
        (controllerIsTrue(c.controller, AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED) ||
         controllerIsTrue(c.controller, AC::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED))) {
        publishBool(c.drive,
                    {PD::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_TRUE,
                     PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_SUPPORTED_FALSE},
                    s.mFreezeLockSupported);
        publishBool(c.drive,
                    {PD::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED,
                     PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_TRUE,
                     PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_SUPPORTED_FALSE},
                    s.mAntiFreezeLockSupported);
        publishBool(c.drive,
                    {PD::ATTR_NAME_SANITIZE_LOCK_FREEZE_ERROR, PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_ERROR_TRUE,
                     PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE_ERROR_FALSE},
                    s.mFreezeLockError);
        publishBool(c.drive,
                    {PD::ATTR_NAME_SANITIZE_LOCK_ANTIFREEZE_ERROR, PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_ERROR_TRUE,
                     PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE_ERROR_FALSE},
                    s.mAntiFreezeLockError);
        // The position in this array is the lock state itself: 0 none, 1 freeze, 2 antifreeze. The
        // order must not change, and a state of 3 or more is shown as unknown instead of indexing
        // past the end.
        static const char* const locks[] = {PD::ATTR_VALUE_SANITIZE_LOCK_NONE, PD::ATTR_VALUE_SANITIZE_LOCK_FREEZE,
                                            PD::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE};
        publishText(c.drive, PD::ATTR_NAME_SANITIZE_LOCK,
                    s.mLockState < 3 ? locks[s.mLockState] : PD::ATTR_VALUE_SANITIZE_LOCK_UNKNOWN);
    }
    // An estimate of 0 is left out. As removeStaleAttributes has cleared the attribute, the drive
    // then shows no estimate at all.
    if (s.mEstimatedTime != 0)
        publishNumber(c.drive, PD::ATTR_NAME_SANITIZE_ESTIMATED_TIME, s.mEstimatedTime);
    // For the crypto scramble estimate 0xFFFF is left out as well as 0.
    if (s.mCryptoScrambleEstimatedTime != 0 && s.mCryptoScrambleEstimatedTime != 0xFFFF)
        publishNumber(c.drive, PD::ATTR_NAME_SANITIZE_CRYPTO_SCRAMBLE_ESTIMATED_TIME, s.mCryptoScrambleEstimatedTime);
}

// 18. The storage system itself when it is an array controller.
void ReadPhysicalDriveInfo::findPathController(Context& c)
{
    // Without a storage system the path controller stays empty, and controllerIsTrue then answers
    // no for its features.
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
    // The state comes first, and the serial number must be published before
    // crossCheckSerialAndFirmware, which reads it back from the drive. RAID support is decided
    // last, so its verdict on the drive type stands over the one from the support code.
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

// The 32-bit count is used unless it is saturated. 0xFFFFFFFF on a controller with large drive
// support means that the real count is in the 64-bit field; at 512 bytes a block that limit lies
// just under 2 TiB. Without that support the 32-bit value is returned as it is.
unsigned long long totalBlocks(const ReadPhysicalDriveInfo::Context& c)
{
    const Common::ReplyReader r = field(c);
    const unsigned int small = r.u32(PDS(dwTotalBlocks));
    if (c.largeDriveSupport && small == 0xFFFFFFFFu)
        return r.u64(PDS(qwBIGTotalBlockCount));
    return small;
}

// Codes that let the drive reach an ordinary status; the others end in not supported. Codes 6 and
// 7 pass here, yet publishSupportCode still marks those drives as unsupported for RAID.
bool usableSupportCode(unsigned char k) { return k == 0 || k == 1 || k == 6 || k == 7; }

// The direct erase-status read: only when the controller does not do
// sanitize itself and the drive may be asked, a SAS or SATA drive of known
// medium, of either block size (the sanitize readers' own rule).
void readEraseStatusDirect(ReadPhysicalDriveInfo::Context& c)
{
    if (ReadPhysicalDriveInfo::controllerText(c.controller, AC::ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED) ==
        AC::ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE)
        return;
    // Reads the published interface, so an interface known only from this visit's earlier step is
    // already in place. An NVMe drive matches neither bus and is not asked.
    const std::string interface = c.drive.getValueFor(PD::ATTR_NAME_INTERFACE);
    if (!Schema::DriveInterface::IsDrive(interface, Schema::DriveInterface::BUS_SAS) &&
        !Schema::DriveInterface::IsDrive(interface, Schema::DriveInterface::BUS_SATA))
        return;
    // The object exists only if publishSanitizeSupport ran before, and it must have direct access
    // to the drive.
    if (!c.sanitize || !c.sanitize->mDirectAccess)
        return;
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    c.sanitize->ReadEraseStatus(status, eraseStatus, pattern, percent);
    if (status == PD::ATTR_VALUE_STATUS_ERASE_FAILED) {
        // A failed sanitize leaves a drive whose data may not be erased: it
        // is published and stands over the usable state.
        publishText(c.drive, PD::ATTR_NAME_STATUS, status);
        publishText(c.drive, PD::ATTR_NAME_ERASE_STATUS, eraseStatus);
        c.eraseStateStands = true;
        return;
    }
    // Any other status means that no erase is under way: nothing is published, and
    // publishDriveState goes on to find the status itself.
    if (status != PD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS)
        return;
    publishText(c.drive, PD::ATTR_NAME_SANITIZE_ERASE_RUNNING, PD::ATTR_VALUE_SANITIZE_ERASE_RUNNING_TRUE);
    publishText(c.drive, PD::ATTR_NAME_STATUS, status);
    publishText(c.drive, PD::ATTR_NAME_ERASE_STATUS, eraseStatus);
    publishText(c.drive, PD::ATTR_NAME_ERASE_PATTERN, pattern);
    // The percentage has its own marker for not having been read. It is left out in that case,
    // while the erase still shows as in progress.
    if (percent != Sanitize::kPercentNotRead)
        publishNumber(c.drive, PD::ATTR_NAME_ERASE_PERCENT_COMPLETE, percent);
    // Tells publishDriveState that the status is already set and must not be replaced by OK or by
    // a size complaint.
    c.eraseStateStands = true;
}

// Used when bit 4 of the extra flags is set and no direct read has settled the state. It asks
// through a Sanitize object of its own, which goes away on return, and leaves the one in the
// Context untouched.
void readEraseStatusThroughController(ReadPhysicalDriveInfo::Context& c)
{
    Sanitize second(c.drive);
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    second.ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    // A failed read publishes no erase state.
    if (status.empty())
        return;
    publishText(c.drive, PD::ATTR_NAME_STATUS, status);
    publishText(c.drive, PD::ATTR_NAME_ERASE_STATUS, eraseStatus);
    publishText(c.drive, PD::ATTR_NAME_ERASE_PATTERN, pattern);
    publishNumber(c.drive, PD::ATTR_NAME_ERASE_PERCENT_COMPLETE, percent);
}

}  // namespace

// 20.1.
void ReadPhysicalDriveInfo::publishDriveState(Context& c)
{
    // The running flag is published only while a direct read sees an erase in progress, so it is
    // cleared before that read and not after it.
    c.drive.Clear(PD::ATTR_NAME_SANITIZE_ERASE_RUNNING);
    // Runs ahead of the failure tests, whose published status then replaces an erase status. The
    // precedence is failed, predictive failure, unsupported code, transient data, erase, and only
    // then the ordinary states.
    readEraseStatusDirect(c);
    const Common::ReplyReader r = field(c);
    const unsigned char deviceFlags = r.u8(PDS(bDeviceFlags));
    const unsigned int extra = r.u16(PDS(wExtraDeviceFlags));
    const unsigned char more = r.u8(PDS(bMoreDeviceFlags));
    const unsigned char k = r.u8(PDS(bKRVSupport));
    // The drive counts as failed only if bits 0 and 1 of the device flags and bit 4 of the extra
    // flags are all clear. One of the three is enough to go on.
    if (!((deviceFlags & 0x03) || (extra & 0x10))) {
        publishFailedState(c);
        return;
    }
    // Both bits 9 and 10 must be set. They are the ones publishSSDWear reads as wearout trip and
    // wear information present, so a trip bit without the information, 0x0200 alone, is not a
    // predictive failure.
    if ((extra & 0x0600) == 0x0600) {
        publishText(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_PREDICTIVE_FAILURE);
        return;
    }
    if (!usableSupportCode(k)) {
        publishText(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_NOT_SUPPORTED);
        publishText(c.drive, AC::ATTR_NAME_KRV_SUPPORT, Schema::ArrayController::krvSupport(k));
        return;
    }
    // The empty branch that follows is deliberate in effect: when the direct read has set an erase
    // status, it stops the chain so that the later branches cannot overwrite it. Only transient
    // data ranks above it.
    if (c.drive.getValueFor(PD::ATTR_NAME_TRANSIENT_DATA_DRIVE) == PD::ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE) {
        publishText(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_TRANSIENT_DATA_DRIVE);
    } else if (c.eraseStateStands) {
    } else if (extra & 0x10) {
        readEraseStatusThroughController(c);
    } else if ((more & 0x05) == 0x05 && (more & 0x0A)) {
        // Reached when bits 0 and 2 are both set together with at least one of bits 1 and 3: 0x07
        // and 0x0D qualify, 0x05 and 0x0F without bit 0 do not.
        publishText(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_PREDICTIVE_FAILURE);
    } else if (totalBlocks(c) != 0) {
        // The statistics are an extra: the result is not looked at, so a drive that does not
        // answer them is still published as OK.
        ReadMNPInfo(c.storageSystem, c.drive, c.reply);
        publishText(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_OK);
    } else {
        // A block count of zero, after all other states have been ruled out, means that the drive
        // gave no usable size.
        publishText(c.drive, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_SIZE_NOT_VALID);
    }
}

// 20.2.
void ReadPhysicalDriveInfo::publishSupportCode(Context& c)
{
    // Other codes add nothing here: 0 and 1 need no remark, and for the rest publishDriveState has
    // published the code with the status, unless an earlier state took precedence.
    const unsigned char k = field(c).u8(PDS(bKRVSupport));
    if (k != 6 && k != 7)
        return;
    publishText(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
    publishText(c.drive, AC::ATTR_NAME_KRV_SUPPORT, Schema::ArrayController::krvSupport(k));
}

// 20.3.
void ReadPhysicalDriveInfo::publishCapacity(Context& c)
{
    const Common::ReplyReader r = field(c);
    // Kept in 64 bits so that the products below are computed in 64 bits too. A 32-bit product
    // would wrap for any drive of 4 GiB or more.
    const unsigned long long b = r.u16(PDS(wLogicalBlockSize));
    const unsigned int reserved = r.u32(PDS(dwReservedBlocks));
    const unsigned long long total = totalBlocks(c);
    publishText(c.drive, PD::ATTR_NAME_RIS_BLOCKS, Conversion::toString(reserved));
    // Multiplies before dividing, so that odd block counts lose less: 3 blocks of 512 bytes give
    // 1536 / 1024 = 1 KB, whereas dividing first would give 0.
    publishNumber(c.drive, PD::ATTR_NAME_RIS_KB, static_cast<unsigned long long>((reserved * b) / 1024));
    publishNumber(c.drive, PD::ATTR_NAME_BLOCK_SIZE, b);
    publishText(c.drive, PD::ATTR_NAME_TOTAL_BLOCKS, Conversion::toString(total));
    // For 1953525168 blocks of 512 bytes this gives 976762584 KB.
    publishNumber(c.drive, PD::ATTR_NAME_TOTAL_KB, static_cast<unsigned long long>((b * total) / 1024));
    // The marketing size and the location hint are worked out from the drive object, not from the
    // reply, and so follow the block size and totals published above.
    publishText(c.drive, PD::ATTR_NAME_MARKETING_BLOCKS, StoragePres::PhysicalDrive::marketingBlocksFor(c.drive));
    publishText(c.drive, PD::ATTR_NAME_LOCATION_HINT,
                StoragePres::PhysicalDrive::locationHintFor(c.storageSystem, c.drive));
    // A shift of 32 or more has no value in 32 bits: exponents above 15
    // (a physical block of more than 32768 logical ones) are not reported.
    const unsigned char exponent = r.u8(PDS(bLogicalBlocksPerPhysicalBlockExponent));
    // An exponent of 3 with 512-byte logical blocks gives 8 * 512 = 4096. At the limit, 32768 *
    // 65535 is 2147450880, which still fits in 32 bits.
    if (exponent <= 15) {
        const unsigned int native = static_cast<unsigned int>((1u << exponent) * static_cast<unsigned int>(b));
        publishText(c.drive, PD::ATTR_NAME_NATIVE_BLOCK_SIZE, Conversion::toString(native));
    }
}

// 20.4.
void ReadPhysicalDriveInfo::publishSerialNumberAndModel(Context& c)
{
    const Common::ReplyReader r = field(c);
    publishText(c.drive, PD::ATTR_NAME_SERIAL_NUMBER, r.text(PDS(sDriveSerialNumber), 40));
    // The long product identifier has a field of its own, 48 bytes against 40, and is read only if
    // the path controller supports it. With no path controller the ordinary model field is used.
    if (controllerIsTrue(c.pathController, AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT))
        publishText(c.drive, PD::ATTR_NAME_DRIVE_MODEL, r.text(PDS(bLongProductID), 48));
    else
        publishText(c.drive, PD::ATTR_NAME_DRIVE_MODEL, r.text(PDS(sDriveModel), 40));
}

// 20.5. Firmware quirks: drives whose minimum good revision the controller
// does not report (model, affected revisions, the revision to advise).
namespace {

// The model and revisions are compared whole with trimmed reply fields, so they must be written
// without outer spaces but with the inner ones. All three revision slots have to be filled: a
// missing one would be a null pointer in a string comparison.
struct FirmwareQuirk {
    const char* model;
    const char* revisions[3];
    const char* minimum;
};

// For the listed model at revision QVG2, with no minimum in the reply, the minimum becomes QVG6,
// and as QVG2 sorts before it the drive is shown as needing an update.
const FirmwareQuirk sFirmwareQuirks[] = {
    {"ATA     ZQ9999VXKRT", {"QVG1", "QVG2", "QVG3"}, "QVG6"},
};

}  // namespace

void ReadPhysicalDriveInfo::crossCheckSerialAndFirmware(Context& c)
{
    // Both serial numbers must already be on the drive. If one is missing, the whole step is
    // skipped, the firmware verdict included.
    if (!c.drive.hasAttribute(PD::ATTR_NAME_SERIAL_NUMBER) || !c.drive.hasAttribute(PD::ATTR_NAME_VPD80_SERIAL_NUMBER))
        return;
    // Refreshes the page 80 serial number before it is compared. If the page cannot be read,
    // nothing new is published and the value already on the drive is used.
    GetVPDPage80(c.drive.getDevicePtr());
    const std::string a = c.drive.getValueFor(PD::ATTR_NAME_SERIAL_NUMBER);
    const std::string b = c.drive.getValueFor(PD::ATTR_NAME_VPD80_SERIAL_NUMBER);
    // The condition is equality, so the false value of the mismatch attribute stands first: equal
    // serial numbers mean no mismatch.
    publishBool(c.drive,
                {PD::ATTR_NAME_SERIAL_NUMBER_MISMATCH, PD::ATTR_VALUE_SERIAL_NUMBER_MISMATCH_FALSE,
                 PD::ATTR_VALUE_SERIAL_NUMBER_MISMATCH_TRUE},
                a == b);
    const Common::ReplyReader r = field(c);
    const std::string model = Common::Trim(wholeField(r, PDS(sDriveModel), 40));
    const std::string firmware = Common::Trim(wholeField(r, PDS(sDriveFirmwareRevision), 8));
    std::string minimum = Common::Trim(wholeField(r, PDS(sMinimumGoodFirmwareRevision), 8));
    // The table is consulted only when the controller gave no minimum; a reported one always wins.
    if (minimum.empty()) {
        for (const FirmwareQuirk& quirk : sFirmwareQuirks) {
            if (model != quirk.model)
                continue;
            for (const char* revision : quirk.revisions)
                if (firmware == revision)
                    minimum = quirk.minimum;
        }
        // With no minimum from either source there is nothing to compare with, and the drive is
        // shown as needing no update.
        if (minimum.empty()) {
            publishText(c.drive, PD::ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE, PD::ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE);
            return;
        }
    }
    publishText(c.drive, PD::ATTR_NAME_MIN_GOOD_FIRMWARE_REVISION, minimum);
    // Revisions are compared as text, character by character, and an equal revision needs no
    // update.
    publishBool(c.drive,
                {PD::ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE, PD::ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_TRUE,
                 PD::ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE},
                firmware < minimum);
}

// 20.6, with the failure reason after the stamp.
void ReadPhysicalDriveInfo::publishFurtherIdentity(Context& c)
{
    const Common::ReplyReader r = field(c);
    const std::string wwid = hex(r, PDS(bWWID), 8);
    // A WWID that is cut short or all zeros is not published.
    if (wwid.size() == 16 && !allZeroDigits(wwid))
        publishText(c.drive, PD::ATTR_NAME_WWID, wwid);
    publishText(c.drive, PD::ATTR_NAME_FIRMWARE_REVISION, r.text(PDS(sDriveFirmwareRevision), 8));
    publishBool(c.drive, {PD::ATTR_NAME_STAMPED, PD::ATTR_VALUE_STAMPED_YES, PD::ATTR_VALUE_STAMPED_NO},
                r.u8(PDS(bDriveStamped)) != 0);
    publishText(c.drive, PD::ATTR_NAME_LAST_FAILURE_REASON,
                Schema::PhysicalDrive::lastFailureReason(r.u8(PDS(bLastFailureReason))));
    publishText(c.drive, PD::ATTR_NAME_PHY_COUNT,
                Conversion::toString(static_cast<unsigned int>(r.u16(PDS(wPHYCount)))));
    const unsigned int rpm = r.u32(PDS(dwRPM));
    const unsigned char kind = r.u8(PDS(bDeviceType));
    // Rates of 0 and 1 are not shown as speeds, and the device type must be one of the four
    // listed.
    if (rpm > 1 && (kind == 0 || kind == 1 || kind == 2 || kind == 10)) {
        // Rounded in 64 bits: a speed near the top of the 32-bit range does
        // not wrap around to a small one.
        const unsigned long long rounded = (static_cast<unsigned long long>(rpm) + 50) / 100 * 100;
        publishText(c.drive, PD::ATTR_NAME_ROTATIONAL_SPEED, Conversion::toString(rounded));
    }
    // Queuing is reported for device type 1 only. Bit 6 says whether the drive is capable, and
    // whether it is enabled, bit 7, is reported only for a capable drive.
    if (kind == 1) {
        const unsigned char even = r.u8(PDS(bEvenMoreDeviceFlags));
        receiveBool(c.drive,
                    {PD::ATTR_NAME_NCQ_CAPABLE, PD::ATTR_VALUE_NCQ_CAPABLE_TRUE, PD::ATTR_VALUE_NCQ_CAPABLE_FALSE},
                    even & 0x40);
        if (even & 0x40)
            receiveBool(c.drive,
                        {PD::ATTR_NAME_NCQ_ENABLED, PD::ATTR_VALUE_NCQ_ENABLED_TRUE, PD::ATTR_VALUE_NCQ_ENABLED_FALSE},
                        even & 0x80);
    }
}

// 20.8.
void ReadPhysicalDriveInfo::publishConfigurationMember(Context& c)
{
    receiveBool(c.drive,
                {PD::ATTR_NAME_UNSUPPORTED_CONFIG_MEMBER, PD::ATTR_VALUE_UNSUPPORTED_CONFIG_MEMBER_TRUE,
                 PD::ATTR_VALUE_UNSUPPORTED_CONFIG_MEMBER_FALSE},
                field(c).u16(PDS(wExtraDeviceFlags)) & 0x40);
}

// 20.10.
void ReadPhysicalDriveInfo::publishRapidParityInitialization(Context& c)
{
    // A controller without the feature leaves the attribute unpublished, which differs from a
    // drive that is shown as not capable because bit 14 is clear.
    if (controllerText(c.controller, AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED) !=
        AC::ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE)
        return;
    publishBool(c.drive, {PD::ATTR_NAME_RPI_CAPABLE, PD::ATTR_VALUE_RPI_CAPABLE_TRUE, PD::ATTR_VALUE_RPI_CAPABLE_FALSE},
                field(c).u16(PDS(wExtraDeviceFlags)) & 0x4000);
}

// 20.11.
void ReadPhysicalDriveInfo::publishReservedInformationSector(Context& c)
{
    // The sector is read from the drive only while this global setting is on; otherwise not even
    // its validity is published.
    if (!Interface::StorageMod::GlobalCapabilityMaskClass::m_PDriveControllerInfo)
        return;
    RIS ris(&c.drive);
    // The creating controller's details are taken only from a sector that passes the check. An
    // invalid one publishes nothing but the false validity.
    if (!ris.IsValidRIS()) {
        receive(c.drive, PD::ATTR_NAME_RIS_VALID, PD::ATTR_VALUE_RIS_VALID_FALSE);
        return;
    }
    receive(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_SERIAL_NUMBER, ris.GetCtrlSerialNumber());
    receive(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_DRIVE_BOX, Core::AttributeValue(ris.GetBoxIndex()));
    receive(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_DRIVE_BAY, Core::AttributeValue(ris.GetBayInBox()));
    receive(c.drive, PD::ATTR_NAME_CREATING_CONTROLLER_DRIVE_INDEX, Core::AttributeValue(ris.GetDriveIndex()));
    receive(c.drive, PD::ATTR_NAME_RIS_VALID, PD::ATTR_VALUE_RIS_VALID_TRUE);
}

// 20.12.
void ReadPhysicalDriveInfo::publishRaidSupport(Context& c)
{
    const Common::ReplyReader r = field(c);
    // With bit 0 of the device flags clear, the drive type is left as the earlier steps set it.
    // The tests below only ever mark a drive as unsupported; none of them lifts the mark.
    if (!(r.u8(PDS(bDeviceFlags)) & 0x01))
        return;
    // A support code of 0 carries no objection from the controller, so shingled recording and
    // 4096-byte blocks are checked here.
    if (r.u8(PDS(bKRVSupport)) == 0) {
        if (c.recordingText != PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE)
            receive(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
        if (!controllerIsTrue(c.controller, AC::ATTR_NAME_4K_RAID_SUPPORTED) && r.u16(PDS(wLogicalBlockSize)) == 4096)
            receive(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
    }
    // Applies whatever the support code says: an NVMe drive needs a controller that can configure
    // NVMe.
    const bool nvme = Schema::DriveInterface::IsDrive(c.interfaceText, Schema::DriveInterface::BUS_NVME);
    if (nvme && !controllerIsTrue(c.controller, AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION))
        receive(c.drive, PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID);
}

// 20, rule 4 of the state: the drive is failed.
void ReadPhysicalDriveInfo::publishFailedState(Context& c)
{
    // Failure reason 0x37 has a status of its own; every other reason gives the general failed
    // status.
    publishText(c.drive, PD::ATTR_NAME_STATUS,
                field(c).u8(PDS(bLastFailureReason)) == 0x37 ? PD::ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA
                                                             : PD::ATTR_VALUE_STATUS_FAILED);
}

// 24.
void ReadPhysicalDriveInfo::publishUnsupportedReasons(Context& c)
{
    const Common::ReplyReader r = field(c);
    const unsigned int reasons = r.u16(PDS(wDriveUnsupportedReason));
    // Reasons count only together with a nonzero support code, as code 0 means that the controller
    // does not object to the drive.
    if (r.u8(PDS(bKRVSupport)) == 0 || reasons == 0)
        return;
    // Indexed by bit number, bit 0 first, so the order must follow the reply's bits, and the loop
    // limit below must match the number of entries.
    static const char* const named[] = {
        PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_FORMAT, PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_SECURITY,
        PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_BACKPLANE, PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_CONTROLLER,
        PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_SWRAID_NVME};
    Common::list<Core::AttributeValue> list;
    for (unsigned int bit = 0; bit < 5; ++bit)
        if (reasons & (1u << bit))
            list.push_back(Core::AttributeValue(named[bit]));
    // Bits 5 to 15 have no name and together add a single unknown entry. Reasons of 0x0022, for
    // example, give two entries: security for bit 1 and unknown for bit 5.
    if (reasons & 0xFFE0u)
        list.push_back(Core::AttributeValue(PD::ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_UNKNOWN));
    publishValue(c.drive, PD::ATTR_NAME_DRIVE_UNSUPPORTED_REASON, Core::AttributeValue(list), true);
}

// 25.
void ReadPhysicalDriveInfo::publishArrayDriveString(Context& c)
{
    receive(c.drive, PD::ATTR_NAME_ARRAY_DRIVE,
            Schema::ArrayController::CreateArrayDriveString(c.drive.getDevicePtr()));
}

// 26. The read ran. A part of it that did not answer (optionalRead) fails
// its run, so that what that part shows is marked as not read this look
// (or kept, marked).
Core::OperationReturn ReadPhysicalDriveInfo::result(Context&)
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// Member publishers.

void ReadPhysicalDriveInfo::PublishExtendedDriveData(Schema::PhysicalDrive& drive,
                                                     const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& reply,
                                                     Common::shared_ptr<Core::Device> controller)
{
    // Two conditions guard the extra command: the controller must support it, and the reply must
    // carry OEM identifier 1, the one the attributes below belong to.
    if (!controllerIsTrue(controller, AC::ATTR_NAME_EXTENDED_DRIVE_DATA_SUPPORTED) ||
        Common::ReplyReader(reply).u8(PDS(bExtendedDriveDataOEMID)) != 1)
        return;
    GetExtendedDriveData command(commandNumber(drive));
    BMICDevice& bmic = drive;
    // Without an answer neither the SKU nor the part number is published, and the visit goes on.
    if (!optionalRead(command, bmic))
        return;
    const Common::ReplyReader data(command.m_buffer);
    receive(drive, PD::ATTR_NAME_PHYSICAL_DRIVE_OEM_ID_1_SKU, data.text(offsetof(_EXTENDED_DRIVE_DATA, pSKU), 13));
    receive(drive, PD::ATTR_NAME_PHYSICAL_DRIVE_OEM_ID_1_PART_NUMBER,
            data.text(offsetof(_EXTENDED_DRIVE_DATA, pPartNumber), 13));
}

void ReadPhysicalDriveInfo::PublishDriveExposureToOS(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& reply,
                                                     Common::shared_ptr<Core::Device> controller,
                                                     Schema::PhysicalDrive& drive)
{
    const Common::ReplyReader r(reply);
    unsigned int mode = 0;
    // With mixed mode support the mode is the connector's own, taken from the reply; otherwise it
    // is the controller's, 1 for HBA and 0 for the rest. Mode 2 can therefore come only from a
    // mixed mode controller.
    if (controllerText(controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED) == AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE)
        mode = r.u8(PDS(bConnectorMode));
    else
        mode = controllerText(controller, AC::ATTR_NAME_CONTROLLER_MODE) == AC::ATTR_VALUE_CONTROLLER_MODE_HBA ? 1 : 0;
    const unsigned int misc = r.u32(PDS(dwMiscDriveFlags));
    const bool b7 = misc & (1u << 7), b8 = misc & (1u << 8), b14 = misc & (1u << 14);
    // Says whether bit 14 of the misc flags means anything on this controller. Without that
    // support the bit is ignored in every mode.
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
        // In mode 1 a drive is exposed unless bit 7 masks it.
        exposed = !b7;
        break;
    case 0:
        // In mode 0 a drive is hidden by default. Bit 8 exposes it if bit 7 is clear; failing
        // that, bit 14 decides where the controller supports it.
        exposed = (b8 && !b7) ? true : (s ? b14 : false);
        break;
    case 2:
        // In mode 2 a supported bit 14 decides alone. Without it, bit 7 must be clear and the
        // drive must either have an array role or have bit 8 set.
        exposed = s ? b14 : ((arrayRole && !b7) ? true : (b8 && !b7));
        break;
    default:
        // A connector mode of 3 or more is not known here and counts as not exposed.
        exposed = false;
        break;
    }
    receiveBool(drive,
                {PD::ATTR_NAME_MASKED_FROM_HBA_HAS_RIS, PD::ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_TRUE,
                 PD::ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_FALSE},
                b7);
    publishBool(drive,
                {PD::ATTR_NAME_DRIVE_EXPOSED_TO_OS, PD::ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE,
                 PD::ATTR_VALUE_DRIVE_EXPOSED_TO_OS_FALSE},
                exposed);
}

// Reads the unit serial number page and publishes it on the device. A missing device, one that is
// not a SCSI device and a failed read all leave the attribute untouched.
void ReadPhysicalDriveInfo::GetVPDPage80(Common::shared_ptr<Core::Device> device)
{
    if (!device)
        return;
    SCSIDevice* scsi = dynamic_cast<SCSIDevice*>(device.get());
    if (!scsi)
        return;
    _VPD_PAGE_80 page;
    // Zeroed first, so that bytes the drive does not send read as zero and not as leftover stack
    // contents.
    std::memset(&page, 0, sizeof page);
    VPDPage80 command(page);
    if (!optionalRead(command, *scsi))
        return;
    // The serial number is bounded by the page length, by what came back
    // and by the buffer.
    const unsigned long received = command.Request()->dataLength;
    unsigned long length = page.pageLength;
    // The four bytes taken off are the page header. With a page length of 20 and 20 bytes
    // received, 16 are left for the serial number. The test for more than 4 keeps the unsigned
    // subtraction from wrapping to a huge length.
    length = std::min<unsigned long>(length, received > 4 ? received - 4 : 0);
    length = std::min<unsigned long>(length, sizeof page.serialNumber);
    publishText(*device, PD::ATTR_NAME_VPD80_SERIAL_NUMBER, Conversion::bufferToString(page.serialNumber, length));
}

// Publishes the drive's MNP statistics. A drive that is not stamped is not asked, and that counts
// as success; after a failed read the return value tells whether the command was answered.
bool ReadPhysicalDriveInfo::ReadMNPInfo(Common::shared_ptr<Core::Device> /*storageSystem*/, Schema::PhysicalDrive& drive,
                                        const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& reply)
{
    if (Common::ReplyReader(reply).u8(PDS(bDriveStamped)) == 0)
        return true;
    SenseMNPStatistics command(commandNumber(drive));
    BMICDevice& bmic = drive;
    if (!optionalRead(command, bmic))
        return answered(command);
    const Common::ReplyReader m(command.m_buffer);
#define MNP(member) offsetof(_SENSE_MNP_STATISTICS, member), sizeof(static_cast<_SENSE_MNP_STATISTICS*>(nullptr)->member)
    // Carries no form, unlike the NVMe log rows: the width that MNP takes from the structure
    // chooses the reader below.
    struct Counter {
        const char* name;
        unsigned long long offset;
        unsigned int width;
    };
    // Each MNP entry supplies offset and width together, so a member whose type changes is read at
    // its new size without an edit here.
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
    // The reference time is divided by 60 to give hours, and a part of an hour is dropped: 119
    // gives 1. This value and the predictive failures are published without the unset test applied
    // to the counters.
    publishText(drive, PD::ATTR_NAME_MNP_SERVICE_HOURS,
                Conversion::toString(
                    static_cast<unsigned int>(m.u32(offsetof(_SENSE_MNP_STATISTICS, dwReferenceTime)) / 60)));
    publishText(drive, PD::ATTR_NAME_MNP_PREDICTIVE_FAILURES,
                Conversion::toString(
                    static_cast<unsigned int>(m.u32(offsetof(_SENSE_MNP_STATISTICS, dwPredictiveFailureErrors)))));
    for (const Counter& counter : counters) {
        unsigned long long value = 0, unset = 0;
        // Sets the reader and the matching all-ones marker for the width. Any width other than 2
        // or 4 is read as eight bytes, so a counter of another size would need a case of its own.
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
        // A counter with all bits set is taken as not kept and is left out. The marker depends on
        // the width: 65535 is skipped in a two-byte counter but published from a four-byte one.
        if (value != unset)
            publishText(drive, counter.name, Conversion::toString(value));
    }
    return true;
}

}  // namespace Operations
