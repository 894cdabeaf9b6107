/*
 * Switches the command cache on and off at two levels: for the whole module when performed on the
 * root, and for one controller when performed on an array controller. The cache state itself is
 * kept behind the command cache functions; this code checks arguments, calls those functions in a
 * fixed order and describes the current state as capabilities. The filter allows the root at any
 * time, but a controller only while the module-wide cache is on and the controller's handle is
 * valid. The capability tree nests arguments under the value they go with, in line with what
 * visit() reads.
 */
#include "writecachesettings.h"

#include "arraycontrollernames.h"
#include "device.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "commandcache.h"
#include "devicecommandreturn.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "transportmixins.h"

namespace Operations {

namespace {

namespace Root = Interface::StorageMod::ModRoot;
namespace AC = Interface::StorageMod::ArrayController;
namespace Status = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;

bool isType(const Core::Device& device, const char* type)
{
    return device.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}

// Gives the key under which the cache functions know a controller. A device that is not a
// ConcreteBMICDevice yields an empty string instead of an error, so callers must expect one.
std::string handleOf(Core::Device& device)
{
    ConcreteBMICDevice* bmic = dynamic_cast<ConcreteBMICDevice*>(&device);
    return bmic ? bmic->handle() : std::string();
}

// Describes an argument that takes one string out of a fixed set; the permitted values are
// published into it afterwards with newInstance.
Common::shared_ptr<Core::Capability> newClass(const char* name)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityClass(name, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING,
                                                                    Cap::ATTR_VALUE_CARDINALITY_SINGLE,
                                                                    Cap::ATTR_VALUE_ACTION_ABSOLUTE,
                                                                    Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
}

// isDefault marks the value proposed to a caller, isCurrent the one in force now; the two are
// independent and may fall on different values.
Common::shared_ptr<Core::Capability> newInstance(const char* value, bool isDefault, bool isCurrent)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(value, isDefault, isCurrent));
}

class WriteCacheSettingsFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        Core::FilterReturn verdict;
        // Has to precede the type checks, which dereference the device. The assignment turns the
        // reason into a refusing verdict, and that is what gets returned.
        if (!device)
            return verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        // The root skips the cache test below; otherwise a cache once switched off could not be
        // switched on again through this operation.
        if (isType(*device, Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT))
            return verdict;
        if (!isType(*device, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
            return verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        verdict = FilterOFAStatus(1).apply(device);
        // Tested whatever the OFA verdict was, so a disabled cache is the reason reported when
        // both apply.
        if (!GetCommandCacheState()) {
            verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_CACHE_DISABLED;
            return verdict;
        }
        // Looked at only while the verdict is still favourable, so that it does not replace a
        // refusal from the OFA check.
        if (verdict.allowed && !IsValidDeviceHandle(handleOf(*device)))
            verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_DEVICE_NOT_YET_CACHED;
        return verdict;
    }
};

}  // namespace

WriteCacheSettings::WriteCacheSettings() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
WriteCacheSettings::~WriteCacheSettings() {}
std::string WriteCacheSettings::nameImpl() const { return Root::OPERATION_WRITE_CACHE_SETTINGS; }
Core::DeviceOperation::EnType WriteCacheSettings::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> WriteCacheSettings::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteCacheSettingsFilter());
}

// For the root, all missing-argument checks run before any state changes, so a rejected call
// leaves the cache as it was.
Core::OperationReturn WriteCacheSettings::visit(Core::Device& device)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    if (isType(device, Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT)) {
        if (!hasArgument(Root::ATTR_NAME_COMMAND_CACHE)) {
            // Enabling the cache also requires the default for devices to be stated; disabling it
            // does not.
            DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Root::ATTR_NAME_COMMAND_CACHE,
                                                 result);
        } else if (hasArgumentAndIs(Root::ATTR_NAME_COMMAND_CACHE, Root::ATTR_VALUE_COMMAND_CACHE_ENABLED) &&
                   !hasArgument(Root::ATTR_NAME_DEVICE_CACHE_DEFAULT)) {
            DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                                                 Root::ATTR_NAME_DEVICE_CACHE_DEFAULT, result);
        }
        // ArgumentProblem has turned result into a failure if either check above found something
        // missing.
        if (!result)
            return result;
        // Switching the cache off clears the default flag too, so a default
        // given in the same perform is set afterwards.
        SetCommandCacheState(hasArgumentAndIs(Root::ATTR_NAME_COMMAND_CACHE, Root::ATTR_VALUE_COMMAND_CACHE_ENABLED));
        // With the cache disabled and the default enabled in one call, the line above switches the
        // cache off and clears the flag, then this sets the flag again: the cache ends off with
        // the default on.
        if (hasArgument(Root::ATTR_NAME_DEVICE_CACHE_DEFAULT))
            SetDefaultCacheFlag(
                hasArgumentAndIs(Root::ATTR_NAME_DEVICE_CACHE_DEFAULT, Root::ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED));
        return result;
    }
    // A controller's arguments are checked in updateCacheState, which only needs the handle.
    if (isType(device, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
        return updateCacheState(handleOf(device));
    return result;
}

Core::OperationReturn WriteCacheSettings::updateCacheState(const std::string& handle)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    if (!hasArgument(AC::ATTR_NAME_DEVICE_CACHE)) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, AC::ATTR_NAME_DEVICE_CACHE,
                                             result);
        return result;
    }
    // Any value other than ENABLED counts as a request to switch the device's cache off.
    const bool enabled = hasArgumentAndIs(AC::ATTR_NAME_DEVICE_CACHE, AC::ATTR_VALUE_DEVICE_CACHE_ENABLED);
    // The new state is set first, so a clear requested in the same call acts on a cache that is
    // already enabled.
    SetCacheStateForDevice(handle, enabled);
    // Switching caching off empties the controller's replies anyway.
    if (enabled && hasArgumentAndIs(AC::ATTR_NAME_CLEAR_DEVICE_CACHE, AC::ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE))
        ClearCacheContentsForDevice(handle);
    return result;
}

// Builds the choices afresh from the present cache state at each call, so the current marks hold
// only for the moment of the call.
Common::shared_ptr<Core::Capability> WriteCacheSettings::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    if (!device)
        return root;
    if (isType(*device, Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT)) {
        const bool on = GetCommandCacheState();
        const bool byDefault = GetDefaultCacheFlag();
        Common::shared_ptr<Core::Capability> cache = newClass(Root::ATTR_NAME_COMMAND_CACHE);
        Core::CapabilityPublisher::Publish(*root, cache);
        Core::CapabilityPublisher::Publish(*cache, newInstance(Root::ATTR_VALUE_COMMAND_CACHE_DISABLED, false, !on));
        // Kept in a variable because the default-for-devices class is hung beneath it: that
        // argument is required together with ENABLED. With the cache on and the default flag off,
        // ENABLED is current here and, under it, DEFAULT_DISABLED is current while DEFAULT_ENABLED
        // remains the proposed default.
        Common::shared_ptr<Core::Capability> enabled = newInstance(Root::ATTR_VALUE_COMMAND_CACHE_ENABLED, true, on);
        Common::shared_ptr<Core::Capability> deflt = newClass(Root::ATTR_NAME_DEVICE_CACHE_DEFAULT);
        Core::CapabilityPublisher::Publish(
            *deflt, newInstance(Root::ATTR_VALUE_DEVICE_CACHE_DEFAULT_DISABLED, false, !byDefault));
        Core::CapabilityPublisher::Publish(
            *deflt, newInstance(Root::ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED, true, byDefault));
        Core::CapabilityPublisher::Publish(*enabled, deflt);
        Core::CapabilityPublisher::Publish(*cache, enabled);
        return root;
    }
    // Every device other than the root is described as a controller here, by its handle.
    const std::string handle = handleOf(*device);
    const bool on = GetCacheStateForDevice(handle);
    Common::shared_ptr<Core::Capability> cache = newClass(AC::ATTR_NAME_DEVICE_CACHE);
    Core::CapabilityPublisher::Publish(*root, cache);
    Core::CapabilityPublisher::Publish(*cache, newInstance(AC::ATTR_VALUE_DEVICE_CACHE_DISABLED, false, !on));
    Common::shared_ptr<Core::Capability> enabled = newInstance(AC::ATTR_VALUE_DEVICE_CACHE_ENABLED, true, on);
    // Clearing is offered only when there are stored replies to drop, and only under ENABLED, the
    // one case in which updateCacheState looks at that argument.
    if (GetCacheHasContentsForDevice(handle)) {
        Common::shared_ptr<Core::Capability> clear = newClass(AC::ATTR_NAME_CLEAR_DEVICE_CACHE);
        // Neither value is marked current, since clearing is a one-time action and not a state;
        // not clearing is the default.
        Core::CapabilityPublisher::Publish(*clear, newInstance(AC::ATTR_VALUE_CLEAR_DEVICE_CACHE_FALSE, true, false));
        Core::CapabilityPublisher::Publish(*clear, newInstance(AC::ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE, false, false));
        Core::CapabilityPublisher::Publish(*enabled, clear);
    }
    Core::CapabilityPublisher::Publish(*cache, enabled);
    return root;
}

}  // namespace Operations
