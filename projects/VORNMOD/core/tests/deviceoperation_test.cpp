/*
 * Checks the argument list, context, identity and default capabilities of a device operation,
 * using a test write operation as the concrete type. Arguments are kept in a list of action, name
 * and value, and the tests turn that list into strings to compare content and order together. The
 * last part gives an operation a capability tree of its own, from which setDefaultArguments reads
 * the defaults and against which it checks arguments already set. None of this needs a real
 * device, so empty device pointers are passed where one is asked for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "scriptedoperation.h"
#include "vornmodnames.h"

using Core::AttributeValue;
using Core::DeviceOperation;
using TestSupport::TestWriteOperation;

namespace Caps = Interface::VORNMod::Capability;

namespace {

// Takes the action as a plain number and casts it, so that a test can also pass a value such as
// 64, which the operation is expected to keep as it is.
DeviceOperation::Argument arg(unsigned int action, const std::string& name, const AttributeValue& value)
{
    return DeviceOperation::Argument(static_cast<DeviceOperation::EnAction>(action),
                                     DeviceOperation::ArgumentValue(name, value));
}

// Writes each argument as action:name=text, for example "8:A=x". The type of the value is lost
// here, so an unsigned 5 and a signed 5 both show as "8:A=5".
std::vector<std::string> listed(const DeviceOperation& operation)
{
    std::vector<std::string> result;
    for (DeviceOperation::ArgumentList::const_iterator it = operation.beginArgument(); it != operation.endArgument(); ++it)
        result.push_back(std::to_string(it->first) + ":" + it->second.first + "=" + it->second.second.getText());
    return result;
}

} // namespace

TEST(DeviceOperation, NewOperationHasNoArgumentsAndNoContext)
{
    TestWriteOperation operation;
    EXPECT_FALSE(operation.hasArgument("A"));
    EXPECT_EQ("", operation.getArgValue("A"));
    EXPECT_EQ("", operation.getArgAnyValue("A").getText());
    // The value returned for a missing argument is not an empty any, so testing it for emptiness
    // does not reveal that the argument is absent. hasArgument does.
    EXPECT_FALSE(operation.getArgAnyValue("A").getAny().empty());
    EXPECT_FALSE(operation.getOperationContext());
    EXPECT_EQ("OPERATION_TEST_WRITE", operation.name());
    EXPECT_EQ(DeviceOperation::WRITE, operation.eType());
    EXPECT_EQ(0u, static_cast<unsigned int>(operation.typeModifier()));
    // The modifier is the second constructor argument and is zero when left out, as the line above
    // shows.
    EXPECT_EQ(15u, static_cast<unsigned int>(TestWriteOperation("X", 15).typeModifier()));
}

TEST(DeviceOperation, SetArgumentIdentityIsActionNameAndValue)
{
    // An argument counts as already present when action, name and value all agree. The old entry
    // then gives way to a new one at the end, so setting A, B, A leaves B, A. The type is part of
    // the value: 5u and 5 stay as two entries although their texts are equal.
    struct Case {
        const char* what;
        std::vector<DeviceOperation::Argument> set;
        std::vector<std::string> expected;
    } cases[] = {
        {"identical twice", {arg(8, "A", "x"), arg(8, "A", "x")}, {"8:A=x"}},
        {"another value", {arg(8, "A", "x"), arg(8, "A", "y")}, {"8:A=x", "8:A=y"}},
        {"another action", {arg(1, "A", "x"), arg(8, "A", "x")}, {"1:A=x", "8:A=x"}},
        {"set again goes last", {arg(8, "A", "x"), arg(8, "B", "y"), arg(8, "A", "x")}, {"8:B=y", "8:A=x"}},
        {"another type", {arg(8, "A", AttributeValue(5u)), arg(8, "A", AttributeValue(5))}, {"8:A=5", "8:A=5"}},
        {"unknown action kept", {arg(64, "A", "x")}, {"64:A=x"}},
    };
    // Each case starts with a new operation, so no arguments carry over from the case before.
    for (const Case& c : cases) {
        TestWriteOperation operation;
        for (const DeviceOperation::Argument& a : c.set)
            operation.SetArgument(a);
        EXPECT_EQ(c.expected, listed(operation)) << c.what;
    }

    TestWriteOperation operation;
    operation.SetArgument(arg(8, "A", "x"));
    operation.SetArgument(arg(8, "A", "y"));
    EXPECT_EQ("x", operation.getArgValue("A"));  // the first of that name
    EXPECT_EQ("x", operation.getArgAnyValue("A").getText());
    EXPECT_TRUE(operation.hasArgumentAndIs("A", "x"));
    EXPECT_FALSE(operation.hasArgumentAndIs("A", "X"));
    // B is not set. getArgValue would give an empty text for it, yet a missing argument does not
    // count as being equal to "".
    EXPECT_FALSE(operation.hasArgumentAndIs("B", ""));

    operation.ClearArgument(arg(8, "A", "z"));  // not there: nothing changes
    // Name and value fit an entry but the action is 1 and not 8, so nothing is removed.
    operation.ClearArgument(arg(1, "A", "x"));
    EXPECT_EQ((std::vector<std::string>{"8:A=x", "8:A=y"}), listed(operation));
    operation.ClearArgument(arg(8, "A", "x"));
    EXPECT_EQ((std::vector<std::string>{"8:A=y"}), listed(operation));
    operation.ClearArgumentList();
    EXPECT_TRUE(listed(operation).empty());

    // Setting again an argument read from the list itself moves it last.
    operation.SetArgument(arg(8, "A", "x"));
    operation.SetArgument(arg(8, "B", "y"));
    // The argument passed in is the list's own element. Were the old entry erased before its
    // content had been copied, the new entry would be made from a destroyed object.
    operation.SetArgument(*operation.beginArgument());
    EXPECT_EQ((std::vector<std::string>{"8:B=y", "8:A=x"}), listed(operation));
}

TEST(DeviceOperation, ContextsAndItems)
{
    TestWriteOperation operation;
    operation.SetOperationContext(DefaultOperationContext);
    Common::shared_ptr<Core::OperationContext> held = operation.getOperationContext();
    EXPECT_EQ(DefaultOperationContext.get(), held.get());
    EXPECT_TRUE(held->isReenumerateContext());
    EXPECT_FALSE(held->isBottomUpReenumerateContext());
    EXPECT_FALSE(held->hasContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID));

    // The count is taken while the operation and held already share the context, so any extra or
    // lost share from the next call would show as a difference.
    const unsigned long long shares = DefaultOperationContext.use_count();
    operation.SetOperationContext(DefaultOperationContext);  // the same: nothing changes
    EXPECT_EQ(shares, DefaultOperationContext.use_count());

    Common::shared_ptr<Core::OperationContext> pass(
        new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_BOTTOM_UP));
    pass->addContextItem("ITEM", "first");
    // Adding an item under a name already in use replaces its value, so "last" is read back below.
    // An unknown name gives an empty text.
    pass->addContextItem("ITEM", "last");
    operation.SetOperationContext(pass);
    EXPECT_TRUE(operation.getOperationContext()->isBottomUpReenumerateContext());
    EXPECT_EQ("last", operation.getOperationContext()->getContextItemValue("ITEM"));
    EXPECT_EQ("", operation.getOperationContext()->getContextItemValue("ABSENT"));

    Core::OperationContext none(Core::OperationContext::REENUMERATE_CONTEXT_NONE);
    EXPECT_FALSE(none.isReenumerateContext());
}

TEST(DeviceOperation, IdentityFilterAndCapabilityDefaults)
{
    TestWriteOperation a("OPERATION_X");
    TestWriteOperation b("OPERATION_X", 7);
    TestWriteOperation c("OPERATION_Y");
    // Equality goes by the name alone: the modifiers are 0 and 7 and the operations still compare
    // equal.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);

    Common::shared_ptr<Core::Filter> first = a.pFilter();
    Common::shared_ptr<Core::Filter> second = a.pFilter();
    // Each call makes a filter object of its own, so callers do not share one. The default filter
    // allows even an empty device pointer.
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->apply(Common::shared_ptr<Core::Device>()).allowed);

    Common::shared_ptr<Core::Capability> caps = a.getCapabilityPtr(Common::shared_ptr<Core::Device>());
    // An operation that describes nothing still returns a capability object, with no entries in
    // it, and not an empty pointer.
    ASSERT_TRUE(caps);
    EXPECT_EQ(Caps::ATTR_NAME_CAPABILITY, caps->type());
    EXPECT_EQ(0u, caps->size());
}

namespace {

// An operation describing two arguments: ATTR_NAME_MODE (FAST default, SLOW)
// and ATTR_NAME_COUNT without a default.
class DescribedOperation : public TestWriteOperation, public Core::CapabilityPublisher {
public:
    // Read when the tree is built, so it must be set before setDefaultArguments is called.
    bool countHasDefault = false;

    // Builds a new tree on each call and ignores the device. The root holds one class per
    // argument, and each class holds instances for the values it knows.
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device>)
    {
        Common::shared_ptr<Core::Capability> root(new Core::Capability());
        Common::shared_ptr<Core::Capability> mode(new CapabilityClass(
            AttributeValue("ATTR_NAME_MODE"), AttributeValue(Caps::ATTR_VALUE_INSTANCE_TYPE_STRING),
            AttributeValue(Caps::ATTR_VALUE_CARDINALITY_SINGLE), AttributeValue(Caps::ATTR_VALUE_ACTION_ABSOLUTE),
            AttributeValue(Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED)));
        // The second constructor argument marks the default, so FAST is the default of this class
        // and SLOW is not.
        Core::CapabilityPublisher::Publish(*mode, Common::shared_ptr<Core::Capability>(new CapabilityInstance(AttributeValue("FAST"), true, false)));
        Core::CapabilityPublisher::Publish(*mode, Common::shared_ptr<Core::Capability>(new CapabilityInstance(AttributeValue("SLOW"), false, true)));
        Common::shared_ptr<Core::Capability> count(new CapabilityClass(
            AttributeValue("ATTR_NAME_COUNT"), AttributeValue(Caps::ATTR_VALUE_INSTANCE_TYPE_NUMERIC),
            AttributeValue(Caps::ATTR_VALUE_CARDINALITY_SINGLE), AttributeValue(Caps::ATTR_VALUE_ACTION_ABSOLUTE),
            AttributeValue(Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN)));
        // The minimum is published as an attribute of the class, unlike the value 3 below, which
        // becomes an instance under it.
        Core::AttributePublisher::Publish(*count, Core::Attribute(Caps::ATTR_NAME_MINIMUM_VALUE, AttributeValue(1u)), false);
        Core::CapabilityPublisher::Publish(*count, Common::shared_ptr<Core::Capability>(new CapabilityInstance(AttributeValue(3u), countHasDefault, false)));
        // The order of publishing decides the order in which the defaults are later set: mode
        // first, then count.
        Core::CapabilityPublisher::Publish(*root, mode);
        Core::CapabilityPublisher::Publish(*root, count);
        return root;
    }
};

} // namespace

TEST(DeviceOperation, DefaultArgumentsFromTheCapabilityTree)
{
    DescribedOperation resolved;
    resolved.countHasDefault = true;
    EXPECT_EQ(DeviceOperation::SET_DEFAULT_ARGUMENTS_RESOLVED, resolved.setDefaultArguments(Common::shared_ptr<Core::Device>()));
    // Defaults are entered with action 8, the same number the other tests use, and the numeric
    // default 3u reads back as the text "3".
    EXPECT_EQ((std::vector<std::string>{"8:ATTR_NAME_MODE=FAST", "8:ATTR_NAME_COUNT=3"}), listed(resolved));

    DescribedOperation noDefault;
    // ATTR_NAME_MODE has a default but ATTR_NAME_COUNT has none, and one argument left without a
    // value is enough for this result.
    EXPECT_EQ(DeviceOperation::SET_DEFAULT_ARGUMENTS_NO_DEFAULT,
              noDefault.setDefaultArguments(Common::shared_ptr<Core::Device>()));

    DescribedOperation given;
    given.countHasDefault = true;
    // MEDIUM is neither FAST nor SLOW, so the result is NO_MATCH even though both arguments have a
    // default. The value that was set is left in place and not replaced by FAST.
    given.SetArgument(arg(8, "ATTR_NAME_MODE", "MEDIUM"));
    EXPECT_EQ(DeviceOperation::SET_DEFAULT_ARGUMENTS_NO_MATCH, given.setDefaultArguments(Common::shared_ptr<Core::Device>()));
    EXPECT_EQ("MEDIUM", given.getArgValue("ATTR_NAME_MODE"));
}
