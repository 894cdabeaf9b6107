#include "device.h"

#include "conversion.h"
#include "debuglogger.h"
#include "deviceassociationoperation.h"
#include "keptchildhook.h"
#include "keptvalues.h"
#include "lockhold.h"
#include "operationregistry.h"
#include "operationregistrytables.h"
#include "timer.h"
#include "visitordebugxml.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include "vornmodinterface.h"
#include "vornmodnames.h"

// The re-enumeration passes over a subtree (see Device::Reenumerate), the
// write-operation registration and the refresh of the offered operations.

using Common::Synchronization::LockHold;

namespace Core {

namespace Names = Interface::VORNMod::OperationReturn;

namespace {

const int REENUMERATE_LOG_LEVEL = 4;
const int REGISTRATION_LOG_LEVEL = 0x1004;

// How many ReenumerationHolds this thread has open: reenumMutex is locked by
// the outermost one only.
thread_local unsigned int t_reenumerationHolds = 0;

// Set while this thread runs the passes of a re-enumeration: a
// re-enumeration started from inside them (by an operation or a filter the
// passes run) is refused.
thread_local bool t_reenumerating = false;

// The number of the re-enumeration this thread runs the passes of (0: none),
// and the last number handed out.
thread_local std::uint64_t t_reenumerationNumber = 0;
std::atomic<std::uint64_t> s_lastReenumerationNumber(0);

std::atomic<Device::ReenumerationEnded> s_reenumerationEnded(nullptr);
std::atomic<KeptChildHook> s_keptChild(nullptr);

// Numbers one re-enumeration's passes for their scope, and tells the hook
// when they are over.
class NumberedPasses {
public:
    explicit NumberedPasses(std::int64_t& started)
        : m_outer(t_reenumerationNumber), m_started(started), m_outerStarted(started)
    {
        t_reenumerationNumber = ++s_lastReenumerationNumber;
        m_started = static_cast<std::int64_t>(std::time(nullptr));
    }
    ~NumberedPasses()
    {
        const std::uint64_t ended = t_reenumerationNumber;
        t_reenumerationNumber = m_outer;
        m_started = m_outerStarted;
        closeNotAnsweredLook(ended);
        const Device::ReenumerationEnded hook = s_reenumerationEnded.load();
        if (hook)
            hook(ended);
    }

private:
    NumberedPasses(const NumberedPasses&);
    NumberedPasses& operator=(const NumberedPasses&);
    std::uint64_t m_outer;
    std::int64_t& m_started;
    std::int64_t m_outerStarted;
};

// The discover operation this thread's passes run now: the children it
// publishes remember it, so that a listing that fails keeps them.
thread_local const std::string* t_listingOperation = nullptr;

class Listing {
public:
    explicit Listing(const std::string& name) : m_outer(t_listingOperation) { t_listingOperation = &name; }
    ~Listing() { t_listingOperation = m_outer; }

private:
    Listing(const Listing&);
    Listing& operator=(const Listing&);
    const std::string* m_outer;
};

// Marks the thread as running the passes for a scope.
class PassesRunning {
public:
    PassesRunning() : m_outer(t_reenumerating) { t_reenumerating = true; }
    ~PassesRunning() { t_reenumerating = m_outer; }

private:
    PassesRunning(const PassesRunning&);
    PassesRunning& operator=(const PassesRunning&);
    bool m_outer;
};

// The class-wide operations of the device's class, copied so that the walk
// is not disturbed by a registration made meanwhile.
RegisteredOperationList classOperations(const Core::Device* device)
{
    RegisteredOperationList operations;
    const OperationRegistry* registry = dynamic_cast<const OperationRegistry*>(device);
    if (registry == nullptr)
        return operations;
    // Activation appends to these lists under the same lock.
    LockHold lists(OperationRegistryTables::listLock());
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

// What an operation that runs in both passes notes of its bottom-up one.
std::string bottomUpKey(const std::string& name)
{
    return name + " (bottom-up)";
}

bool runsTopDown(const DeviceOperation& operation)
{
    return (operation.typeModifier() & (DeviceOperation::MODIFIER_TOP_DOWN | DeviceOperation::MODIFIER_TOP_DOWN_ALSO)) != 0;
}

bool hasModifier(const DeviceOperation& operation, unsigned int bit)
{
    return (operation.typeModifier() & bit) != 0;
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

bool Device::ReenumeratePredicate::keepsEveryResult() const { return true; }

// Adds an operation's result to the look's list, unless the predicate keeps
// only failures and this one did not fail; whether it succeeded.
static bool keepResult(Device::OperationReturnList& results, OperationReturn&& result,
                       const Device::ReenumeratePredicate& predicate)
{
    const bool succeeded = static_cast<bool>(result);
    if (!succeeded || predicate.keepsEveryResult())
        results.push_back(std::move(result));
    return succeeded;
}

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

Device::ReenumerationHold::ReenumerationHold() : m_mutex()
{
    if (t_reenumerationHolds++ == 0) {
        m_mutex = Device::reenumMutex;
        if (m_mutex)
            m_mutex->Lock();
    }
}

Device::ReenumerationHold::~ReenumerationHold()
{
    --t_reenumerationHolds;
    if (m_mutex)
        m_mutex->Unlock();
}

std::uint64_t Device::runningReenumeration() { return t_reenumerationNumber; }

void Device::setReenumerationEndedHook(ReenumerationEnded hook) { s_reenumerationEnded.store(hook); }

void setKeptChildHook(KeptChildHook hook) { s_keptChild.store(hook); }

const std::string& Device::listingOperation()
{
    static const std::string none;
    return t_listingOperation ? *t_listingOperation : none;
}

bool Device::ReenumerationHold::heldByThisThread() { return t_reenumerationHolds > 0; }

Device::TreeHold::TreeHold(const Device& device) : m_reenumeration(), m_tree(device.m_lock) {}

Device::TreeHold::~TreeHold() {}

Device::OperationReturnList Device::Reenumerate(const ReenumeratePredicate& predicate)
{
    if (t_reenumerating)
        return refusedReenumeration(*this, "a re-enumeration is already running on this thread");

    ReenumerationHold reenumeration;
    LockHold hold(m_lock);
    if (!getDevicePtr())
        return refusedReenumeration(*this, "the device is neither the root nor attached to a parent");
    // Marked before the announcement: a subscriber that re-enumerates is
    // refused rather than announced to again.
    PassesRunning passes;
    OnBeforeReenumerate();
    return DoReenumerate(predicate);
}

void Device::OnBeforeReenumerate()
{
    LockHold hold(m_lock);
    if (OnBeforeReenumerateEventPublisher)
        OnBeforeReenumerateEventPublisher->Notify(getDevicePtr());
}

Device::OperationReturnList Device::DoReenumerate(const ReenumeratePredicate& predicate)
{
    ReenumerationHold reenumeration;
    LockHold hold(m_lock);
    // One list returned on every path, so that it is handed back as it is
    // rather than copied with every result in it.
    OperationReturnList results;
    Common::shared_ptr<Core::Device> self = getDevicePtr();
    if (!self) {
        results = refusedReenumeration(*this, "the device is neither the root nor attached to a parent");
        return results;
    }
    PassesRunning passes;
    const NumberedPasses numbered(lookStarted());

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Reenumerate Start: %u.%u.%u.%u",
                             Interface::VORNMod::VersionMajor() & 0xFFu, Interface::VORNMod::VersionMinor() & 0xFFu,
                             Interface::VORNMod::VersionBuild() & 0xFFu,
                             Interface::VORNMod::VersionInternal() & 0xFFu);
    std::optional<Common::Synchronization::Timer> stopwatch;
    if (Interface::VORNMod::profilingEnabled())
        stopwatch.emplace();

    Common::shared_ptr<Core::OperationContext> context(
        new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_TOP_DOWN));
    context->addContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID,
                            getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID));

    // What this look publishes on each device is noted from here on: a
    // device published again keeps only that (below).
    NotePublishedFor(self, predicate);

    DeleteAssociationsFor(self, predicate, results);

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Top-Down Reenumerate");
    ReenumerateChildrenFor(self, predicate, context, results);

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "CreateAssociations");
    {
        DeviceAssociationOperation::CandidateScope candidates;
        CreateAssociationsFor(self, predicate, results);
    }

    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Bottom-Up Reenumerate");
    context->SetReenumerateContext(Core::OperationContext::REENUMERATE_CONTEXT_BOTTOM_UP);
    BottomUpReenumerateFor(self, predicate, context, results);

    // A device published again shows what this look read of it, as a fresh
    // discovery would: what it no longer publishes goes (and a watch sees
    // it go). A device kept as it was, or one a read of this look failed
    // on, keeps what it had.
    DropUnpublishedFor(self, predicate);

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
    if (stopwatch) {
        const std::string seconds = Conversion::toString(static_cast<double>(stopwatch->elapsedSeconds()));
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
    LockHold hold(device->m_lock);
    device->DeleteAssociations(results, false);
    if (!predicate.canReenumerateChildrenFor(device, false))
        return;
    const Device::ChildSnapshot children = device->childSnapshot();
    for (const Common::shared_ptr<Core::Device>& child : children)
        DeleteAssociationsFor(child, predicate, results);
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
    LockHold hold(device->m_lock);
    // Its name is made only for a log that is kept: making it reads the
    // device's store.
    if (Common::DebugLogger::QueryIsLoggable())
        Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "Processing device: %s", device->toString().c_str());

    // A device first listed in this look notes what its reads publish too.
    if (!device->m_thisLook)
        device->m_thisLook.emplace();
    device->m_operations.clear();
    device->ClearUnavailableOperationReasons();
    // A registration still pending from an earlier deferring pass would
    // otherwise run on the first query made during this pass (a filter
    // asking hasOperation), and the registration at the end of the pass
    // would list the write operations a second time.
    device->m_writeRegistrationPending = false;

    if (predicate.canRemoveStaleChildrenFor(device)) {
        noteTreeChange();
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
            // Refused for now: what the listing found before is not gone,
            // nor what the device showed.
            if (verdict.forNow) {
                noteNotRead(*device);
                const bool listing = type == DeviceOperation::DISCOVER;
                noteRead(*device, operation->name(), publishedCount(*device), false, listing);
                noteRead(*device, bottomUpKey(operation->name()), publishedCount(*device), false, listing);
            }
            if (type == DeviceOperation::DISCOVER && verdict.forNow && runsTopDown(*operation) &&
                predicate.canPerformDiscoverFor(device, operation->name()))
                noteListingFailed(*device, operation->name(), keepListedBy(*device, operation->name()) != 0);
            continue;
        }
        if (runsTopDown(*operation)) {
            const std::string name = operation->name();
            const bool allowed = type == DeviceOperation::READ ? predicate.canPerformReadFor(device, name)
                                                               : predicate.canPerformDiscoverFor(device, name);
            if (allowed) {
                operation->SetOperationContext(context);
                const std::size_t from = publishedCount(*device);
                bool succeeded = false;
                {
                    // A discover operation runs as the look's listing.
                    std::optional<Listing> listing;
                    if (type == DeviceOperation::DISCOVER)
                        listing.emplace(name);
                    succeeded = keepResult(results, device->perform(operation), predicate);
                }
                noteRead(*device, name, from, succeeded, type == DeviceOperation::DISCOVER);
                // A listing that failed keeps the children it listed before,
                // as they were (each reached by this look's node): a command
                // that did not answer for one pass is no device gone. The
                // failure is in its result.
                if (!succeeded) {
                    noteNotRead(*device);
                    if (type == DeviceOperation::DISCOVER)
                        noteListingFailed(*device, name, keepListedBy(*device, name) != 0);
                }
            } else {
                // Held back by the predicate: not read this look.
                noteNotRead(*device);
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
    const Device::ChildSnapshot children = device->childSnapshot();
    for (const Common::shared_ptr<Core::Device>& child : children)
        ReenumerateChildrenFor(child, predicate, context, results);
}

unsigned int Device::keepListedBy(Device& parent, const std::string& name)
{
    unsigned int kept = 0;
    const KeptChildHook hook = s_keptChild.load();
    for (ChildIterator it = parent.beginChild(); it != parent.endChild(); ++it) {
        if (*it && (*it)->m_stale && (*it)->m_listedBy == name) {
            (*it)->m_stale = false;
            ++kept;
            // Kept as an earlier look found it, under the rule every kept
            // value obeys: what its reads published before a write goes.
            // What its reads gave before a write is not shown: with none
            // of it left, nothing of an earlier look is shown in place of
            // its reads, and they say what they read this look (or that
            // they did not answer).
            Device& child = **it;
            std::vector<std::string> reads;
            for (const ReadRecord& read : child.m_lastRead)
                reads.push_back(*read.key);
            bool shown = false;
            for (const std::string& read : reads)
                shown = readStillEvidence(child, read) || shown;
            shown = shown || !child.m_readsDropped;
            if (child.m_thisLook && shown)
                child.m_thisLook->kept = true;
            Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "%s kept as an earlier look listed it",
                                     child.toString().c_str());
            // Its node is this look's, never the number it had.
            if (hook)
                hook(parent, **it);
        }
    }
    if (kept != 0) {
        noteTreeChange();
        Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "%s failed on %s: %u children kept as they were", name.c_str(),
                                 parent.toString().c_str(), kept);
    }
    return kept;
}

void Device::CreateAssociationsFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                   OperationReturnList& results)
{
    if (!device)
        return;
    LockHold hold(device->m_lock);
    device->CreateAssociations(results, predicate);
    if (!predicate.canReenumerateChildrenFor(device, true))
        return;
    const Device::ChildSnapshot children = device->childSnapshot();
    for (const Common::shared_ptr<Core::Device>& child : children)
        CreateAssociationsFor(child, predicate, results);
}

void Device::CreateAssociations(OperationReturnList& results, const ReenumeratePredicate& predicate)
{
    LockHold hold(m_lock);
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
        if (verdict.allowed) {
            if (!keepResult(results, perform(operation), predicate))
                noteNotRead(*this);
        } else {
            recordUnavailableReason(m_unavailableReasons, *operation, verdict);
        }
    }
}

void Device::BottomUpReenumerateFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                    Common::shared_ptr<Core::OperationContext> context, OperationReturnList& results)
{
    if (!device)
        return;
    LockHold hold(device->m_lock);
    if (predicate.canReenumerateChildrenFor(device, true)) {
        const Device::ChildSnapshot children = device->childSnapshot();
        for (const Common::shared_ptr<Core::Device>& child : children)
            BottomUpReenumerateFor(child, predicate, context, results);
    }

    RegisteredOperationList operations = classOperations(device);
    for (RegisteredOperationList::iterator it = operations.begin(); it != operations.end(); ++it) {
        Common::shared_ptr<Core::DeviceOperation> operation = *it;
        if (operation->eType() != DeviceOperation::READ)
            continue;
        // A refusal was recorded by the top-down pass.
        if (!verdictFor(operation, device).allowed)
            continue;
        if (hasModifier(*operation, DeviceOperation::MODIFIER_BOTTOM_UP)) {
            if (predicate.canPerformReadFor(device, operation->name())) {
                operation->SetOperationContext(context);
                const std::size_t from = publishedCount(*device);
                const bool succeeded = keepResult(results, device->perform(operation), predicate);
                noteRead(*device, bottomUpKey(operation->name()), from, succeeded);
                if (!succeeded)
                    noteNotRead(*device);
            } else {
                noteNotRead(*device);
            }
        }
        operation->SetOperationContext(DefaultOperationContext);
    }
}

void Device::NotePublishedFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate)
{
    if (!device)
        return;
    LockHold hold(device->m_lock);
    device->m_thisLook.emplace();
    if (!predicate.canReenumerateChildrenFor(device, true))
        return;
    const Device::ChildSnapshot children = device->childSnapshot();
    for (const Common::shared_ptr<Core::Device>& child : children)
        NotePublishedFor(child, predicate);
}

bool Device::coversStore(const Device& device, ThisLook& look)
{
    // The names published since the store last lost one (since the look
    // began, when it lost none) are all still in it. When they are as many
    // as the store holds, they are the store, and nothing in it goes: known
    // without reading every entry of a store the look has long left.
    std::vector<const std::string*>& published = look.published;
    const std::vector<const std::string*>::iterator from =
        published.begin() + static_cast<std::ptrdiff_t>(look.removed ? std::min(look.removedAt, published.size()) : 0);
    // Sorted in place (only reordered: the list stays whole for what
    // follows), then counted once each.
    std::sort(from, published.end());
    std::size_t names = 0;
    for (std::vector<const std::string*>::iterator it = from; it != published.end(); ++it)
        if (it == from || *it != *(it - 1))
            ++names;
    return names == device.attributeCount();
}

void Device::DropUnpublishedFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate)
{
    if (!device)
        return;
    LockHold hold(device->m_lock);
    // The look's notes leave the device (which holds none from here on).
    std::optional<ThisLook> look;
    look.swap(device->m_thisLook);
    if (look && look->publishedAgain && !look->notRead && !look->kept && !coversStore(*device, *look)) {
        std::vector<const std::string*>& published = look->published;
        std::sort(published.begin(), published.end());
        std::vector<std::string> gone;
        for (AttributeSource::const_iterator it = device->beginAttribute(); it != device->endAttribute(); ++it)
            if (!std::binary_search(published.begin(), published.end(), &it->first))
                gone.push_back(it->first);
        for (const std::string& name : gone) {
            Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "%s no longer publishes %s", device->toString().c_str(),
                                     name.c_str());
            device->Clear(name);
        }
    }
    if (look)
        markLook(*device, *look);
    device->releaseCleared();
    if (!predicate.canReenumerateChildrenFor(device, true))
        return;
    const Device::ChildSnapshot children = device->childSnapshot();
    for (const Common::shared_ptr<Core::Device>& child : children)
        DropUnpublishedFor(child, predicate);
}

std::size_t Device::publishedCount(const Device& device)
{
    return device.m_thisLook ? device.m_thisLook->published.size() : 0;
}

Device::ReadRecord* Device::lastRead(const std::string& key)
{
    for (ReadRecord& record : m_lastRead)
        if (*record.key == key)
            return &record;
    return nullptr;
}

void Device::dropLastRead(const std::string& key)
{
    for (std::vector<ReadRecord>::iterator it = m_lastRead.begin(); it != m_lastRead.end(); ++it)
        if (*it->key == key) {
            m_lastRead.erase(it);
            releaseCleared();
            return;
        }
}

const AttributeValue* Device::removedValue(const ReadRecord& record, const std::string* name) const
{
    for (const std::pair<const std::string*, AttributeValue>& kept : record.removed)
        if (kept.first == name)
            return &kept.second;
    // Answered before the store was last emptied: the value is where the
    // emptying put it.
    if (record.clears != m_clears && m_cleared)
        return m_cleared->findValue(*name);
    return nullptr;
}

void Device::keepForRecords(const std::string* name, const AttributeValue& value)
{
    for (ReadRecord& record : m_lastRead)
        if (std::binary_search(record.names.begin(), record.names.end(), name) && !removedValue(record, name))
            record.removed.push_back(std::make_pair(name, value));
}

void Device::releaseCleared()
{
    if (m_cleared && std::all_of(m_lastRead.begin(), m_lastRead.end(),
                                 [this](const ReadRecord& record) { return record.clears == m_clears; }))
        m_cleared.reset();
}

void Device::noteRead(Device& device, const std::string& key, std::size_t from, bool answered, bool listing)
{
    if (!device.m_thisLook)
        return;
    const ThisLook& look = *device.m_thisLook;
    if (answered) {
        device.m_readsDropped = false;
        // The names it published this pass, once each; their values stay
        // in the store. One it removed again before it answered is no value
        // of its own.
        const std::vector<const std::string*>& published = look.published;
        const std::size_t first = std::min(from, published.size());
        if (first == published.size()) {
            device.dropLastRead(key);
            return;
        }
        ReadRecord* record = device.lastRead(key);
        if (record == nullptr) {
            device.m_lastRead.push_back(ReadRecord{&AttributeName(key), 0, {}, {}, 0});
            record = &device.m_lastRead.back();
        }
        record->writes = writesPerformed();
        record->removed.clear();
        record->clears = device.m_clears;
        // The last of its reads to answer lets the emptied values go.
        device.releaseCleared();
        std::vector<const std::string*>& names = record->names;
        names.assign(published.begin() + static_cast<std::ptrdiff_t>(first), published.end());
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (look.removed && look.removedAt >= first)
            names.erase(std::remove_if(names.begin(), names.end(),
                                       [&device](const std::string* name) { return !device.hasAttribute(*name); }),
                        names.end());
        if (names.empty())
            device.dropLastRead(key);
        return;
    }
    // A read that did not answer for this look leaves what it read before
    // as it was, rather than nothing; not across a write, after which what
    // it read is no evidence. With nothing of it shown, the device says
    // that it was not read (a listing says so as a listing).
    if (!readStillEvidence(device, key)) {
        if (!listing)
            noteUnread(device, key);
        return;
    }
    const ReadRecord* last = device.lastRead(key);
    unsigned int kept = 0;
    bool shown = false;
    for (const std::string* name : last->names)
        if (!device.hasAttribute(*name)) {
            if (const AttributeValue* value = device.removedValue(*last, name)) {
                device.Receive(Attribute(*name, *value));
                ++kept;
            }
        } else {
            shown = true;
        }
    if (kept != 0)
        Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "%s did not answer on %s: %u values kept as they were",
                                 key.c_str(), device.toString().c_str(), kept);
    // Shown in place of what this look did not read, whoever put it back.
    if (kept != 0 || shown)
        noteKept(device, key, false);
    else if (!listing)
        noteUnread(device, key);
}

bool Device::keepFromEarlierPass(const std::string& operation, const std::vector<std::string>& names)
{
    LockHold hold(m_lock);
    if (!readStillEvidence(*this, operation))
        return false;
    const ReadRecord* last = lastRead(operation);
    bool held = false;
    for (const std::string* name : last->names)
        if (std::find(names.begin(), names.end(), *name) != names.end()) {
            held = true;
            if (!hasAttribute(*name))
                if (const AttributeValue* value = removedValue(*last, name))
                    Receive(Attribute(*name, *value));
        }
    if (held)
        noteKept(*this, operation, false);
    return held;
}

bool Device::keepOnOtherFromEarlierPass(const std::string& operation, Device& other, const std::string& name,
                                        const AttributeValue& value)
{
    LockHold hold(m_lock);
    const ReadRecord* last = lastRead(operation);
    if (last == nullptr || last->writes != writesPerformed())
        return false;
    LockHold holdOther(other.m_lock);
    other.Receive(Attribute(name, value));
    noteKept(other, operation, false);
    return true;
}

void Device::noteNotRead(Device& device)
{
    if (device.m_thisLook)
        device.m_thisLook->notRead = true;
}

void Device::RegisterWriteOperationsFor(Common::shared_ptr<Core::Device> device,
                                        const ReenumeratePredicate& predicate, OperationReturnList& results)
{
    if (!device)
        return;
    LockHold hold(device->m_lock);
    device->m_writeRegistrationPending = true;
    if (!predicate.deferWriteOperationRegistration())
        device->registerWriteOperations(results, predicate, true);
    if (!predicate.canReenumerateChildrenFor(device, true))
        return;
    const Device::ChildSnapshot children = device->childSnapshot();
    for (const Common::shared_ptr<Core::Device>& child : children)
        RegisterWriteOperationsFor(child, predicate, results);
}

void Device::RegisterWriteOperations(OperationReturnList& results, const ReenumeratePredicate& predicate)
{
    registerWriteOperations(results, predicate, true);
}

void Device::registerWriteOperations(OperationReturnList&, const ReenumeratePredicate& predicate,
                                     bool clearArguments)
{
    LockHold hold(m_lock);
    if (!m_writeRegistrationPending)
        return;
    // Cleared first: a filter that asks this device for its operations must
    // not start the registration again.
    m_writeRegistrationPending = false;

    // The device's own pointer, and its id, which names it in the log only,
    // are taken at its first write operation: most devices have none, and
    // a look need not touch their stores again to find that out.
    Common::shared_ptr<Core::Device> self;
    std::string id;
    RegisteredOperationList operations = classOperations(this);
    for (RegisteredOperationList::iterator it = operations.begin(); it != operations.end(); ++it) {
        Common::shared_ptr<Core::DeviceOperation> operation = *it;
        if (operation->eType() != DeviceOperation::WRITE)
            continue;
        if (!self) {
            self = getDevicePtr();
            if (!self)
                return;
            if (Common::DebugLogger::QueryIsLoggable())
                id = getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
        }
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
    LockHold hold(m_lock);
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
    LockHold hold(m_lock);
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
