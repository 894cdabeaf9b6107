#ifndef VORN_CORE_DEVICE_H
#define VORN_CORE_DEVICE_H

#include <string>

#include <cstdint>
#include <utility>
#include <memory>
#include <optional>
#include <vector>

#include "attributepublisher.h"
#include "attributesource.h"
#include "deviceassociation.h"
#include "deviceassociationsubscriber.h"
#include "deviceeventpublisher.h"
#include "deviceeventsubscriber.h"
#include "deviceoperation.h"
#include "devicesubscriber.h"
#include "list.h"
#include "lockhold.h"
#include "noncopyable.h"
#include "operationreturn.h"
#include "operationsource.h"
#include "processmutex.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"
#include "visitordevice.h"

namespace Core {

typedef Common::list<Common::shared_ptr<Core::AttributeSource> > UnavailableReasonList;

// A node of the device tree: its attributes, its children (owned through
// shared pointers, see DeviceComposite), a non-owning link to its parent,
// the operations it offers, the reasons other operations are not offered,
// its named associations (at most one per name), a stale mark, and a
// re-entrant lock that an attached device shares with its parent, so that
// a whole tree uses the root's lock.
//
// A device class derives from DeviceComposite (through
// Common::CloneableInherit) and supplies toStringImpl (its identity text,
// which becomes its ATTR_NAME_UNIQUE_ID), operator== (same physical device),
// performImpl (the double dispatch) and, where it keeps state beyond its
// attributes, UpdateWith.
//
// Every public operation takes the device's lock for its whole duration
// unless its comment says otherwise. No exception leaves these operations.
//
// Locks of the device model, in the one order every thread takes them (a
// thread may skip a step, never take an earlier one while holding a later
// one):
//   1. Device::reenumMutex: process-wide, plain, taken through a
//      Device::ReenumerationHold, which locks it on a thread's outermost hold
//      only, so holds nest freely on one thread. Every path that can reach a
//      re-enumeration takes it before any device lock: Reenumerate (and so
//      Refresh and Reset), DoReenumerate, perform (an operation may
//      re-enumerate from inside it), Device::TreeHold, and the tree-delta
//      poller for its whole cycle.
//   2. the event broker's lock, then the tree-delta source's lock.
//   3. a tree's device lock (m_lock, shared by every attached device); the
//      poller takes the client tree's lock before its private copy's.
//   4. the lock of the class-wide operation lists
//      (OperationRegistryTables::listLock), the before-re-enumerate
//      publisher's own lock and the poll clock's lock, under each of which
//      only the debug logger's lock is taken (5.).
// Code that runs under a device lock without reenumMutex (filters applied by
// a deferred write registration, the visitors of Accept, the operator== and
// UpdateWith of device classes) must not perform or re-enumerate. A thread
// holding reenumMutex or a device lock must not withdraw a poller's last
// subscriber from another thread than the poller's own: the withdrawal
// waits for the poller, which waits for those locks. A client that sets an
// operation's arguments and then performs it holds a Device::TreeHold
// across both.
class Device : public AttributePublisher,
               public AttributeSource,
               public DeviceSubscriber,
               public DeviceAssociationSubscriber,
               public OperationSource {
public:
    typedef DeviceSubscriber::DeviceIterator ChildIterator;
    typedef OperationSource::OperationIterator OperationIterator;
    typedef DeviceAssociationSubscriber::AssociationIterator AssociationIterator;
    typedef UnavailableReasonList::iterator UnavailableReasonIterator;
    typedef Common::list<Core::OperationReturn> OperationReturnList;

    // Decides, per device and operation, what a re-enumeration does. The
    // base answers true everywhere and does not defer the write-operation
    // registration; clients derive their own.
    class ReenumeratePredicate {
    public:
        ReenumeratePredicate();
        virtual ~ReenumeratePredicate();

        // Association pass: may this association operation run?
        virtual bool canPerformAssociateFor(Common::shared_ptr<Core::Device> device,
                                            const std::string& operationName) const;
        // Top-down pass: may this discover operation run?
        virtual bool canPerformDiscoverFor(Common::shared_ptr<Core::Device> device,
                                           const std::string& operationName) const;
        // Top-down and bottom-up passes: may this read operation run?
        virtual bool canPerformReadFor(Common::shared_ptr<Core::Device> device,
                                       const std::string& operationName) const;
        // May the passes go on into the device's children? The flag is false
        // when the association deletion asks, true for the other passes.
        virtual bool canReenumerateChildrenFor(Common::shared_ptr<Core::Device> device, bool passes) const;
        // Leave the write-operation registration to the device's first
        // operation or reason query.
        virtual bool deferWriteOperationRegistration() const;
        // May this write operation be considered for the device?
        virtual bool canRegisterWriteOperationsFor(Common::shared_ptr<Core::Device> device,
                                                   const std::string& operationName) const;
        // May children that discovery no longer publishes be removed?
        virtual bool canRemoveStaleChildrenFor(Common::shared_ptr<Core::Device> device) const;
        // Does the returned list hold the result of every operation run
        // (true), or only those that failed, and the closing result? A
        // caller that looks at nothing else lets a large tree's look keep
        // no result of every operation to the end.
        virtual bool keepsEveryResult() const;
    };

    Device();
    // Copies the attributes and the share-parent-lock flag; everything else
    // starts as for a new device (own lock, no parent, nothing offered, no
    // associations, not stale).
    Device(const Device& other);
    virtual ~Device() = 0;

    virtual bool isValid();
    virtual bool hasParent();
    using AttributeSource::Receive;
    // Stores the attribute (AttributeSource::Receive); while the passes of
    // a re-enumeration run, the name is noted too (see DoReenumerate). No
    // locking, as for the store.
    virtual void Receive(const Common::pair<std::string, Core::AttributeValue>& attribute);
    void Receive(Common::pair<std::string, Core::AttributeValue>&& attribute) override;
    // Removes the named attribute, or every attribute (AttributeSource's);
    // a value that a read's last answered pass published is kept for its
    // put-back first (see m_lastRead). No locking, as for the store.
    virtual void Clear(const std::string& name);
    void Clear();
    // The parent's own shared pointer; empty for a device without parent.
    virtual Common::shared_ptr<Core::Device> pParent();
    // The parent itself, or null (no locking: hold the tree's lock while the
    // answer is used). For walks that need no shared pointer at each step.
    Device* parentDevice() const { return m_pParent; }
    // The null position for a device without children (no locking).
    virtual ChildIterator beginChild();
    virtual ChildIterator endChild();
    // The children (null ones left out) copied in child order, for a walk
    // whose own steps may change them; the caller holds the tree's lock
    // while it is taken. One block for all of them, not one each.
    typedef std::vector<Common::shared_ptr<Core::Device> > ChildSnapshot;
    ChildSnapshot childSnapshot();
    // Every child's Accept, in child order, then the visitor's visit of this
    // device; results are discarded.
    virtual void Accept(Core::VisitorDevice& visitor);
    // Whether some child matches device by the child-matching rule.
    virtual bool hasChild(Common::shared_ptr<Core::Device> device);
    // toStringImpl under the lock.
    virtual std::string toString();
    // The same physical device; the base answers true for any device.
    virtual bool operator==(const Core::Device& other) const;
    // The shared pointer that holds this device in its parent's child list
    // (same count); empty without parent.
    virtual Common::shared_ptr<Core::Device> getDevicePtr() const;

    virtual UnavailableReasonIterator beginUnavailableOperationReason();
    virtual UnavailableReasonIterator endUnavailableOperationReason();
    virtual bool hasUnavailableOperationReason(const std::string& name);
    virtual Common::shared_ptr<Core::AttributeSource> getUnavailableOperationReason(const std::string& name);

    virtual OperationIterator beginOperation();
    virtual OperationIterator endOperation();
    virtual bool hasOperation(const std::string& name);
    virtual Common::shared_ptr<Core::DeviceOperation> getOperation(const std::string& name);

    virtual AssociationIterator beginAssociation();
    virtual AssociationIterator endAssociation();
    virtual bool hasAssociation(const std::string& name);

    // Runs one operation on the device (whether or not the device offers it)
    // holding reenumMutex and then the lock, so the operation may
    // re-enumerate. A stale device answers ATTR_VALUE_STATUS_DEVICE_DELETED
    // without running it. The result carries ATTR_NAME_UNIQUE_ID and
    // ATTR_NAME_OPERATION_NAME, and ATTR_NAME_PERFORM_TIME (processor
    // seconds) while profiling is on; the operation's arguments are cleared
    // after every run.
    virtual OperationReturn perform(Common::shared_ptr<Core::DeviceOperation> operation);

    // Re-enumerates only this device: its reads run again, nothing is
    // discovered or removed, children are not visited.
    virtual OperationReturnList Refresh();
    // Rebuilds the offered operations without running any: the read and
    // discover operations offered now stay (taken from the class's list),
    // and the write operations are registered again.
    virtual void RefreshOperations();
    // Re-enumerates the subtree without running any operation: every child
    // is removed and no write operation is offered afterwards.
    virtual OperationReturnList Reset();
    // Brings the subtree up to date: association deletion, then the
    // top-down, association, bottom-up and write-registration passes under
    // the predicate. Answers the results of every operation run, in pass
    // order, then one closing result (OPERATION_DEVICE_INTERFACE). Takes
    // reenumMutex, then the device lock; a device that is neither the root
    // nor attached, or a re-enumeration started from inside another one on
    // the same thread (by an operation or filter of its passes, or by a
    // before-re-enumerate subscriber), answers a single failure result and
    // changes nothing. Called from inside an operation the client performs,
    // it runs (perform already holds reenumMutex).
    virtual OperationReturnList Reenumerate(const ReenumeratePredicate& predicate);

    // Takes over the class-specific state of a rediscovered equal device;
    // the base does nothing.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> device);

    // The passes themselves, holding reenumMutex and then the device lock
    // (Reenumerate is the entry point).
    virtual OperationReturnList DoReenumerate(const ReenumeratePredicate& predicate);

    // Attaches a published device. When a child matches it (the offered
    // device's operator== with each child, in child order), that child is
    // kept: it loses its stale mark, takes over the offered device's state
    // (UpdateWith) and attributes, its ATTR_NAME_UNIQUE_ID is rewritten, it
    // counts as published again this look (what this look does not publish
    // on it goes when the passes end, see DoReenumerate), and the answer is
    // false. Otherwise the offered device becomes the last child, shares
    // this device's lock, gets its parent link and its ATTR_NAME_UNIQUE_ID
    // (its toString), and the answer is addChildImpl's.
    // A device that another device holds as its child, and this device or
    // one of its ancestors, are refused: false, nothing changes.
    virtual bool receive(Common::shared_ptr<Core::Device> device);
    // Removes a child and its subtree: every descendant is marked stale and
    // unlinked, the child loses its parent link (it is not marked stale
    // itself). Answers the position that followed it; a device that is not
    // a child changes nothing and answers the end position.
    virtual ChildIterator clear(Common::shared_ptr<Core::Device> device);
    // Stores an association, replacing one of the same name; an association
    // without devices is not stored (false).
    virtual bool receive(Common::shared_ptr<Core::DeviceAssociation> association);
    // Unlinks that very association; answers the following position (the
    // end when it is not held).
    virtual AssociationIterator clear(Common::shared_ptr<Core::DeviceAssociation> association);

    virtual std::string toStringImpl() const = 0;
    virtual Common::shared_ptr<Core::Device> cloneImpl() const = 0;
    virtual bool isDeletable();
    virtual bool addChildImpl(Common::shared_ptr<Core::Device> device);
    virtual ChildIterator removeChildImpl(Common::shared_ptr<Core::Device> device);

    // The first association of that name, or an empty pointer.
    Common::shared_ptr<Core::DeviceAssociation> getAssociation(const std::string& name);
    void removeAssociation(const std::string& name);
    // Clears every association of this device and, when recursive, of every
    // descendant. The result list receives nothing.
    void DeleteAssociations(Common::list<Core::OperationReturn>& results, bool recursive);
    // Empties the unavailable-operation reasons (no locking).
    void ClearUnavailableOperationReasons();

    // A deep copy of the device and its subtree: attributes and whatever the
    // class's copy constructor copies; no operations, reasons or
    // associations.
    Common::shared_ptr<Core::Device> clone();

    // Association pass on this device: runs the association operations of
    // the class's list that the predicate, their type modifier and their
    // filter allow; refusals become unavailable reasons.
    void CreateAssociations(OperationReturnList& results, const ReenumeratePredicate& predicate);
    // Write-operation registration on this device, when it is pending: each
    // write operation of the class's list the predicate lets through is
    // offered or, refused by its filter, recorded as unavailable.
    void RegisterWriteOperations(OperationReturnList& results, const ReenumeratePredicate& predicate);
    // Runs a pending write-operation registration with the base predicate.
    void RefreshWriteOperations();

    // Activates a declared (device type, operation) pair by name: one
    // instance joins the type's class-wide list unless the operation is
    // already in it. Undeclared pairs and unregistered types change nothing.
    static void RegisterOperation(const std::string& schema, const std::string& operation);

    // Attaches a subscriber to the before-re-enumerate publisher when
    // eventType is ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE.
    static bool AddDeviceEventSubscriber(const std::string& eventType,
                                         Common::shared_ptr<Core::DeviceEventSubscriber> subscriber);

    // The number of the re-enumeration whose passes the calling thread runs
    // now (every re-enumeration gets one never handed out before); 0 when
    // the thread runs none. Set when the passes start and cleared when they
    // end, whoever still holds the re-enumeration's context afterwards.
    static std::uint64_t runningReenumeration();

    // Called on the thread whose re-enumeration has just run its last pass,
    // with its number, so that a layer above lets go of what it kept for the
    // passes. One hook for the process; null (the default) calls nothing.
    typedef void (*ReenumerationEnded)(std::uint64_t number);
    static void setReenumerationEndedHook(ReenumerationEnded hook);

    // A process-wide count of changes to the shape of any tree: a device
    // attached, matched again, removed, or marked stale. Whoever keeps a
    // walk's result compares the count to know the walk still holds.
    static unsigned long treeChanges();

    // The lock the device uses now (shared with its tree once attached).
    Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> getLock() const;

    // Taken by every re-enumeration before the device lock (see the lock
    // order above); held through a ReenumerationHold only.
    static Common::shared_ptr<Common::Synchronization::ProcessMutex> reenumMutex;

    // Holds reenumMutex for a scope. The lock is taken by a thread's
    // outermost hold and released when that hold ends; inner holds on the
    // same thread take nothing.
    class ReenumerationHold : public Common::NonCopyable {
    public:
        ReenumerationHold();
        ~ReenumerationHold();

        // Whether the calling thread holds reenumMutex.
        static bool heldByThisThread();

    private:
        Common::shared_ptr<Common::Synchronization::ProcessMutex> m_mutex;
    };

    // reenumMutex, then the device's tree lock, for a scope: what a client
    // holds across setting an operation's arguments and performing it, or
    // across calls that must see the tree unchanged.
    class TreeHold : public Common::NonCopyable {
    public:
        explicit TreeHold(const Device& device);
        ~TreeHold();

    private:
        ReenumerationHold m_reenumeration;
        Common::Synchronization::LockHold m_tree;
    };

    // Puts back, where missing, the named values as the named read or
    // discover operation published them on this device in the last pass of
    // a re-enumeration it answered in (a read whose own command failed for
    // this look keeps them); false when that pass published none of them.
    bool keepFromEarlierPass(const std::string& operation, const std::vector<std::string>& names);

    // Puts on `other` a value this device's named read gave it in the last
    // look that read answered in, when the read does not answer this look:
    // only while what it read is still evidence (no write since), and
    // `other` is then marked as showing a value of an earlier look. False
    // when nothing is put.
    bool keepOnOtherFromEarlierPass(const std::string& operation, Device& other, const std::string& name,
                                    const AttributeValue& value);

    // Notes, from a discover operation, a device it lists that could not be
    // read this look (its node busy, its identity not answering): what it
    // would list under it is not shown, and the look is incomplete.
    static void noteNothingListed(Device& device, const std::string& operation);
    // Notes, from a discover operation, a device it lists whose own read
    // (done by the listing) answered whole, on the device as its parent
    // holds it right after the listing published it: what it holds now is
    // what that read gave, kept for a later look in which it answers only
    // in part.
    static void noteListedWhole(Device& device, const std::string& operation);
    // ... and one whose read answered only in part: what the last look that
    // read it whole gave stands in place of what did not come, marked as
    // that look's, while no write came since; without it, what that part
    // gives is not shown this look. Either way the look is incomplete.
    static void noteListedNotWhole(Device& device, const std::string& operation);

    // Notes, from a discover operation, a device it lists whose value that
    // listing reads did not answer this look (the device is listed all the
    // same, the value shown as not read): the device carries the mark of a
    // read that did not answer, and the look is incomplete.
    static void noteListedNotRead(Device& device, const std::string& operation);

protected:
    // The first child, from first up to end, that device's operator== finds
    // equal; end when none.
    ChildIterator findDevice(ChildIterator first, ChildIterator end, Common::shared_ptr<Core::Device> device);

    // Counts one change to the shape of a tree (see treeChanges).
    static void noteTreeChange();

    // Keeps the stale children that the named discover operation listed in
    // an earlier pass (its listing failed in this one).
    static unsigned int keepListedBy(Device& parent, const std::string& name);

    // The name of the discover operation the calling thread's
    // re-enumeration runs now; empty outside one.
    static const std::string& listingOperation();

    // Drops child's link to parent, when it points there (a parent going
    // away while the child lives on).
    static void unlinkParent(Device& child, const Device* parent);

    // Pending write registration, run before the operation and reason
    // queries answer.
    void runPendingWriteRegistration();

    // The steps of the passes; device is the one worked on.
    void OnBeforeReenumerate();
    void DeleteAssociationsFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                               OperationReturnList& results);
    void ReenumerateChildrenFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                Common::shared_ptr<Core::OperationContext> context, OperationReturnList& results);
    void CreateAssociationsFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                               OperationReturnList& results);
    void BottomUpReenumerateFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                Common::shared_ptr<Core::OperationContext> context, OperationReturnList& results);
    void RegisterWriteOperationsFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate,
                                    OperationReturnList& results);
    // Before the passes: every device they visit starts noting what is
    // published on it. After them: a device published again this look, and
    // read without failure, loses each attribute nothing published on it;
    // the noting ends.
    void NotePublishedFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate);
    void DropUnpublishedFor(Common::shared_ptr<Core::Device> device, const ReenumeratePredicate& predicate);
    // An operation of the passes did not read the device (it failed, its
    // filter refused it for now, or the predicate held it back): the device
    // keeps what it had.
    static void noteNotRead(Device& device);

    Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> m_lock;
    bool m_shareParentLock;
    Device* m_pParent;
    OperationList m_operations;
    bool m_writeRegistrationPending;
    AssociationList m_associations;
    UnavailableReasonList m_unavailableReasons;
    bool m_stale;
    // The name of the discover operation that last published this device
    // into its parent during a re-enumeration; empty when none did.
    std::string m_listedBy;

private:
    // What a re-enumeration notes of a device while its passes run: the
    // names published on it (each the store's copy, see AttributeName),
    // whether its parent published it again and whether an operation of
    // the passes failed to read it. Null outside the passes.
    struct ThisLook {
        std::vector<const std::string*> published;
        bool publishedAgain = false;
        bool notRead = false;
        // Whether an attribute was removed this look, and how many names
        // had been published at the last removal: a read that published
        // from there on may have removed some of its own.
        bool removed = false;
        std::size_t removedAt = 0;
        // Values (or children) of an earlier look are shown on it; one of
        // its listings failed.
        bool kept = false;
        bool listingFailed = false;
        // A read of it did not answer, with nothing of an earlier look to
        // show in its place.
        bool unread = false;
    };
    // Held in place: noting a look allocates nothing for each device.
    std::optional<ThisLook> m_thisLook;

    // What each read or discover operation published on the device in the
    // last pass it answered (keyed by its name, and its pass for one that
    // runs bottom-up too): the names only, whose values stay in the store
    // and are read from there when a later pass does not answer. A value
    // removed from the store alone while a record names it (Clear(name)) is
    // copied into the record first. Emptying the whole store (Clear(), as a
    // device found again is emptied on every look) copies nothing: the
    // values move aside whole (m_cleared), where the records that answered
    // before find them; they are copied out only for a record that did not
    // answer again before the store is emptied once more.
    struct ReadRecord {
        const std::string* key;  // the process-wide copy (see AttributeName)
        // How many write operations the process had performed when the
        // read answered: a value read before a write is no evidence of what
        // the device holds after it, and is not put back across one.
        std::uint64_t writes;
        std::vector<const std::string*> names;  // the store's copies, by address
        std::vector<std::pair<const std::string*, AttributeValue> > removed;
        // m_clears when the read answered: a record from before the last
        // emptying finds the values it emptied in m_cleared.
        std::uint64_t clears;
    };
    std::vector<ReadRecord> m_lastRead;
    ReadRecord* lastRead(const std::string& key);
    void dropLastRead(const std::string& key);
    // The value of `name` the record's read published, kept when it left
    // the store; null when none was kept.
    const AttributeValue* removedValue(const ReadRecord& record, const std::string* name) const;
    // Copies the stored value of `name` into each record that names it and
    // holds no copy yet, before it leaves the store.
    void keepForRecords(const std::string* name, const AttributeValue& value);
    // The values the last emptying of the whole store took off, while a
    // record from before it may need them; how many emptyings there were.
    std::unique_ptr<AttributeSource> m_cleared;
    std::uint64_t m_clears = 0;
    // Lets m_cleared go once every record answered after the last emptying.
    void releaseCleared();
    // Write operations performed in this process so far (any device).
    static std::uint64_t writesPerformed();
    // The start of the last look that showed nothing of an earlier one on
    // this device (0: none yet), and whether the passes marked it as
    // showing earlier values (keptvalues.h).
    std::int64_t m_answeredAt = 0;
    bool m_markedByLook = false;
    // What a read of it gave was taken off because a write came after it,
    // and no read of it answered since: nothing of an earlier look's reads
    // is shown on it.
    bool m_readsDropped = false;
    // The count of the pointer that holds this device in its parent's child
    // list, noted when the parent added it there: getDevicePtr hands out a
    // share of it instead of searching the parent's children. Null when the
    // device is in no list (then the search answers, as without it); it
    // goes with the parent link (every path that ends m_pParent ends it).
    Common::SharedCount* m_heldBy = nullptr;
    void setParent(Device* parent, Common::SharedCount* heldBy);

    // The write rule of every path that keeps values: what the read noted
    // under key published before the last write operation is no evidence
    // now; it is taken off the device and forgotten. False when so.
    static bool readStillEvidence(Device& device, const std::string& key);
    // Notes that the device shows values of an earlier look in place of
    // what the named operation did not read this look.
    static void noteKept(Device& device, const std::string& operation, bool listing);
    // Notes a listing of the device that failed this look; kept tells
    // whether children it listed before are shown in its place.
    static void noteListingFailed(Device& device, const std::string& name, bool kept);
    // Notes a read of the device that did not answer this look while
    // nothing of an earlier look is shown in its place.
    static void noteUnread(Device& device, const std::string& operation);
    // At the end of a look: the device's marks as the look left it.
    static void markLook(Device& device, const ThisLook& look);
    // Whether the names this look published are the whole store (see
    // DropUnpublishedFor); may reorder look.published.
    static bool coversStore(const Device& device, ThisLook& look);
    // When the look the calling thread runs the passes of started.
    static std::int64_t& lookStarted();

    // The number of names published so far this look (where a perform's
    // starts); after it, what it published is noted as its last read when
    // it answered, and what it published last time put back where missing
    // when it did not.
    static std::size_t publishedCount(const Device& device);
    // Notes a name just stored (the store's copy) as published this look,
    // while the passes run.
    void notePublished(const std::string* stored);
    static void noteRead(Device& device, const std::string& key, std::size_t from, bool answered,
                         bool listing = false);

    // The write-operation registration; clearArguments empties the
    // arguments of each operation offered.
    void registerWriteOperations(OperationReturnList& results, const ReenumeratePredicate& predicate,
                                 bool clearArguments);
    // Marks every descendant stale and unlinks it, depth first.
    void ClearChildrenFor();
    // Takes lock, and gives it to every descendant that shares its parent's.
    void adoptLock(const Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex>& lock);
    bool isChild(const Core::Device* device);
    // Whether device is this device's parent, or a parent of those.
    bool isAncestor(const Core::Device* device) const;
    Device& operator=(const Device&);
};

} // namespace Core

#endif
