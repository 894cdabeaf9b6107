#include "device.h"

#include <exception>

#include "conversion.h"
#include "debuglogger.h"
#include "operationregistry.h"
#include "operationregistrytables.h"
#include "timer.h"
#include "visitordebugxml.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

// Process-wide objects, made before main in this order.
Common::shared_ptr<Core::OperationContext> DefaultOperationContext(
    new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_TOP_DOWN));
Common::shared_ptr<Core::DeviceEventPublisher> OnBeforeReenumerateEventPublisher(new Core::DeviceEventPublisher());

namespace Core {

Common::shared_ptr<Common::Synchronization::ProcessMutex> Device::reenumMutex(
    new Common::Synchronization::ProcessMutex());

namespace Names = Interface::VORNMod::OperationReturn;

Device::Guard::Guard(const Device& device) : m_lock(device.m_lock)
{
    if (m_lock)
        m_lock->Lock();
}

Device::Guard::~Guard()
{
    if (m_lock)
        m_lock->Unlock();
}

Device::Device()
    : m_lock(new Common::Synchronization::RecursiveProcessMutex()),
      m_shareParentLock(true),
      m_pParent(nullptr),
      m_writeRegistrationPending(false),
      m_stale(false)
{
}

Device::Device(const Device& other)
    : AttributePublisher(other),
      AttributeSource(),
      DeviceSubscriber(other),
      DeviceAssociationSubscriber(other),
      OperationSource(other),
      m_lock(new Common::Synchronization::RecursiveProcessMutex()),
      m_shareParentLock(other.m_shareParentLock),
      m_pParent(nullptr),
      m_writeRegistrationPending(false),
      m_stale(false)
{
    Guard guard(other);
    AttributeSource::operator=(other);
}

Device::~Device()
{
    m_associations.clear();
    m_unavailableReasons.clear();
}

bool Device::isValid()
{
    Guard guard(*this);
    return !m_stale;
}

bool Device::hasParent()
{
    Guard guard(*this);
    return m_pParent != nullptr;
}

Common::shared_ptr<Core::Device> Device::pParent()
{
    Guard guard(*this);
    if (m_pParent == nullptr)
        return Common::shared_ptr<Core::Device>();
    return m_pParent->getDevicePtr();
}

Device::ChildIterator Device::beginChild() { return ChildIterator(); }

Device::ChildIterator Device::endChild() { return ChildIterator(); }

void Device::Accept(Core::VisitorDevice& visitor)
{
    Guard guard(*this);
    // A snapshot, so a visitor that changes the children does not disturb
    // the walk.
    DeviceList children;
    for (ChildIterator it = beginChild(); it != endChild(); ++it)
        children.push_back(*it);
    for (DeviceList::iterator it = children.begin(); it != children.end(); ++it)
        (*it)->Accept(visitor);
    visitor.visit(*this);
}

bool Device::hasChild(Common::shared_ptr<Core::Device> device)
{
    Guard guard(*this);
    if (!device)
        return false;
    return findDevice(beginChild(), endChild(), device) != endChild();
}

std::string Device::toString()
{
    Guard guard(*this);
    return toStringImpl();
}

bool Device::operator==(const Core::Device&) const
{
    Guard guard(*this);
    return true;
}

Common::shared_ptr<Core::Device> Device::getDevicePtr() const
{
    Guard guard(*this);
    if (m_pParent != nullptr) {
        for (ChildIterator it = m_pParent->beginChild(); it != m_pParent->endChild(); ++it) {
            if (it->get() == this)
                return *it;
        }
    }
    return Common::shared_ptr<Core::Device>();
}

void Device::runPendingWriteRegistration()
{
    if (m_writeRegistrationPending)
        RefreshWriteOperations();
}

Device::UnavailableReasonIterator Device::beginUnavailableOperationReason()
{
    Guard guard(*this);
    runPendingWriteRegistration();
    return m_unavailableReasons.begin();
}

Device::UnavailableReasonIterator Device::endUnavailableOperationReason()
{
    Guard guard(*this);
    return m_unavailableReasons.end();
}

bool Device::hasUnavailableOperationReason(const std::string& name)
{
    return static_cast<bool>(getUnavailableOperationReason(name));
}

Common::shared_ptr<Core::AttributeSource> Device::getUnavailableOperationReason(const std::string& name)
{
    Guard guard(*this);
    runPendingWriteRegistration();
    for (UnavailableReasonIterator it = m_unavailableReasons.begin(); it != m_unavailableReasons.end(); ++it) {
        if (*it && (*it)->hasAttributeAndIs(Names::ATTR_NAME_OPERATION_NAME, name))
            return *it;
    }
    return Common::shared_ptr<Core::AttributeSource>();
}

void Device::ClearUnavailableOperationReasons() { m_unavailableReasons.clear(); }

Device::OperationIterator Device::beginOperation()
{
    Guard guard(*this);
    runPendingWriteRegistration();
    return m_operations.begin();
}

Device::OperationIterator Device::endOperation()
{
    Guard guard(*this);
    return m_operations.end();
}

bool Device::hasOperation(const std::string& name) { return static_cast<bool>(getOperation(name)); }

Common::shared_ptr<Core::DeviceOperation> Device::getOperation(const std::string& name)
{
    Guard guard(*this);
    runPendingWriteRegistration();
    for (OperationIterator it = m_operations.begin(); it != m_operations.end(); ++it) {
        if (*it && (*it)->name() == name)
            return *it;
    }
    return Common::shared_ptr<Core::DeviceOperation>();
}

Device::AssociationIterator Device::beginAssociation()
{
    Guard guard(*this);
    return m_associations.begin();
}

Device::AssociationIterator Device::endAssociation()
{
    Guard guard(*this);
    return m_associations.end();
}

bool Device::hasAssociation(const std::string& name) { return static_cast<bool>(getAssociation(name)); }

Common::shared_ptr<Core::DeviceAssociation> Device::getAssociation(const std::string& name)
{
    Guard guard(*this);
    for (AssociationIterator it = m_associations.begin(); it != m_associations.end(); ++it) {
        if (*it && (*it)->name() == name)
            return *it;
    }
    return Common::shared_ptr<Core::DeviceAssociation>();
}

void Device::removeAssociation(const std::string& name)
{
    Guard guard(*this);
    Common::shared_ptr<Core::DeviceAssociation> found = getAssociation(name);
    if (found)
        clear(found);
}

bool Device::receive(Common::shared_ptr<Core::DeviceAssociation> association)
{
    Guard guard(*this);
    if (!association)
        return false;
    Common::shared_ptr<Core::DeviceAssociation> older = getAssociation(association->name());
    if (older)
        clear(older);
    if (association->beginDevice() == association->endDevice())
        return false;
    m_associations.push_back(association);
    return true;
}

Device::AssociationIterator Device::clear(Common::shared_ptr<Core::DeviceAssociation> association)
{
    Guard guard(*this);
    for (AssociationIterator it = m_associations.begin(); it != m_associations.end(); ++it) {
        if (it->get() == association.get())
            return m_associations.erase(it);
    }
    return m_associations.end();
}

void Device::DeleteAssociations(Common::list<Core::OperationReturn>&, bool recursive)
{
    Guard guard(*this);
    m_associations.clear();
    if (!recursive)
        return;
    Common::list<Core::OperationReturn> unused;
    for (ChildIterator it = beginChild(); it != endChild(); ++it)
        (*it)->DeleteAssociations(unused, true);
}

OperationReturn Device::perform(Common::shared_ptr<Core::DeviceOperation> operation)
{
    Guard guard(*this);
    Common::Synchronization::Timer stopwatch;

    OperationReturn result(Names::ATTR_VALUE_STATUS_DEVICE_DELETED);
    std::string operationName;
    if (!operation) {
        result = OperationReturn(Names::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    } else {
        operationName = operation->name();
        if (!m_stale) {
            Common::DebugLogger::LogCommand("%s %s", "Performing Operation: ", operationName.c_str());
            try {
                result = operation->visit(*this);
            } catch (const std::exception&) {
                result = OperationReturn(Names::ATTR_VALUE_STATUS_FAILURE);
                result.Receive(Attribute(Names::ATTR_NAME_OPERATION_FAILURE_REASON,
                                         AttributeValue(Names::ATTR_VALUE_OPERATION_FAILURE_REASON_INTERNAL_ERROR)));
            } catch (...) {
                result = OperationReturn(Names::ATTR_VALUE_STATUS_FAILURE);
                result.Receive(Attribute(Names::ATTR_NAME_OPERATION_FAILURE_REASON,
                                         AttributeValue(Names::ATTR_VALUE_OPERATION_FAILURE_REASON_INTERNAL_ERROR)));
            }
        }
        // Arguments set for one run never reach the next.
        operation->ClearArgumentList();
    }

    const std::string uniqueId = toStringImpl();
    if (!uniqueId.empty())
        result.Receive(Attribute(Names::ATTR_NAME_UNIQUE_ID, AttributeValue(uniqueId)));
    if (!operationName.empty())
        result.Receive(Attribute(Names::ATTR_NAME_OPERATION_NAME, AttributeValue(operationName)));
    const bool profiling = Interface::VORNMod::profilingEnabled();
    if (profiling) {
        const std::string seconds = Conversion::toString(static_cast<double>(stopwatch.elapsedSeconds()));
        result.Receive(Attribute(Names::ATTR_NAME_PERFORM_TIME, AttributeValue(seconds)));
    }

    if ((!result || profiling) && Common::DebugLogger::QueryIsLoggable()) {
        for (AttributeSource::const_iterator it = result.beginAttribute(); it != result.endAttribute(); ++it) {
            const std::string line = it->first + " = " + it->second.getText();
            Common::DebugLogger::LogMessage(1, line.c_str(), true, true);
        }
        Common::DebugLogger::LogCommand("%s", "");
    }
    return result;
}

void Device::UpdateWith(Common::shared_ptr<Core::Device>) {}

Device::ChildIterator Device::findDevice(ChildIterator first, ChildIterator end, Common::shared_ptr<Core::Device> device)
{
    for (ChildIterator it = first; it != end; ++it) {
        if (*it && *device == **it)
            return it;
    }
    return end;
}

bool Device::receive(Common::shared_ptr<Core::Device> device)
{
    Guard guard(*this);
    if (!device || device.get() == this)
        return false;

    ChildIterator existing = findDevice(beginChild(), endChild(), device);
    if (existing != endChild()) {
        Common::shared_ptr<Core::Device> child = *existing;
        Guard childGuard(*child);
        child->m_stale = false;
        child->UpdateWith(device);
        child->AttributeSource::Receive(static_cast<const AttributeSource&>(*device));
        child->AttributeSource::Receive(
            Attribute(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID, AttributeValue(child->toString())));
        return false;
    }

    if (device->m_shareParentLock && device->m_lock.get() != m_lock.get())
        device->adoptLock(m_lock);
    device->m_stale = false;
    const bool added = addChildImpl(device);
    device->m_pParent = this;
    device->AttributeSource::Receive(
        Attribute(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID, AttributeValue(device->toString())));
    return added;
}

bool Device::isChild(const Core::Device* device)
{
    for (ChildIterator it = beginChild(); it != endChild(); ++it) {
        if (it->get() == device)
            return true;
    }
    return false;
}

Device::ChildIterator Device::clear(Common::shared_ptr<Core::Device> device)
{
    Guard guard(*this);
    if (!device || !isChild(device.get()))
        return endChild();
    Guard childGuard(*device);
    device->ClearChildrenFor();
    device->m_pParent = nullptr;
    // A removed device keeps no links to others: devices that left the tree
    // together and point at each other would otherwise keep each other alive.
    device->m_associations.clear();
    return removeChildImpl(device);
}

void Device::ClearChildrenFor()
{
    Guard guard(*this);
    while (beginChild() != endChild()) {
        Common::shared_ptr<Core::Device> grandchild = *beginChild();
        if (grandchild)
            grandchild->m_stale = true;
        clear(grandchild);
        if (!grandchild)
            removeChildImpl(grandchild);
    }
}

void Device::unlinkParent(Device& child, const Device* parent)
{
    if (child.m_pParent == parent)
        child.m_pParent = nullptr;
}

bool Device::isDeletable() { return true; }

bool Device::addChildImpl(Common::shared_ptr<Core::Device>) { return false; }

Device::ChildIterator Device::removeChildImpl(Common::shared_ptr<Core::Device>) { return ChildIterator(); }

void Device::adoptLock(const Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex>& lock)
{
    m_lock = lock;
    for (ChildIterator it = beginChild(); it != endChild(); ++it) {
        if (*it && (*it)->m_shareParentLock)
            (*it)->adoptLock(lock);
    }
}

Common::shared_ptr<Core::Device> Device::clone()
{
    Guard guard(*this);
    Common::shared_ptr<Core::Device> copy = cloneImpl();
    if (!copy)
        return copy;
    copy->m_pParent = nullptr;
    copy->m_associations.clear();
    for (ChildIterator it = beginChild(); it != endChild(); ++it) {
        if (!*it)
            continue;
        Common::shared_ptr<Core::Device> childCopy = (*it)->clone();
        if (!childCopy)
            continue;
        childCopy->m_pParent = copy.get();
        if (childCopy->m_shareParentLock)
            childCopy->adoptLock(copy->m_lock);
        copy->addChildImpl(childCopy);
    }
    return copy;
}

bool Device::AddDeviceEventSubscriber(const std::string& eventType,
                                      Common::shared_ptr<Core::DeviceEventSubscriber> subscriber)
{
    if (eventType != Interface::VORNMod::Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE)
        return false;
    OnBeforeReenumerateEventPublisher->Attach(subscriber);
    return true;
}

Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> Device::getLock() const { return m_lock; }


// ---------------------------------------------------------------------------
// Re-enumeration

namespace {

const int REENUMERATE_LOG_LEVEL = 4;
const int REGISTRATION_LOG_LEVEL = 0x1004;

// Set while this thread runs a re-enumeration: reenumMutex is not
// re-entrant, so a nested start would wait for itself.
thread_local bool t_reenumerating = false;

// Holds reenumMutex and marks the thread as re-enumerating.
class ReenumerationLock {
public:
    ReenumerationLock() : m_mutex(Device::reenumMutex)
    {
        if (m_mutex)
            m_mutex->Lock();
        t_reenumerating = true;
    }
    ~ReenumerationLock()
    {
        t_reenumerating = false;
        if (m_mutex)
            m_mutex->Unlock();
    }

private:
    ReenumerationLock(const ReenumerationLock&);
    ReenumerationLock& operator=(const ReenumerationLock&);
    Common::shared_ptr<Common::Synchronization::ProcessMutex> m_mutex;
};

// The class-wide operations of the device's class, copied so that the walk
// is not disturbed by a registration made meanwhile.
RegisteredOperationList classOperations(const Core::Device* device)
{
    RegisteredOperationList operations;
    const OperationRegistry* registry = dynamic_cast<const OperationRegistry*>(device);
    if (registry == nullptr)
        return operations;
    for (OperationRegistry::RegisteredOperationIterator it = registry->beginRegisteredOperation();
         it != registry->endRegisteredOperation(); ++it) {
        if (*it)
            operations.push_back(*it);
    }
    return operations;
}

RegisteredOperationList classOperations(const Common::shared_ptr<Core::Device>& device)
{
    return classOperations(device.get());
}

FilterReturn verdictFor(const Common::shared_ptr<Core::DeviceOperation>& operation,
                        const Common::shared_ptr<Core::Device>& device)
{
    Common::shared_ptr<Core::Filter> filter = operation->pFilter();
    if (!filter)
        return FilterReturn();
    return filter->apply(device);
}

bool runsTopDown(const DeviceOperation& operation)
{
    return (operation.typeModifier() & (DeviceOperation::MODIFIER_TOP_DOWN | DeviceOperation::MODIFIER_TOP_DOWN_ALSO)) != 0;
}

bool hasModifier(const DeviceOperation& operation, unsigned int bit)
{
    return (operation.typeModifier() & bit) != 0;
}

DeviceList childrenOf(Device& device)
{
    DeviceList children;
    for (Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (*it)
            children.push_back(*it);
    }
    return children;
}

// The single result of a re-enumeration that could not start.
OperationReturnList refusedReenumeration(Device& device, const char* why)
{
    const std::string id = device.toString();
    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Reenumerate refused for %s: %s", id.c_str(), why);
    OperationReturn result(Names::ATTR_VALUE_STATUS_FAILURE);
    if (!id.empty())
        result.Receive(Attribute(Names::ATTR_NAME_UNIQUE_ID, AttributeValue(id)));
    result.Receive(Attribute(Names::ATTR_NAME_OPERATION_NAME,
                             AttributeValue(std::string(Interface::VORNMod::Device::OPERATION_DEVICE_INTERFACE))));
    OperationReturnList results;
    results.push_back(result);
    return results;
}

} // namespace

Device::ReenumeratePredicate::ReenumeratePredicate() {}

Device::ReenumeratePredicate::~ReenumeratePredicate() {}

bool Device::ReenumeratePredicate::canPerformAssociateFor(Common::shared_ptr<Core::Device>, const std::string&) const
{
    return true;
}

bool Device::ReenumeratePredicate::canPerformDiscoverFor(Common::shared_ptr<Core::Device>, const std::string&) const
{
    return true;
}

bool Device::ReenumeratePredicate::canPerformReadFor(Common::shared_ptr<Core::Device>, const std::string&) const
{
    return true;
}

bool Device::ReenumeratePredicate::canReenumerateChildrenFor(Common::shared_ptr<Core::Device>, bool) const
{
    return true;
}

bool Device::ReenumeratePredicate::deferWriteOperationRegistration() const { return false; }

bool Device::ReenumeratePredicate::canRegisterWriteOperationsFor(Common::shared_ptr<Core::Device>,
                                                                const std::string&) const
{
    return true;
}

bool Device::ReenumeratePredicate::canRemoveStaleChildrenFor(Common::shared_ptr<Core::Device>) const { return true; }

Device::OperationReturnList Device::Refresh()
{
    // Only this device: its reads run, nothing is discovered or removed.
    class RefreshPredicate : public ReenumeratePredicate {
    public:
        virtual bool canRemoveStaleChildrenFor(Common::shared_ptr<Core::Device>) const { return false; }
        virtual bool canPerformDiscoverFor(Common::shared_ptr<Core::Device>, const std::string&) const
        {
            return false;
        }
        virtual bool canReenumerateChildrenFor(Common::shared_ptr<Core::Device>, bool) const { return false; }
    };
    // The locks are taken by Reenumerate alone, re-enumeration lock first,
    // so Refresh and Reenumerate on two threads cannot wait for each other.
    RefreshPredicate predicate;
    return Reenumerate(predicate);
}

Device::OperationReturnList Device::Reset()
{
    // The whole subtree, running nothing: every child goes, no write
    // operation is offered.
    class ResetPredicate : public ReenumeratePredicate {
    public:
        virtual bool canPerformAssociateFor(Common::shared_ptr<Core::Device>, const std::string&) const
        {
            return false;
        }
        virtual bool canPerformDiscoverFor(Common::shared_ptr<Core::Device>, const std::string&) const
        {
            return false;
        }
        virtual bool canPerformReadFor(Common::shared_ptr<Core::Device>, const std::string&) const { return false; }
        virtual bool canRegisterWriteOperationsFor(Common::shared_ptr<Core::Device>, const std::string&) const
        {
            return false;
        }
    };
    ResetPredicate predicate;
    return Reenumerate(predicate);
}

Device::OperationReturnList Device::Reenumerate(const ReenumeratePredicate& predicate)
{
    if (t_reenumerating)
        return refusedReenumeration(*this, "a re-enumeration is already running on this thread");

    ReenumerationLock reenumeration;
    Guard guard(*this);
    if (!getDevicePtr())
        return refusedReenumeration(*this, "the device is neither the root nor attached to a parent");
    OnBeforeReenumerate();
    return DoReenumerate(predicate);
}

void Device::OnBeforeReenumerate()
{
    Guard guard(*this);
    if (OnBeforeReenumerateEventPublisher)
        OnBeforeReenumerateEventPublisher->Notify(getDevicePtr());
}

Device::OperationReturnList Device::DoReenumerate(const ReenumeratePredicate& predicate)
{
    Guard guard(*this);
    Common::shared_ptr<Core::Device> self = getDevicePtr();
    if (!self)
        return refusedReenumeration(*this, "the device is neither the root nor attached to a parent");

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Reenumerate Start: %u.%u.%u.%u",
                             Interface::VORNMod::VersionMajor() & 0xFFu, Interface::VORNMod::VersionMinor() & 0xFFu,
                             Interface::VORNMod::VersionBuild() & 0xFFu,
                             Interface::VORNMod::VersionInternal() & 0xFFu);
    Common::Synchronization::Timer stopwatch;
    OperationReturnList results;

    Common::shared_ptr<Core::OperationContext> context(
        new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_TOP_DOWN));
    context->addContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID,
                            getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID));

    DeleteAssociationsFor(self, predicate, results);

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Top-Down Reenumerate");
    ReenumerateChildrenFor(self, predicate, context, results);

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "CreateAssociations");
    CreateAssociationsFor(self, predicate, results);

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Bottom-Up Reenumerate");
    context->SetReenumerateContext(Core::OperationContext::REENUMERATE_CONTEXT_BOTTOM_UP);
    BottomUpReenumerateFor(self, predicate, context, results);

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "RegisterWriteOperations");
    RegisterWriteOperationsFor(self, predicate, results);

    if (Interface::VORNMod::debugXMLFileEnabled())
        VisitorDebugXML::WriteDump();

    OperationReturn closing(Names::ATTR_VALUE_STATUS_SUCCESS);
    const std::string id = toStringImpl();
    if (!id.empty())
        closing.Receive(Attribute(Names::ATTR_NAME_UNIQUE_ID, AttributeValue(id)));
    closing.Receive(Attribute(Names::ATTR_NAME_OPERATION_NAME,
                              AttributeValue(std::string(Interface::VORNMod::Device::OPERATION_DEVICE_INTERFACE))));
    if (Interface::VORNMod::profilingEnabled()) {
        const std::string seconds = Conversion::toString(static_cast<double>(stopwatch.elapsedSeconds()));
        closing.Receive(Attribute(Names::ATTR_NAME_PERFORM_TIME, AttributeValue(seconds)));
    }
    results.push_back(closing);

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Reenumerate Complete");
    return results;
}

void Device::DeleteAssociationsFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                   OperationReturnList& results)
{
    if (!device)
        return;
    Guard guard(*device);
    device->DeleteAssociations(results, false);
    if (!predicate.canReenumerateChildrenFor(device, false))
        return;
    DeviceList children = childrenOf(*device);
    for (DeviceList::iterator it = children.begin(); it != children.end(); ++it)
        DeleteAssociationsFor(*it, predicate, results);
}

// Adds the refusing filter's verdict, with the operation's name, to the
// device's unavailable reasons.
static void recordUnavailableReason(UnavailableReasonList& reasons, const DeviceOperation& operation,
                                    FilterReturn verdict)
{
    const std::string name = operation.name();
    if (!name.empty())
        verdict.Receive(Attribute(Names::ATTR_NAME_OPERATION_NAME, AttributeValue(name)));
    Common::shared_ptr<Core::AttributeSource> reason(new Core::AttributeSource());
    reason->Receive(static_cast<const AttributeSource&>(verdict));
    reasons.push_back(reason);
}

void Device::ReenumerateChildrenFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                    Common::shared_ptr<Core::OperationContext> context, OperationReturnList& results)
{
    if (!device)
        return;
    Guard guard(*device);
    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Processing device: %s", device->toString().c_str());

    device->m_operations.clear();
    device->ClearUnavailableOperationReasons();

    if (predicate.canRemoveStaleChildrenFor(device)) {
        for (ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
            if (*it && (*it)->isDeletable())
                (*it)->m_stale = true;
        }
    }

    RegisteredOperationList operations = classOperations(device);
    for (RegisteredOperationList::iterator it = operations.begin(); it != operations.end(); ++it) {
        Common::shared_ptr<Core::DeviceOperation> operation = *it;
        const DeviceOperation::EnType type = operation->eType();
        if (type != DeviceOperation::READ && type != DeviceOperation::DISCOVER)
            continue;
        FilterReturn verdict = verdictFor(operation, device);
        if (!verdict.allowed) {
            recordUnavailableReason(device->m_unavailableReasons, *operation, verdict);
            continue;
        }
        if (runsTopDown(*operation)) {
            const std::string name = operation->name();
            const bool allowed = type == DeviceOperation::READ ? predicate.canPerformReadFor(device, name)
                                                               : predicate.canPerformDiscoverFor(device, name);
            if (allowed) {
                operation->SetOperationContext(context);
                results.push_back(device->perform(operation));
            }
        }
        operation->SetOperationContext(DefaultOperationContext);
        device->m_operations.push_back(operation);
    }

    // Children the discovery did not publish again are still stale.
    for (ChildIterator it = device->beginChild(); it != device->endChild();) {
        if (*it && (*it)->m_stale)
            it = device->clear(*it);
        else
            ++it;
    }

    if (!predicate.canReenumerateChildrenFor(device, true))
        return;
    DeviceList children = childrenOf(*device);
    for (DeviceList::iterator it = children.begin(); it != children.end(); ++it)
        ReenumerateChildrenFor(*it, predicate, context, results);
}

void Device::CreateAssociationsFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                   OperationReturnList& results)
{
    if (!device)
        return;
    Guard guard(*device);
    device->CreateAssociations(results, predicate);
    if (!predicate.canReenumerateChildrenFor(device, true))
        return;
    DeviceList children = childrenOf(*device);
    for (DeviceList::iterator it = children.begin(); it != children.end(); ++it)
        CreateAssociationsFor(*it, predicate, results);
}

void Device::CreateAssociations(OperationReturnList& results, const ReenumeratePredicate& predicate)
{
    Guard guard(*this);
    Common::shared_ptr<Core::Device> self = getDevicePtr();
    if (!self)
        return;
    RegisteredOperationList operations = classOperations(self);
    for (RegisteredOperationList::iterator it = operations.begin(); it != operations.end(); ++it) {
        Common::shared_ptr<Core::DeviceOperation> operation = *it;
        if (operation->eType() != DeviceOperation::ASSOCIATE ||
            !hasModifier(*operation, DeviceOperation::MODIFIER_ASSOCIATE) ||
            !predicate.canPerformAssociateFor(self, operation->name()))
            continue;
        FilterReturn verdict = verdictFor(operation, self);
        if (verdict.allowed)
            results.push_back(perform(operation));
        else
            recordUnavailableReason(m_unavailableReasons, *operation, verdict);
    }
}

void Device::BottomUpReenumerateFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                    Common::shared_ptr<Core::OperationContext> context, OperationReturnList& results)
{
    if (!device)
        return;
    Guard guard(*device);
    if (predicate.canReenumerateChildrenFor(device, true)) {
        DeviceList children = childrenOf(*device);
        for (DeviceList::iterator it = children.begin(); it != children.end(); ++it)
            BottomUpReenumerateFor(*it, predicate, context, results);
    }

    RegisteredOperationList operations = classOperations(device);
    for (RegisteredOperationList::iterator it = operations.begin(); it != operations.end(); ++it) {
        Common::shared_ptr<Core::DeviceOperation> operation = *it;
        if (operation->eType() != DeviceOperation::READ)
            continue;
        // A refusal was recorded by the top-down pass.
        if (!verdictFor(operation, device).allowed)
            continue;
        if (hasModifier(*operation, DeviceOperation::MODIFIER_BOTTOM_UP) &&
            predicate.canPerformReadFor(device, operation->name())) {
            operation->SetOperationContext(context);
            results.push_back(device->perform(operation));
        }
        operation->SetOperationContext(DefaultOperationContext);
    }
}

void Device::RegisterWriteOperationsFor(Common::shared_ptr<Core::Device> device,
                                        const ReenumeratePredicate& predicate, OperationReturnList& results)
{
    if (!device)
        return;
    Guard guard(*device);
    device->m_writeRegistrationPending = true;
    if (!predicate.deferWriteOperationRegistration())
        device->registerWriteOperations(results, predicate, true);
    if (!predicate.canReenumerateChildrenFor(device, true))
        return;
    DeviceList children = childrenOf(*device);
    for (DeviceList::iterator it = children.begin(); it != children.end(); ++it)
        RegisterWriteOperationsFor(*it, predicate, results);
}

void Device::RegisterWriteOperations(OperationReturnList& results, const ReenumeratePredicate& predicate)
{
    registerWriteOperations(results, predicate, true);
}

void Device::registerWriteOperations(OperationReturnList&, const ReenumeratePredicate& predicate,
                                     bool clearArguments)
{
    Guard guard(*this);
    if (!m_writeRegistrationPending)
        return;
    // Cleared first: a filter that asks this device for its operations must
    // not start the registration again.
    m_writeRegistrationPending = false;
    Common::shared_ptr<Core::Device> self = getDevicePtr();
    if (!self)
        return;

    const std::string id = getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    RegisteredOperationList operations = classOperations(self);
    for (RegisteredOperationList::iterator it = operations.begin(); it != operations.end(); ++it) {
        Common::shared_ptr<Core::DeviceOperation> operation = *it;
        if (operation->eType() != DeviceOperation::WRITE)
            continue;
        const std::string name = operation->name();
        if (!predicate.canRegisterWriteOperationsFor(self, name))
            continue;
        Common::DebugLogger::Log(REGISTRATION_LOG_LEVEL, "Applying operation filter %s for device %s", name.c_str(),
                                 id.c_str());
        FilterReturn verdict = verdictFor(operation, self);
        if (verdict.allowed) {
            Common::DebugLogger::Log(REGISTRATION_LOG_LEVEL, "Operation %s allowed for device %s", name.c_str(),
                                     id.c_str());
            if (clearArguments)
                operation->ClearArgumentList();
            operation->SetOperationContext(DefaultOperationContext);
            m_operations.push_back(operation);
        } else {
            Common::DebugLogger::Log(REGISTRATION_LOG_LEVEL, "Operation %s NOT allowed for device %s", name.c_str(),
                                     id.c_str());
            recordUnavailableReason(m_unavailableReasons, *operation, verdict);
        }
    }
}

void Device::RefreshWriteOperations()
{
    Guard guard(*this);
    if (!m_writeRegistrationPending)
        return;
    // A deferred registration considers every write operation, and leaves
    // alone the arguments a client may have set on the shared operations
    // (every run clears them anyway).
    ReenumeratePredicate every;
    OperationReturnList discarded;
    registerWriteOperations(discarded, every, false);
}

void Device::RefreshOperations()
{
    Guard guard(*this);
    if (!m_writeRegistrationPending) {
        // The class's list is reached from the device itself: a device a
        // client still holds after it left the tree keeps what it offered.
        OperationList operations;
        UnavailableReasonList reasons;
        RegisteredOperationList registered = classOperations(this);
        for (RegisteredOperationList::iterator it = registered.begin(); it != registered.end(); ++it) {
            const DeviceOperation::EnType type = (*it)->eType();
            if (type != DeviceOperation::READ && type != DeviceOperation::DISCOVER)
                continue;
            const std::string name = (*it)->name();
            if (hasOperation(name)) {
                operations.push_back(*it);
            } else {
                Common::shared_ptr<Core::AttributeSource> reason = getUnavailableOperationReason(name);
                if (reason)
                    reasons.push_back(reason);
            }
        }
        m_operations = operations;
        m_unavailableReasons = reasons;
        m_writeRegistrationPending = true;
    }
    RefreshWriteOperations();
}

void Device::RegisterOperation(const std::string& schema, const std::string& operation)
{
    Core::OperationRegistryTables::instance().ActivateOperation(schema, operation);
}

} // namespace Core
