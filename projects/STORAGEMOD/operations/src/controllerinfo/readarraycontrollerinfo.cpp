// The controller information read: its spine, and the identity, firmware
// and controller-mode publishers.
#include "readarraycontrollerinfo.h"
#include "discoveryhelpers.h"

#include "array.h"
#include "arraycontroller.h"
#include "arraycontrollermarketingnamefor.h"
#include "attributepublisher.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "featurepagereader.h"
#include "failedarraycontrollernames.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapternames.h"
#include "operationcontext.h"
#include "pair.h"
#include "ssdcachingrules.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"
#include "writebusrescantype.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace Status = Interface::VORNMod::OperationReturn;
namespace HBA = Interface::StorageMod::HostBusAdapter;

using ControllerInfo::bit;
using ControllerInfo::boolValue;
using ControllerInfo::receive;
using ControllerInfo::receiveBool;
using ControllerInfo::textOf;
using ControllerInfo::publishText;
using ControllerInfo::replyOf;

std::string decimal(unsigned int number)
{
    return std::to_string(number);
}

// The always-available filter of the read.
class ReadArrayControllerInfoFilter : public Core::Filter {
public:
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> /*device*/) const
    {
        return Core::FilterReturn();
    }
};

// The adapter-type set: controller names whose adapter type is QUORVEL,
// each only within its firmware family.
struct QuorvelRow {
    const char* family;
    const char* name;
};

// Family and number are pasted into the constants' names, so 012 is part of a name and not an
// octal number. A row for a constant that does not exist fails to compile.
#define QV(family, number) {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_##family, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_##number}
const QuorvelRow sQuorvelAdapters[] = {
    QV(GRUVELT, 222), QV(GRUVELT, 223), QV(GRUVELT, 224), QV(GRUVELT, 225),
    QV(GRUVELT, 226), QV(GRUVELT, 227), QV(GRUVELT, 228), QV(GRUVELT, 229),
    QV(GRUVELT, 234), QV(GRUVELT, 235), QV(GRUVELT, 236), QV(GRUVELT, 237),
    QV(GRUVELT, 238), QV(GRUVELT, 239), QV(GRUVELT, 275), QV(GRUVELT, 278),
    QV(GRUVELT, 279), QV(GRUVELT, 280), QV(GRUVELT, 281), QV(GRUVELT, 288),
    QV(TEMBRIX, 012), QV(TEMBRIX, 068), QV(TEMBRIX, 069), QV(TEMBRIX, 071),
    QV(TEMBRIX, 072), QV(TEMBRIX, 073), QV(TEMBRIX, 074), QV(TEMBRIX, 093),
    QV(TEMBRIX, 095), QV(TEMBRIX, 131), QV(TEMBRIX, 134), QV(TEMBRIX, 137),
    QV(TEMBRIX, 140), QV(TEMBRIX, 173), QV(TEMBRIX, 174), QV(TEMBRIX, 175),
    QV(TEMBRIX, 176), QV(TEMBRIX, 177), QV(TEMBRIX, 188), QV(TEMBRIX, 189),
    QV(TEMBRIX, 190), QV(TEMBRIX, 191), QV(TEMBRIX, 192), QV(TEMBRIX, 198),
    QV(TEMBRIX, 199), QV(TEMBRIX, 200), QV(TEMBRIX, 201), QV(TEMBRIX, 202),
    QV(TEMBRIX, 203), QV(TEMBRIX, 204), QV(TEMBRIX, 205), QV(TEMBRIX, 240),
    QV(TEMBRIX, 246), QV(TEMBRIX, 249), QV(TEMBRIX, 251), QV(TEMBRIX, 252),
    QV(GRENDAVO, 003), QV(GRENDAVO, 004), QV(GRENDAVO, 011), QV(GRENDAVO, 018),
    QV(GRENDAVO, 019), QV(GRENDAVO, 027), QV(GRENDAVO, 028), QV(GRENDAVO, 030),
    QV(GRENDAVO, 033), QV(GRENDAVO, 034), QV(GRENDAVO, 056), QV(GRENDAVO, 057),
    QV(GRENDAVO, 058), QV(GRENDAVO, 062), QV(GRENDAVO, 063), QV(GRENDAVO, 064),
    QV(GRENDAVO, 065), QV(GRENDAVO, 066), QV(GRENDAVO, 067), QV(GRENDAVO, 102),
    QV(GRENDAVO, 103), QV(GRENDAVO, 111), QV(GRENDAVO, 123), QV(GRENDAVO, 124),
    QV(GRENDAVO, 125), QV(GRENDAVO, 126), QV(GRENDAVO, 127), QV(GRENDAVO, 128),
    QV(GRENDAVO, 151), QV(GRENDAVO, 241), QV(GRENDAVO, 242), QV(GRENDAVO, 243),
    QV(OEM1, 045),
};
#undef QV

// The highest configuration module version accepted on a logical drive. The test in
// readControllerState is strictly greater, so 20 passes and 21 marks the controller as needing
// newer software.
const unsigned int ZUQ_CONFIGURATION_MODULE_MAJOR = 20;

}  // namespace

ReadArrayControllerInfo::ReadArrayControllerInfo() : Core::DeviceOperation(MODIFIER_ALL) {}
ReadArrayControllerInfo::~ReadArrayControllerInfo() {}
std::string ReadArrayControllerInfo::nameImpl() const { return AC::OPERATION_READ_ARRAY_CONTROLLER_INFO; }
Core::DeviceOperation::EnType ReadArrayControllerInfo::eTypeImpl() const { return READ; }

Common::shared_ptr<Core::Filter> ReadArrayControllerInfo::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadArrayControllerInfoFilter());
}

// Tells whether dwEvenMoreControllerFlags may be read. The flag bit alone is not enough, the
// structure must also be long enough: a length of 268 fails and 269 passes. Callers test this
// before they use any bit of that word.
bool ReadArrayControllerInfo::isEvenMoreControllerFlagsValid(Identify identify)
{
    return bit(identify->dwYetMoreControllerFlags, 20) && identify->dwFixedStructureLength > 268;
}

// The same flag bit with a longer structure, so an identify that passes here also passes
// isEvenMoreControllerFlagsValid. It guards the mixed and QUORVEL mode bits and the current power
// reading.
bool ReadArrayControllerInfo::isExtraControllerFlagsValid(Identify identify)
{
    return bit(identify->dwYetMoreControllerFlags, 20) && identify->dwFixedStructureLength > 286;
}

// Bit 31 counts only when the word that holds it is valid. visit uses the answer to decide whether
// feature pages are asked for at all.
bool ReadArrayControllerInfo::isSenseFeatureSupported(Identify identify)
{
    const bool valid = isEvenMoreControllerFlagsValid(identify);
    return valid && bit(identify->dwEvenMoreControllerFlags, 31);
}

// Either value is enough: some transformation memory, or support for transforming without power.
// readControllerState sets both from the expansion sense, so the answer depends on that read.
bool ReadArrayControllerInfo::isATransformer(Schema::ArrayController& controller)
{
    if (controller.getTransformationMemorySize() != 0)
        return true;
    return controller.getPowerlessTransformSupport();
}

// Family and name must match in the same row. A listed name under another family is not a match,
// and visit then gives the controller the VELDRA adapter type.
bool ReadArrayControllerInfo::isQuorvelAdapter(std::string const& family, std::string const& name)
{
    for (const QuorvelRow& row : sQuorvelAdapters)
        if (family == row.family && name == row.name)
            return true;
    return false;
}

namespace {

// Puts back the attributes the controller held before this pass. `all`:
// every one of them as it was, its status and state included, over what
// this pass's unfinished read gave (a value of an early step may stand for
// what a later step would have read), never over what this look's listing
// published (`listed`: the node the controller is reached by, its PCI
// place); else only those it has not been given again. The not-answering
// mark is the listing's word on this look alone: never put back.
void keepEarlierValues(Schema::ArrayController& controller, const Core::AttributeSource& before,
                       const Core::AttributeSource& listed, bool all)
{
    // Cleared first because the loop only adds what was held before: if there was no controller
    // state then, the one this pass set would otherwise stay beside the restored values.
    if (all)
        for (const char* name : {AC::ATTR_NAME_STATUS, AC::ATTR_NAME_CONTROLLER_STATE})
            controller.Clear(name);
    for (Core::AttributeSource::const_iterator it = before.beginAttribute(); it != before.endAttribute(); ++it)
        if (it->first != HBA::ATTR_NAME_NOT_ANSWERING &&
            (all ? !listed.hasAttribute(it->first) : !controller.hasAttribute(it->first)))
            controller.Receive(Core::Attribute(it->first, it->second));
}

}  // namespace

// Reads a controller in stages: identify, firmware version, feature pages, then status, family and
// the family-dependent part, and last the identity values. A bottom-up pass stops after the
// feature pages. In a kept tree two snapshots, before and listed, let a failed or partial read
// fall back to the earlier values without undoing what the listing has just published.
Core::OperationReturn ReadArrayControllerInfo::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    // Without an operation context the read counts as not bottom-up and takes the full path.
    const bool bottomUp = getOperationContext() && getOperationContext()->isBottomUpReenumerateContext();
    // In a kept tree the controller was emptied when it was listed again;
    // what it held before is put back where this read fails.
    Core::AttributeSource before, listed;
    // The && keeps a bottom-up pass from taking the earlier attributes, since that path has no
    // step that puts them back.
    const bool kept = !bottomUp && controller.takeAttributesBeforeUpdate(before);
    // Copied before this read publishes anything, so that it holds the listing's values alone.
    // Taken later, it would also contain this pass's values, and keepEarlierValues would wrongly
    // spare them.
    if (kept)
        listed.Receive(static_cast<const Core::AttributeSource&>(controller));
    // Compared with the same count at the end of the read: a difference means some part went
    // unanswered even though the result is still a success.
    const unsigned long partsBefore = Core::DeviceOperation::partsNotAnswered();

    // Identify, on a result of its own. A failed identify is not read as a
    // reply of zeros: the read stops with the identify's failure, and a
    // top-down or direct read marks the controller unreachable.
    SenseControllerCommand<IdentifyControllerTrait> identifyCommand;
    Core::OperationReturn identifyResult(Status::ATTR_VALUE_STATUS_SUCCESS);
    if (!DeviceCommandReturn::executeCommand(identifyCommand, controller, identifyResult)) {
        // A command can fail without writing a failure in its result. Without this the caller
        // would be told success for a controller that was not read.
        if (static_cast<bool>(identifyResult))
            identifyResult = Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
        // Only the gaps are filled here, as nothing but the listing has published for this pass
        // yet and its values are newer.
        if (kept)
            keepEarlierValues(controller, before, listed, false);
        // A controller its discovery kept because its node was busy for a
        // moment (held by another program) is marked so already, with the
        // values it had.
        if (!bottomUp && !controller.hasAttribute(HBA::ATTR_NAME_NOT_ANSWERING))
            controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR);
        return identifyResult;
    }
    const Identify identify = replyOf(identifyCommand.m_buffer);
    const bool veldra = controller.isVeldraMode();
    const std::string name = controller.getValueFor(AC::ATTR_NAME_CONTROLLER_NAME);

    // Has to come before the checks further down, which read the firmware version back from the
    // attribute. It also comes before the bottom-up return, so that pass refreshes the version
    // too.
    publishFirmwareVersion(controller, name, identify);

    const bool featurePagesSupported = isSenseFeatureSupported(identify);
    // Stays at its default when pages are not supported or the sense fails. The support flag is
    // not changed by a failed sense, so code that uses a page must also ask whether it is present.
    SenseFeature features;
    if (featurePagesSupported) {
        GetSenseFeaturePages pages;
        if (ControllerInfo::runSense(pages, controller))
            features = replyOf(pages.m_buffer);
    }

    // A bottom-up pass ends here with success. It does not touch status, family or controller
    // state, and it sends none of the later senses.
    if (bottomUp) {
        if (veldra)
            publishDriveTypeCounts(controller);
        publishRebootStatus(controller, identify);
        return result;
    }

    // Ask the driver to register new logical drives, when both rescan
    // permissions allow it.
    if (WriteBusRescanType::isBusScanAllowed() && WriteBusRescanType::isDiscoveryBusScanAllowed())
        controller.rescanScsiBus();

    // The status is reset before the checks that follow, each of which may set it to not OK. Moved
    // below them, this would wipe out what they found, and an old controller state would outlast
    // its cause.
    Core::AttributePublisher::Publish(controller, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
    controller.Clear(AC::ATTR_NAME_CONTROLLER_STATE);

    const std::string family = WriteAllowedControllerDiscovery::controllerNameToFamilyString(name);
    const bool knownFamily = family != AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_UNKNOWN;
    Core::AttributePublisher::Publish(controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family);
    Core::AttributePublisher::Publish(controller, AC::ATTR_NAME_CONTROLLER_OEM_ID,
                                      WriteAllowedControllerDiscovery::controllerNameToOEMIDString(name));
    // Three outcomes: an unknown family stays a generic controller, a known one is QUORVEL if its
    // family and name are in the table, and VELDRA otherwise.
    std::string adapterType = AC::ATTR_VALUE_ADAPTER_TYPE_GENERIC_ARRAY_CONTROLLER;
    if (knownFamily)
        adapterType = isQuorvelAdapter(family, name) ? AC::ATTR_VALUE_ADAPTER_TYPE_QUORVEL
                                                     : AC::ATTR_VALUE_ADAPTER_TYPE_VELDRA;
    Core::AttributePublisher::Publish(controller, AC::ATTR_NAME_ADAPTER_TYPE, adapterType);

    // Read back from the attribute, so this is the text after publishFirmwareVersion has chosen
    // and reshaped it. The test below is for exactly "2.04", on three models only.
    const std::string version = controller.getValueFor(AC::ATTR_NAME_FIRMWARE_VERSION);
    if ((name == AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_309 || name == AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_322 ||
         name == AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_313) &&
        version == "2.04")
        controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_QUENTARIX_204_FIRMWARE_NEEDS_UPGRADE);
    else if (name == AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC)
        controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_NOT_RECOGNIZED);
    // Stands outside the chain above, so it is tested for each controller, also one already marked
    // for its firmware or its name.
    if (bit(identify->dwExtraControllerFlags, 28))
        controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_DIRTY_CACHE_NEEDS_FIRMWARE_DOWNGRADE);

    // An unknown family skips the whole family-dependent part, the senses included, and goes on to
    // the identity values with its result still a success.
    if (knownFamily) {
        readControllerState(controller, identify, features, featurePagesSupported, veldra, name, family, result);
        publishOOBInfo(controller);
    }

    // Identity tail, reached by every path.
    if (identify->dwTotalStructureLength > 208) {
        receive(controller, AC::ATTR_NAME_CONTROLLER_VENDOR_ID,
                Core::AttributeValue(textOf(identify->sVendorID, sizeof identify->sVendorID)));
        receive(controller, AC::ATTR_NAME_CONTROLLER_PRODUCT_ID,
                Core::AttributeValue(textOf(identify->sProductID, sizeof identify->sProductID)));
    }
    Core::AttributePublisher::Publish(controller, AC::ATTR_NAME_MARKETING_NAME,
                                      ArrayControllerMarketingNameFor(controller));
    // Both tests are needed: the attribute says the controller has the field, and the second that
    // this reply reached as far as the field. A shorter reply would otherwise publish a byte the
    // controller did not send.
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_SUPPORTS_MARKETING_REV_MINOR_FIELD) &&
        identifyCommand.Sent().holds(offsetof(_IDENTIFY_CONTROLLER, bMarketingRevisionMinor), 1))
        receive(controller, AC::ATTR_NAME_HARDWARE_REVISION_MINOR,
                Core::AttributeValue(static_cast<unsigned char>(identify->bMarketingRevisionMinor)));
    // A controller that answered its identify but not a later read for
    // this pass is not marked unreachable in a kept tree: it keeps what it
    // read before, and the failure is in the result.
    if (!static_cast<bool>(result)) {
        if (kept)
            keepEarlierValues(controller, before, listed, true);
        else
            controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR);
    }

    // Order matters against the two restores. After a failed result the restore has already run,
    // so what is written here stays. When only a part went unanswered, the restore below comes
    // later and puts earlier values over it.
    publishRebootStatus(controller, identify);
    // A part that did not answer (its values, and what the read derives
    // from them, not read this look) leaves the controller as the earlier
    // look read it, as a read that fails part-way does.
    if (kept && static_cast<bool>(result) && Core::DeviceOperation::partsNotAnswered() != partsBefore)
        keepEarlierValues(controller, before, listed, true);
    return result;
}

// The part of a top-down read that needs a known firmware family: expansion
// ability, the mode and logical-drive checks, the publishers, and the five
// senses, the first of them that did not answer written in the result.
void ReadArrayControllerInfo::readControllerState(Schema::ArrayController& controller, Identify const& identify,
                                                  SenseFeature const& features, bool featurePagesSupported,
                                                  bool veldra, std::string const& name, std::string const& family,
                                                  Core::OperationReturn& result)
{
    // With feature pages the page decides alone, and a missing page means no expansion even if the
    // identify flag is set. The flag is used only for controllers without pages.
    bool expansion = false;
    if (featurePagesSupported) {
        const FeaturePage expansionPage(features, true, 4, 1);
        expansion = expansionPage.present() && bit(expansionPage.byte(offsetof(BackgroundFeaturePage, bFlags1)), 0);
    } else {
        expansion = bit(identify->dwYetMoreControllerFlags, 22);
    }
    if (expansion) {
        SenseControllerCommand<SenseExpansionAbilityTrait> ability;
        // When the sense fails, nothing is published and the two transformation values are left as
        // they are, which is what isATransformer will then see.
        if (ControllerInfo::runSense(ability, controller)) {
            const Common::copy_ptr<_SENSE_EXPANSION_ABILITY> reply = replyOf(ability.m_buffer);
            // One word carries five answers: bits 0 to 3 become the four attributes below, bit 5
            // the powerless transform support. A value of 0x21, for example, gives volume
            // expansion and powerless transform and sets the other three to false.
            const unsigned int support = reply->dwSupportFlags;
            controller.setPowerlessTransformSupport(bit(support, 5));
            controller.setTransformationMemorySize(reply->dwExpansionMemorySize);
            receiveBool(controller, {AC::ATTR_NAME_SENSE_SUPPORT_VOLUME_EXPANSION, AC::ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXPANSION_TRUE, AC::ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXPANSION_FALSE}, bit(support, 0));
            receiveBool(controller, {AC::ATTR_NAME_SENSE_SUPPORT_STRIPE_MIGRATION, AC::ATTR_VALUE_SENSE_SUPPORT_STRIPE_MIGRATION_TRUE, AC::ATTR_VALUE_SENSE_SUPPORT_STRIPE_MIGRATION_FALSE}, bit(support, 1));
            receiveBool(controller, {AC::ATTR_NAME_SENSE_SUPPORT_RAID_MIGRATION, AC::ATTR_VALUE_SENSE_SUPPORT_RAID_MIGRATION_TRUE, AC::ATTR_VALUE_SENSE_SUPPORT_RAID_MIGRATION_FALSE}, bit(support, 2));
            receiveBool(controller, {AC::ATTR_NAME_SENSE_SUPPORT_VOLUME_EXTENSION, AC::ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXTENSION_TRUE, AC::ATTR_VALUE_SENSE_SUPPORT_VOLUME_EXTENSION_FALSE}, bit(support, 3));
        }
    }

    // For this model the attribute exists only while the lockout holds. It is cleared first,
    // because no false value is published that could replace an earlier true.
    if (name == AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_310) {
        controller.Clear(AC::ATTR_NAME_ENCRYPTION_CONFIG_LOCKOUT);
        if (!bit(identify->dwEncryptionStatus, 0))
            receive(controller, AC::ATTR_NAME_ENCRYPTION_CONFIG_LOCKOUT,
                    Core::AttributeValue(AC::ATTR_VALUE_ENCRYPTION_CONFIG_LOCKOUT_TRUE));
    }
    // The validity test comes first since the flags word means nothing in a shorter structure.
    if (isEvenMoreControllerFlagsValid(identify) && bit(identify->dwEvenMoreControllerFlags, 8))
        controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_ZMR_MODE);
    receiveBool(controller, {AC::ATTR_NAME_PMS_RUNNING, AC::ATTR_VALUE_PMS_RUNNING_TRUE, AC::ATTR_VALUE_PMS_RUNNING_FALSE}, bit(identify->wTaskFlags, 10));

    // Publishes the controller mode that is tested a few lines down, so it must run before that
    // test.
    publishControllerAndHBAModeInfo(controller, identify, features, featurePagesSupported);
    if (veldra)
        publishDisabledConfigInfo(controller, identify);

    // The value 255 says that the count is in the wider field. A value of 12 means 12 drives; 255
    // with a wider field of 300 means 300.
    const unsigned short logicalDrives = identify->bConfiguredLogicalDrives == 255
                                             ? static_cast<unsigned short>(identify->wExtendedLogicalUnitCount)
                                             : static_cast<unsigned short>(identify->bConfiguredLogicalDrives);
    // An unknown mode ends the family-dependent part early: no drive checks, no identify
    // publishers and no senses. The result stays a success, the trouble shows in the controller
    // status, and visit still publishes the identity values.
    if (controller.hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_UNKNOWN)) {
        controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_UNSUPPORTED_CONTROLLER_MODE);
        return;
    }
    checkForAbnormalLogicalDriveStatus(controller, identify, logicalDrives);

    // Every configured logical drive must have been written by a
    // configuration module this system understands.
    unsigned int found = 0;
    // Unit numbers may have gaps, so units are probed until the configured count is reached or the
    // numbers run out. With two drives at units 0 and 2, unit 1 is passed over and the loop stops
    // before unit 3. A unit that does not answer, or has no assigned drives, is not counted.
    for (unsigned int i = 0; i < controller.maxLogicalUnits() && found < logicalDrives; ++i) {
        SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(static_cast<unsigned short>(i));
        if (!ControllerInfo::runSense(config, controller))
            continue;
        const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> reply = replyOf(config.m_buffer);
        if (reply->wAssignedDrives == 0)
            continue;
        ++found;
        // One drive written by a newer module is enough. The return leaves out all publishers and
        // senses below, so its configuration is not interpreted any further.
        if (reply->bZUQScratchPadConfigModMajorVer > ZUQ_CONFIGURATION_MODULE_MAJOR) {
            controller.SetControllerStatusNotOk(AC::ATTR_VALUE_CONTROLLER_STATE_NEED_UPDATED_STORAGEMOD_VERSION);
            return;
        }
    }

    // Reached only when the mode is not unknown and no probed drive carries a newer configuration.
    // The two early returns above leave these publishers out together with the five senses.
    publishIdentifyInfo(controller, identify, features, featurePagesSupported);
    publishControllerFeatureInfo(controller, identify, features, featurePagesSupported);
    publishMinStripSize(controller, identify);

    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_FAMILY_ID_SUPPORTED))
        receive(controller, AC::ATTR_NAME_FAMILY_ID,
                Core::AttributeValue(textOf(identify->sFamilyID, sizeof identify->sFamilyID)));

    // Version "1" selects algorithm 2. Any other version, or none at all, selects algorithm 1, so
    // the numbers in the names do not match the version text.
    if (veldra && controller.hasAttributeAndIsTrue(AC::ATTR_NAME_SSD_CACHING_ENABLED)) {
        const SetSSDCacheConfigCreate::eCachingAlgorithm algorithm =
            controller.hasAttributeAndIs(AC::ATTR_NAME_SSD_CACHING_VERSION, "1")
                ? SetSSDCacheConfigCreate::CACHING_ALGORITHM_2
                : SetSSDCacheConfigCreate::CACHING_ALGORITHM_1;
        // The size comes in 512-byte blocks, and two of them make one KB, hence the halving:
        // 2097152 blocks are published as 1048576 KB.
        const unsigned long long blocks =
            Schema::Array::MaxDataVolumePossibleIn512BlocksByAlgo(controller.getDevicePtr(), algorithm);
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MAX_CACHEABLE_DATA_VOLUME_SIZE_KB,
                Core::AttributeValue(static_cast<unsigned long long>(blocks / 2)));
        // The minimum is fixed and does not come from the controller: 0x1000000 KB is 16777216 KB,
        // or 16 GB.
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MIN_CACHEABLE_DATA_VOLUME_SIZE_KB,
                Core::AttributeValue(static_cast<unsigned long long>(0x1000000ULL)));
    }

    // The five senses are parts the controller may lack (readneeds.h): its
    // refusal of one is its answer that it has none, and what that sense
    // gives is left out, and the later senses are asked; one that did not
    // answer writes its failure in the result and ends them, and the
    // controller keeps, marked, what an earlier look read. A subsystem not
    // read is none to the publishers that use it.
    const auto runSense = [&controller, &result](auto& sense) {
        // Once one sense has left a failure in the result, the later ones are not sent. They
        // return false like a refused sense, so their publishers are skipped.
        if (!static_cast<bool>(result))
            return false;
        // The count tells a refusal from silence: a sense that fails without raising it was
        // refused, and only a raised count is written in the result. The result must still be good
        // at that point, so the first failure is the one kept.
        const unsigned long before = Core::DeviceOperation::partsNotAnswered();
        if (ControllerInfo::runSense(sense, controller))
            return true;
        if (Core::DeviceOperation::partsNotAnswered() != before && static_cast<bool>(result))
            DeviceCommandReturn::Detail::RecordFailure(sense, result);
        return false;
    };
    // Declared outside the block that fills it because the accelerator and parameter publishers
    // further down take it as well. This is also why the subsystem sense is asked first.
    Common::copy_ptr<_SUBSYSTEM_PARAMETERS> subsystem = Common::copy_ptr<_SUBSYSTEM_PARAMETERS>::placeholder();
    {
        SenseControllerCommand<SenseSubsystemInformationTrait> sense;
        if (runSense(sense)) {
            subsystem = replyOf(sense.m_buffer);
            publishSubsystemSystemInfo(controller, subsystem);
            // Two separate guards: the identify must be long enough to vouch for the field, and
            // this reply must really contain all its bytes. Otherwise the current power is left
            // out.
            if (isExtraControllerFlagsValid(identify) &&
                sense.Sent().holds(offsetof(_SUBSYSTEM_PARAMETERS, dwCurrentControllerPowermW),
                                   sizeof subsystem->dwCurrentControllerPowermW))
                receive(controller, AC::ATTR_NAME_CONTROLLER_CURRENT_POWER_MW,
                        Core::AttributeValue(static_cast<unsigned int>(subsystem->dwCurrentControllerPowermW)));
        }
    }
    {
        // If this sense is refused, cache support, accelerator and green backup values are all
        // left out, and the parameters are still asked for below.
        SenseControllerCommand<SenseControllerCacheConfigStatusTrait> sense;
        if (runSense(sense)) {
            const Common::copy_ptr<_CACHE_CONFIG_STATUS> cache = replyOf(sense.m_buffer);
            receiveBool(controller, {AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED, AC::ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE, AC::ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_FALSE},
                        areCacheOperationsSupported(identify, cache, features, featurePagesSupported));
            publishAcceleratorInfo(controller, cache, identify, subsystem, features, featurePagesSupported);
            publishGreenBackupInfo(controller, cache);
        }
    }
    {
        // publishControllerAndHBAModeInfo may have asked for the same parameters already. There a
        // failure just leaves attributes out, while here a missing answer is written in the result
        // and ends the senses.
        SenseControllerCommand<SenseControllerParametersTrait> sense;
        if (runSense(sense))
            publishParameterInfo(controller, identify, replyOf(sense.m_buffer), subsystem, std::string(),
                                 features, featurePagesSupported);
    }
    if (veldra) {
        {
            SenseControllerCommand<SenseSurfaceStatusTrait> sense;
            if (runSense(sense))
                publishSurfaceStatusInfo(controller, identify, replyOf(sense.m_buffer));
        }
        // This family is not asked for the MNP status. The test looks at the family name handed
        // down from visit, not at an answer from the controller.
        if (family != AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE) {
            SenseControllerCommand<SenseMNPStatusTrait> sense;
            if (runSense(sense))
                publishMNPStatusInfo(controller, identify, replyOf(sense.m_buffer));
        }
    }
}

// Returns an empty capability, not a null pointer, wherever the RAID capability does not apply.
// The search goes upwards from the device for an array controller, then an HBA, then a failed
// controller, each tried only if the one before was not found.
Common::shared_ptr<Core::Capability> ReadArrayControllerInfo::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> empty(new Core::Capability());
    if (!device)
        return empty;
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)));
    Common::shared_ptr<Core::Device> found = finder.find(Core::DeviceFinder::DIRECTION_UP);
    if (!found) {
        finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            Core::AttributeValue(Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA)));
        found = finder.find(Core::DeviceFinder::DIRECTION_UP);
    }
    if (!found) {
        finder.AddAttribute(Core::Attribute(
            Interface::VORNMod::Device::ATTR_NAME_TYPE,
            Core::AttributeValue(Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER)));
        found = finder.find(Core::DeviceFinder::DIRECTION_UP);
    }
    // Finding an HBA or a failed controller also ends with the empty capability; only an array
    // controller goes on.
    if (!found || !found->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
        return empty;
    // The cast is applied to the device passed in and not to the one found above it. A device
    // below a controller therefore gets the empty capability, as does a controller outside VELDRA
    // mode.
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(device.get());
    if (controller == nullptr || !controller->isVeldraMode())
        return empty;
    return getRaidCapabilityPtr(device);
}

// Chooses the running and the pending version from several identify fields. The running one starts
// as the RAM revision and may be replaced by the tag, then reshaped for one family; the pending
// one starts as the ROM revision and gives way to the dedicated field when the identify carries
// it.
void ReadArrayControllerInfo::publishFirmwareVersion(Schema::ArrayController& controller,
                                                     std::string const& controllerName, Identify const& identify)
{
    // Revisions are cut at their first NUL: no attribute text carries one.
    std::string running = textOf(identify->sRAMFirmwareRev, sizeof identify->sRAMFirmwareRev);
    std::string pending = textOf(identify->sROMFirmwareRev, sizeof identify->sROMFirmwareRev);
    // The same flag makes publishIdentifyInfo leave out the build number and the tag attribute, so
    // the tag is not published twice under two meanings. Keep the two tests in step.
    if (bit(identify->dwExtraControllerFlags, 29))
        running = Common::Trim(textOf(identify->sFWTag, sizeof identify->sFWTag));
    if (WriteAllowedControllerDiscovery::controllerNameToFamilyString(controllerName) ==
        AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE) {
        // Four digits "0150" read as "1.50", "1234" as "12.34".
        const std::string t = Common::Trim(running);
        if (t.size() == 4)
            running = (t[0] == '0' ? std::string() : std::string(1, t[0])) + t[1] + "." + t.substr(2, 2);
    }
    // An identify without the pending version (an older, shorter one too)
    // names the ROM image's revision.
    if (identify->dwFixedStructureLength > 455 &&
        ControllerCommandDetail::SentPart<IdentifyControllerTrait>(identify).holds(
            offsetof(_IDENTIFY_CONTROLLER, sPendingFirmwareVersion), sizeof identify->sPendingFirmwareVersion))
        pending = textOf(identify->sPendingFirmwareVersion, sizeof identify->sPendingFirmwareVersion);
    publishText(controller, AC::ATTR_NAME_FIRMWARE_VERSION, running);
    // Cleared first so that a pending version from an earlier read cannot remain, whatever is done
    // with an empty text in the next step.
    controller.Clear(AC::ATTR_NAME_FIRMWARE_VERSION_PENDING);
    publishText(controller, AC::ATTR_NAME_FIRMWARE_VERSION_PENDING, Common::Trim(pending));
}

// Publishes which modes the controller supports, then the mode it is in, and last, from a
// parameters sense of its own, the cache bypass and the mode set for later. Each return leaves out
// the attributes below it, and none of them reports a failure to the caller.
void ReadArrayControllerInfo::publishControllerAndHBAModeInfo(Schema::ArrayController& controller,
                                                              Identify const& identify,
                                                              SenseFeature const& senseFeature,
                                                              bool featurePagesSupported)
{
    // If the extra flags are not valid, QUORVEL and mixed support are both published as false. HBA
    // support comes from another word and does not depend on this test.
    const bool extraValid = isExtraControllerFlagsValid(identify);
    const unsigned int extra = identify->dwExtraControllerFlags;
    const bool hbaSupported = bit(identify->dwYetMoreControllerFlags, 25);
    const bool quorvel = extraValid && bit(extra, 5);
    const bool mixed = extraValid && bit(extra, 12);
    receiveBool(controller, {AC::ATTR_NAME_HBA_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MODE_SUPPORTED_TRUE, AC::ATTR_VALUE_HBA_MODE_SUPPORTED_FALSE}, hbaSupported);
    receiveBool(controller, {AC::ATTR_NAME_QUORVEL_MODE_SUPPORTED, AC::ATTR_VALUE_QUORVEL_MODE_SUPPORTED_TRUE, AC::ATTR_VALUE_QUORVEL_MODE_SUPPORTED_FALSE}, quorvel);
    receiveBool(controller, {AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_FALSE}, mixed);
    // Mixed support outranks the mode field, which is then not looked at. With neither mixed
    // support nor a valid field, no mode is received here, and readControllerState tests whatever
    // the attribute already holds.
    if (mixed) {
        receive(controller, AC::ATTR_NAME_CONTROLLER_MODE, Core::AttributeValue(AC::ATTR_VALUE_CONTROLLER_MODE_MIXED));
    } else if (Schema::ArrayController::isControllerModeFieldValid(*identify)) {
        // Value 0 is VELDRA and 1 is HBA. A value of 2 or more is published as unknown, which
        // makes readControllerState mark the controller and stop.
        const unsigned char current = identify->bCurrentControllerMode;
        const char* mode = current == 0   ? AC::ATTR_VALUE_CONTROLLER_MODE_VELDRA
                           : current == 1 ? AC::ATTR_VALUE_CONTROLLER_MODE_HBA
                                          : AC::ATTR_VALUE_CONTROLLER_MODE_UNKNOWN;
        receive(controller, AC::ATTR_NAME_CONTROLLER_MODE, Core::AttributeValue(mode));
        // An unknown mode: the parameter-based attributes are not published.
        if (current > 1)
            return;
    }
    // A controller with none of the three modes is not sent the parameters command here, so it
    // also gets no cache bypass attributes from this method.
    if (!quorvel && !mixed && !hbaSupported)
        return;

    SenseControllerCommand<SenseControllerParametersTrait> sense;
    if (!ControllerInfo::runSense(sense, controller))
        return;
    const Common::copy_ptr<_CONTROLLER_PARAMETERS> parameters = replyOf(sense.m_buffer);

    const FeaturePage cachePage(senseFeature, featurePagesSupported, 1, 1);
    // The support flag must be combined with the page being present, since a failed read of the
    // pages leaves the flag set and no page to look at.
    const bool bypass = cachePage.present() && bit(cachePage.byte(offsetof(CacheFeaturePage, bFlags)), 3);
    receiveBool(controller, {AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED, AC::ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_TRUE, AC::ATTR_VALUE_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED_FALSE}, bypass);
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SUPPORTED)) {
        const unsigned int limit = parameters->dwBigBlockCacheLineBypassLimit;
        // A limit of 0 is published as 65; any other limit is published unchanged.
        receive(controller, AC::ATTR_NAME_LARGE_WRITE_CACHE_BYPASS_THRESHOLD_SIZE,
                Core::AttributeValue(static_cast<unsigned int>(limit != 0 ? limit : 65)));
    }
    // A mixed-mode controller stops after the cache bypass: no changed, enabled or pending mode is
    // published for it.
    if (mixed)
        return;
    const unsigned char nvram = parameters->bNVRAMFlags;
    // Compares the flags at power-up with the present ones as whole bytes. With 0x08 at power-up
    // and 0x00 now, for instance, the mode is reported as changed.
    receiveBool(controller, {AC::ATTR_NAME_HBA_MODE_CHANGED, AC::ATTR_VALUE_HBA_MODE_CHANGED_TRUE, AC::ATTR_VALUE_HBA_MODE_CHANGED_FALSE}, identify->bPowerUpNVRAMFlags != nvram);
    if (quorvel) {
        receiveBool(controller, {AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE, AC::ATTR_VALUE_HBA_MODE_ENABLED_FALSE}, (nvram & 0x08) != 0);
        receiveBool(controller, {AC::ATTR_NAME_HBA_MIXED_MODE_ENABLED, AC::ATTR_VALUE_HBA_MIXED_MODE_ENABLED_TRUE, AC::ATTR_VALUE_HBA_MIXED_MODE_ENABLED_FALSE}, (nvram & 0x04) != 0);
        // The two bits are judged together: 0x00 is VELDRA and 0x08 is HBA. The values 0x04 and
        // 0x0C stay unknown, although the enabled attributes above still report each bit
        // separately.
        const char* pendingMode = AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_UNKNOWN;
        if ((nvram & 0x0C) == 0)
            pendingMode = AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_VELDRA;
        else if ((nvram & 0x0C) == 0x08)
            pendingMode = AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA;
        receive(controller, AC::ATTR_NAME_PENDING_CONTROLLER_MODE, Core::AttributeValue(pendingMode));
    } else {
        // Without QUORVEL support the two bits are not told apart: either of them means HBA mode
        // is enabled, and no pending mode is published.
        receiveBool(controller, {AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE, AC::ATTR_VALUE_HBA_MODE_ENABLED_FALSE}, (nvram & 0x0C) != 0);
    }
}

namespace {

// Set bits of the drive map ORed with the external-drive map. With more than
// 128 units the long maps sit at offsets the controller gives; only bytes
// inside the 1024-byte reply are read, bytes beyond it count as zero.
unsigned int countDrives(const ReadArrayControllerInfo::Identify& identify, unsigned short maxPhysicalUnits)
{
    const unsigned char* reply = identify.bytes();
    std::size_t length = sizeof identify->pbBigDrivePresentMap;
    std::size_t presentAt = offsetof(_IDENTIFY_CONTROLLER, pbBigDrivePresentMap);
    std::size_t externalAt = offsetof(_IDENTIFY_CONTROLLER, pbBigExternalDriveMap);
    if (maxPhysicalUnits > 128) {
        // Rounds up to whole bytes so that the last units are not lost: 129 units need 17 bytes
        // and 200 need 25.
        length = (static_cast<std::size_t>(maxPhysicalUnits) + 7) / 8;
        presentAt = identify->wOffsetToExtendedDrivePresentMap;
        externalAt = identify->wOffsetToExtendedExternalDriveMap;
    }
    // The offsets come from the reply itself and may point past its end, so each byte is checked
    // against the structure size. A map that runs over the end is counted as far as it goes.
    const auto byteAt = [reply](std::size_t at) -> unsigned char {
        return at < sizeof(_IDENTIFY_CONTROLLER) ? reply[at] : 0;
    };
    unsigned int count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The maps are merged before counting, so a drive that appears in both is counted once.
        unsigned int merged = byteAt(presentAt + i) | byteAt(externalAt + i);
        // Each step removes the lowest set bit, so the loop runs once per drive: 0x0B goes to
        // 0x0A, 0x08 and 0, which makes three.
        for (; merged != 0; merged &= merged - 1)
            ++count;
    }
    return count;
}

bool familyIn(const std::string& family, std::initializer_list<const char*> families)
{
    for (const char* f : families)
        if (family == f)
            return true;
    return false;
}

}  // namespace

// Publishes what the identify reply alone can tell, some of it depending on the feature pages.
// Values about RAID limits, memory and logical drives are given only in VELDRA mode, while
// encryption, PCIe, firmware and hardware revisions are handled in either mode. Fields added in
// longer structures are guarded by the structure length.
void ReadArrayControllerInfo::publishIdentifyInfo(Schema::ArrayController& controller, Identify const& identify,
                                                  SenseFeature const& senseFeature, bool featurePagesSupported)
{
    controller.InitializeSupport(*identify, *senseFeature, featurePagesSupported);
    // Read back from the attribute that visit published from the controller name, so the family
    // must be published before this method is called.
    const std::string family = controller.getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    const unsigned int yetMore = identify->dwYetMoreControllerFlags;
    const unsigned int length = identify->dwFixedStructureLength;
    const unsigned char romStatus = identify->bActiveROMStatus;
    const unsigned char* features = identify->pbFeaturesSupported;

    publishText(controller, AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT,
                    decimal(countDrives(identify, controller.maxPhysicalUnits())));

    if (controller.isVeldraMode()) {
        // All three conditions must hold: the support flag, the ROM status bit, and no
        // daughterboard. Failing any one publishes false.
        publishText(controller, AC::ATTR_NAME_CONTROLLER_ZMR_MODE,
                        boolValue({AC::ATTR_NAME_CONTROLLER_ZMR_MODE, AC::ATTR_VALUE_CONTROLLER_ZMR_MODE_TRUE, AC::ATTR_VALUE_CONTROLLER_ZMR_MODE_FALSE},
                                  bit(yetMore, 5) && bit(romStatus, 5) && identify->bDaughterboardType == 0));
        // Held in 64 bits because the products can outgrow 32: 4194304 MB times 2048 is 8589934592
        // blocks. One MB is 2048 blocks of 512 bytes or 1024 KB. Zero is taken as no value, and
        // both attributes are left out.
        const unsigned long long safeStripe = identify->dwMaximumSafeFullStripeSizeMB;
        if (safeStripe != 0) {
            receive(controller, AC::ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE, Core::AttributeValue(safeStripe * 2048));
            receive(controller, AC::ATTR_NAME_MAX_SAFE_FULL_STRIPE_SIZE_KB, Core::AttributeValue(safeStripe * 1024));
        }
        receive(controller, AC::ATTR_NAME_RAID_01_STRIPE_SIZE,
                Core::AttributeValue(static_cast<unsigned short>(identify->wMaximumRAID01StripeSize)));
        receive(controller, AC::ATTR_NAME_RAID_45_STRIPE_SIZE,
                Core::AttributeValue(static_cast<unsigned short>(identify->wMaximumRAID45StripeSize)));
        receive(controller, AC::ATTR_NAME_RAID_6_STRIPE_SIZE,
                Core::AttributeValue(static_cast<unsigned short>(identify->wMaximumRAID6StripeSize)));
        receiveBool(controller, {AC::ATTR_NAME_HAS_SWAPPED_CABLE_FLAGS, AC::ATTR_VALUE_HAS_SWAPPED_CABLE_FLAGS_TRUE, AC::ATTR_VALUE_HAS_SWAPPED_CABLE_FLAGS_FALSE},
                    identify->bSwappedCableFlags != 0 || identify->bMoreSwappedCableFlags != 0);
        // Published in two units like the stripe size above: a value of 4096 gives 8388608 blocks
        // of 512 bytes and 4194304 KB.
        const unsigned int memory = identify->wTotalAvailableMemorySize;
        receive(controller, AC::ATTR_NAME_CONTROLLER_MEMORY_SIZE, Core::AttributeValue(memory * 2048));
        receive(controller, AC::ATTR_NAME_CONTROLLER_MEMORY_SIZE_KB, Core::AttributeValue(memory * 1024));
        // The same rule for 255 as in readControllerState. Both places must agree, or the
        // published count would differ from the number of drives checked there.
        const unsigned int logicalDrives = identify->bConfiguredLogicalDrives == 255
                                               ? static_cast<unsigned int>(identify->wExtendedLogicalUnitCount)
                                               : static_cast<unsigned int>(identify->bConfiguredLogicalDrives);
        publishText(controller, AC::ATTR_NAME_LOGICAL_DRIVE_COUNT, decimal(logicalDrives));

        if (familyIn(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MAVRENTO,
                              AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH,
                              AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK})) {
            const unsigned char byte2 = features[2], byte3 = features[3];
            receiveBool(controller, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_MAVRENTO_HOTPLUG, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_MAVRENTO_HOTPLUG_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_MAVRENTO_HOTPLUG_FALSE}, bit(byte2, 0));
            receiveBool(controller, {AC::ATTR_NAME_FIRMWARE_ENABLES_MAVRENTO_HOTPLUG, AC::ATTR_VALUE_FIRMWARE_ENABLES_MAVRENTO_HOTPLUG_TRUE, AC::ATTR_VALUE_FIRMWARE_ENABLES_MAVRENTO_HOTPLUG_FALSE}, bit(byte2, 1));
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_BASE_SUPPORT, AC::ATTR_VALUE_ZORLETH_BASE_SUPPORT_TRUE, AC::ATTR_VALUE_ZORLETH_BASE_SUPPORT_FALSE}, bit(byte2, 3));
            // Option ROM revision and build are published only with base support. Without it
            // nothing is written, and nothing is cleared either.
            if (bit(byte2, 3)) {
                publishText(controller, AC::ATTR_NAME_ZORLETH_OPTION_ROM_FW_REVISION,
                                textOf(identify->sOptionRomFWRev, sizeof identify->sOptionRomFWRev));
                publishText(controller, AC::ATTR_NAME_ZORLETH_OPTION_ROM_FW_BUILD,
                                decimal(identify->wOptionRomFWBuild));
            }
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_ACCEL_PCI_INSTALLED, AC::ATTR_VALUE_ZORLETH_ACCEL_PCI_INSTALLED_TRUE, AC::ATTR_VALUE_ZORLETH_ACCEL_PCI_INSTALLED_FALSE}, bit(byte2, 4));
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_ACCEL_PCI_FUNCTIONAL, AC::ATTR_VALUE_ZORLETH_ACCEL_PCI_FUNCTIONAL_TRUE, AC::ATTR_VALUE_ZORLETH_ACCEL_PCI_FUNCTIONAL_FALSE}, bit(byte2, 5));
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_I2C_FUNCTIONAL, AC::ATTR_VALUE_ZORLETH_I2C_FUNCTIONAL_TRUE, AC::ATTR_VALUE_ZORLETH_I2C_FUNCTIONAL_FALSE}, bit(byte2, 6));
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_SAS_SUPPORTED, AC::ATTR_VALUE_ZORLETH_SAS_SUPPORTED_TRUE, AC::ATTR_VALUE_ZORLETH_SAS_SUPPORTED_FALSE}, bit(byte2, 7));
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_SAS_ENABLED, AC::ATTR_VALUE_ZORLETH_SAS_ENABLED_TRUE, AC::ATTR_VALUE_ZORLETH_SAS_ENABLED_FALSE}, bit(byte3, 0));
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_CACHE_SUPPORTED, AC::ATTR_VALUE_ZORLETH_CACHE_SUPPORTED_TRUE, AC::ATTR_VALUE_ZORLETH_CACHE_SUPPORTED_FALSE}, bit(byte3, 1));
            receiveBool(controller, {AC::ATTR_NAME_ZORLETH_CACHE_INSTALLED, AC::ATTR_VALUE_ZORLETH_CACHE_INSTALLED_TRUE, AC::ATTR_VALUE_ZORLETH_CACHE_INSTALLED_FALSE}, bit(byte3, 2));
        }
        // Only the MAVRENTO family has to show the enabling bit; every other family is published
        // as supporting hotplug without a look at the feature bytes.
        const bool hotplug =
            family != AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MAVRENTO || bit(features[2], 1);
        publishText(controller, AC::ATTR_NAME_HOTPLUG_SUPPORTED, boolValue({AC::ATTR_NAME_HOTPLUG_SUPPORTED, AC::ATTR_VALUE_HOTPLUG_SUPPORTED_TRUE, AC::ATTR_VALUE_HOTPLUG_SUPPORTED_FALSE}, hotplug));
    }

    // Outside the VELDRA blocks on purpose of its arguments alone: it is handed the identify and
    // the feature pages, and runs in either controller mode.
    publishEncryptionInfo(controller, identify, senseFeature, featurePagesSupported);

    if (familyIn(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK,
                          AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT,
                          AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX,
                          AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1,
                          AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO})) {
        static const char* const generations[] = {AC::ATTR_VALUE_PCIE_GEN_GEN1, AC::ATTR_VALUE_PCIE_GEN_GEN2,
                                                  AC::ATTR_VALUE_PCIE_GEN_GEN3, AC::ATTR_VALUE_PCIE_GEN_GEN4};
        const unsigned char generation = identify->bPCIEGeneration;
        // The range test keeps the index inside the four-entry table, as generation 1 is entry 0.
        // For 0, or 5 and above, neither generation nor width is published, and a width of 0 is
        // left out too.
        if (generation >= 1 && generation <= 4) {
            receive(controller, AC::ATTR_NAME_PCIE_GEN, Core::AttributeValue(generations[generation - 1]));
            if (identify->bPCIEWidth != 0)
                receive(controller, AC::ATTR_NAME_PCIE_WIDTH,
                        Core::AttributeValue(static_cast<unsigned char>(identify->bPCIEWidth)));
        }
    }

    receiveBool(controller, {AC::ATTR_NAME_BOOT_VOLUME_SUPPORTED, AC::ATTR_VALUE_BOOT_VOLUME_SUPPORTED_TRUE, AC::ATTR_VALUE_BOOT_VOLUME_SUPPORTED_FALSE}, bit(yetMore, 28));

    if (controller.isVeldraMode()) {
        receiveBool(controller, {AC::ATTR_NAME_REDUNDANT_PATHS_TO_SOME_DRIVES, AC::ATTR_VALUE_REDUNDANT_PATHS_TO_SOME_DRIVES_TRUE, AC::ATTR_VALUE_REDUNDANT_PATHS_TO_SOME_DRIVES_FALSE}, bit(yetMore, 6));
        receiveBool(controller, {AC::ATTR_NAME_REDUNDANT_PATHS_TO_ALL_DRIVES, AC::ATTR_VALUE_REDUNDANT_PATHS_TO_ALL_DRIVES_TRUE, AC::ATTR_VALUE_REDUNDANT_PATHS_TO_ALL_DRIVES_FALSE}, bit(yetMore, 8));
        receiveBool(controller, {AC::ATTR_NAME_MINIMUM_MEMORY_RAID, AC::ATTR_VALUE_MINIMUM_MEMORY_RAID_TRUE, AC::ATTR_VALUE_MINIMUM_MEMORY_RAID_FALSE}, bit(yetMore, 5));
        receiveBool(controller, {AC::ATTR_NAME_NCQ_SUPPORTED, AC::ATTR_VALUE_NCQ_SUPPORTED_TRUE, AC::ATTR_VALUE_NCQ_SUPPORTED_FALSE}, bit(yetMore, 9));
        receiveBool(controller, {AC::ATTR_NAME_ALTERNATE_KRV_CACHE_ALGORITHM, AC::ATTR_VALUE_ALTERNATE_KRV_CACHE_ALGORITHM_TRUE, AC::ATTR_VALUE_ALTERNATE_KRV_CACHE_ALGORITHM_FALSE}, bit(yetMore, 10));
        receiveBool(controller, {AC::ATTR_NAME_ALTERNATE_KRV_SURFACE_DELAY_ALGORITHM, AC::ATTR_VALUE_ALTERNATE_KRV_SURFACE_DELAY_ALGORITHM_TRUE, AC::ATTR_VALUE_ALTERNATE_KRV_SURFACE_DELAY_ALGORITHM_FALSE}, bit(yetMore, 11));
        receiveBool(controller, {AC::ATTR_NAME_ALTERNATE_KRV_PREFERRED_PATH_ALGORITHM, AC::ATTR_VALUE_ALTERNATE_KRV_PREFERRED_PATH_ALGORITHM_TRUE, AC::ATTR_VALUE_ALTERNATE_KRV_PREFERRED_PATH_ALGORITHM_FALSE}, bit(yetMore, 12));
        receiveBool(controller, {AC::ATTR_NAME_MULTI_PATH_SUPPORTED, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_FALSE}, bit(yetMore, 17));
        // Bit 4 works in reverse: when set there is no recovery ROM. A status of 0x01 gives
        // support with image B active, 0x00 support with image A, and 0x10 no support and no
        // active image.
        receiveBool(controller, {AC::ATTR_NAME_RECOVERY_ROM_SUPPORTED, AC::ATTR_VALUE_RECOVERY_ROM_SUPPORTED_TRUE, AC::ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE}, !bit(romStatus, 4));
        if (!bit(romStatus, 4))
            receive(controller, AC::ATTR_NAME_RECOVERY_ROM_ACTIVE_IMAGE,
                    Core::AttributeValue(bit(romStatus, 0) ? AC::ATTR_VALUE_RECOVERY_ROM_ACTIVE_IMAGE_B
                                                           : AC::ATTR_VALUE_RECOVERY_ROM_ACTIVE_IMAGE_A));
        // Zero means the identify gives no limit of its own, so the controller object's general
        // unit limit is published instead. The number of logical volumes below follows the same
        // rule.
        const unsigned short perArray = identify->wMaximumPhysicalDrivesPerLogicalUnit;
        receive(controller, AC::ATTR_NAME_MAX_DRIVES_PER_ARRAY,
                Core::AttributeValue(perArray != 0 ? perArray : controller.maxPhysicalUnits()));
        const unsigned short volumes = identify->wMaximumLogicalDevicesSupported;
        receive(controller, AC::ATTR_NAME_MAX_LOGICAL_VOLUMES,
                Core::AttributeValue(volumes != 0 ? volumes : controller.maxLogicalUnits()));
        // Zero is published as 256 drives per port, any other value as it stands.
        const unsigned int perPort = identify->bDrivesPerBus != 0 ? identify->bDrivesPerBus : 256u;
        publishText(controller, AC::ATTR_NAME_DRIVES_PER_PORT, decimal(perPort));
    }

    // With extra flag 29 the tag is the firmware version itself.
    controller.Clear(AC::ATTR_NAME_FIRMWARE_BUILD);
    // Kept outside the block because the compile stamp further down appends it. It stays empty
    // when flag 29 is set or the structure is too short to hold a tag.
    std::string tag;
    if (!bit(identify->dwExtraControllerFlags, 29)) {
        // A build number of zero is not published. As the attribute was cleared just before, no
        // number from an earlier read is left either.
        if (identify->wFirmwareBuildNumber != 0)
            publishText(controller, AC::ATTR_NAME_FIRMWARE_BUILD, decimal(identify->wFirmwareBuildNumber));
        if (length > 325) {
            tag = Common::Trim(textOf(identify->sFWTag, sizeof identify->sFWTag));
            publishText(controller, AC::ATTR_NAME_FIRMWARE_TAG, tag);
        }
    }
    if (length > 244) {
        std::string stamp =
            Common::Trim(textOf(identify->sFirmwareCompileTimeStamp, sizeof identify->sFirmwareCompileTimeStamp));
        if (!stamp.empty()) {
            // The tag only ever follows a stamp. With an empty stamp nothing is published here,
            // and with an empty tag the stamp goes out without a trailing space.
            if (!tag.empty())
                stamp += " " + tag;
            publishText(controller, AC::ATTR_NAME_FIRMWARE_COMPILE_STAMP, stamp);
        }
    }

    // Only a capital letter from A to Z is taken as a revision. Anything else, such as a zero byte
    // or a lower-case letter, is published as unknown.
    const char letter = static_cast<char>(identify->cMarketingRevision);
    publishText(controller, AC::ATTR_NAME_HARDWARE_REVISION,
                    letter >= 'A' && letter <= 'Z' ? std::string(1, letter)
                                                   : std::string(AC::ATTR_VALUE_HARDWARE_REVISION_UNKNOWN));
    publishText(controller, AC::ATTR_NAME_INACTIVE_FIRMWARE_REVISION,
                    textOf(identify->sROMInactiveRev, sizeof identify->sROMInactiveRev));
    if (length > 293)
        publishText(controller, AC::ATTR_NAME_FIRMWARE_PART_NUMBER,
                        Common::Trim(textOf(identify->sPartNumber, sizeof identify->sPartNumber)));

    if (isEvenMoreControllerFlagsValid(identify)) {
        static const char* const checksum[] = {
            AC::ATTR_VALUE_NVRAM_CHECKSUM_STATUS_OK, AC::ATTR_VALUE_NVRAM_CHECKSUM_STATUS_NO_BOARD_ID,
            AC::ATTR_VALUE_NVRAM_CHECKSUM_STATUS_USING_BACKUP, AC::ATTR_VALUE_NVRAM_CHECKSUM_STATUS_FAILED};
        const unsigned int evenMore = identify->dwEvenMoreControllerFlags;
        // The mask leaves a value from 0 to 3, so the index cannot leave the four-entry table.
        // With flags 0x81 the status is entry 1, no board id, and bit 7 below makes the TOFU
        // attribute true.
        publishText(controller, AC::ATTR_NAME_NVRAM_CHECKSUM_STATUS, checksum[evenMore & 0x03]);
        receiveBool(controller, {AC::ATTR_NAME_IS_TOFU_SUPPORTED, AC::ATTR_VALUE_IS_TOFU_SUPPORTED_TRUE, AC::ATTR_VALUE_IS_TOFU_SUPPORTED_FALSE}, bit(evenMore, 7));
    } else {
        // Without a valid flags word the TOFU attribute is still published, as false, while the
        // checksum status is left out because there is nothing to derive it from.
        receiveBool(controller, {AC::ATTR_NAME_IS_TOFU_SUPPORTED, AC::ATTR_VALUE_IS_TOFU_SUPPORTED_TRUE, AC::ATTR_VALUE_IS_TOFU_SUPPORTED_FALSE}, false);
    }

    receive(controller, AC::ATTR_NAME_CPLD_REVISION, Core::AttributeValue(static_cast<unsigned char>(identify->bCPLDRevision)));
    receive(controller, AC::ATTR_NAME_CPU_REVISION, Core::AttributeValue(static_cast<unsigned char>(identify->bCPURev)));

    // Built with an explicit length, so the field needs no closing zero byte. The comparison
    // covers the whole field, and a version other than these four publishes nothing.
    const std::string ddff(reinterpret_cast<const char*>(identify->sDDFFVersion), sizeof identify->sDDFFVersion);
    if (ddff == "0101" || ddff == "0201")
        receive(controller, AC::ATTR_NAME_DDFF_VERSION, Core::AttributeValue(AC::ATTR_VALUE_DDFF_VERSION_SAS_ONLY));
    else if (ddff == "0102" || ddff == "0202")
        receive(controller, AC::ATTR_NAME_DDFF_VERSION, Core::AttributeValue(AC::ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA));
}

}  // namespace Operations
