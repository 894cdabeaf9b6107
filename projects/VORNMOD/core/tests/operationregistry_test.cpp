#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debuglogger.h"
#include "device.h"
#include "deviceoperationcreator.h"
#include "deviceoperationregistry.h"
#include "operationregistrytables.h"
#include "recordingoutputstream.h"
#include "scriptedoperation.h"

using Core::OperationRegistryTables;
using Core::RegisteredOperationList;

namespace {

// Operations with fixed names, as module initialisers register them.
class OpAlpha : public TestSupport::TestWriteOperation {
public:
    OpAlpha() : TestWriteOperation("OPERATION_ALPHA") {}
};
class OpAlphaOther : public TestSupport::TestReadOperation {
public:
    OpAlphaOther() : TestReadOperation("OPERATION_ALPHA") {}
};
class OpBeta : public TestSupport::TestWriteOperation {
public:
    OpBeta() : TestWriteOperation("OPERATION_BETA") {}
};

template <class Op>
Common::shared_ptr<DeviceOperationCreatorBase> creator()
{
    return Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<Op>());
}

std::string namesOf(const RegisteredOperationList& list)
{
    std::string names;
    for (RegisteredOperationList::const_iterator it = list.begin(); it != list.end(); ++it)
        names += (names.empty() ? "" : ",") + (*it)->name();
    return names;
}

// Fresh tables on the heap (they are large).
std::unique_ptr<OperationRegistryTables> freshTables() { return std::unique_ptr<OperationRegistryTables>(new OperationRegistryTables()); }

} // namespace

TEST(OperationRegistry, TypeRegisteredOnceKeepsFirstList)
{
    auto tables = freshTables();
    RegisteredOperationList first, second;
    EXPECT_EQ(tables->RegisterSchema("ATTR_VALUE_TYPE_T", &first), OperationRegistryTables::RESULT_ADDED);
    EXPECT_EQ(tables->RegisterSchema("ATTR_VALUE_TYPE_T", &second), OperationRegistryTables::RESULT_PRESENT);
    EXPECT_EQ(tables->typeCount(), 1u);
    EXPECT_EQ(tables->operationsFor("ATTR_VALUE_TYPE_T"), &first);
    EXPECT_EQ(tables->FindSchemaType("ATTR_VALUE_TYPE_T"), 0);
    EXPECT_EQ(tables->FindSchemaType("attr_value_type_t"), -1);
}

// Declaring versus activating: the flag takes effect on the first
// declaration only; activation by name needs a declared pair and adds
// nothing twice.
TEST(OperationRegistry, DeclareAndActivateRules)
{
    auto tables = freshTables();
    RegisteredOperationList t, u;
    tables->RegisterSchema("T", &t);
    tables->RegisterSchema("U", &u);

    // Declared inactive, then again with the flag: still inactive.
    EXPECT_EQ(tables->RegisterOperation("T", creator<OpAlpha>(), false), OperationRegistryTables::RESULT_ADDED);
    EXPECT_EQ(tables->RegisterOperation("T", creator<OpAlpha>(), true), OperationRegistryTables::RESULT_PRESENT);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(tables->dependencyCount(), 1u);

    // Activation by name, twice: one instance.
    EXPECT_TRUE(tables->ActivateOperation("T", "OPERATION_ALPHA"));
    EXPECT_FALSE(tables->ActivateOperation("T", "OPERATION_ALPHA"));
    EXPECT_EQ(namesOf(t), "OPERATION_ALPHA");

    // Declared active: one instance at once, none on a repeat.
    tables->RegisterOperation("U", creator<OpBeta>(), true);
    tables->RegisterOperation("U", creator<OpBeta>(), true);
    EXPECT_EQ(namesOf(u), "OPERATION_BETA");

    // Never declared for U, or type never registered: nothing.
    EXPECT_FALSE(tables->ActivateOperation("U", "OPERATION_ALPHA"));
    tables->RegisterOperation("V", creator<OpBeta>(), true);
    EXPECT_FALSE(tables->ActivateOperation("V", "OPERATION_BETA"));
    RegisteredOperationList v;
    tables->RegisterSchema("V", &v);  // late registration does not make up for it
    EXPECT_EQ(v.size(), 0u);
    EXPECT_TRUE(tables->ActivateOperation("V", "OPERATION_BETA"));
}

// The client's look-up of declared pairs: every type that declared the
// name, in declaration order, active or not; nothing for an undeclared or
// differently spelt name, nor for a refused declaration.
TEST(OperationRegistry, TypesDeclaringAnOperationInDeclarationOrder)
{
    auto tables = freshTables();
    RegisteredOperationList t, u;
    tables->RegisterSchema("U", &u);
    tables->RegisterSchema("T", &t);
    tables->RegisterOperation("T", creator<OpAlpha>(), false);
    tables->RegisterOperation("U", creator<OpBeta>(), true);
    tables->RegisterOperation("U", creator<OpAlpha>(), true);
    tables->RegisterOperation("T", creator<OpAlpha>(), true);  // a repeat adds no second entry
    tables->RegisterOperation(std::string(OperationRegistryTables::NAME_FIELD_SIZE, 'X'), creator<OpAlpha>(), false);

    EXPECT_EQ(tables->typesDeclaring("OPERATION_ALPHA"), (std::vector<std::string>{"T", "U"}));
    EXPECT_EQ(tables->typesDeclaring("OPERATION_BETA"), std::vector<std::string>{"U"});
    EXPECT_TRUE(tables->typesDeclaring("operation_alpha").empty());
    EXPECT_TRUE(tables->typesDeclaring("").empty());
    EXPECT_TRUE(tables->typesDeclaring("OPERATION_GAMMA").empty());
}

// A look-up while another thread declares pairs sees a consistent table
// (run under ThreadSanitizer by the test command).
TEST(OperationRegistry, TypesDeclaringIsSafeWhileDeclaring)
{
    auto tables = freshTables();
    std::vector<RegisteredOperationList> lists(20);
    std::thread declarer([&] {
        for (unsigned int i = 0; i < lists.size(); ++i) {
            const std::string type = "T" + std::to_string(i);
            tables->RegisterSchema(type, &lists[i]);
            tables->RegisterOperation(type, creator<OpAlpha>(), true);
        }
    });
    size_t seen = 0;
    for (int round = 0; round < 200; ++round) {
        const size_t now = tables->typesDeclaring("OPERATION_ALPHA").size();
        EXPECT_GE(now, seen);
        seen = now;
    }
    declarer.join();
    EXPECT_EQ(tables->typesDeclaring("OPERATION_ALPHA").size(), lists.size());
}

TEST(OperationRegistry, FirstCreatorOfANameIsKept)
{
    auto tables = freshTables();
    RegisteredOperationList t, u;
    tables->RegisterSchema("T", &t);
    tables->RegisterSchema("U", &u);
    tables->RegisterOperation("T", creator<OpAlpha>(), false);       // a write
    tables->RegisterOperation("U", creator<OpAlphaOther>(), false);  // a read of the same name
    EXPECT_EQ(tables->creatorCount(), 1u);
    ASSERT_TRUE(tables->ActivateOperation("U", "OPERATION_ALPHA"));
    EXPECT_EQ((*u.begin())->eType(), Core::DeviceOperation::WRITE);
}

// Beyond the tables' capacity, and with names that do not fit, registration
// is refused and logged; nothing is written past the tables.
TEST(OperationRegistry, CapacityAndOverlongNamesAreRefusedAndLogged)
{
    Common::shared_ptr<TestSupport::RecordingOutputStream> log(new TestSupport::RecordingOutputStream());
    Common::DebugLogger::RegisterDebugOutputStream(0xFFFF, log);

    auto tables = freshTables();
    RegisteredOperationList list;
    for (unsigned int i = 0; i < OperationRegistryTables::MAX_TYPES; ++i)
        ASSERT_EQ(tables->RegisterSchema("TYPE_" + std::to_string(i), &list), OperationRegistryTables::RESULT_ADDED);
    EXPECT_EQ(tables->RegisterSchema("TYPE_EXTRA", &list), OperationRegistryTables::RESULT_REFUSED);
    EXPECT_EQ(tables->typeCount(), OperationRegistryTables::MAX_TYPES);
    EXPECT_EQ(tables->FindSchemaType("TYPE_EXTRA"), -1);
    EXPECT_TRUE(log->contains("registry full"));

    auto pairs = freshTables();
    for (unsigned int i = 0; i < OperationRegistryTables::MAX_DEPENDENCIES; ++i)
        ASSERT_EQ(pairs->RegisterOperation("T" + std::to_string(i), creator<OpBeta>(), false),
                  OperationRegistryTables::RESULT_ADDED);
    EXPECT_EQ(pairs->RegisterOperation("T_EXTRA", creator<OpBeta>(), false), OperationRegistryTables::RESULT_REFUSED);
    EXPECT_EQ(pairs->dependencyCount(), OperationRegistryTables::MAX_DEPENDENCIES);

    auto names = freshTables();
    const std::string longest(99, 'N');
    const std::string tooLong(100, 'N');
    RegisteredOperationList a, b;
    EXPECT_EQ(names->RegisterSchema(longest, &a), OperationRegistryTables::RESULT_ADDED);
    EXPECT_EQ(names->FindSchemaType(longest.c_str()), 0);
    log->clear();
    EXPECT_EQ(names->RegisterSchema(tooLong, &b), OperationRegistryTables::RESULT_REFUSED);
    EXPECT_EQ(names->typeCount(), 1u);
    EXPECT_TRUE(log->contains("too long"));
    EXPECT_EQ(names->RegisterOperation(tooLong, creator<OpBeta>(), true), OperationRegistryTables::RESULT_REFUSED);
    EXPECT_EQ(names->dependencyCount(), 0u);

    Common::DebugLogger::UnRegisterAllDebugOutputStreams();
}

// The process-wide tables behind the module registration functions and the
// client's activation by name.
TEST(OperationRegistry, ClientActivatesDeclaredPairByName)
{
    RegisterSchema("ATTR_VALUE_TYPE_REGISTRY_TEST", &DeviceOperationRegistry<TestSupport::OtherTestDevice>::sm_operations);
    RegisterOperation("ATTR_VALUE_TYPE_REGISTRY_TEST", creator<OpBeta>(), false);
    EXPECT_GE(FindSchemaTypeInRegistry("ATTR_VALUE_TYPE_REGISTRY_TEST"), 0);
    EXPECT_EQ(DeviceOperationRegistry<TestSupport::OtherTestDevice>::sm_operations.size(), 0u);

    Core::Device::RegisterOperation("ATTR_VALUE_TYPE_REGISTRY_TEST", "OPERATION_BETA");
    Core::Device::RegisterOperation("ATTR_VALUE_TYPE_REGISTRY_TEST", "OPERATION_BETA");
    Core::Device::RegisterOperation("ATTR_VALUE_TYPE_REGISTRY_TEST", "OPERATION_NEVER_DECLARED");
    EXPECT_EQ(namesOf(DeviceOperationRegistry<TestSupport::OtherTestDevice>::sm_operations), "OPERATION_BETA");

    // The device reaches its class's list through the registry interface.
    Common::shared_ptr<Core::Device> device = TestSupport::makeOtherDevice("o");
    Core::OperationRegistry* registry = dynamic_cast<Core::OperationRegistry*>(device.get());
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ((*registry->beginRegisteredOperation())->name(), "OPERATION_BETA");
    TestSupport::clearRegisteredOperations();
}
