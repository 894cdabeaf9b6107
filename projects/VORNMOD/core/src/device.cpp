/*
 * Implements a device node in a tree: it stores attributes, links to its parent, lists its
 * operations and associations, and runs operations on itself. This base holds no children; a class
 * that does supplies the child iterators, addChildImpl and removeChildImpl, while receive, clear
 * and clone do the linking around them. Devices in a tree normally share one recursive lock,
 * passed down by adoptLock, so methods can call each other while holding it. While a look is in
 * progress, published names and removals are also noted for it.
 */
#include "device.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include "conversion.h"
#include "debuglogger.h"
#include "filter.h"
#include "filterreturn.h"
#include "lockhold.h"
#include "timer.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"

// The device node: attributes, children, parent link, offered operations,
// unavailable reasons, associations, the lock, and the perform frame. The
// re-enumeration passes are in devicereenumeration.cpp.

// Process-wide objects, made before main in this order.
Common::shared_ptr<Core::OperationContext> DefaultOperationContext(
    new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_TOP_DOWN));
Common::shared_ptr<Core::DeviceEventPublisher> OnBeforeReenumerateEventPublisher(new Core::DeviceEventPublisher());

using Common::Synchronization::LockHold;

namespace Core {

Common::shared_ptr<Common::Synchronization::ProcessMutex> Device::reenumMutex(
    new Common::Synchronization::ProcessMutex());

namespace Names = Interface::VORNMod::OperationReturn;

namespace {

// Every write operation performed in the process, counted before it runs.
std::atomic<std::uint64_t> s_writesPerformed{0};

std::atomic<unsigned long> s_treeChanges(0);

} // namespace

unsigned long Device::treeChanges() { return s_treeChanges.load(std::memory_order_relaxed); }

void Device::noteTreeChange() { s_treeChanges.fetch_add(1, std::memory_order_relaxed); }

Device::Device()
    : m_lock(new Common::Synchronization::RecursiveProcessMutex()),
      m_shareParentLock(true),
      m_pParent(nullptr),
      m_writeRegistrationPending(false),
      m_stale(false)
{
}

// The copy starts outside any tree: it has no parent, a lock of its own, no associations and no
// look in progress.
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
      m_stale(false),
      m_listedBy(other.m_listedBy)
{
    // AttributeSource was default-built above and is assigned below, so the attributes are read
    // while other's lock is held.
    LockHold hold(other.m_lock);
    m_lastRead = other.m_lastRead;
    if (other.m_cleared)
        m_cleared.reset(new AttributeSource(*other.m_cleared));
    m_clears = other.m_clears;
    m_answeredAt = other.m_answeredAt;
    m_markedByLook = other.m_markedByLook;
    AttributeSource::operator=(other);
}

Device::~Device()
{
    m_associations.clear();
    m_unavailableReasons.clear();
}

void Device::notePublished(const std::string* stored)
{
    if (m_thisLook)
        m_thisLook->published.push_back(stored);
}

void Device::Receive(const Common::pair<std::string, Core::AttributeValue>& attribute)
{
    notePublished(store(attribute));
}

void Device::Receive(Common::pair<std::string, Core::AttributeValue>&& attribute)
{
    notePublished(store(std::move(attribute)));
}

void Device::Clear(const std::string& name)
{
    if (!m_lastRead.empty() || m_thisLook) {
        const std::string* stored = storedName(name);
        if (stored == nullptr)
            return;
        // removedAt is the number of names published so far in this look: after three publications
        // it is 3, so entries from index 3 on came after the removal.
        if (m_thisLook) {
            m_thisLook->removed = true;
            m_thisLook->removedAt = m_thisLook->published.size();
        }
        keepForRecords(stored, *findValue(name));
    }
    AttributeSource::Clear(name);
}

// With no read records the attributes are simply dropped. Otherwise they are moved, not copied,
// into m_cleared so that records can still reach them, and m_clears counts the emptyings to tell
// which records m_cleared serves.
void Device::Clear()
{
    if (m_thisLook && attributeCount() != 0) {
        m_thisLook->removed = true;
        m_thisLook->removedAt = m_thisLook->published.size();
    }
    if (m_lastRead.empty()) {
        m_cleared.reset();
        AttributeSource::Clear();
        return;
    }
    // A record from before the last emptying takes what it still needs of
    // those values now: they are about to make room for these.
    if (m_cleared)
        for (ReadRecord& record : m_lastRead) {
            // Equal counts mean the record was made since the last emptying: its values are still
            // among the live attributes, which the move below puts into m_cleared.
            if (record.clears == m_clears)
                continue;
            for (const std::string* name : record.names) {
                // Names are compared by address, so the pointers in a record and in its removed
                // list must come from the same stored name. A value already copied is kept, not
                // replaced.
                const bool copied = std::any_of(
                    record.removed.begin(), record.removed.end(),
                    [name](const std::pair<const std::string*, AttributeValue>& kept) { return kept.first == name; });
                const AttributeValue* value = copied ? nullptr : m_cleared->findValue(*name);
                if (value != nullptr)
                    record.removed.push_back(std::make_pair(name, *value));
            }
        }
    if (!m_cleared)
        m_cleared.reset(new AttributeSource());
    moveAttributesInto(*m_cleared);
    ++m_clears;
}

bool Device::isValid()
{
    LockHold hold(m_lock);
    return !m_stale;
}

bool Device::hasParent()
{
    LockHold hold(m_lock);
    return m_pParent != nullptr;
}

// Asks the parent for its own pointer. getDevicePtr gives an empty one for a device without a
// parent, so directly below a root this can be empty while hasParent is true.
Common::shared_ptr<Core::Device> Device::pParent()
{
    LockHold hold(m_lock);
    if (m_pParent == nullptr)
        return Common::shared_ptr<Core::Device>();
    return m_pParent->getDevicePtr();
}

// With no children here, both ends are default-built iterators and must compare equal, or the
// child loops would not end.
Device::ChildIterator Device::beginChild() { return ChildIterator(); }

Device::ChildIterator Device::endChild() { return ChildIterator(); }

void Device::Accept(Core::VisitorDevice& visitor)
{
    LockHold hold(m_lock);
    // A snapshot, so a visitor that changes the children does not disturb
    // the walk.
    const ChildSnapshot children = childSnapshot();
    for (const Common::shared_ptr<Core::Device>& child : children)
        child->Accept(visitor);
    visitor.visit(*this);
}

Device::ChildSnapshot Device::childSnapshot()
{
    ChildSnapshot children;
    for (ChildIterator it = beginChild(); it != endChild(); ++it) {
        if (*it)
            children.push_back(*it);
    }
    return children;
}

bool Device::hasChild(Common::shared_ptr<Core::Device> device)
{
    LockHold hold(m_lock);
    if (!device)
        return false;
    return findDevice(beginChild(), endChild(), device) != endChild();
}

std::string Device::toString()
{
    LockHold hold(m_lock);
    return toStringImpl();
}

// The base sees any two devices as equal. receive and hasChild match children through this
// operator, so a class whose children must be told apart needs its own.
bool Device::operator==(const Core::Device&) const
{
    LockHold hold(m_lock);
    return true;
}

// Rebuilds an owning pointer from this and the count block kept by setParent, without searching. A
// pointer made from this alone would start a second count and delete the device twice. Without a
// count block the parent's children are searched by address, and a device with no parent gets an
// empty pointer.
Common::shared_ptr<Core::Device> Device::getDevicePtr() const
{
    LockHold hold(m_lock);
    if (m_pParent != nullptr && m_heldBy != nullptr)
        return Common::shared_ptr<Core::Device>(const_cast<Device*>(this), m_heldBy);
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
    LockHold hold(m_lock);
    runPendingWriteRegistration();
    return m_unavailableReasons.begin();
}

Device::UnavailableReasonIterator Device::endUnavailableOperationReason()
{
    LockHold hold(m_lock);
    return m_unavailableReasons.end();
}

bool Device::hasUnavailableOperationReason(const std::string& name)
{
    return static_cast<bool>(getUnavailableOperationReason(name));
}

Common::shared_ptr<Core::AttributeSource> Device::getUnavailableOperationReason(const std::string& name)
{
    LockHold hold(m_lock);
    runPendingWriteRegistration();
    for (UnavailableReasonIterator it = m_unavailableReasons.begin(); it != m_unavailableReasons.end(); ++it) {
        if (*it && (*it)->hasAttributeAndIs(Names::ATTR_NAME_OPERATION_NAME, name))
            return *it;
    }
    return Common::shared_ptr<Core::AttributeSource>();
}

void Device::ClearUnavailableOperationReasons() { m_unavailableReasons.clear(); }

// Take begin before end: begin may run the pending write registration, which can change the list,
// while end does not run it. The lock is released on return, so a caller that walks the list
// alongside other threads must hold the lock from getLock itself.
Device::OperationIterator Device::beginOperation()
{
    LockHold hold(m_lock);
    runPendingWriteRegistration();
    return m_operations.begin();
}

Device::OperationIterator Device::endOperation()
{
    LockHold hold(m_lock);
    return m_operations.end();
}

bool Device::hasOperation(const std::string& name) { return static_cast<bool>(getOperation(name)); }

Common::shared_ptr<Core::DeviceOperation> Device::getOperation(const std::string& name)
{
    LockHold hold(m_lock);
    runPendingWriteRegistration();
    for (OperationIterator it = m_operations.begin(); it != m_operations.end(); ++it) {
        if (*it && (*it)->name() == name)
            return *it;
    }
    return Common::shared_ptr<Core::DeviceOperation>();
}

Device::AssociationIterator Device::beginAssociation()
{
    LockHold hold(m_lock);
    return m_associations.begin();
}

Device::AssociationIterator Device::endAssociation()
{
    LockHold hold(m_lock);
    return m_associations.end();
}

bool Device::hasAssociation(const std::string& name) { return static_cast<bool>(getAssociation(name)); }

Common::shared_ptr<Core::DeviceAssociation> Device::getAssociation(const std::string& name)
{
    LockHold hold(m_lock);
    for (AssociationIterator it = m_associations.begin(); it != m_associations.end(); ++it) {
        if (*it && (*it)->name() == name)
            return *it;
    }
    return Common::shared_ptr<Core::DeviceAssociation>();
}

void Device::removeAssociation(const std::string& name)
{
    LockHold hold(m_lock);
    Common::shared_ptr<Core::DeviceAssociation> found = getAssociation(name);
    if (found)
        clear(found);
}

// The older association of the same name goes first, before the check for devices. An association
// with no devices therefore acts as a removal: the old one is dropped, nothing is added and the
// result is false.
bool Device::receive(Common::shared_ptr<Core::DeviceAssociation> association)
{
    LockHold hold(m_lock);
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
    LockHold hold(m_lock);
    for (AssociationIterator it = m_associations.begin(); it != m_associations.end(); ++it) {
        if (it->get() == association.get())
            return m_associations.erase(it);
    }
    return m_associations.end();
}

void Device::DeleteAssociations(Common::list<Core::OperationReturn>&, bool recursive)
{
    LockHold hold(m_lock);
    m_associations.clear();
    if (!recursive)
        return;
    Common::list<Core::OperationReturn> unused;
    for (ChildIterator it = beginChild(); it != endChild(); ++it)
        (*it)->DeleteAssociations(unused, true);
}

std::uint64_t Device::writesPerformed() { return s_writesPerformed.load(); }

// The result carries the operation's status plus the device id, the operation name and, while
// profiling, the time spent once both locks are held. Exceptions from the operation's run become a
// failure status instead of reaching the caller.
OperationReturn Device::perform(Common::shared_ptr<Core::DeviceOperation> operation)
{
    // An operation may re-enumerate from inside its run: reenumMutex comes
    // before the tree lock.
    ReenumerationHold reenumeration;
    LockHold hold(m_lock);
    // The process's CPU clock is a system call: read only while profiling.
    const bool profiling = Interface::VORNMod::profilingEnabled();
    std::optional<Common::Synchronization::Timer> stopwatch;
    if (profiling)
        stopwatch.emplace();

    // This status stays only for a stale device: the missing-operation, refused and performed
    // paths each replace it.
    OperationReturn result(Names::ATTR_VALUE_STATUS_DEVICE_DELETED);
    std::string operationName;
    if (!operation) {
        result = OperationReturn(Names::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    } else {
        operationName = operation->name();
        // A write is sent only when its filter, asked again now, allows it:
        // a caller holding an operation object does not get past what the
        // device's operation list would have refused.
        Core::FilterReturn verdict;
        if (!m_stale && operation->eType() == DeviceOperation::WRITE) {
            const Common::shared_ptr<Core::Filter> filter = operation->pFilter();
            if (filter)
                verdict = filter->apply(getDevicePtr());
        }
        if (!m_stale && !verdict.allowed) {
            Common::DebugLogger::LogCommand("%s %s", "Operation not available: ", operationName.c_str());
            result = OperationReturn(Names::ATTR_VALUE_STATUS_NOT_SUPPORTED);
            for (AttributeSource::const_iterator it = verdict.beginAttribute(); it != verdict.endAttribute(); ++it)
                result.Receive(Attribute(it->first, it->second));
        } else if (!m_stale) {
            Common::DebugLogger::LogCommand("%s %s", "Performing Operation: ", operationName.c_str());
            if (operation->eType() == DeviceOperation::WRITE)
                s_writesPerformed.fetch_add(1);
            // A counter that moved during the run means some part went unanswered: 4 before and 5
            // after turns a successful read into a failure, and the attributes of the partial
            // result are discarded.
            const unsigned long partsBefore = DeviceOperation::partsNotAnswered();
            try {
                result = operation->visit(*this);
                // A read one of whose parts did not answer did not answer
                // whole.
                if (operation->eType() == DeviceOperation::READ && result &&
                    DeviceOperation::partsNotAnswered() != partsBefore) {
                    result = OperationReturn(Names::ATTR_VALUE_STATUS_FAILURE);
                    Common::DebugLogger::LogCommand("%s %s", "A part did not answer: ", operationName.c_str());
                }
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
    if (stopwatch) {
        const std::string seconds = Conversion::toString(static_cast<double>(stopwatch->elapsedSeconds()));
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

// device must not be null; the callers here check that first. It is the left operand, so the
// sought device's operator== decides, and the first match wins.
Device::ChildIterator Device::findDevice(ChildIterator first, ChildIterator end, Common::shared_ptr<Core::Device> device)
{
    for (ChildIterator it = first; it != end; ++it) {
        if (*it && *device == **it)
            return it;
    }
    return end;
}

// Returns true only when device itself became a new child. When a child already matches, that
// child is updated in place and device is not linked, so pointers held elsewhere to the child stay
// good; the result is then false, as it is for a refusal.
bool Device::receive(Common::shared_ptr<Core::Device> device)
{
    LockHold hold(m_lock);
    if (!device || device.get() == this)
        return false;
    // A device another parent holds stays there, and an ancestor of this
    // device would close a cycle: both are refused, nothing changes.
    if (device->m_pParent != nullptr && device->m_pParent != this)
        return false;
    if (isAncestor(device.get()))
        return false;

    ChildIterator existing = findDevice(beginChild(), endChild(), device);
    if (existing != endChild()) {
        Common::shared_ptr<Core::Device> child = *existing;
        LockHold childHold(child->m_lock);
        noteTreeChange();
        child->m_stale = false;
        if (!listingOperation().empty())
            child->m_listedBy = listingOperation();
        if (child->m_thisLook)
            child->m_thisLook->publishedAgain = true;
        child->UpdateWith(device);
        child->Receive(static_cast<const AttributeSource&>(*device));
        // Written last, because the merge above may bring device's own id and UpdateWith may
        // change what toString gives.
        child->Receive(Attribute(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID, AttributeValue(child->toString())));
        return false;
    }

    // Already a child, though no child matches it: nothing to add.
    if (device->m_pParent == this)
        return false;

    // The lock is changed before addChildImpl makes the device reachable through this tree, so
    // nobody finds it there under its old lock.
    if (device->m_shareParentLock && device->m_lock.get() != m_lock.get())
        device->adoptLock(m_lock);
    noteTreeChange();
    device->m_stale = false;
    if (!listingOperation().empty())
        device->m_listedBy = listingOperation();
    const bool added = addChildImpl(device);
    // The count block is kept only if the child list took the device, because getDevicePtr builds
    // owning pointers from it.
    device->setParent(this, added ? device.countBlock() : nullptr);
    // Calls the AttributeSource version, so this id is not noted as published by a look in
    // progress.
    device->AttributeSource::Receive(
        Attribute(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID, AttributeValue(device->toString())));
    return added;
}

bool Device::isAncestor(const Core::Device* device) const
{
    for (const Device* above = m_pParent; above != nullptr; above = above->m_pParent) {
        if (above == device)
            return true;
    }
    return false;
}

bool Device::isChild(const Core::Device* device)
{
    for (ChildIterator it = beginChild(); it != endChild(); ++it) {
        if (it->get() == device)
            return true;
    }
    return false;
}

// The subtree is taken apart first, then the links are cut, and the child list lets go last; the
// by-value pointer keeps device alive meanwhile. Descendants are marked stale on the way, but
// device itself is not marked here. A device that is no child of this one leaves everything
// unchanged and yields the end.
Device::ChildIterator Device::clear(Common::shared_ptr<Core::Device> device)
{
    LockHold hold(m_lock);
    if (!device || !isChild(device.get()))
        return endChild();
    LockHold childHold(device->m_lock);
    noteTreeChange();
    device->ClearChildrenFor();
    device->setParent(nullptr, nullptr);
    device->m_thisLook.reset();
    // A removed device keeps no links to others: devices that left the tree
    // together and point at each other would otherwise keep each other alive.
    device->m_associations.clear();
    return removeChildImpl(device);
}

void Device::ClearChildrenFor()
{
    LockHold hold(m_lock);
    // Each pass starts from beginChild again, since clear changes the list; the loop ends only if
    // removeChildImpl really removes the entry.
    while (beginChild() != endChild()) {
        Common::shared_ptr<Core::Device> grandchild = *beginChild();
        if (grandchild)
            grandchild->m_stale = true;
        clear(grandchild);
        // clear returns early for null, so an empty entry is removed directly; otherwise the loop
        // would meet it forever.
        if (!grandchild)
            removeChildImpl(grandchild);
    }
}

// Cuts the link only if it still points at parent, so a child already linked elsewhere keeps its
// new one.
void Device::unlinkParent(Device& child, const Device* parent)
{
    if (child.m_pParent == parent)
        child.setParent(nullptr, nullptr);
}

void Device::setParent(Device* parent, Common::SharedCount* heldBy)
{
    m_pParent = parent;
    m_heldBy = parent != nullptr ? heldBy : nullptr;
}

bool Device::isDeletable() { return true; }

bool Device::addChildImpl(Common::shared_ptr<Core::Device>) { return false; }

Device::ChildIterator Device::removeChildImpl(Common::shared_ptr<Core::Device>) { return ChildIterator(); }

// Hands the lock down the subtree but stops at a child that keeps its own, leaving everything
// below that child alone. It takes no lock itself; receive and clone call it before the device is
// in the child list.
void Device::adoptLock(const Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex>& lock)
{
    m_lock = lock;
    for (ChildIterator it = beginChild(); it != endChild(); ++it) {
        if (*it && (*it)->m_shareParentLock)
            (*it)->adoptLock(lock);
    }
}

// cloneImpl copies one node, and the loop clones and attaches the children. Associations are
// cleared because they belong to the original's links with other devices. A child whose cloneImpl
// gives nothing is left out with its whole subtree.
Common::shared_ptr<Core::Device> Device::clone()
{
    LockHold hold(m_lock);
    Common::shared_ptr<Core::Device> copy = cloneImpl();
    if (!copy)
        return copy;
    copy->setParent(nullptr, nullptr);
    copy->m_associations.clear();
    for (ChildIterator it = beginChild(); it != endChild(); ++it) {
        if (!*it)
            continue;
        Common::shared_ptr<Core::Device> childCopy = (*it)->clone();
        if (!childCopy)
            continue;
        childCopy->setParent(copy.get(), nullptr);
        if (childCopy->m_shareParentLock)
            childCopy->adoptLock(copy->m_lock);
        if (copy->addChildImpl(childCopy))
            childCopy->setParent(copy.get(), childCopy.countBlock());
    }
    return copy;
}

// Accepts only the before-re-enumeration event and returns false for others. The publisher is
// shared by the process, so the subscription is not tied to one device.
bool Device::AddDeviceEventSubscriber(const std::string& eventType,
                                      Common::shared_ptr<Core::DeviceEventSubscriber> subscriber)
{
    if (eventType != Interface::VORNMod::Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE)
        return false;
    OnBeforeReenumerateEventPublisher->Attach(subscriber);
    return true;
}

// Joining a tree can replace m_lock, so fetch the lock when it is needed instead of keeping an
// earlier one.
Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> Device::getLock() const { return m_lock; }

} // namespace Core
