/*
 * Links a device to those candidates under a root that a predicate accepts, and stores each link
 * in a named association on the owning device. buildAssociation and buildAssociations both end in
 * DoBuild, which settles the root, obtains the candidates by a downward search and hands accepted
 * pairs to AddAssociationFor. While a CandidateScope is open on the thread, search results are
 * kept per root and candidate type and reused until the tree-change count moves. Without a scope
 * each build searches again.
 */
#include "deviceassociationoperation.h"

#include <map>
#include <memory>
#include <utility>

#include "debuglogger.h"
#include "device.h"
#include "deviceassociation.h"
#include "devicefinder.h"
#include "vornmodnames.h"

namespace Core {

namespace {

const int ASSOCIATION_LOG_LEVEL = 4;

// The candidate lists a CandidateScope keeps: one per root and candidate
// type, each with the tree-change count it was found at. The root is held,
// so its address names no other device while the list lives.
struct CandidateList {
    Common::shared_ptr<Core::Device> root;
    unsigned long treeChanges;
    std::shared_ptr<const DeviceList> candidates;
};
typedef std::map<std::pair<const Core::Device*, std::string>, CandidateList> CandidateLists;

// Null means no scope is open on this thread. Each thread has its own map, so access to it needs
// no lock.
thread_local CandidateLists* t_candidateLists = nullptr;

// The walk tests the root as well as everything below it, and appends to the list passed in, so
// callers hand over an empty one.
void findCandidates(const Common::shared_ptr<Core::Device>& root, const std::string& candidateType,
                    DeviceList& candidates)
{
    DeviceFinder finder(root);
    finder.AddAttribute(Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, AttributeValue(candidateType)));
    finder.find(candidates, DeviceFinder::DIRECTION_DOWN);
}

} // namespace

// Only a scope that finds no map creates one. Nested scopes share it and leave it in place when
// they end, so kept lists last as long as the outermost scope. A scope has to end on the thread
// that opened it, because the pointer is thread-local.
DeviceAssociationOperation::CandidateScope::CandidateScope() : m_outermost(t_candidateLists == nullptr)
{
    if (m_outermost)
        t_candidateLists = new CandidateLists();
}

DeviceAssociationOperation::CandidateScope::~CandidateScope()
{
    if (m_outermost) {
        delete t_candidateLists;
        t_candidateLists = nullptr;
    }
}

// With kind 0 neither direction test in DoBuild passes, so such a predicate links nothing even
// when it accepts a candidate.
DeviceAssociationOperation::AssociationPredicate::AssociationPredicate() : m_kind(0) {}

DeviceAssociationOperation::AssociationPredicate::AssociationPredicate(const std::string& name, int kind)
    : m_name(name), m_kind(kind)
{
}

DeviceAssociationOperation::AssociationPredicate::~AssociationPredicate() {}

DeviceAssociationOperation::DeviceAssociationOperation(const std::string& candidateType)
    : DeviceOperation(MODIFIER_DEFAULT), m_candidateType(candidateType)
{
}

DeviceAssociationOperation::~DeviceAssociationOperation() {}

DeviceOperation::EnType DeviceAssociationOperation::eTypeImpl() const { return ASSOCIATE; }

// The search starts at the device itself, so a mod root is its own root. The result is null for a
// null device or when no root is found on the way up.
Common::shared_ptr<Core::Device> DeviceAssociationOperation::findRoot(Common::shared_ptr<Core::Device> device)
{
    if (!device)
        return device;
    return DeviceFinder::findUp(device, Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT);
}

unsigned int DeviceAssociationOperation::buildAssociation(Common::shared_ptr<Core::Device> device,
                                                          const AssociationPredicate* predicate,
                                                          Common::shared_ptr<Core::Device> root)
{
    return DoBuild(device, predicate, m_candidateType, root);
}

// The type given here applies to this call alone; m_candidateType stays as it was constructed.
unsigned int DeviceAssociationOperation::buildAssociation(Common::shared_ptr<Core::Device> device,
                                                          const AssociationPredicate* predicate,
                                                          const std::string& candidateType,
                                                          Common::shared_ptr<Core::Device> root)
{
    return DoBuild(device, predicate, candidateType, root);
}

unsigned int DeviceAssociationOperation::buildAssociations(Common::shared_ptr<Core::Device> device,
                                                           const Common::list<AssociationPredicate*>& predicates,
                                                           Common::shared_ptr<Core::Device> root)
{
    // Found once here, so DoBuild does not repeat the upward walk for each predicate.
    if (!root)
        root = findRoot(device);
    if (!root) {
        Common::DebugLogger::Log(ASSOCIATION_LOG_LEVEL, "%s: no root above %s; no association built",
                                 name().c_str(), device ? device->toString().c_str() : "(no device)");
        return 0;
    }
    unsigned int links = 0;
    // A null predicate in the list adds 0 and does not stop the ones after it.
    for (Common::list<AssociationPredicate*>::const_iterator it = predicates.begin(); it != predicates.end(); ++it)
        links += DoBuild(device, *it, m_candidateType, root);
    return links;
}

unsigned int DeviceAssociationOperation::DoBuild(Common::shared_ptr<Core::Device> device,
                                                 const AssociationPredicate* predicate,
                                                 const std::string& candidateType,
                                                 Common::shared_ptr<Core::Device> root)
{
    if (!device || predicate == nullptr)
        return 0;
    if (!root)
        root = findRoot(device);
    if (!root) {
        Common::DebugLogger::Log(ASSOCIATION_LOG_LEVEL, "%s: no root above %s; no association built",
                                 name().c_str(), device->toString().c_str());
        return 0;
    }

    // Held for the whole loop: a predicate that builds again may replace the
    // kept list meanwhile.
    std::shared_ptr<const DeviceList> candidates;
    if (t_candidateLists != nullptr) {
        // A new key gets an entry whose candidates pointer is null, which marks it as not searched
        // yet. Inserting other keys into a std::map does not move this entry, so the reference
        // stays valid.
        CandidateList& kept = (*t_candidateLists)[std::make_pair(root.get(), candidateType)];
        const unsigned long changes = Device::treeChanges();
        // A list found at count 7 is reused while treeChanges still returns 7; once it returns 8
        // the search runs again and replaces the list.
        if (!kept.candidates || kept.treeChanges != changes) {
            std::shared_ptr<DeviceList> found(new DeviceList());
            findCandidates(root, candidateType, *found);
            kept.root = root;
            // Read before the walk: a change made during it by another
            // thread leaves the count different on the next build.
            kept.treeChanges = changes;
            kept.candidates = found;
        }
        candidates = kept.candidates;
    } else {
        std::shared_ptr<DeviceList> found(new DeviceList());
        findCandidates(root, candidateType, *found);
        candidates = found;
    }

    // Counts the directions asked for, not the entries newly stored. A predicate with both
    // direction bits that accepts 3 candidates returns 6, even if AddAssociationFor found all of
    // them already present.
    unsigned int links = 0;
    for (DeviceList::const_iterator it = candidates->begin(); it != candidates->end(); ++it) {
        // The device is not left out of the candidates: if it has the candidate type and lies
        // under the root, the predicate decides whether it is linked to itself.
        if (!(*predicate)(device, *it))
            continue;
        if (predicate->m_kind & AssociationPredicate::KIND_DEVICE_TO_CANDIDATE) {
            AddAssociationFor(predicate->m_name, device, *it);
            ++links;
        }
        if (predicate->m_kind & AssociationPredicate::KIND_CANDIDATE_TO_DEVICE) {
            AddAssociationFor(predicate->m_name, *it, device);
            ++links;
        }
    }
    return links;
}

// Adds the target to the owner's association of this name, creating the association if there is
// none. A target already in the list is skipped by address, because DeviceAssociation::receive
// would append it again and repeated builds would lengthen the list.
void DeviceAssociationOperation::AddAssociationFor(const std::string& name, Common::shared_ptr<Core::Device> owner,
                                                   Common::shared_ptr<Core::Device> target)
{
    if (!owner || !target)
        return;
    Common::shared_ptr<Core::DeviceAssociation> association = owner->getAssociation(name);
    if (association) {
        for (DeviceList::const_iterator it = association->beginDevice(); it != association->endDevice(); ++it) {
            if (it->get() == target.get())
                return;
        }
        association->receive(target);
        return;
    }
    association = Common::shared_ptr<Core::DeviceAssociation>(new Core::DeviceAssociation(name));
    // Filled before the owner receives it, so the owner is not handed an empty association.
    association->receive(target);
    owner->receive(association);
}

} // namespace Core
