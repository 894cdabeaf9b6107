// The feature-page fan-out of the controller information read and its small
// page publishers. Each publisher reads its page when the controller reports
// sense-feature pages and the identify flags otherwise, never both; a missing
// page, or one that fails the publisher's length test, gives the page-missing
// values.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "controllerfeaturenames.h"
#include "featurepagereader.h"
#include "globalcapabilitymask.h"
#include "operationreturn.h"
#include "readofastatus.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using ControllerInfo::bit;
using ControllerInfo::receive;
using ControllerInfo::receiveBool;

// Yields zero when the identify data does not carry a valid even-more flags field, so a caller can
// test bits of the result directly and each one reads as clear. The validity check has to come
// before the field is used; reading the field without it could turn meaningless data into reported
// features.
unsigned int evenMoreFlags(const ReadArrayControllerInfo::Identify& identify)
{
    return ReadArrayControllerInfo::isEvenMoreControllerFlagsValid(identify)
               ? static_cast<unsigned int>(identify->dwEvenMoreControllerFlags)
               : 0u;
}

// Controller names of the subfamily whose firmware always takes the
// device-management requery command.
const char* const sRequeryNames[] = {
    AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_222, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_223,
    AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_224, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_225,
    AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_226, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_227,
    AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_228, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_229,
    AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_230, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_341,
    AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_267,
};

}  // namespace

// The page publishers in their fixed order: later ones read what earlier
// ones published. None can stop the others.
void ReadArrayControllerInfo::publishControllerFeatureInfo(Schema::ArrayController& controller, Identify const& identify,
                                                           SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // The same four arguments go to each publisher and none returns a result, so a publisher that
    // finds no page simply publishes its own fallback and the sequence goes on.
    publishCacheInfo(controller, identify, senseFeature, senseFeatureSupported);
    // This step does more than decode pages already in hand: for a controller with reported cache
    // support it also runs a sense command of its own, so it can cost a round trip to the device.
    publishLUCacheSupport(controller, identify, senseFeature, senseFeatureSupported);
    publishSoftwareRAIDInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishRAIDSupport(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerBackupInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerConnectivityInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerIOInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishPowerMode(controller, identify, senseFeature, senseFeatureSupported);
    publishWendraxoInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishPhysicalDriveInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishBackgroundInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerMiscInfo(controller, identify, senseFeature, senseFeatureSupported);
    // Without sense-feature pages this step decides from the controller name, firmware family and
    // firmware version held as attributes on the controller, so those must be in place before it
    // runs.
    publishCommandInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishOOBSupport(controller, identify, senseFeature, senseFeatureSupported);
    publishIdentifyControllerSupportInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerParamsInfo(controller, identify, senseFeature, senseFeatureSupported);
    // Like the logical-unit cache step, this one can go beyond the pages: when OFA support is
    // reported it also asks for the current OFA status.
    publishOFAStatusInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishNVMEInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishBackplaneDiscoveryProtocolInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishManufacturingDataInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishManagedSEDInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishSPDMInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishIDPhysDriveInfo(controller, identify, senseFeature, senseFeatureSupported);
}


// Takes a single flag from one of two places: bit 0 of bFlags1 in page 0x0A, 1, or bit 26 of the
// yet-more identify flags. Both paths end in the same publishing call, so the attribute gets a
// true or false value whichever source was used.
void ReadArrayControllerInfo::publishSoftwareRAIDInfo(Schema::ArrayController& controller, Identify const& identify,
                                                      SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    bool softwareRAID = false;
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x0A, 1);
        // The presence test comes first and short-circuits, so the byte is fetched only from a
        // page that is there; otherwise the flag is false.
        softwareRAID = page.present() && bit(page.byte(offsetof(SoftwareRaidFeaturePage, bFlags1)), 0);
    } else {
        softwareRAID = bit(identify->dwYetMoreControllerFlags, 26);
    }
    receiveBool(controller, {AC::ATTR_NAME_IS_SOFTWARE_RAID, AC::ATTR_VALUE_IS_SOFTWARE_RAID_TRUE, AC::ATTR_VALUE_IS_SOFTWARE_RAID_FALSE}, softwareRAID);
}

// Collects four I/O flags from the page or the identify data, then publishes them. Three of them
// are published only in Veldra mode, while the MPS/MRRS flag is published in either mode.
void ReadArrayControllerInfo::publishControllerIOInfo(Schema::ArrayController& controller, Identify const& identify,
                                                      SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // False is the answer for whatever the chosen source cannot supply, which covers both a
    // missing page and the flags that the identify data has no bit for.
    bool latency = false, bypass = false, advancedWrites = false, mpsMrrs = false;
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x08, 1);
        if (page.present()) {
            // One byte carries all four flags, at bits 0, 1, 3 and 6. A value of 0x4B sets all of
            // them, while 0x09 sets only the latency and advanced-writes flags. Bits 2, 4 and 5
            // are not looked at here.
            const unsigned char flags = page.byte(offsetof(IOFeaturePage, bFlags));
            latency = bit(flags, 0);
            bypass = bit(flags, 1);
            advancedWrites = bit(flags, 3);
            mpsMrrs = bit(flags, 6);
        }
    } else {
        // The identify path fills in only latency and bypass. Advanced writes and MPS/MRRS stay
        // false for a controller without sense-feature pages.
        const unsigned int evenMore = evenMoreFlags(identify);
        latency = bit(evenMore, 30);
        // Bit 17 alone is not enough on this path: the global capability mask must also allow it,
        // so clearing the mask turns bypass off here whatever the controller says.
        bypass = bit(evenMore, 17) && Interface::StorageMod::GlobalCapabilityMaskClass::m_VexmoorSupport;
    }
    // Outside Veldra mode these three attributes are not written at all by this method, which is
    // different from being published as false. A reader of the attributes has to allow for their
    // absence.
    if (controller.isVeldraMode()) {
        receiveBool(controller, {AC::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED, AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED_TRUE, AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED_FALSE}, latency);
        receiveBool(controller, {AC::ATTR_NAME_IO_BYPASS_SUPPORTED, AC::ATTR_VALUE_IO_BYPASS_SUPPORTED_TRUE, AC::ATTR_VALUE_IO_BYPASS_SUPPORTED_FALSE}, bypass);
        receiveBool(controller, {AC::ATTR_NAME_IO_ACCEL_ADVANCED_WRITES_SUPPORTED, AC::ATTR_VALUE_IO_ACCEL_ADVANCED_WRITES_SUPPORTED_TRUE, AC::ATTR_VALUE_IO_ACCEL_ADVANCED_WRITES_SUPPORTED_FALSE}, advancedWrites);
    }
    receiveBool(controller, {AC::ATTR_NAME_MPS_MRRS_SUPPORTED, AC::ATTR_VALUE_MPS_MRRS_SUPPORTED_TRUE, AC::ATTR_VALUE_MPS_MRRS_SUPPORTED_FALSE}, mpsMrrs);
}

// There is no identify fallback for this feature, hence the unnamed parameter. The support flag is
// handed to the page object instead of being branched on, and a page that is not present gives the
// false value.
void ReadArrayControllerInfo::publishWendraxoInfo(Schema::ArrayController& controller, Identify const& /*identify*/,
                                                  SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0B, 1);
    receiveBool(controller, {AC::ATTR_NAME_SMR_VIRTUALIZATION_SUPPORTED, AC::ATTR_VALUE_SMR_VIRTUALIZATION_SUPPORTED_TRUE, AC::ATTR_VALUE_SMR_VIRTUALIZATION_SUPPORTED_FALSE},
                page.present() && bit(page.byte(offsetof(WendraxoFeaturePage, bFlags1)), 0));
}

// Decides requery support from the device-management page when pages are available, and otherwise
// infers it from what is already known about the controller: first its name, then its firmware
// family and version.
void ReadArrayControllerInfo::publishCommandInfo(Schema::ArrayController& controller, Identify const& /*identify*/,
                                                 SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // Stays false unless one of the tests below proves support, so an unknown controller is
    // reported as not taking the command.
    bool requery = false;
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 0x0E, 2);
        // This publisher uses found() with a length test of its own in place of present(). A page
        // of length 0 or 1 counts as no support, and the detail bits are then not read.
        requery = page.found() && page.length() > 1 &&
                  bit(page.dword(offsetof(DeviceManagementFeaturePage, dwDetailBitsSupported)), 0);
    } else {
        const std::string name = controller.getValueFor(AC::ATTR_NAME_CONTROLLER_NAME);
        // The flag latches: after the first match the remaining names are no longer compared. The
        // match is on the whole name, so a name that merely contains a listed one does not count.
        for (const char* known : sRequeryNames)
            requery = requery || name == known;
        // Tried only when the name list gave no match. Both attributes must exist before their
        // values are fetched; if either is absent the answer stays false. The family must match
        // and the version must be at least 4.5, so 4.5 itself qualifies and 4.49 does not.
        if (!requery && controller.hasAttribute(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY) &&
            controller.hasAttribute(AC::ATTR_NAME_FIRMWARE_VERSION))
            requery = controller.getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY) ==
                          AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT &&
                      ControllerInfo::versionNumber(controller.getValueFor(AC::ATTR_NAME_FIRMWARE_VERSION)) >= 4.5f;
    }
    receiveBool(controller, {AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED, AC::ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE, AC::ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_FALSE}, requery);
}

// Publishes two flags from one page, with no identify fallback. Bit 0 of the flags is not
// published here; the reboot-reasons flag is bit 1 and the marketing-revision flag is bit 2.
void ReadArrayControllerInfo::publishIdentifyControllerSupportInfo(Schema::ArrayController& controller,
                                                                   Identify const& /*identify*/,
                                                                   SenseFeature const& senseFeature,
                                                                   bool senseFeatureSupported)
{
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0E, 4);
    // Zero stands in for a page that is not present, which lets the two calls below run without a
    // branch and publish false for both. A value of 6 gives true for both, and 2 gives true for
    // reboot reasons only.
    const unsigned int flags = page.present() ? page.dword(offsetof(IdentifyFeaturePage, bFlags1)) : 0u;
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_REBOOT_REASONS_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_REBOOT_REASONS_FALSE}, bit(flags, 1));
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_MARKETING_REV_MINOR_FIELD, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_MARKETING_REV_MINOR_FIELD_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_MARKETING_REV_MINOR_FIELD_FALSE}, bit(flags, 2));
}

// Spreads the low five bits of one flag byte over five attributes, one bit each in ascending
// order. There is no identify fallback, so without the page all five are published as false.
void ReadArrayControllerInfo::publishControllerParamsInfo(Schema::ArrayController& controller,
                                                          Identify const& /*identify*/,
                                                          SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0E, 5);
    // With flags at 0x15, bits 0, 2 and 4 are set: connector mode change, relaxed ordering and
    // preboot health reporting come out true, driver notification and expander spin-up time false.
    const unsigned char flags = page.present() ? page.byte(offsetof(ParametersFeaturePage, bFlags1)) : 0;
    receiveBool(controller, {AC::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED, AC::ATTR_VALUE_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED_TRUE, AC::ATTR_VALUE_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED_FALSE}, bit(flags, 0));
    receiveBool(controller, {AC::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED, AC::ATTR_VALUE_NOTIFY_DRIVER_ON_EVENT_SUPPORTED_TRUE, AC::ATTR_VALUE_NOTIFY_DRIVER_ON_EVENT_SUPPORTED_FALSE}, bit(flags, 1));
    receiveBool(controller, {AC::ATTR_NAME_PCIE_RELAXED_ORDERING_SUPPORTED, AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_SUPPORTED_TRUE, AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_SUPPORTED_FALSE}, bit(flags, 2));
    receiveBool(controller, {AC::ATTR_NAME_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED, AC::ATTR_VALUE_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED_TRUE, AC::ATTR_VALUE_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED_FALSE}, bit(flags, 3));
    receiveBool(controller, {AC::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED, AC::ATTR_VALUE_PREBOOT_HEALTH_REPORTING_SUPPORTED_TRUE, AC::ATTR_VALUE_PREBOOT_HEALTH_REPORTING_SUPPORTED_FALSE}, bit(flags, 4));
}

// Publishes OFA support in stages: the support flag in each case, the details only if support is
// there, and then the live status through ReadOFAStatus. The order matters because the early
// return must leave no status behind from a previous read.
void ReadArrayControllerInfo::publishOFAStatusInfo(Schema::ArrayController& controller, Identify const& /*identify*/,
                                                   SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // These three are cleared before anything is decided. Were they cleared later, a controller
    // that no longer reports OFA support would leave through the early return still carrying its
    // old delay times and status.
    controller.Clear(AC::ATTR_NAME_OFA_DELAY_TIME_SET);
    controller.Clear(AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING);
    controller.Clear(AC::ATTR_NAME_OFA_STATUS);
    bool supported = false, enabled = false, softReset = false;
    unsigned char version = 0;
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0E, 6);
    // The page must be longer than 2 for its support and version bytes to be used. A shorter or
    // missing page leaves the three flags false and the version 0, and the method then ends after
    // publishing no support.
    if (page.found() && page.length() > 2) {
        const unsigned char support = page.byte(offsetof(OFAFeaturePage, bOFASupport));
        // The three flags are independent bits of one byte: 0x05 means supported with soft reset
        // but not enabled. Bits 1 and 2 have no effect on what is published when bit 0 is clear.
        supported = bit(support, 0);
        enabled = bit(support, 1);
        softReset = bit(support, 2);
        version = page.byte(offsetof(OFAFeaturePage, bOFAVersion));
    }
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_FALSE}, supported);
    // Leaving here means that the enabled, soft-reset and version attributes are not published and
    // that no status is requested from a controller without OFA.
    if (!supported)
        return;
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_OFA_ENABLED, AC::ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE, AC::ATTR_VALUE_CONTROLLER_OFA_ENABLED_FALSE}, enabled);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_OFA_SOFT_RESET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_OFA_SOFT_RESET_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_OFA_SOFT_RESET_SUPPORTED_FALSE}, softReset);
    receive(controller, AC::ATTR_NAME_CONTROLLER_OFA_VERSION, Core::AttributeValue(version));
    // The status command's failure reaches no result of the read; one that
    // did not answer is noted as a part of it that did not.
    Core::OperationReturn dropped(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // The status is requested whenever OFA is supported, even if the enabled flag is false. The
    // return object exists only because the call needs one; nothing looks at it afterwards.
    ReadOFAStatus::PublishOFAAttributes(controller, dropped);
}

// Publishes up to three attributes, each stage depending on the one before: NVMe support, then
// whether NVMe can be configured, then the largest strip size.
void ReadArrayControllerInfo::publishNVMEInfo(Schema::ArrayController& controller, Identify const& /*identify*/,
                                              SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    bool nvme = false, configurable = false;
    unsigned short maxStrip = 0;
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0D, 1);
    // Only found() is asked for here, with no further length test in this method. Without the
    // page, NVMe support is published as false and nothing more.
    if (page.found()) {
        const unsigned char flags = page.byte(offsetof(NVMeFeaturePage, bNVMeFlags));
        nvme = bit(flags, 0);
        // The configuration bit counts only together with the support bit. Flags of 0x03 give
        // both, 0x01 gives support alone, and 0x02 gives neither.
        if (nvme && bit(flags, 1)) {
            configurable = true;
            maxStrip = static_cast<unsigned short>(page.word(offsetof(NVMeFeaturePage, wMaxNVMeStripSize)));
        }
    }
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_FALSE}, nvme);
    // For a controller without NVMe the configuration and strip size attributes are left
    // untouched, not published as false and 0.
    if (!nvme)
        return;
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_NVME_CONFIGURATION_FALSE}, configurable);
    // Because of this return the initial 0 in maxStrip is never published: the strip size goes out
    // only when it has been read from the page.
    if (!configurable)
        return;
    receive(controller, AC::ATTR_NAME_NVME_MAX_STRIPSIZE_KB, Core::AttributeValue(maxStrip));
}

// The mere existence of the page signals that the protocol can be configured; its byte of
// sub-commands then tells which operations are available.
void ReadArrayControllerInfo::publishBackplaneDiscoveryProtocolInfo(Schema::ArrayController& controller,
                                                                    Identify const& /*identify*/,
                                                                    SenseFeature const& senseFeature,
                                                                    bool senseFeatureSupported)
{
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0E, 7);
    // When the page is missing only the overall support attribute is published, as false. The
    // reboot-required and sub-command attributes are not written, so they should not be read
    // without checking overall support first.
    if (!page.found()) {
        receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG_FALSE}, false);
        return;
    }
    // Each of the low four bits stands for one sub-command. A value of 0x0B offers get-current,
    // get-next-reboot and get-defaults but not set-next-reboot, which is bit 2.
    const unsigned char commands = page.byte(offsetof(DiscoveryProtocolFeaturePage, bSupportedSubCommands));
    // This is a constant starting value, not something taken from the page: each read that finds
    // the page publishes it as false again.
    receiveBool(controller, {AC::ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL, AC::ATTR_VALUE_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL_TRUE, AC::ATTR_VALUE_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL_FALSE}, false);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG_FALSE}, true);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT_FALSE}, bit(commands, 0));
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_NEXT_REBOOT, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_NEXT_REBOOT_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_NEXT_REBOOT_FALSE},
                bit(commands, 1));
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_SET_NEXT_REBOOT, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_SET_NEXT_REBOOT_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_SET_NEXT_REBOOT_FALSE},
                bit(commands, 2));
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_DEFAULTS, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_DEFAULTS_TRUE, AC::ATTR_VALUE_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_DEFAULTS_FALSE}, bit(commands, 3));
}

// Chooses between two format names. The default format covers a missing page as well as an OEM ID
// other than 1, so the attribute gets a value in each case.
void ReadArrayControllerInfo::publishManufacturingDataInfo(Schema::ArrayController& controller,
                                                           Identify const& /*identify*/,
                                                           SenseFeature const& senseFeature,
                                                           bool senseFeatureSupported)
{
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0E, 8);
    // The whole byte is compared, unlike the bit tests elsewhere: an ID of 3 has bit 0 set yet
    // still selects the default format.
    const bool oem1 = page.found() && page.byte(offsetof(ManufacturingFeaturePage, bOEMID)) == 1;
    receive(controller, AC::ATTR_NAME_CONTROLLER_MANUFACTURING_DATA_FORMAT,
            Core::AttributeValue(std::string(oem1 ? AC::ATTR_VALUE_CONTROLLER_MANUFACTURING_DATA_FORMAT_OEM1
                                                  : AC::ATTR_VALUE_CONTROLLER_MANUFACTURING_DATA_FORMAT_DEFAULT)));
}

// Publishes six SPDM capabilities from one flag byte. A page that is not found is treated as a
// byte of zero, which makes all six false.
void ReadArrayControllerInfo::publishSPDMInfo(Schema::ArrayController& controller, Identify const& /*identify*/,
                                              SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0E, 0x0D);
    const unsigned char flags = page.found() ? page.byte(offsetof(SPDMFeaturePage, bFlags)) : 0;
    receiveBool(controller, {AC::ATTR_NAME_SPDM_GET_CONTROLLER_INFO_SUPPORTED, AC::ATTR_VALUE_SPDM_GET_CONTROLLER_INFO_SUPPORTED_TRUE, AC::ATTR_VALUE_SPDM_GET_CONTROLLER_INFO_SUPPORTED_FALSE}, bit(flags, 0));
    receiveBool(controller, {AC::ATTR_NAME_SPDM_GET_SLOT_INFO_SUPPORTED, AC::ATTR_VALUE_SPDM_GET_SLOT_INFO_SUPPORTED_TRUE, AC::ATTR_VALUE_SPDM_GET_SLOT_INFO_SUPPORTED_FALSE}, bit(flags, 1));
    receiveBool(controller, {AC::ATTR_NAME_SPDM_GET_CERT_CHAIN_SUPPORTED, AC::ATTR_VALUE_SPDM_GET_CERT_CHAIN_SUPPORTED_TRUE, AC::ATTR_VALUE_SPDM_GET_CERT_CHAIN_SUPPORTED_FALSE}, bit(flags, 2));
    // The publishing order departs from the bit order here: this flag is bit 5, and bits 3 and 4
    // follow for the two set operations. Flags of 0x27 thus give true for the four get operations
    // and false for both set operations.
    receiveBool(controller, {AC::ATTR_NAME_SPDM_GET_AUTHORITY_KEY_ID_SUPPORTED, AC::ATTR_VALUE_SPDM_GET_AUTHORITY_KEY_ID_SUPPORTED_TRUE, AC::ATTR_VALUE_SPDM_GET_AUTHORITY_KEY_ID_SUPPORTED_FALSE}, bit(flags, 5));
    receiveBool(controller, {AC::ATTR_NAME_SPDM_SET_SECURITY_CERT_SUPPORTED, AC::ATTR_VALUE_SPDM_SET_SECURITY_CERT_SUPPORTED_TRUE, AC::ATTR_VALUE_SPDM_SET_SECURITY_CERT_SUPPORTED_FALSE}, bit(flags, 3));
    receiveBool(controller, {AC::ATTR_NAME_SPDM_SET_INVALIDATE_SLOT_SUPPORTED, AC::ATTR_VALUE_SPDM_SET_INVALIDATE_SLOT_SUPPORTED_TRUE, AC::ATTR_VALUE_SPDM_SET_INVALIDATE_SLOT_SUPPORTED_FALSE}, bit(flags, 4));
}

// Publishes one flag, bit 0 of the page's flag byte. As elsewhere, the page test short-circuits
// the byte read, and without the page the result is false.
void ReadArrayControllerInfo::publishIDPhysDriveInfo(Schema::ArrayController& controller, Identify const& /*identify*/,
                                                     SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    const FeaturePage page(senseFeature, senseFeatureSupported, 0x0E, 0x0F);
    receiveBool(controller, {AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED, AC::ATTR_VALUE_ID_PHYS_DRIVE_INFO_SUPPORTED_TRUE, AC::ATTR_VALUE_ID_PHYS_DRIVE_INFO_SUPPORTED_FALSE},
                page.found() && bit(page.byte(offsetof(PhysDriveIdFeaturePage, bFlags)), 0));
}

}  // namespace Operations
