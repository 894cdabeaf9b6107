// The machine's storage adapters as discovery sees them: four lists of
// device handles filled once, through the command gateway, by adapter
// discovery with the system's one adapter policy (IteratorDiscoveryPredicate).
#ifndef VORN_COMMANDMOD_STORAGEADAPTERITERATOR_H
#define VORN_COMMANDMOD_STORAGEADAPTERITERATOR_H

#include "list.h"
#include "storageadapterdiscoverypredicate.h"

#include <string>

class StorageAdapterIterator
{
public:
    // Decides, for each adapter found, whether it is listed and as which
    // adapter type: the driver allow list gives the type; a controller on a
    // CISS-family, aacraid or smartpqi driver must be identified by its PCI
    // ids and admitted by the controller allow/deny list (else it is listed
    // as an ordinary adapter); a driver in the deny list is not listed.
    class IteratorDiscoveryPredicate : public Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate
    {
    public:
        ~IteratorDiscoveryPredicate() override;
        bool CanDiscoverStorageAdapter(const std::string (&properties)[28],
                                       Interface::SysMod::Discovery::EnStorageAdapterType& type) override;
    };

    // The controller allow/deny list's rules. The storage layer owns the
    // list and the controller identity tables, and installs these once, as
    // its identification code is loaded; with none installed no controller
    // is identified, so each is listed as an ordinary adapter.
    struct ControllerRules
    {
        // The controller name of a PCI identity (the subsystem id and the
        // device id as decimal texts); empty when it is not identified.
        std::string (*name)(const std::string& subsystemId, const std::string& deviceId);
        // Whether the list admits the named controller.
        bool (*enabled)(const std::string& name);
        // Whether the driver kind clashes with the controller's family.
        bool (*driverMismatch)(const std::string& name, Interface::SysMod::Discovery::EnStorageAdapterType& type);
        // Whether the controller may not be reached through this node.
        bool (*nodeDisallowedBSG)(const std::string& name, const std::string& node);
    };
    static void InstallControllerRules(const ControllerRules& rules);

    StorageAdapterIterator();
    ~StorageAdapterIterator();

    Common::list<std::string> arrayControllerList;  // types 0 to 4
    Common::list<std::string> csmiAdapterList;      // type 5
    Common::list<std::string> nvmeDeviceList;       // type 6
    Common::list<std::string> otherAdapterList;     // type 9
};

#endif
