/*
 * Stores an operation's arguments and completes them from the capabilities of a device. Each
 * argument is an action paired with a name and value; a name may occur more than once, and lookups
 * by name answer with the first entry. setDefaultArguments walks down from the capability
 * getCapabilityPtr returns, through alternating levels of argument classes and their instances,
 * checking arguments already set and adding defaults for those missing. The name, type and filter
 * accessors forward to their Impl methods.
 */
#include "deviceoperation.h"

#include "capabilityfinder.h"
#include "device.h"
#include "nullfilter.h"
#include "vornmodnames.h"

namespace Core {

namespace Caps = Interface::VORNMod::Capability;

DeviceOperation::DeviceOperation(EnTypeModifier typeModifier) : m_typeModifier(typeModifier) {}

DeviceOperation::DeviceOperation(unsigned int typeModifier) : m_typeModifier(static_cast<EnTypeModifier>(typeModifier))
{
}

DeviceOperation::~DeviceOperation() {}

// The device is ignored here. A capability without children makes setDefaultArguments add nothing
// and report the arguments as resolved.
Common::shared_ptr<Core::Capability> DeviceOperation::getCapabilityPtr(Common::shared_ptr<Core::Device>)
{
    return Common::shared_ptr<Core::Capability>(new Capability());
}

namespace {

// Counted per thread and not reset here, so the number means something only as a difference: read
// partsNotAnswered before and after some work on the same thread.
thread_local unsigned long t_partsNotAnswered = 0;

}  // namespace

void DeviceOperation::notePartNotAnswered() { ++t_partsNotAnswered; }

unsigned long DeviceOperation::partsNotAnswered() { return t_partsNotAnswered; }

std::string DeviceOperation::name() const { return nameImpl(); }

DeviceOperation::EnType DeviceOperation::eType() const { return eTypeImpl(); }

DeviceOperation::EnTypeModifier DeviceOperation::typeModifier() const { return m_typeModifier; }

Common::shared_ptr<Core::Filter> DeviceOperation::pFilter() const { return pFilterImpl(); }

// Returns a filter object rather than a null pointer, which matters to DeviceFinder::isMatchFound:
// it treats a null filter as no match.
Common::shared_ptr<Core::Filter> DeviceOperation::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new NullFilter());
}

// Arguments and type modifier are left out, so two operations that differ only in those compare
// equal.
bool DeviceOperation::operator==(const DeviceOperation& other) const
{
    return name() == other.name() && eType() == other.eType();
}

bool DeviceOperation::sameArgument(const Argument& a, const Argument& b)
{
    return a.first == b.first && a.second.first == b.second.first && a.second.second == b.second.second;
}

// Only an entry equal in action, name and value is replaced, and it moves to the end. Setting x to
// 1 and then to 2 with the same action keeps both entries, and getArgValue for x still gives 1. To
// change a value, clear the old argument first.
void DeviceOperation::SetArgument(const Argument& argument)
{
    // A copy: the argument handed in may be the very entry the removal frees.
    const Argument given(argument);
    ClearArgument(given);
    m_arguments.push_back(given);
}

void DeviceOperation::ClearArgument(const Argument& argument)
{
    for (ArgumentList::iterator it = m_arguments.begin(); it != m_arguments.end(); ++it) {
        if (sameArgument(*it, argument)) {
            // Erasing invalidates the iterator, so the loop must end here. One removal is enough
            // for SetArgument, which clears an equal entry before each append.
            m_arguments.erase(it);
            return;
        }
    }
}

void DeviceOperation::ClearArgumentList() { m_arguments.clear(); }

bool DeviceOperation::hasArgument(const std::string& name) const
{
    for (ArgumentList::const_iterator it = m_arguments.begin(); it != m_arguments.end(); ++it) {
        if (it->second.first == name)
            return true;
    }
    return false;
}

// An empty result can mean a missing argument or one whose text is empty; hasArgument tells them
// apart.
std::string DeviceOperation::getArgValue(const std::string& name) const
{
    for (ArgumentList::const_iterator it = m_arguments.begin(); it != m_arguments.end(); ++it) {
        if (it->second.first == name)
            return it->second.second.getText();
    }
    return std::string();
}

AttributeValue DeviceOperation::getArgAnyValue(const std::string& name) const
{
    for (ArgumentList::const_iterator it = m_arguments.begin(); it != m_arguments.end(); ++it) {
        if (it->second.first == name)
            return it->second.second;
    }
    return AttributeValue();
}

bool DeviceOperation::hasArgumentAndIs(const std::string& name, const std::string& text) const
{
    // The presence test keeps a missing argument from matching an empty text.
    return hasArgument(name) && getArgValue(name) == text;
}

DeviceOperation::ArgumentList::const_iterator DeviceOperation::beginArgument() const { return m_arguments.begin(); }

DeviceOperation::ArgumentList::const_iterator DeviceOperation::endArgument() const { return m_arguments.end(); }

void DeviceOperation::dumpArguments() {}

Common::shared_ptr<Core::OperationContext> DeviceOperation::getOperationContext() { return m_context; }

void DeviceOperation::SetOperationContext(Common::shared_ptr<Core::OperationContext> context)
{
    if (context.countBlock() == m_context.countBlock())
        return;
    m_context = context;
}

// Arguments already set are kept, and defaults are added beside them. The status is not a reason
// to stop: the walk goes on after a failure, so some defaults may have been added even when the
// result is not resolved.
DeviceOperation::EnSetDefaultArguments DeviceOperation::setDefaultArguments(Common::shared_ptr<Core::Device> device)
{
    EnSetDefaultArguments status = SET_DEFAULT_ARGUMENTS_RESOLVED;
    SetArgumentsFromCapabilityClassParent(status, getCapabilityPtr(device));
    return status;
}

// Each child of parent is a class for one argument name, and the children of a class are its
// possible instances. An instance is passed back in as the next parent, so options that depend on
// a chosen value are considered only below that value.
void DeviceOperation::SetArgumentsFromCapabilityClassParent(EnSetDefaultArguments& status,
                                                            Common::shared_ptr<Core::Capability> parent)
{
    if (!parent)
        return;
    for (CapabilityList::const_iterator c = parent->beginChild(); c != parent->endChild(); ++c) {
        const Common::shared_ptr<Core::Capability> capabilityClass = *c;
        const std::string argumentName = capabilityClass->getValueFor(Caps::ATTR_NAME_ATTRIBUTE_NAME);
        const std::string action = capabilityClass->getValueFor(Caps::ATTR_NAME_ACTION);

        if (hasArgument(argumentName)) {
            // The arguments already set, each looked up among the class's
            // instances; their own options are resolved below them.
            const ArgumentList given(m_arguments);
            // The loop needs the copy because the recursion may call SetArgument, which erases
            // from and appends to m_arguments.
            for (ArgumentList::const_iterator a = given.begin(); a != given.end(); ++a) {
                if (a->second.first != argumentName)
                    continue;
                CapabilityFinder finder(capabilityClass);
                finder.Add(a->second);
                Common::shared_ptr<Core::Capability> instance = finder.find();
                // A value that no instance offers is reported but stays in the argument list.
                if (instance)
                    SetArgumentsFromCapabilityClassParent(status, instance);
                else
                    status = SET_DEFAULT_ARGUMENTS_NO_MATCH;
            }
            continue;
        }

        // With instances 1, 2 (default) and 3, an absolute class adds only 2, while a relative
        // class adds all three and marks 2 with ACTION_RELATIVE_DEFAULT. With any other action no
        // argument is added for the class itself, but the walk still descends into the default
        // instance.
        const bool absolute = action == Caps::ATTR_VALUE_ACTION_ABSOLUTE || action == Caps::ATTR_VALUE_ACTION_BOTH;
        const bool relative = action == Caps::ATTR_VALUE_ACTION_RELATIVE;
        bool foundDefault = false;
        for (CapabilityList::const_iterator i = capabilityClass->beginChild(); i != capabilityClass->endChild(); ++i) {
            const Common::shared_ptr<Core::Capability> instance = *i;
            const bool isDefault = instance->hasAttributeAndIsTrue(Caps::ATTR_NAME_DEFAULT_VALUE);
            if (absolute) {
                if (!isDefault)
                    continue;
                foundDefault = true;
                // Set before descending, so a class of the same name further down finds the
                // argument present and checks it instead of adding another default.
                SetArgument(Argument(ACTION_ABSOLUTE, ArgumentValue(argumentName, instance->getPublicValueFor(argumentName))));
                SetArgumentsFromCapabilityClassParent(status, instance);
            } else if (relative) {
                SetArgument(Argument(isDefault ? ACTION_RELATIVE_DEFAULT : ACTION_RELATIVE,
                                     ArgumentValue(argumentName, instance->getPublicValueFor(argumentName))));
                SetArgumentsFromCapabilityClassParent(status, instance);
            } else if (isDefault) {
                SetArgumentsFromCapabilityClassParent(status, instance);
            }
        }
        // Only absolute classes need a default. Testing for the resolved status keeps an earlier
        // NO_MATCH from being overwritten, while a later NO_MATCH does replace NO_DEFAULT.
        if (absolute && !foundDefault && status == SET_DEFAULT_ARGUMENTS_RESOLVED)
            status = SET_DEFAULT_ARGUMENTS_NO_DEFAULT;
    }
}

} // namespace Core
