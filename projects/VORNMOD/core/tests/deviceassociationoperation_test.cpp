/*
 * Exercises an operation that links a device to other devices of the tree through named
 * associations. For each candidate of the wanted type a predicate says yes or no, and its kind
 * decides which side receives the link. The fixture builds one small tree under a root, partly
 * stale, and the tests read the links back as lists of member ids. Candidates come from the tree
 * below the root, so a device without a root above it gets no links.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuglogger.h"
#include "device.h"
#include "deviceassociation.h"
#include "deviceassociationoperation.h"
#include "modroot.h"
#include "recordingoutputstream.h"
#include "testdevice.h"

using Core::Device;
using Core::DeviceAssociationOperation;
using TestSupport::makeDevice;

namespace {

typedef Common::shared_ptr<Device> DevicePtr;

// Links drives; accepts the candidates whose id is in a list.
class LinkDrives : public DeviceAssociationOperation {
public:
    LinkDrives() : DeviceAssociationOperation("DRIVE") {}
    virtual std::string nameImpl() const { return "OPERATION_LINK_DRIVES"; }

    class Accept : public AssociationPredicate {
    public:
        Accept(const std::string& name, int kind, const std::vector<std::string>& ids)
            : AssociationPredicate(name, kind), m_ids(ids)
        {
        }
        // Counts a candidate before looking at its id, so offered includes the rejected ones and
        // shows what the search let through. The counter is mutable because this operator is
        // const.
        virtual bool operator()(DevicePtr, DevicePtr candidate) const
        {
            ++offered;
            for (const std::string& id : m_ids) {
                if (candidate->toString() == id)
                    return true;
            }
            return false;
        }
        mutable int offered = 0;

    private:
        std::vector<std::string> m_ids;
    };
};

// A missing association gives an empty list, just like one without members; tests that need to
// tell them apart ask hasAssociation.
std::vector<std::string> members(const DevicePtr& device, const std::string& name)
{
    std::vector<std::string> ids;
    Common::shared_ptr<Core::DeviceAssociation> association = device->getAssociation(name);
    if (!association)
        return ids;
    for (Core::DeviceList::const_iterator it = association->beginDevice(); it != association->endDevice(); ++it)
        ids.push_back((*it)->toString());
    return ids;
}

// root -> CTRL:c -> DRIVE:a, DRIVE:b, DRIVE:s (stale) -> DRIVE:u
class Associations : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = (new Schema::ModRoot())->getDevicePtr();
        c = makeDevice("CTRL", "c");
        a = makeDevice("DRIVE", "a");
        b = makeDevice("DRIVE", "b");
        s = makeDevice("DRIVE", "s");
        u = makeDevice("DRIVE", "u");
        root->receive(c);
        c->receive(a);
        c->receive(b);
        c->receive(s);
        s->receive(u);
        // Only s is marked. u keeps its own state, so its absence from the candidates shows that
        // the search does not go below a stale device.
        TestSupport::asTestDevice(s)->setStale(true);
    }
    void TearDown() override { root.reset(); }

    LinkDrives operation;
    DevicePtr root, c, a, b, s, u;
};

} // namespace

TEST_F(Associations, KindsDecideTheDirectionOfLinks)
{
    LinkDrives::Accept both("ASSOCIATION_PEER", 3, {"DRIVE:b"});
    // Kind 3 links both ways, and the result counts links and not candidates: a to b and b to a
    // make 2 for one accepted drive.
    EXPECT_EQ(operation.buildAssociation(a, &both, DevicePtr()), 2u);
    EXPECT_EQ(members(a, "ASSOCIATION_PEER"), std::vector<std::string>{"DRIVE:b"});
    EXPECT_EQ(members(b, "ASSOCIATION_PEER"), std::vector<std::string>{"DRIVE:a"});

    LinkDrives::Accept forward("ASSOCIATION_DATA", 2, {"DRIVE:a", "DRIVE:b"});
    // Kind 2 stores links only on the starting device: two drives accepted, two links on c and
    // none on the drives.
    EXPECT_EQ(operation.buildAssociation(c, &forward, DevicePtr()), 2u);
    EXPECT_EQ(members(c, "ASSOCIATION_DATA"), (std::vector<std::string>{"DRIVE:a", "DRIVE:b"}));
    EXPECT_FALSE(a->hasAssociation("ASSOCIATION_DATA"));

    LinkDrives::Accept backward("ASSOCIATION_OWNER", 1, {"DRIVE:a"});
    // Kind 1 is the reverse: the accepted drive receives the link to c. This overload is given the
    // device type and the root explicitly.
    EXPECT_EQ(operation.buildAssociation(c, &backward, "DRIVE", root), 1u);
    EXPECT_FALSE(c->hasAssociation("ASSOCIATION_OWNER"));
    EXPECT_EQ(members(a, "ASSOCIATION_OWNER"), std::vector<std::string>{"CTRL:c"});
}

TEST_F(Associations, NoDuplicatesStaleCandidatesSkippedSelfOffered)
{
    // The list names s and u on purpose, so only the search, not the predicate, can keep them out.
    LinkDrives::Accept first("ASSOCIATION_PEER", 3, {"DRIVE:a", "DRIVE:b", "DRIVE:s", "DRIVE:u"});
    LinkDrives::Accept second("ASSOCIATION_PEER", 3, {"DRIVE:b"});
    Common::list<DeviceAssociationOperation::AssociationPredicate*> predicates;
    predicates.push_back(&first);
    predicates.push_back(&second);
    operation.buildAssociations(a, predicates, DevicePtr());
    // The repeat must add nothing. The first predicate sees two candidates, a and b, in each of
    // two passes, which makes four offers.
    operation.buildAssociations(a, predicates, DevicePtr());

    // a itself was a candidate of its own; s and u (below stale s) never.
    EXPECT_EQ(first.offered, 4);
    EXPECT_EQ(members(a, "ASSOCIATION_PEER"), (std::vector<std::string>{"DRIVE:a", "DRIVE:b"}));
    EXPECT_EQ(members(b, "ASSOCIATION_PEER"), std::vector<std::string>{"DRIVE:a"});
}

// Candidates kept for a scope (the association pass) follow the tree: a
// drive attached meanwhile is offered, one removed or marked stale is not.
TEST_F(Associations, KeptCandidatesFollowTheTreeAsItChanges)
{
    DeviceAssociationOperation::CandidateScope scope;
    // The ids of n and m are listed before those drives exist, so whether they are linked depends
    // only on the tree at the time of the call.
    LinkDrives::Accept all("ASSOCIATION_PEER", 2, {"DRIVE:a", "DRIVE:b", "DRIVE:n", "DRIVE:m"});
    operation.buildAssociation(c, &all, root);
    EXPECT_EQ(members(c, "ASSOCIATION_PEER"), (std::vector<std::string>{"DRIVE:a", "DRIVE:b"}));

    DevicePtr n = makeDevice("DRIVE", "n");
    c->receive(n);
    c->clear(b);
    // A new association name keeps the links of the first pass out of this result.
    LinkDrives::Accept again("ASSOCIATION_NOW", 2, {"DRIVE:a", "DRIVE:b", "DRIVE:n", "DRIVE:m"});
    operation.buildAssociation(c, &again, root);
    EXPECT_EQ(members(c, "ASSOCIATION_NOW"), (std::vector<std::string>{"DRIVE:a", "DRIVE:n"}));

    // A nested scope keeps to the outer one's lists, which still follow the
    // tree.
    DeviceAssociationOperation::CandidateScope inner;
    DevicePtr m = makeDevice("DRIVE", "m");
    // Attached below n and not below c, so the kept lists must also pick up changes deeper in the
    // tree.
    n->receive(m);
    LinkDrives::Accept last("ASSOCIATION_LAST", 2, {"DRIVE:a", "DRIVE:n", "DRIVE:m"});
    operation.buildAssociation(c, &last, root);
    EXPECT_EQ(members(c, "ASSOCIATION_LAST"), (std::vector<std::string>{"DRIVE:a", "DRIVE:n", "DRIVE:m"}));
}

// A device outside a tree under a root links nothing and says so.
TEST_F(Associations, NoRootAboveLinksNothing)
{
    Common::shared_ptr<TestSupport::RecordingOutputStream> log(new TestSupport::RecordingOutputStream());
    Common::DebugLogger::RegisterDebugOutputStream(0xFFFF, log);
    DevicePtr lone = makeDevice("CTRL", "lone");
    DevicePtr drive = makeDevice("DRIVE", "x");
    lone->receive(drive);
    LinkDrives::Accept all("ASSOCIATION_PEER", 3, {"DRIVE:x"});
    EXPECT_EQ(operation.buildAssociation(drive, &all, DevicePtr()), 0u);
    Common::list<DeviceAssociationOperation::AssociationPredicate*> predicates;
    predicates.push_back(&all);
    EXPECT_EQ(operation.buildAssociations(lone, predicates, DevicePtr()), 0u);
    // The predicate was not asked even once, so the missing root is noticed before any candidate
    // is offered.
    EXPECT_EQ(all.offered, 0);
    EXPECT_FALSE(drive->hasAssociation("ASSOCIATION_PEER"));
    EXPECT_TRUE(log->contains("no root above"));
    Common::DebugLogger::UnRegisterAllDebugOutputStreams();
}

// LinkDrives sets neither value itself, so both come from its base class.
TEST_F(Associations, AssociationOperationIsAnAssociateWithModifierSeven)
{
    EXPECT_EQ(operation.eType(), Core::DeviceOperation::ASSOCIATE);
    EXPECT_EQ(static_cast<unsigned int>(operation.typeModifier()), 7u);
}
