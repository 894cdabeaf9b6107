// Out-of-band management of the controller information read: which I2C,
// MCTP and message-interface queries the controller supports, and what they
// answer.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "featurepagereader.h"
#include "vornmodnames.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;
using namespace ControllerInfo;

namespace {

// The names and values of one side (active or pending) of the message
// interface.
struct Side {
    const char* interfaceName;
    // Picked by fixed positions in publishInterface, not by the raw code: code 255 takes entry 2
    // and code 0 takes entry 3.
    const char* interfaceValues[4];  // PBSI, MCTP, DISABLE, UNKNOWN
    const char* clockSpeed;
    // Entries 0 to 4 are indexed by the raw speed code; entry 5 takes the codes 5 to 7 that three
    // bits can also hold.
    const char* clockSpeedValues[6];  // DISABLED, 10KHZ, 100KHZ, 400KHZ, 800KHZ, UNKNOWN
    Flag clockStretching;
    const char* deviceType;
    // Indexed by a two-bit code, so the four entries cover every possible value and no range check
    // is needed.
    const char* deviceTypeValues[4];  // DEFAULT, FIXED, ARP, UNKNOWN
    Flag vdmDiscoveryNotify;
    Flag staticEids;
    Flag channelEnabled;
    const char* slaveAddress;
    // Tells how bit 2 of the MCTP configuration is read: true publishes the bit as it stands,
    // false publishes its opposite. The active side uses true and the pending side false, so the
    // same set bit gives true for active and false for pending.
    bool vdmSetMeansTrue;
};

// Filled by position, so the entries must follow the member order of Side. Swapping two members of
// the same type would still compile but publish under the wrong name.
const Side sActive = {
    AC::ATTR_NAME_OOB_ACTIVE_MESSAGING_INTERFACE,
    {AC::ATTR_VALUE_OOB_ACTIVE_MESSAGING_INTERFACE_PBSI, AC::ATTR_VALUE_OOB_ACTIVE_MESSAGING_INTERFACE_MCTP,
     AC::ATTR_VALUE_OOB_ACTIVE_MESSAGING_INTERFACE_DISABLE, AC::ATTR_VALUE_OOB_ACTIVE_MESSAGING_INTERFACE_UNKNOWN},
    AC::ATTR_NAME_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED,
    {AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED_DISABLED, AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED_10KHZ,
     AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED_100KHZ, AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED_400KHZ,
     AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED_800KHZ, AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED_UNKNOWN},
    {AC::ATTR_NAME_OOB_I2C_ACTIVE_PBSI_CLOCK_STRETCHING, AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_STRETCHING_TRUE, AC::ATTR_VALUE_OOB_I2C_ACTIVE_PBSI_CLOCK_STRETCHING_FALSE},
    AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE,
    {AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE_DEFAULT, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE_FIXED,
     AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE_ARP, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE_UNKNOWN},
    {AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_VDM_DISCOVERY_NOTIFY, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_VDM_DISCOVERY_NOTIFY_TRUE, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_VDM_DISCOVERY_NOTIFY_FALSE},
    {AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_USE_STATIC_EIDS, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_USE_STATIC_EIDS_TRUE, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_USE_STATIC_EIDS_FALSE},
    {AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_SMBUS_CHANNEL_ENABLED, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_CHANNEL_ENABLED_TRUE, AC::ATTR_VALUE_OOB_I2C_ACTIVE_MCTP_SMBUS_CHANNEL_ENABLED_FALSE},
    AC::ATTR_NAME_OOB_I2C_ACTIVE_SLAVE_ADDRESS,
    true,
};

// Has the same layout as sActive with the pending names, which lets one pair of functions serve
// both sides. Apart from the names and values it differs in the last member, the sense of the VDM
// bit.
const Side sPending = {
    AC::ATTR_NAME_OOB_PENDING_MESSAGING_INTERFACE,
    {AC::ATTR_VALUE_OOB_PENDING_MESSAGING_INTERFACE_PBSI, AC::ATTR_VALUE_OOB_PENDING_MESSAGING_INTERFACE_MCTP,
     AC::ATTR_VALUE_OOB_PENDING_MESSAGING_INTERFACE_DISABLE, AC::ATTR_VALUE_OOB_PENDING_MESSAGING_INTERFACE_UNKNOWN},
    AC::ATTR_NAME_OOB_I2C_PENDING_PBSI_CLOCK_SPEED,
    {AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_SPEED_DISABLED, AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_SPEED_10KHZ,
     AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_SPEED_100KHZ, AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_SPEED_400KHZ,
     AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_SPEED_800KHZ, AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_SPEED_UNKNOWN},
    {AC::ATTR_NAME_OOB_I2C_PENDING_PBSI_CLOCK_STRETCHING, AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_STRETCHING_TRUE, AC::ATTR_VALUE_OOB_I2C_PENDING_PBSI_CLOCK_STRETCHING_FALSE},
    AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_SMBUS_DEVICE_TYPE,
    {AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_SMBUS_DEVICE_TYPE_DEFAULT, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_SMBUS_DEVICE_TYPE_FIXED,
     AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_SMBUS_DEVICE_TYPE_ARP, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_SMBUS_DEVICE_TYPE_UNKNOWN},
    {AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_VDM_DISCOVERY_NOTIFY, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_VDM_DISCOVERY_NOTIFY_TRUE, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_VDM_DISCOVERY_NOTIFY_FALSE},
    {AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_USE_STATIC_EIDS, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_USE_STATIC_EIDS_TRUE, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_USE_STATIC_EIDS_FALSE},
    {AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_SMBUS_CHANNEL_ENABLED, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_SMBUS_CHANNEL_ENABLED_TRUE, AC::ATTR_VALUE_OOB_I2C_PENDING_MCTP_SMBUS_CHANNEL_ENABLED_FALSE},
    AC::ATTR_NAME_OOB_I2C_PENDING_SLAVE_ADDRESS,
    false,
};

// Maps the interface code of one side to its text. The codes are not contiguous (0, 1, 2 and 255),
// hence a switch rather than an index; a code outside these publishes nothing.
void publishInterface(Core::Device& device, const Side& side, unsigned int interface)
{
    switch (interface) {
    case 1: publishText(device, side.interfaceName, side.interfaceValues[0]); break;
    case 2: publishText(device, side.interfaceName, side.interfaceValues[1]); break;
    case 255: publishText(device, side.interfaceName, side.interfaceValues[2]); break;
    case 0: publishText(device, side.interfaceName, side.interfaceValues[3]); break;
    default: break;
    }
}

// The interface code decides what the configuration byte means: bit 3 is clock stretching for
// interface 1 but static EIDs for interface 2. For other interfaces nothing is published, and the
// side's settings stay as publishOOBInfo cleared them.
void publishSettings(Core::Device& device, const Side& side, unsigned int interface, unsigned int config,
                     unsigned int address)
{
    if (interface == 1) {
        // The low three bits are the speed. A config of 0x0B gives speed 3, 400 kHz, and its bit 3
        // turns clock stretching on. A config of 0x06 gives speed 6, which is sent to entry 5,
        // unknown.
        const unsigned int speed = config & 7u;
        publishText(device, side.clockSpeed, side.clockSpeedValues[speed <= 4 ? speed : 5]);
        publishBool(device, side.clockStretching, bit(config, 3));
    } else if (interface == 2) {
        // A config of 0x12 gives device type 2, ARP. Bit 2 is clear, so VDM discovery notify is
        // false on the active side and true on the pending one; bit 3 is clear, so static EIDs are
        // off.
        publishText(device, side.deviceType, side.deviceTypeValues[config & 3u]);
        publishBool(device, side.vdmDiscoveryNotify, side.vdmSetMeansTrue ? bit(config, 2) : !bit(config, 2));
        publishBool(device, side.staticEids, bit(config, 3));
        // This bit is inverted on both sides: a set bit 4 means the channel is off, so 0x12
        // publishes false and 0x02 publishes true.
        publishBool(device, side.channelEnabled, !bit(config, 4));
    }
    // The address applies to both interfaces, so it stands outside the branches. It was widened to
    // unsigned int on the way in and is cut back to a byte here, which also fixes the type of the
    // attribute value.
    if (interface == 1 || interface == 2)
        receive(device, side.slaveAddress, Core::AttributeValue(static_cast<unsigned char>(address)));
}

}  // namespace

// Decides which out-of-band queries the controller can take and stores the answers as attributes.
// publishOOBInfo relies on those attributes instead of reading the page again, so this has to run
// before it.
void ReadArrayControllerInfo::publishOOBSupport(Schema::ArrayController& controller, Identify const& /*identify*/,
                                                SenseFeature const& senseFeature, bool featurePagesSupported)
{
    // Everything starts as false, so an absent or too short page reads as no support.
    bool i2cSet = false, i2cGet = false, mctpGet = false, mctpSet = false, message = false;
    bool i2cEnabled = false, mctpEnabled = false;
    if (featurePagesSupported) {
        const FeaturePage page(senseFeature, true, 14, 3);
        // Two separate bytes are read from the page, and one that reports a length of 0 or 1 is
        // treated as if it had not been found.
        if (page.found() && page.length() > 1) {
            // One bit for each subcommand. With 0x13, bits 0, 1 and 4 are set: I2C set, I2C get
            // and the message interface are supported, both MCTP queries are not.
            const unsigned int sub = page.byte(offsetof(OOBFeaturePage, bSubcommandsSupported));
            // Support and enablement are separate: a query can be supported while its interface is
            // switched off, and publishOOBInfo asks for both before it sends the I2C or MCTP
            // query.
            const unsigned int enabled = page.byte(offsetof(OOBFeaturePage, bInterfacesEnabled));
            i2cSet = bit(sub, 0);
            i2cGet = bit(sub, 1);
            mctpGet = bit(sub, 2);
            mctpSet = bit(sub, 3);
            message = bit(sub, 4);
            i2cEnabled = bit(enabled, 0);
            mctpEnabled = bit(enabled, 1);
        }
    }
    // When the page does not offer I2C get, a Brenzik controller is simply tried with the query.
    // The reply itself is not used; success alone counts as proof of get, set and enabled
    // together. A failure leaves the three flags as the page gave them. Controllers that already
    // report I2C get are spared the extra command.
    if (!i2cGet && Schema::ArrayController::isBrenzikController(controller.getDevicePtr())) {
        SenseI2CInfo probe;
        if (runSense(probe, controller))
            i2cGet = i2cSet = i2cEnabled = true;
    }
    // From here all seven flags are published, false ones included, so a repeated read overwrites
    // a former true.
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_I2C_SET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_I2C_SET_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_I2C_SET_SUPPORTED_FALSE}, i2cSet);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_I2C_GET_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_I2C_GET_SUPPORTED_FALSE}, i2cGet);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_MCTP_GET_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_MCTP_GET_SUPPORTED_FALSE}, mctpGet);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MCTP_SET_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_MCTP_SET_SUPPORTED_TRUE, AC::ATTR_VALUE_CONTROLLER_MCTP_SET_SUPPORTED_FALSE}, mctpSet);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_I2C_ENABLED, AC::ATTR_VALUE_CONTROLLER_I2C_ENABLED_TRUE, AC::ATTR_VALUE_CONTROLLER_I2C_ENABLED_FALSE}, i2cEnabled);
    receiveBool(controller, {AC::ATTR_NAME_CONTROLLER_MCTP_ENABLED, AC::ATTR_VALUE_CONTROLLER_MCTP_ENABLED_TRUE, AC::ATTR_VALUE_CONTROLLER_MCTP_ENABLED_FALSE}, mctpEnabled);
    receiveBool(controller, {AC::ATTR_NAME_OOB_MESSAGING_INTERFACE_SUPPORTED, AC::ATTR_VALUE_OOB_MESSAGING_INTERFACE_SUPPORTED_TRUE, AC::ATTR_VALUE_OOB_MESSAGING_INTERFACE_SUPPORTED_FALSE}, message);
}

// Sends up to three queries, in the order message interface, I2C, MCTP, each behind its own
// support flags. They depend on each other only through the shared result.
void ReadArrayControllerInfo::publishOOBInfo(Schema::ArrayController& controller)
{
    // These flags are the ones publishOOBSupport stored, including any I2C support found by its
    // probe.
    const bool i2cGet = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_I2C_GET_SUPPORTED);
    const bool i2cEnabled = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_I2C_ENABLED);
    const bool mctpGet = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_MCTP_GET_SUPPORTED);
    const bool mctpEnabled = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_MCTP_ENABLED);
    const bool message = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_OOB_MESSAGING_INTERFACE_SUPPORTED);
    // One result for the three queries: a failure stops the later ones.
    Core::OperationReturn shared;

    if (message) {
        SenseOOBMessageInterface sense;
        if (runSense(sense, controller, shared)) {
            // Lists the settings of both interfaces for both sides, since a reply fills at most
            // one interface's settings on each side.
            static const char* const settings[] = {
                AC::ATTR_NAME_OOB_I2C_ACTIVE_PBSI_CLOCK_SPEED,         AC::ATTR_NAME_OOB_I2C_ACTIVE_PBSI_CLOCK_STRETCHING,
                AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_SMBUS_DEVICE_TYPE,    AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_VDM_DISCOVERY_NOTIFY,
                AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_USE_STATIC_EIDS,      AC::ATTR_NAME_OOB_I2C_ACTIVE_MCTP_SMBUS_CHANNEL_ENABLED,
                AC::ATTR_NAME_OOB_I2C_PENDING_PBSI_CLOCK_SPEED,        AC::ATTR_NAME_OOB_I2C_PENDING_PBSI_CLOCK_STRETCHING,
                AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_SMBUS_DEVICE_TYPE,   AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_VDM_DISCOVERY_NOTIFY,
                AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_USE_STATIC_EIDS,     AC::ATTR_NAME_OOB_I2C_PENDING_MCTP_SMBUS_CHANNEL_ENABLED,
            };
            // Runs only after a successful reply, so a failed query keeps the former settings.
            // Without it, a side that moved from PBSI to MCTP would still show its old clock speed
            // beside the new device type.
            for (const char* name : settings)
                controller.Clear(name);
            const Common::copy_ptr<_OOB_MESSAGE_INTERFACE> reply = replyOf(sense.m_buffer);
            // Both interface names first, then each side's settings.
            publishInterface(controller, sActive, reply->bActiveInterface);
            publishInterface(controller, sPending, reply->bPendingInterface);
            // Each side is decoded by its own interface code, so with PBSI active and MCTP pending
            // the two configuration bytes are read by different rules.
            publishSettings(controller, sActive, reply->bActiveInterface, reply->bActiveI2CConfig,
                            reply->bActiveI2CSlaveAddr);
            publishSettings(controller, sPending, reply->bPendingInterface, reply->bPendingI2CConfig,
                            reply->bPendingI2CSlaveAddr);
        }
    }

    // A Brenzik controller is asked whatever the flags say, even if the probe in publishOOBSupport
    // failed; other controllers need I2C both enabled and supported.
    if ((i2cEnabled && i2cGet) || Schema::ArrayController::isBrenzikController(controller.getDevicePtr())) {
        SenseI2CInfo sense;
        if (runSense(sense, controller, shared)) {
            const Common::copy_ptr<_I2C_INFO> reply = replyOf(sense.m_buffer);
            // Unlike the tables in Side, this one has no entry for unknown speeds, so the index
            // must be checked before use.
            static const char* const speeds[] = {
                AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_DISABLED, AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_10KHZ,
                AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_100KHZ, AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_400KHZ,
                AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_SPEED_800KHZ};
            // Uses the same bit layout as the PBSI settings: 0x0A gives speed 2, 100 kHz, with
            // clock stretching enabled by bit 3.
            const unsigned int speed = reply->bConfiguration & 7u;
            // Speeds 5 to 7 publish no clock speed, while the address and clock stretching below
            // are still published.
            if (speed <= 4)
                publishText(controller, AC::ATTR_NAME_CONTROLLER_I2C_CLOCK_SPEED, speeds[speed]);
            receive(controller, AC::ATTR_NAME_CONTROLLER_I2C_ADDRESS,
                    Core::AttributeValue(static_cast<unsigned char>(reply->bSlaveAddress)));
            publishText(controller, AC::ATTR_NAME_CONTROLLER_I2C_CLOCK_STRETCHING,
                    bit(reply->bConfiguration, 3) ? AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_STRETCHING_ENABLED
                                                  : AC::ATTR_VALUE_CONTROLLER_I2C_CLOCK_STRETCHING_DISABLED);
        }
    }

    // MCTP has no exception for a controller type: both flags must be true. Being last on the
    // shared result, this query is also lost when the message interface or I2C query before it
    // failed.
    if (mctpEnabled && mctpGet) {
        SenseMCTPInfo sense;
        if (runSense(sense, controller, shared)) {
            const Common::copy_ptr<_MCTP_INFO> reply = replyOf(sense.m_buffer);
            // The EID and the bus, device and function numbers are each cast to unsigned char, so
            // they are stored as byte values like the I2C address.
            receive(controller, AC::ATTR_NAME_CONTROLLER_MCTP_EID, Core::AttributeValue(static_cast<unsigned char>(reply->bEID)));
            receive(controller, AC::ATTR_NAME_CONTROLLER_MCTP_BUS, Core::AttributeValue(static_cast<unsigned char>(reply->bBus)));
            receive(controller, AC::ATTR_NAME_CONTROLLER_MCTP_DEVICE,
                    Core::AttributeValue(static_cast<unsigned char>(reply->bDevice)));
            receive(controller, AC::ATTR_NAME_CONTROLLER_MCTP_FUNCTION,
                    Core::AttributeValue(static_cast<unsigned char>(reply->bFunction)));
        }
    }
}

}  // namespace Operations
