/*
 * Runs the allowed-controller operation on a root device and checks the allow or deny list it
 * sets, the capability tree that describes its arguments, and two rules based on a controller's
 * family. AllowedControllerDiscovery collects arguments and performs the operation;
 * isControllerEnabled then shows the effect. The list outlives the operation object and is shared
 * by the whole process, so the AllowDenyList fixture sets it back to an empty deny list after each
 * test. A run uses up its arguments, so a further run needs them given again.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "arraycontrollernames.h"
#include "capability.h"
#include "controlleridentitytestsupport.h"
#include "device.h"
#include "deviceoperation.h"
#include "modroot.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

namespace AC = Interface::StorageMod::ArrayController;
namespace Root = Interface::StorageMod::ModRoot;
namespace Cap = Interface::VORNMod::Capability;
namespace Status = Interface::VORNMod::OperationReturn;
using Operations::WriteAllowedControllerDiscovery;

namespace {

const Core::DeviceOperation::EnAction ABSOLUTE = Core::DeviceOperation::ACTION_ABSOLUTE;
const Core::DeviceOperation::EnAction RELATIVE = Core::DeviceOperation::ACTION_RELATIVE;

typedef Common::shared_ptr<Core::Device> DevicePtr;

// The operation as the client runs it: arguments in, one perform on a root
// device, which empties the argument list afterwards.
class AllowedControllerDiscovery {
public:
    // Each object has its own root device and operation, yet the list they change is common to all
    // of them.
    AllowedControllerDiscovery()
        : m_root((new Schema::ModRoot())->getDevicePtr()), m_op(new WriteAllowedControllerDiscovery())
    {
    }
    // Adds an argument rather than replacing one of the same name, so several names or even two
    // mask types can be given in one run. Returns the object itself so that calls can be chained.
    AllowedControllerDiscovery& arg(const std::string& name, const std::string& value,
                                    Core::DeviceOperation::EnAction action = ABSOLUTE)
    {
        m_op->SetArgument(Core::DeviceOperation::Argument(
            action, Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
        return *this;
    }
    Core::OperationReturn run() { return m_root->perform(m_op); }
    Core::DeviceOperation& operation() { return *m_op; }
    const DevicePtr& root() const { return m_root; }

private:
    DevicePtr m_root;
    Common::shared_ptr<Core::DeviceOperation> m_op;
};

// Sets a list for one test and puts back the start state (deny list, empty)
// afterwards.
class AllowDenyList : public ::testing::Test {
protected:
    // Uses a new operation and not op, because a test that stopped early may have left arguments
    // in op that would be mixed into the reset. The mask type without a name gives a deny list
    // that denies nothing.
    void TearDown() override
    {
        AllowedControllerDiscovery reset;
        reset.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_DISABLED);
        ASSERT_EQ(statusOf(reset.run()), Status::ATTR_VALUE_STATUS_SUCCESS);
    }

    static std::string statusOf(const Core::OperationReturn& result)
    {
        return result.getValueFor(Status::ATTR_NAME_STATUS);
    }

    AllowedControllerDiscovery op;
};

bool enabled(const std::string& name)
{
    return WriteAllowedControllerDiscovery::isControllerEnabled(name);
}

// A and B are names from the identity map, C is one from the static table. The difference matters
// in the capability test, where C is listed but not marked current.
const std::string A = AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_101;
const std::string B = AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_104;
const std::string C = AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235;

} // namespace

TEST_F(AllowDenyList, StartStateAdmitsEveryName)
{
    // A deny list admits whatever it does not hold, so the empty name and a text that names no
    // controller pass as well.
    for (const std::string& name : {A, B, C, std::string(), std::string("not a controller")})
        EXPECT_TRUE(enabled(name)) << name;
}

TEST_F(AllowDenyList, OperationIdentity)
{
    EXPECT_EQ(op.operation().name(), Root::OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY);
    EXPECT_EQ(op.operation().eType(), Core::DeviceOperation::WRITE);
    EXPECT_EQ(static_cast<unsigned int>(op.operation().typeModifier()), 7u);
}

// The root hands the operation to its visitor interface; the perform
// empties the arguments, so a run without them is a run without a mask
// type.
TEST_F(AllowDenyList, RunsOnTheRootAndLeavesNoArgumentsBehind)
{
    // Lists only A, so that a true answer for A and a false one for B prove together that the run
    // took effect; in the start state both would be admitted.
    op.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_ENABLED).arg(AC::ATTR_NAME_CONTROLLER_NAME, A);
    Core::OperationReturn result = op.run();
    EXPECT_EQ(statusOf(result), Status::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_UNIQUE_ID), op.root()->toString());
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_OPERATION_NAME), Root::OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY);
    EXPECT_TRUE(enabled(A));
    EXPECT_FALSE(enabled(B));
    EXPECT_TRUE(op.operation().getArgValue(Root::ATTR_NAME_MASK_TYPE).empty());
    EXPECT_EQ(statusOf(op.run()), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
}

TEST_F(AllowDenyList, AllowAndDenyLists)
{
    // Allow list without names: nothing is admitted.
    op.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_ENABLED);
    EXPECT_EQ(statusOf(op.run()), Status::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_FALSE(enabled(A));
    // The empty name gets no special treatment: an allow list without it refuses it, and the deny
    // list below admits it.
    EXPECT_FALSE(enabled(""));

    // Deny list with one name: everything else is admitted.
    op.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_DISABLED).arg(AC::ATTR_NAME_CONTROLLER_NAME, A);
    EXPECT_EQ(statusOf(op.run()), Status::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_FALSE(enabled(A));
    EXPECT_TRUE(enabled(B));
    EXPECT_TRUE(enabled(""));

    // Allow list: only the names given with the absolute action; names
    // compare byte for byte; each run replaces the earlier list.
    op.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_ENABLED)
        .arg(AC::ATTR_NAME_CONTROLLER_NAME, B)
        .arg(AC::ATTR_NAME_CONTROLLER_NAME, B)
        .arg(AC::ATTR_NAME_CONTROLLER_NAME, C, RELATIVE);
    EXPECT_EQ(statusOf(op.run()), Status::ATTR_VALUE_STATUS_SUCCESS);
    // Giving B twice has the same effect as giving it once.
    EXPECT_TRUE(enabled(B));
    EXPECT_FALSE(enabled(A)) << "not merged with the earlier list";
    EXPECT_FALSE(enabled(C)) << "another action code does not list the name";
    EXPECT_FALSE(enabled("attr_value_controller_name_model_104"));
}

// The first mask type counts even though it comes with the relative action, whereas a controller
// name with that action is not listed. A is admitted and B refused, which is the allow list; had
// the second value won, the answers would be the other way round.
TEST_F(AllowDenyList, TheFirstMaskTypeDecides)
{
    op.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_ENABLED, RELATIVE)
        .arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_DISABLED)
        .arg(AC::ATTR_NAME_CONTROLLER_NAME, A);
    EXPECT_EQ(statusOf(op.run()), Status::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_TRUE(enabled(A));
    EXPECT_FALSE(enabled(B));
}

// A missing or unknown mask type would otherwise be stored and then admit no
// controller at all; it is refused and the list in force stays.
TEST_F(AllowDenyList, MissingOrUnknownMaskTypeIsRefusedAndChangesNothing)
{
    // Puts an allow list with A in force first. The runs in the loop name B, so an allow list
    // built from one of them would swap both answers.
    op.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_ENABLED).arg(AC::ATTR_NAME_CONTROLLER_NAME, A);
    ASSERT_EQ(statusOf(op.run()), Status::ATTR_VALUE_STATUS_SUCCESS);

    // Each entry lists the mask types to pass, in order. The last one has a valid value in second
    // place, which does not help, as the first one decides.
    const std::vector<std::pair<const char*, std::vector<std::string>>> bad = {
        {"missing", {}},
        {"lower case", {"attr_value_mask_type_enabled"}},
        {"empty", {""}},
        {"first of two unknown", {"DISABLED", Root::ATTR_VALUE_MASK_TYPE_DISABLED}},
    };
    for (const auto& c : bad) {
        // An entry with no values adds no mask type argument at all, which is the missing case.
        for (const std::string& maskType : c.second)
            op.arg(Root::ATTR_NAME_MASK_TYPE, maskType);
        op.arg(AC::ATTR_NAME_CONTROLLER_NAME, B);
        Core::OperationReturn result = op.run();
        EXPECT_EQ(statusOf(result), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID) << c.first;
        // The result also names the refused argument, which is the mask type and not the
        // controller name.
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME), Root::ATTR_NAME_MASK_TYPE) << c.first;
        EXPECT_TRUE(enabled(A)) << c.first;
        EXPECT_FALSE(enabled(B)) << c.first;
    }
}

// A node is refused when its path contains /dev/bsg/ with the closing slash and the controller's
// family is not TEMBRIX. So /dev/bsg alone passes for a GRUVELT name, and a name without a known
// family is refused on a bsg path.
TEST(ControllerRules, OnlyTembrixControllersMayUseBsgNodes)
{
    struct Case {
        std::string name, node;
        bool disallowed;
    } cases[] = {
        {C, "/dev/bsg/0:0:0:0", false},  // TEMBRIX by the table
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_324, "/dev/bsg/ciss0", false},  // TEMBRIX by rule
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_236, "/dev/bsg/0:0:0:0", true},  // GRENDAVO
        {A, "/dev/bsg/x", true},  // GRUVELT by the maps
        {AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC, "/dev/bsg/x", true},  // UNKNOWN
        {"", "/dev/bsg/x", true},
        {"", "prefix/dev/bsg/", true},  // anywhere in the path
        {A, "/dev/sg3", false},
        {A, "/dev/bsg", false},
        {AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteAllowedControllerDiscovery::isControllerNodeDisallowedBSG(c.name, c.node), c.disallowed)
            << c.name << " on " << c.node;
}

// A mismatch needs both a TEMBRIX family and the type ADAPTER_SIS. The loops try each listed type
// with each name, which shows that ADAPTER_PQI_ON_SIS does not count as ADAPTER_SIS.
TEST(ControllerRules, OnlyTembrixControllersClashWithTheAacraidDriver)
{
    using namespace Interface::SysMod::Discovery;
    const EnStorageAdapterType types[] = {ADAPTER_CISS, ADAPTER_CISS_BSG, ADAPTER_SIS,  ADAPTER_PQI,
                                          ADAPTER_PQI_ON_SIS, ADAPTER_CSMI, ADAPTER_NVME, ADAPTER_OTHER};
    struct Case {
        std::string name;
        bool tembrix;
    } cases[] = {
        {C, true},                                        // TEMBRIX by the table
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_324, true}, // TEMBRIX by rule
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_236, false},
        {A, false},
        {AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC, false},
        {"", false},
    };
    for (const Case& c : cases) {
        for (EnStorageAdapterType type : types) {
            // Passed as a variable of its own, so that a change made by the call would show in the
            // comparison below.
            EnStorageAdapterType passed = type;
            EXPECT_EQ(WriteAllowedControllerDiscovery::isControllerDriverMismatch(c.name, passed),
                      c.tembrix && type == ADAPTER_SIS)
                << c.name << " with type " << type;
            EXPECT_EQ(passed, type) << "the type is left as it was";
        }
    }
}

namespace {

struct Offered {
    std::string value;
    bool isDefault;
    bool isCurrent;
    // Lets EXPECT_EQ compare whole vectors of these, order included.
    bool operator==(const Offered& o) const
    {
        return value == o.value && isDefault == o.isDefault && isCurrent == o.isCurrent;
    }
};

// Stands in the same namespace as Offered so that the test framework finds it when it prints a
// mismatch.
std::ostream& operator<<(std::ostream& out, const Offered& o)
{
    return out << o.value << (o.isDefault ? " default" : "") << (o.isCurrent ? " current" : "");
}

// The values offered by the class of that argument name, in order.
std::vector<Offered> offered(Core::Capability& root, const std::string& argument)
{
    // Walks two levels: the classes below the root, then the instances of a class whose attribute
    // name matches. The value is stored under the argument's own name, and a mark counts by the
    // presence of its attribute, whatever that holds. An argument without a class gives an empty
    // vector.
    std::vector<Offered> values;
    for (auto cls = root.beginChild(); cls != root.endChild(); ++cls) {
        if ((*cls)->getValueFor(Cap::ATTR_NAME_ATTRIBUTE_NAME) != argument)
            continue;
        for (auto inst = (*cls)->beginChild(); inst != (*cls)->endChild(); ++inst)
            values.push_back({(*inst)->getValueFor(argument), (*inst)->hasAttribute(Cap::ATTR_NAME_DEFAULT_VALUE),
                              (*inst)->hasAttribute(Cap::ATTR_NAME_CURRENT_VALUE)});
    }
    return values;
}

} // namespace

TEST_F(AllowDenyList, CapabilityTreeDescribesBothArguments)
{
    Common::shared_ptr<Core::Capability> tree = op.operation().getCapabilityPtr(op.root());
    // Stops the test on another size, as the loop below dereferences the iterator twice without
    // checking for the end.
    ASSERT_EQ(tree->size(), 2u);
    auto cls = tree->beginChild();
    const std::pair<const char*, const char*> classes[] = {
        {Root::ATTR_NAME_MASK_TYPE, Cap::ATTR_VALUE_CARDINALITY_SINGLE},
        {AC::ATTR_NAME_CONTROLLER_NAME, Cap::ATTR_VALUE_CARDINALITY_MULTIPLE},
    };
    for (const auto& expected : classes) {
        EXPECT_EQ((*cls)->getValueFor(Cap::ATTR_NAME_ATTRIBUTE_NAME), expected.first);
        EXPECT_EQ((*cls)->getValueFor(Cap::ATTR_NAME_INSTANCE_TYPE), Cap::ATTR_VALUE_INSTANCE_TYPE_STRING);
        EXPECT_EQ((*cls)->getValueFor(Cap::ATTR_NAME_CARDINALITY), expected.second);
        EXPECT_EQ((*cls)->getValueFor(Cap::ATTR_NAME_ACTION), Cap::ATTR_VALUE_ACTION_ABSOLUTE);
        EXPECT_EQ((*cls)->getValueFor(Cap::ATTR_NAME_INSTANCE_RANGE), Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
        ++cls;
    }
    const std::vector<Offered> startMask = {{Root::ATTR_VALUE_MASK_TYPE_DISABLED, true, true},
                                            {Root::ATTR_VALUE_MASK_TYPE_ENABLED, false, false}};
    EXPECT_EQ(offered(*tree, Root::ATTR_NAME_MASK_TYPE), startMask);

    op.arg(Root::ATTR_NAME_MASK_TYPE, Root::ATTR_VALUE_MASK_TYPE_ENABLED)
        .arg(AC::ATTR_NAME_CONTROLLER_NAME, A)
        .arg(AC::ATTR_NAME_CONTROLLER_NAME, B)
        .arg(AC::ATTR_NAME_CONTROLLER_NAME, C);
    ASSERT_EQ(statusOf(op.run()), Status::ATTR_VALUE_STATUS_SUCCESS);
    // The tree is fetched anew after the run, because the current marks depend on the list in
    // force.
    tree = op.operation().getCapabilityPtr(op.root());
    // The default mark stays on DISABLED and only the current mark moves.
    const std::vector<Offered> allowMask = {{Root::ATTR_VALUE_MASK_TYPE_DISABLED, true, false},
                                            {Root::ATTR_VALUE_MASK_TYPE_ENABLED, false, true}};
    EXPECT_EQ(offered(*tree, Root::ATTR_NAME_MASK_TYPE), allowMask);

    // Names of the identity map (in key order) current when listed, then
    // the static table's names, never current. A value offered again
    // replaces its earlier instance in the class.
    const std::vector<Offered> names = {
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_101, false, true},       // key 7E580301h
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_104, false, true},       // key 7E580302h
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_103, false, false},      // key 7E580304h
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_258, false, false},      // key 7E580305h
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_222, false, false},      // key 7E580306h
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_234, false, false},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235, false, false},      // listed, yet never current here
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_236, false, false},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_257, false, false},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_272, false, false},      // also key 7E580303h
        {AC::ATTR_NAME_CONTROLLER_NAME_MODEL_007, false, false},
        {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_325, false, false},
    };
    // Compares order as well as marks. MODEL_272 shows the replacing: its key 7E580303h would
    // place it between MODEL_104 and MODEL_103, but the table offers it again, so it stands among
    // the table's names.
    EXPECT_EQ(offered(*tree, AC::ATTR_NAME_CONTROLLER_NAME), names);
}
