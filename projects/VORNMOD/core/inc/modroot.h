#ifndef VORN_SCHEMA_MODROOT_H
#define VORN_SCHEMA_MODROOT_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitormodroot.h"

namespace Schema {

// The root of the device tree: carries the library's identity ("MR:" and
// the construction number as its unique id, and the version attribute), is
// the parent of the top-level devices, and runs the operations that
// implement VisitorModRoot. Reach the tree's root through
// Core::DeviceFactory::pRoot().
//
// A root holds a reference to itself that does not count as a holder:
// getDevicePtr() makes shared pointers over that one count, so every shared
// pointer to a root shares it, and the root is deleted when the last of them
// goes. A root must therefore be built with new and handed out only through
// getDevicePtr().
class ModRoot : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, ModRoot>,
                public DeviceOperationRegistry<ModRoot> {
public:
    ModRoot();
    // Same unique id and attributes, a self reference of its own, no
    // children.
    ModRoot(const ModRoot& other);
    virtual ~ModRoot();

    // Another root with the same unique id.
    virtual bool operator==(const Core::Device& other) const;
    // A shared pointer over the self reference (the count grows by one).
    virtual Common::shared_ptr<Core::Device> getDevicePtr() const;
    virtual std::string toStringImpl() const;
    // A copy, held only by the returned pointer.
    virtual Common::shared_ptr<Core::Device> cloneImpl() const;
    // VisitorModRoot::visit of the operation, or
    // ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE for other operations.
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    // A plain-text report of the servers and controllers below the root
    // with their attributes, associations and supported and unsupported
    // operations; re-enumerates the tree from the root first. The kinds of
    // device it lists are those the modules added (AddDumpSection).
    const std::string& DumpOperations();

    // One kind of device the report lists, in the order added: the type
    // value that finds it; a server section heads with its titleName,
    // the others with titleName and slotName ("Controller: ... Slot: ...").
    // The module that declares the names adds its kinds once at start-up.
    struct DumpSection {
        std::string type;
        bool server;
        std::string titleName;
        std::string slotName;
    };
    static void AddDumpSection(const DumpSection& section);

    // "<major>.<minor>.<build>.<internal> <build date>".
    static std::string versionText();

private:
    ModRoot& operator=(const ModRoot&);
    void makeSelfReference();
    static void releaseSelf(void* object);

    std::string m_uniqueId;
    ModRoot* m_self;
    Common::SharedCount* m_selfCount;
    bool m_releasedThroughCount;
};

} // namespace Schema

#endif
