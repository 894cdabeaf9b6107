#ifndef VORN_CORE_OPERATIONREGISTRYTABLES_H
#define VORN_CORE_OPERATIONREGISTRYTABLES_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "deviceoperationcreator.h"
#include "list.h"
#include "operationregistry.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"

namespace Core {

// The registry of operations per device type: the registered device types
// with their class-wide lists, the declared (type, operation) pairs, and one
// creator per operation name. The tables only grow. A registration beyond
// their capacity, or with a name that does not fit its field, is refused
// with a logged error and changes nothing.
//
// Every reading and change of the tables, and of the class-wide lists they
// point at, holds listLock(); the re-enumeration passes copy a class-wide
// list under it before they walk the copy, so a client may activate an
// operation while a poller's passes run. Nothing but the debug logger's lock
// is taken under it.
class OperationRegistryTables {
public:
    static constexpr unsigned int MAX_TYPES = 30;
    static constexpr unsigned int MAX_DEPENDENCIES = 1000;
    static constexpr unsigned int NAME_FIELD_SIZE = 100;  // 99 characters and the terminating zero

    // What a registration did.
    enum EnResult : unsigned int {
        RESULT_ADDED = 0,        // stored (and, for a pair asked to, activated)
        RESULT_PRESENT = 1,      // already there; nothing changed
        RESULT_REFUSED = 2       // full table, name too long, or no list; nothing changed
    };

    OperationRegistryTables();
    ~OperationRegistryTables();

    // The process-wide tables.
    static OperationRegistryTables& instance();
    // The lock of the tables and of every registered class-wide list.
    static Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> listLock();

    // Index of the registered type of that name (exact), or -1.
    int FindSchemaType(const char* name) const;
    // Registers a type once; a repeated name keeps its first list.
    EnResult RegisterSchema(const std::string& typeName, RegisteredOperationList* operations);
    // Declares (type, creator's operation) and, when activate is set and the
    // type is registered, appends a new operation to the type's list. A pair
    // declared before changes nothing, whatever activate says.
    EnResult RegisterOperation(const std::string& typeName, Common::shared_ptr<DeviceOperationCreatorBase> creator,
                               bool activate);
    // Activates a declared pair by name: appends the first matching
    // creator's operation to the type's list unless an operation of that
    // name is in it already. Answers whether the list grew.
    bool ActivateOperation(const std::string& typeName, const std::string& operationName);

    // The device types that declared an operation of that name (exact), in
    // the order of their declarations; empty when no type declared it.
    std::vector<std::string> typesDeclaring(const std::string& operationName) const;

    unsigned int typeCount() const;
    // The registered device types, in the order of their registration.
    std::vector<std::string> typeNames() const;
    unsigned int dependencyCount() const;
    unsigned int creatorCount() const;
    // A new operation from every creator, in the order they were stored:
    // each operation any module declared, once.
    std::vector<Common::shared_ptr<DeviceOperation> > declaredOperations() const;
    // The registered list of a type; null when the type is not registered.
    RegisteredOperationList* operationsFor(const std::string& typeName) const;

private:
    struct TypeSlot {
        char name[NAME_FIELD_SIZE];
        RegisteredOperationList* operations;
    };
    struct Dependency {
        char operationName[NAME_FIELD_SIZE];
        char typeName[NAME_FIELD_SIZE];
    };

    bool isDeclared(const std::string& typeName, const std::string& operationName) const;
    static std::string operationNameOf(const Common::shared_ptr<DeviceOperationCreatorBase>& creator);

    OperationRegistryTables(const OperationRegistryTables&);
    OperationRegistryTables& operator=(const OperationRegistryTables&);

    TypeSlot m_types[MAX_TYPES];
    unsigned int m_nextFreeType;
    Dependency m_dependencies[MAX_DEPENDENCIES];
    unsigned int m_nextFreeDependency;
    Common::list<Common::shared_ptr<DeviceOperationCreatorBase> > m_creators;
    // Indexes over the tables above, so that a registration or an
    // activation does not walk (and, for creators, build an operation of)
    // every earlier entry: the declared pairs as "type\0operation", and the
    // stored creator of each operation name.
    std::unordered_set<std::string> m_declared;
    std::unordered_map<std::string, Common::shared_ptr<DeviceOperationCreatorBase> > m_creatorByName;
};

} // namespace Core

// Module registration over the process-wide tables (see
// Core::OperationRegistryTables). A module initialiser calls, for every row
// of its table, RegisterSchema with the type name and
// &DeviceOperationRegistry<Class>::sm_operations, then RegisterOperation
// with the type name, a new DeviceOperationCreator<Op> and the flag.
int FindSchemaTypeInRegistry(const char* name);
void RegisterSchema(const std::string& typeName, Common::list<Common::shared_ptr<Core::DeviceOperation> >* operations);
void RegisterOperation(const std::string& typeName, Common::shared_ptr<DeviceOperationCreatorBase> creator,
                       bool activate);

#endif
