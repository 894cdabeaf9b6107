// Drives the modules for one command: initialisation, discovery, lookups.
#include "session.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "busynodes.h"
#include "commanderror.h"
#include "devicefactory.h"
#include "devicefinder.h"
#include "diagnostics.h"
#include "flashmodinterface.h"
#include "hostbusadapternames.h"
#include "operationregistrytables.h"
#include "operationreturn.h"
#include "pair.h"
#include "render.h"
#include "selector.h"
#include "treeview.h"
#include "words.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

namespace Client {

namespace {

namespace Names = Interface::VORNMod;

std::string deviceId(Core::Device& device)
{
    return Render::printable(device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID));
}

}  // namespace

namespace {
bool s_modulesTaken = false;
}  // namespace

bool Session::modulesTaken() { return s_modulesTaken; }

void Session::initializeModules(bool debugXML, const std::vector<std::string>& activate)
{
    const bool profiling = false;
    // The storage and flash modules declare their operations first: the
    // names to activate are checked against them before the core takes its
    // switches, so that a refused command (a batch's first line) turns no
    // debug XML dump on for the commands after it.
    Interface::StorageMod::InitializeModule();
    Interface::FlashMod::InitializeModule();
    Core::OperationRegistryTables& registry = Core::OperationRegistryTables::instance();
    std::vector<std::vector<std::string> > types;
    for (const std::string& name : activate) {
        types.push_back(registry.typesDeclaring(name));
        if (types.back().empty() && name.find('=') != std::string::npos)
            throw CommandError("--activate takes one operation name; '" + Render::echo(name) +
                                   "' is an argument (NAME=VALUE) of the operation run, not an operation",
                               EXIT_STATUS_USAGE);
        if (types.back().empty())
            throw CommandError("--activate: no module declared an operation '" + Render::echo(name) + "'",
                               EXIT_STATUS_USAGE);
    }
    Interface::VORNMod::InitializeModule(debugXML, profiling);
    s_modulesTaken = true;
    // The root's controller allow/deny list is part of what this client
    // offers: activate it so that every root lists it.
    Core::Device::RegisterOperation(Names::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT,
                                    Interface::StorageMod::ModRoot::OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY);
    // The flash module declares its operations; the client activates the
    // ones it offers by name.
    for (size_t i = 0; i < activate.size(); ++i) {
        for (const std::string& type : types[i])
            Core::Device::RegisterOperation(type, activate[i]);
    }
}

Session::Session(bool debugXML, const std::vector<std::string>& activate)
{
    initializeModules(debugXML, activate);
    Core::DeviceFactory factory;
    m_root = factory.pRoot();
    if (!m_root)
        throw CommandError("the device tree has no root", EXIT_STATUS_FAILURE);
}

void Session::discover()
{
    // Everything is looked at; of the results, the closing one and the
    // failures are all this needs.
    class Everything : public Core::Device::ReenumeratePredicate {
    public:
        bool keepsEveryResult() const override { return false; }
    };
    Everything everything;
    const std::uint64_t busyBefore = Diagnostics::busyNodesNoted();
    const std::uint64_t notAnsweredBefore = Diagnostics::notAnsweredNoted();
    Core::Device::OperationReturnList results = m_root->Reenumerate(everything);
    // A node busy for a moment is said in words, not only in the log, and
    // so is what did not answer: a read whose values shown are an earlier
    // look's, a listing that failed.
    Diagnostics::warnBusyNodes(busyBefore);
    m_incomplete = false;
    Diagnostics::warnNotAnswered(notAnsweredBefore, m_incomplete);
    {
        // Said once a process: every look of a batch finds them again.
        static std::mutex lock;
        static std::set<std::string> said;
        std::lock_guard<std::mutex> hold(lock);
        Diagnostics::warnUntoldAdapters(*m_root, said);
    }
    // The last result closes the re-enumeration; the results before it are
    // those of single operations, whose failures leave parts of the tree
    // undiscovered but do not fail the discovery.
    if (results.empty())
        throw CommandError("discovery returned nothing", EXIT_STATUS_FAILURE);
    const Core::OperationReturn& closing = *(--results.end());
    if (!closing)
        throw CommandError("discovery failed: " +
                               Render::printable(closing.getValueFor(Names::OperationReturn::ATTR_NAME_STATUS)),
                           EXIT_STATUS_FAILURE);
}

namespace {

// Whether `run` can take the operation on the device: offered, refused with
// a reason, or declared for the device's type (run activates it).
bool takesOperation(Core::Device& device, const std::string& name)
{
    if (device.hasOperation(name) || device.hasUnavailableOperationReason(name))
        return true;
    const std::vector<std::string> types = Core::OperationRegistryTables::instance().typesDeclaring(name);
    return std::find(types.begin(), types.end(), device.getValueFor(Names::Device::ATTR_NAME_TYPE)) != types.end();
}

}  // namespace

Common::shared_ptr<Core::Device> Session::device(const std::string& selector, const std::string& operation)
{
    // An empty name would match every device without a node or serial.
    if (Render::trimmed(selector).empty())
        throw CommandError("DEVICE is empty: give a unique id, /dev node, PCI address or serial number (see 'vorn "
                           "discover')",
                           EXIT_STATUS_USAGE);
    const std::vector<Common::shared_ptr<Core::Device>> found = Selector::matches(m_root, selector);
    // A node several devices share (a disk's block node names the drive
    // and its volume; an NVMe controller's node the adapter and the drive
    // whose firmware commands go to it) names, for an operation, the one
    // that takes it.
    if (!operation.empty()) {
        const std::vector<Common::shared_ptr<Core::Device>> reached = Selector::matches(m_root, selector, true);
        std::vector<Common::shared_ptr<Core::Device>> taking;
        for (const Common::shared_ptr<Core::Device>& device : reached)
            if (takesOperation(*device, operation))
                taking.push_back(device);
        if (reached.size() > 1 && taking.size() == 1)
            return taking.front();
        // Several devices take it: said by what matched. A serial number
        // several drives share (two LUNs of one drive); an NVMe
        // controller's node with several namespaces, each a drive of its
        // own whose firmware commands go to the controller; or a node
        // several devices share.
        if (reached.size() > 1 && taking.size() > 1) {
            const bool drives = std::all_of(taking.begin(), taking.end(), [](const Common::shared_ptr<Core::Device>& d) {
                return Words::typeWord(d->getValueFor(Names::Device::ATTR_NAME_TYPE)) == "physical drive";
            });
            const std::string serial = Render::trimmed(selector);
            const bool sameSerial = std::all_of(taking.begin(), taking.end(), [&serial](const Common::shared_ptr<Core::Device>& d) {
                return TreeView::serialNumber(*d) == serial;
            });
            std::string list;
            for (const Common::shared_ptr<Core::Device>& device : taking) {
                const std::string node = TreeView::nodePath(*device);
                list += "\n  " + deviceId(*device) + (node.empty() ? std::string() : "  " + Render::printable(node));
            }
            const std::string count = std::to_string(taking.size());
            std::string what;
            if (sameSerial)
                what = "': " + count + (drives ? " drives" : " devices") + " have this serial number, each taking ";
            else if (drives)
                what = "' is a controller whose " + count + " namespaces are separate drives, each taking ";
            else
                what = "' names " + count + " devices that take ";
            throw CommandError("'" + Render::echo(selector) + what + Render::echo(operation) +
                                   "; name one by its unique id:" + list,
                               EXIT_STATUS_USAGE);
        }
    }
    if (found.empty())
        throw CommandError("no device '" + Render::echo(selector) +
                               "' (give a unique id, /dev node, PCI address or serial number; see 'vorn discover')",
                           EXIT_STATUS_USAGE);
    if (found.size() > 1) {
        std::string list;
        for (const Common::shared_ptr<Core::Device>& device : found)
            list += "\n  " + deviceId(*device) + "  " +
                    Render::printable(Words::typeWord(device->getValueFor(Names::Device::ATTR_NAME_TYPE))) +
                    (!operation.empty() && takesOperation(*device, operation) ? "  (takes " + Render::echo(operation) + ")"
                                                                              : std::string());
        throw CommandError("'" + Render::echo(selector) + "' matches " + std::to_string(found.size()) +
                               " devices; name one by its unique id:" + list,
                           EXIT_STATUS_USAGE);
    }
    return found.front();
}

Common::shared_ptr<Core::DeviceOperation> Session::operation(Common::shared_ptr<Core::Device>& device,
                                                             const std::string& name)
{
    if (!device->hasOperation(name) && !device->hasUnavailableOperationReason(name)) {
        // Not offered and not refused: activate it for the device's type in
        // case its module declared it, and let the device take it up. Write
        // operations are registered by RefreshOperations; read and discover
        // operations join with the next discovery.
        const std::string id = device->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
        Core::Device::RegisterOperation(device->getValueFor(Names::Device::ATTR_NAME_TYPE), name);
        device->RefreshOperations();
        if (!device->hasOperation(name) && !device->hasUnavailableOperationReason(name)) {
            discover();
            device = this->device(id);
        }
    }
    if (device->hasOperation(name)) {
        Common::shared_ptr<Core::DeviceOperation> found = device->getOperation(name);
        if (found)
            return found;
    }
    Common::shared_ptr<Core::AttributeSource> reason = device->getUnavailableOperationReason(name);
    if (reason) {
        std::string why = Render::printable(
            reason->getValueFor(Names::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON));
        const std::string comment = reason->getValueFor("ATTR_NAME_UNAVAILABLE_REASON_COMMENT");
        if (!comment.empty())
            why += " (" + Render::printable(comment) + ")";
        throw CommandError("operation '" + Render::echo(name) + "' is not available on " + deviceId(*device) +
                               ": " + why,
                           EXIT_STATUS_USAGE);
    }
    // An adapter whose node was found busy or dead lists none of the
    // devices behind it this look: an operation of another kind of device
    // goes to one of those, which cannot be reached, and says so.
    const std::string statusPrefix = "ATTR_VALUE_STATUS_";
    const std::string status = device->getValueFor(Interface::StorageMod::HostBusAdapter::ATTR_NAME_STATUS);
    const Core::SysMod::NodeState state =
        status.compare(0, statusPrefix.size(), statusPrefix) == 0
            ? Core::SysMod::BusyNodes::StateOfStatusWord(status.substr(statusPrefix.size()))
            : Core::SysMod::NODE_OPENED;
    if (state != Core::SysMod::NODE_OPENED &&
        !Core::OperationRegistryTables::instance().typesDeclaring(name).empty()) {
        const std::string node = TreeView::nodePath(*device);
        throw CommandError("'" + Render::echo(name) + "' goes to a device behind " + deviceId(*device) +
                               ", which cannot be reached this look: " +
                               Render::printable(node.empty() ? deviceId(*device) : node) + " " +
                               Core::SysMod::BusyNodes::StateWords(state) + " (nothing was sent)",
                           EXIT_STATUS_FAILURE);
    }
    throw CommandError("unknown operation '" + Render::echo(name) + "' for " + deviceId(*device) +
                           " (see 'vorn operations " + deviceId(*device) + "')",
                       EXIT_STATUS_USAGE);
}

}  // namespace Client
