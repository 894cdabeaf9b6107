#include "deviceassociationoperation.h"

#include "debuglogger.h"
#include "device.h"
#include "deviceassociation.h"
#include "devicefinder.h"
#include "vornmodnames.h"

namespace Core {

namespace {

const int ASSOCIATION_LOG_LEVEL = 4;

} // namespace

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

Common::shared_ptr<Core::Device> DeviceAssociationOperation::findRoot(Common::shared_ptr<Core::Device> device)
{
    if (!device)
        return device;
    DeviceFinder finder(device);
    finder.AddAttribute(Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                  AttributeValue(std::string(Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT))));
    return finder.find(DeviceFinder::DIRECTION_UP);
}

unsigned int DeviceAssociationOperation::buildAssociation(Common::shared_ptr<Core::Device> device,
                                                          const AssociationPredicate* predicate,
                                                          Common::shared_ptr<Core::Device> root)
{
    return DoBuild(device, predicate, m_candidateType, root);
}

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
    if (!root)
        root = findRoot(device);
    if (!root) {
        Common::DebugLogger::Log(ASSOCIATION_LOG_LEVEL, "%s: no root above %s; no association built",
                                 name().c_str(), device ? device->toString().c_str() : "(no device)");
        return 0;
    }
    unsigned int links = 0;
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

    DeviceFinder finder(root);
    finder.AddAttribute(Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, AttributeValue(candidateType)));
    DeviceList candidates;
    finder.find(candidates, DeviceFinder::DIRECTION_DOWN);

    unsigned int links = 0;
    for (DeviceList::iterator it = candidates.begin(); it != candidates.end(); ++it) {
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
    association->receive(target);
    owner->receive(association);
}

} // namespace Core
