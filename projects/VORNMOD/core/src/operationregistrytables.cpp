/*
 * Keeps process-wide tables of device types and of the operations declared for them, behind one
 * instance and one lock. A type slot pairs a name with a pointer to that type's operation list,
 * and a dependency slot pairs an operation name with a type name. Declaring an operation records
 * the pair, keeps the first creator seen for that operation name and may add a new operation to
 * the type's list at once; ActivateOperation can add it later. The free functions at the end
 * forward to the single instance.
 */
#include "operationregistrytables.h"

#include <cstring>

#include "debuglogger.h"
#include "deviceoperation.h"
#include "lockhold.h"
#include "safecopy.h"

using Common::Synchronization::LockHold;

namespace Core {

namespace {

const int REGISTRY_LOG_LEVEL = 1;

// Copies text into a name field; false (field left empty) when it does not
// fit or holds a zero byte.
bool copyName(char* field, const std::string& text)
{
    field[0] = '\0';
    // The comparison is >= because the terminating zero needs a place: the longest name accepted
    // has NAME_FIELD_SIZE - 1 characters.
    if (text.size() >= OperationRegistryTables::NAME_FIELD_SIZE || text.find('\0') != std::string::npos)
        return false;
    return _VL_strcpy(field, OperationRegistryTables::NAME_FIELD_SIZE, text.c_str(), __FILE__, __LINE__) == 0;
}

// A declared (type, operation) pair as one key; names hold no zero byte.
std::string declaredKey(const std::string& typeName, const std::string& operationName)
{
    std::string key(typeName);
    // The separator keeps pairs apart that would otherwise join to the same text: ("ab", "c") and
    // ("a", "bc") would both become "abc".
    key.push_back('\0');
    key += operationName;
    return key;
}

// The same test as in copyName, but without a field to write to, so that a bad name can be refused
// and logged before a slot is touched.
bool fits(const std::string& text)
{
    return text.size() < OperationRegistryTables::NAME_FIELD_SIZE && text.find('\0') == std::string::npos;
}

} // namespace

OperationRegistryTables::OperationRegistryTables() : m_nextFreeType(0), m_nextFreeDependency(0)
{
    // Slots past m_nextFreeType and m_nextFreeDependency are never read, and
    // each is filled when it is taken: the 200 KiB of tables are not
    // written (and so not faulted in) at every start.
}

OperationRegistryTables::~OperationRegistryTables() {}

// The local static is initialised once, even when several threads make the first call together.
OperationRegistryTables& OperationRegistryTables::instance()
{
    // Never destroyed: class-wide lists and creators stay valid for static
    // destructors that still walk them at exit.
    static OperationRegistryTables* tables = new OperationRegistryTables();
    return *tables;
}

// The lock has to be recursive: RegisterOperation, for one, holds it while it calls isDeclared and
// FindSchemaType, which take it again on the same thread.
Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> OperationRegistryTables::listLock()
{
    // Never destroyed, like the tables.
    static Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex>* lock =
        new Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex>(
            new Common::Synchronization::RecursiveProcessMutex());
    return *lock;
}

// Scans the filled slots for an exact, case-sensitive match and gives the slot's index, or -1 for
// a null or unknown name. Slots are neither removed nor moved here, so an index stays valid once
// given.
int OperationRegistryTables::FindSchemaType(const char* name) const
{
    LockHold hold(listLock());
    if (name == nullptr)
        return -1;
    for (unsigned int i = 0; i < m_nextFreeType; ++i) {
        if (std::strcmp(m_types[i].name, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Stores the pointer itself, not a copy of the list, so the list must live as long as the registry
// is used. Registering a name again returns RESULT_PRESENT and keeps the first pointer.
OperationRegistryTables::EnResult OperationRegistryTables::RegisterSchema(const std::string& typeName,
                                                                          RegisteredOperationList* operations)
{
    LockHold hold(listLock());
    if (!fits(typeName)) {
        Common::DebugLogger::Log(REGISTRY_LOG_LEVEL, "Device type name too long (%lu characters); not registered",
                                 static_cast<unsigned long>(typeName.size()));
        return RESULT_REFUSED;
    }
    if (FindSchemaType(typeName.c_str()) >= 0)
        return RESULT_PRESENT;
    if (m_nextFreeType >= MAX_TYPES) {
        Common::DebugLogger::Log(REGISTRY_LOG_LEVEL, "Device type registry full (%u types); %s not registered",
                                 MAX_TYPES, typeName.c_str());
        return RESULT_REFUSED;
    }
    // The slot is filled before the count goes up, so a refused copy leaves it free for the next
    // type.
    TypeSlot& slot = m_types[m_nextFreeType];
    if (!copyName(slot.name, typeName))
        return RESULT_REFUSED;
    slot.operations = operations;
    ++m_nextFreeType;
    return RESULT_ADDED;
}

// Builds an operation just to ask for its name, then lets it go. A null creator or a null
// operation gives an empty name, which RegisterOperation refuses.
std::string OperationRegistryTables::operationNameOf(const Common::shared_ptr<DeviceOperationCreatorBase>& creator)
{
    if (!creator)
        return std::string();
    Common::shared_ptr<Core::DeviceOperation> operation = creator->createOperationPtr();
    return operation ? operation->name() : std::string();
}

// Looks in the key set rather than scanning the dependency table; RegisterOperation fills both
// together.
bool OperationRegistryTables::isDeclared(const std::string& typeName, const std::string& operationName) const
{
    LockHold hold(listLock());
    return m_declared.count(declaredKey(typeName, operationName)) != 0;
}

// The type need not be registered yet: the pair is recorded either way, and the result is
// RESULT_ADDED even when activation finds no list to add to. ActivateOperation can then be called
// once the type has its list.
OperationRegistryTables::EnResult OperationRegistryTables::RegisterOperation(
    const std::string& typeName, Common::shared_ptr<DeviceOperationCreatorBase> creator, bool activate)
{
    LockHold hold(listLock());
    const std::string operationName = operationNameOf(creator);
    if (operationName.empty() || !fits(operationName) || !fits(typeName)) {
        Common::DebugLogger::Log(REGISTRY_LOG_LEVEL,
                                 "Operation %s for device type %s not declared: missing or over-long name",
                                 fits(operationName) ? operationName.c_str() : "(too long)",
                                 fits(typeName) ? typeName.c_str() : "(too long)");
        return RESULT_REFUSED;
    }
    // Tested before the table's limit, so repeating a known pair reports RESULT_PRESENT even when
    // the table is full.
    if (isDeclared(typeName, operationName))
        return RESULT_PRESENT;
    if (m_nextFreeDependency >= MAX_DEPENDENCIES) {
        Common::DebugLogger::Log(REGISTRY_LOG_LEVEL,
                                 "Operation registry full (%u pairs); %s for device type %s not declared",
                                 MAX_DEPENDENCIES, operationName.c_str(), typeName.c_str());
        return RESULT_REFUSED;
    }

    // Both fields are emptied if either copy fails, since the first may already have succeeded.
    // The count is unchanged then, so the slot is not taken.
    Dependency& entry = m_dependencies[m_nextFreeDependency];
    if (!copyName(entry.operationName, operationName) || !copyName(entry.typeName, typeName)) {
        entry.operationName[0] = '\0';
        entry.typeName[0] = '\0';
        return RESULT_REFUSED;
    }
    ++m_nextFreeDependency;
    m_declared.insert(declaredKey(typeName, operationName));

    // The first creator of a name is the one kept.
    if (m_creatorByName.emplace(operationName, creator).second)
        m_creators.push_back(creator);

    // The new operation comes from the creator passed in, even if an earlier creator of the same
    // name is the one kept. ActivateOperation uses the kept one.
    if (activate) {
        const int slot = FindSchemaType(typeName.c_str());
        if (slot >= 0 && m_types[slot].operations != nullptr) {
            Common::shared_ptr<Core::DeviceOperation> operation = creator->createOperationPtr();
            if (operation)
                m_types[slot].operations->push_back(operation);
        }
    }
    return RESULT_ADDED;
}

// Adds a declared operation to its type's list. Returns false, with the list unchanged, when the
// pair is undeclared, the type has no list, an operation of that name is already there, or no
// usable operation can be made.
bool OperationRegistryTables::ActivateOperation(const std::string& typeName, const std::string& operationName)
{
    LockHold hold(listLock());
    if (!isDeclared(typeName, operationName))
        return false;
    const int slot = FindSchemaType(typeName.c_str());
    if (slot < 0 || m_types[slot].operations == nullptr)
        return false;
    RegisteredOperationList& operations = *m_types[slot].operations;
    for (RegisteredOperationList::iterator it = operations.begin(); it != operations.end(); ++it) {
        if (*it && (*it)->name() == operationName)
            return false;
    }
    const auto creator = m_creatorByName.find(operationName);
    if (creator == m_creatorByName.end() || !creator->second)
        return false;
    // The creator makes a fresh object, so its name is compared again: one under another name
    // would escape the duplicate check above.
    Common::shared_ptr<Core::DeviceOperation> operation = creator->second->createOperationPtr();
    if (!operation || operation->name() != operationName)
        return false;
    operations.push_back(operation);
    return true;
}

// Gives the types in the order they declared the operation, without repeats, because a pair is
// recorded once. The strings are copies and can be read without the lock.
std::vector<std::string> OperationRegistryTables::typesDeclaring(const std::string& operationName) const
{
    LockHold hold(listLock());
    std::vector<std::string> types;
    for (unsigned int i = 0; i < m_nextFreeDependency; ++i) {
        if (operationName == m_dependencies[i].operationName)
            types.push_back(m_dependencies[i].typeName);
    }
    return types;
}

unsigned int OperationRegistryTables::typeCount() const
{
    LockHold hold(listLock());
    return m_nextFreeType;
}

// Names come in slot order, so the entry at index i is the type for which FindSchemaType returns
// i.
std::vector<std::string> OperationRegistryTables::typeNames() const
{
    LockHold hold(listLock());
    std::vector<std::string> names;
    for (unsigned int i = 0; i < m_nextFreeType; ++i)
        names.push_back(m_types[i].name);
    return names;
}

unsigned int OperationRegistryTables::dependencyCount() const
{
    LockHold hold(listLock());
    return m_nextFreeDependency;
}

// Counts distinct operation names, not pairs: two types declaring the same operation add two
// dependencies but one creator.
unsigned int OperationRegistryTables::creatorCount() const
{
    LockHold hold(listLock());
    return static_cast<unsigned int>(m_creators.size());
}

// Makes new operations on every call, one for each kept creator; they are not the objects in the
// types' lists. A null returned by a creator is passed on, so callers must test the entries.
std::vector<Common::shared_ptr<DeviceOperation> > OperationRegistryTables::declaredOperations() const
{
    LockHold hold(listLock());
    std::vector<Common::shared_ptr<DeviceOperation> > operations;
    for (Common::list<Common::shared_ptr<DeviceOperationCreatorBase> >::const_iterator it = m_creators.begin();
         it != m_creators.end(); ++it) {
        if (*it)
            operations.push_back((*it)->createOperationPtr());
    }
    return operations;
}

// Null means either an unknown type or a type registered with a null list. The lock covers the
// lookup, not later use of the list.
RegisteredOperationList* OperationRegistryTables::operationsFor(const std::string& typeName) const
{
    LockHold hold(listLock());
    const int slot = FindSchemaType(typeName.c_str());
    return slot < 0 ? nullptr : m_types[slot].operations;
}

} // namespace Core

int FindSchemaTypeInRegistry(const char* name)
{
    return Core::OperationRegistryTables::instance().FindSchemaType(name);
}

// The result is dropped, so the caller cannot tell an added type from a refused or already present
// one.
void RegisterSchema(const std::string& typeName, Common::list<Common::shared_ptr<Core::DeviceOperation> >* operations)
{
    Core::OperationRegistryTables::instance().RegisterSchema(typeName, operations);
}

void RegisterOperation(const std::string& typeName, Common::shared_ptr<DeviceOperationCreatorBase> creator,
                       bool activate)
{
    Core::OperationRegistryTables::instance().RegisterOperation(typeName, creator, activate);
}
