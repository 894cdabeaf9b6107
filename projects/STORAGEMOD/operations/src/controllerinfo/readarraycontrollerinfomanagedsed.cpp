// Managed self-encrypting-drive state of the controller information read:
// support and modes from page 17/1 and the identify reply, controller
// password, pending key-management action, management status and master
// key identifier from the managed-SED senses (E8h).
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "featurepagereader.h"
#include "vornmodnames.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;
using namespace ControllerInfo;

namespace {

// The trait is named twice, once for the command and once for the class around it, and the two
// must agree, since the reply read back through replyOf is laid out by that trait. The last
// argument differs in each of the five typedefs, so one copied for a new sense needs its own.
typedef SenseManagedSEDClass<SenseControllerCommand<SenseManagedSEDControllerPasswordTrait>,
                             SenseManagedSEDControllerPasswordTrait, 1>
    SenseControllerPassword;
typedef SenseManagedSEDClass<SenseControllerCommand<SenseManagedSEDManagedmentStatusTrait>,
                             SenseManagedSEDManagedmentStatusTrait, 2>
    SenseManagementStatus;
typedef SenseManagedSEDClass<SenseControllerCommand<SenseManagedSEDMasterKeyIdentifierTrait>,
                             SenseManagedSEDMasterKeyIdentifierTrait, 4>
    SenseMasterKeyIdentifier;
typedef SenseManagedSEDClass<SenseControllerCommand<SenseManagedSEDKMSActionTrait>, SenseManagedSEDKMSActionTrait, 6>
    SenseKMSAction;
typedef SenseManagedSEDClass<SenseControllerCommand<SenseManagedSEDMasterKeyIdentifierExtendedTrait>,
                             SenseManagedSEDMasterKeyIdentifierExtendedTrait, 8>
    SenseMasterKeyIdentifierExtended;

// Holds the four password attributes, the ten of sManagementStatus and the master key identifier,
// which are filled only when a sense succeeds. Clearing them up front keeps a value from an
// earlier read from outliving a failed or skipped sense. An entry added to sManagementStatus
// belongs here too.
const char* const sRenewed[] = {
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SET,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SUSPENDED,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_UNLOCK_ATTEMPTS_LEFT,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_LOCKOUT_TIMER,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_UNLOCKING_OR_IMPORTING,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REKEYING,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_FOREIGN_SEDS_PRESENT,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_SECURING_VOLUME,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_TAKING_OWNERSHIP,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_MASTER_KEY,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_REKEY,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_CREATE_KEY,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REVERTING_OR_DISABLING,
    AC::ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER,
};

// The position in this table is the bit number in dwManagedSEDModeStatus, so the order must not
// change. A mode of 0x05 has bits 0 and 2 set: enabled and remote mode become true, the other six
// false. The size 8 is repeated as a literal in the loop that walks the table.
const Flag sModeStatus[8] = {
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED_LOCAL_MODE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_LOCAL_MODE_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_LOCAL_MODE_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED_REMOTE_MODE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_REMOTE_MODE_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_REMOTE_MODE_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_ENABLED, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_ENABLED_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_ENABLED_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_KMS_INACTIVE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_INACTIVE_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_INACTIVE_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_OPERATION_IN_PROGRESS, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_OPERATION_IN_PROGRESS_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_OPERATION_IN_PROGRESS_FALSE},
    {AC::ATTR_NAME_CONTROLLER_KMS_EXTRACTED_MASTER_KEY, AC::ATTR_VALUE_CONTROLLER_KMS_EXTRACTED_MASTER_KEY_TRUE, AC::ATTR_VALUE_CONTROLLER_KMS_EXTRACTED_MASTER_KEY_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_FLASHED_UNSUPPORTED_FW, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_FLASHED_UNSUPPORTED_FW_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_FLASHED_UNSUPPORTED_FW_FALSE},
};

// Indexed by the bit number of dwStatus, not in the order of sRenewed: reverting or disabling is
// bit 6 here but stands after the waiting entries there. A status of 0x81 sets bits 0 and 7, so
// waiting on controller password and waiting on master key become true and the other eight false.
const Flag sManagementStatus[10] = {
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_CONTROLLER_PASSWORD_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_UNLOCKING_OR_IMPORTING, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_UNLOCKING_OR_IMPORTING_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_UNLOCKING_OR_IMPORTING_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REKEYING, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REKEYING_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REKEYING_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_FOREIGN_SEDS_PRESENT, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_FOREIGN_SEDS_PRESENT_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_FOREIGN_SEDS_PRESENT_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_SECURING_VOLUME, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_SECURING_VOLUME_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_SECURING_VOLUME_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_TAKING_OWNERSHIP, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_TAKING_OWNERSHIP_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_TAKING_OWNERSHIP_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REVERTING_OR_DISABLING, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REVERTING_OR_DISABLING_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REVERTING_OR_DISABLING_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_MASTER_KEY, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_MASTER_KEY_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_MASTER_KEY_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_REKEY, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_REKEY_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_REKEY_FALSE},
    {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_WAITING_ON_CREATE_KEY, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_CREATE_KEY_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_WAITING_ON_CREATE_KEY_FALSE},
};

// Turns the dwAction code of the key-management sense into its attribute text.
const char* kmsAction(unsigned int action)
{
    switch (action) {
    case 0: return AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_ACTION_NONE_PENDING;
    case 1: return AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_ACTION_WAITING_ON_MASTER_KEY_CREATION;
    case 2: return AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_ACTION_WAITING_ON_MASTER_KEY_POST;
    case 3: return AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_ACTION_WAITING_ON_MASTER_KEY_REKEY;
    case 4: return AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_ACTION_WAITING_ON_FOREIGN_KEY_POST;
    // Codes from 5 up end here, so a successful sense gives the attribute a text even for an
    // action this table does not know.
    default: return AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_ACTION_UNKNOWN;
    }
}

}  // namespace

// Works through ever narrower gates: the feature page, its support bit, the reach of the identify
// reply, then the mode bits. Each early return keeps what was published up to that point. The
// controller password is asked for before the enabled bit is tested, so it is read on mode bit 3
// alone, while the other senses need mode bit 0 as well.
void ReadArrayControllerInfo::publishManagedSEDInfo(Schema::ArrayController& controller, Identify const& identify,
                                                    SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // 1, 2.
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_SUPPORTED_FALSE}, false);
    // Must come before the first return below, or a controller that no longer reports the page
    // would keep the old password and key state.
    for (const char* name : sRenewed)
        controller.Clear(name);

    // 3, 4, 5. A page of length 0 is still read.
    if (!senseFeatureSupported || identify.get() == nullptr)
        return;
    const FeaturePage page(senseFeature, true, 17, 1);
    if (!page.found())
        return;
    // One byte carries support and modes. With 0x07, bits 0 to 2 are set: managed SED is
    // supported, in local and in remote mode, but rekeying in remote mode is not.
    const unsigned int flags = page.byte(offsetof(ManagedSEDFeaturePage, bFeatureFlags));
    // Replaces the false published at the top once the page has given a real answer.
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_SUPPORTED_FALSE}, bit(flags, 0));
    // Without the support bit the mode bits of the same byte are not looked at, and neither the
    // identify reply nor a sense is used.
    if (!bit(flags, 0))
        return;
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_LOCAL_MODE_SUPPORT, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_LOCAL_MODE_SUPPORT_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_LOCAL_MODE_SUPPORT_FALSE}, bit(flags, 1));
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REMOTE_MODE_SUPPORT, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REMOTE_MODE_SUPPORT_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REMOTE_MODE_SUPPORT_FALSE}, bit(flags, 2));
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REMOTE_MODE_REKEY_SUPPORT, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REMOTE_MODE_REKEY_SUPPORT_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REMOTE_MODE_REKEY_SUPPORT_FALSE}, bit(flags, 3));

    // 6. An older identify that ends before the mode status tells no mode:
    // nothing of the controller's managed-SED state is read.
    if (!ControllerCommandDetail::SentPart<IdentifyControllerTrait>(identify).holds(
            offsetof(_IDENTIFY_CONTROLLER, dwManagedSEDModeStatus), sizeof identify->dwManagedSEDModeStatus))
        return;
    // Read only after the check above, because in a shorter reply these bytes were not sent by the
    // controller. The value is kept, as its bits also decide which senses run.
    const unsigned int mode = identify->dwManagedSEDModeStatus;
    // Besides informing the caller, this sets the remote-mode attribute that the choice of master
    // key sense reads back further down.
    for (unsigned int i = 0; i < 8; ++i)
        receiveBool(controller, sModeStatus[i], bit(mode, i));

    // 7. Controller password, on a result of its own.
    if (bit(mode, 3)) {
        SenseControllerPassword sense;
        // Kept apart from the shared result below, so a failed password sense does not stop the
        // key-management, status and identifier senses.
        Core::OperationReturn own;
        // On failure nothing is published and the four password attributes stay cleared.
        if (runSense(sense, controller, own)) {
            const Common::copy_ptr<_SED_CONTROLLER_PASSWORD_STATUS> r = replyOf(sense.m_buffer);
            // Both flags come from the same status byte: 0x01 means a password is set and not
            // suspended, 0x03 that it is set and suspended.
            receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SET, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SET_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SET_FALSE}, bit(r->bStatus, 0));
            receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SUSPENDED, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SUSPENDED_TRUE, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_SUSPENDED_FALSE}, bit(r->bStatus, 1));
            receive(controller, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_UNLOCK_ATTEMPTS_LEFT,
                    Core::AttributeValue(static_cast<unsigned char>(r->bAttemptsLeft)));
            // The timer is taken from one byte into the reply. That offset does not suit a direct
            // read of an unsigned int, so the bytes are copied into an aligned local, in the byte
            // order of the host.
            unsigned int timer = 0;
            std::memcpy(&timer, bytesOf(r) + 1, sizeof timer);
            receive(controller, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_LOCKOUT_TIMER,
                    Core::AttributeValue(timer));
        }
    }

    // 8.
    if (!bit(mode, 0))
        return;

    // 9. Three senses on one result: a failure stops the later ones.
    Core::OperationReturn shared;
    // Only remote mode has an action to ask for. A mode of 0x05 therefore runs three senses on the
    // shared result, while 0x03 runs two, the management status and the plain identifier.
    if (bit(mode, 2)) {
        SenseKMSAction sense;
        if (runSense(sense, controller, shared))
            receive(controller, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_KMS_ACTION,
                    Core::AttributeValue(kmsAction(replyOf(sense.m_buffer)->dwAction)));
    }
    {
        // The bare block ends the life of this sense, and of its buffer, before the identifier
        // sense is built.
        SenseManagementStatus sense;
        if (runSense(sense, controller, shared)) {
            const unsigned int status = replyOf(sense.m_buffer)->dwStatus;
            // Only bits 0 to 9 have an entry; higher bits of the status are ignored.
            for (unsigned int i = 0; i < 10; ++i)
                receiveBool(controller, sManagementStatus[i], bit(status, i));
        }
    }
    // Reads back the attribute set from mode bit 2 in this same call, so the loop over sModeStatus
    // has to run first. The two branches fill one attribute in different forms: hex digits in
    // remote mode, text otherwise. A reader of the identifier needs the mode to interpret it.
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED_REMOTE_MODE)) {
        SenseMasterKeyIdentifierExtended sense;
        if (runSense(sense, controller, shared)) {
            const Common::copy_ptr<_SED_MASTER_KEY_IDENTIFIER_EXTENDED> r = replyOf(sense.m_buffer);
            // A size above the 256-byte field is cut to the field.
            unsigned int size = r->dwMasterKeyIdentifierSize;
            // The size is reported by the controller and would otherwise let hexOf read past the
            // array. A size of 32 is used as it is, while 300 becomes 256.
            if (size > sizeof r->bMasterKeyIdentifier)
                size = sizeof r->bMasterKeyIdentifier;
            receive(controller, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER,
                    Core::AttributeValue(hexOf(r->bMasterKeyIdentifier, size)));
        }
    } else {
        // This reply is used without a size of its own, so textOf is given the full width of the
        // field.
        SenseMasterKeyIdentifier sense;
        if (runSense(sense, controller, shared)) {
            const Common::copy_ptr<_SED_MASTER_KEY_IDENTIFIER> r = replyOf(sense.m_buffer);
            receive(controller, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER,
                    Core::AttributeValue(textOf(r->sMasterKeyIdentifier, sizeof r->sMasterKeyIdentifier)));
        }
    }
}

}  // namespace Operations
