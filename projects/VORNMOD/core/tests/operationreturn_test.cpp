/*
 * Checks the result objects that operations and filters answer with. An operation result counts as
 * a success according to its status attribute, and several results can be packed into one
 * attribute of a group result. A filter verdict instead carries an allowed flag next to its
 * attributes: assigning a reason clears the flag, adding a comment leaves it alone. The last test
 * passes such verdicts through the filter base class to show that they arrive whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "device.h"
#include "filter.h"
#include "filterreturn.h"
#include "nullfilter.h"
#include "operationreturn.h"
#include "vornmodnames.h"

using Core::Attribute;
using Core::AttributeValue;
using Core::FilterReturn;
using Core::OperationReturn;
using Core::OperationReturnList;

namespace Names = Interface::VORNMod::OperationReturn;
namespace Reasons = Interface::VORNMod::UnavailableOperationReason;

// A new result starts as a success. The near misses, one with a trailing space, one in lower case
// and one empty, show that the status is compared exactly, without trimming or case folding.
TEST(OperationReturn, SucceedsOnlyOnTheExactSuccessText)
{
    EXPECT_TRUE(static_cast<bool>(OperationReturn()));
    EXPECT_EQ(Names::ATTR_VALUE_STATUS_SUCCESS, OperationReturn().getValueFor(Names::ATTR_NAME_STATUS));

    const char* failing[] = {
        Names::ATTR_VALUE_STATUS_FAILURE,
        Names::ATTR_VALUE_STATUS_OPERATION_RETURN_LIST,
        "ATTR_VALUE_STATUS_SUCCESS ",
        "attr_value_status_success",
        "",
    };
    for (const char* status : failing)
        EXPECT_FALSE(static_cast<bool>(OperationReturn(status))) << status;

    OperationReturn cleared;
    // With the status removed altogether the result counts as a failure, so a missing status is
    // never read as success.
    cleared.Clear(Names::ATTR_NAME_STATUS);
    EXPECT_FALSE(static_cast<bool>(cleared));
}

TEST(OperationReturn, CopiesAndSelfAssignment)
{
    OperationReturn result(Names::ATTR_VALUE_STATUS_FAILURE);
    result.Receive(Attribute(Names::ATTR_NAME_ARGUMENT_NAME, AttributeValue("ATTR_NAME_X")));
    // Self-assignment must not empty the target before copying from it; the two attributes
    // expected afterwards are the status and the argument name.
    result = result;
    EXPECT_EQ(2u, result.attributeCount());
    EXPECT_TRUE(result.hasAttributeAndIs(Names::ATTR_NAME_ARGUMENT_NAME, "ATTR_NAME_X"));

    OperationReturn copy(result);
    // Starts out as a success, so the failure seen after the assignment proves that the old status
    // was replaced.
    OperationReturn assigned;
    assigned = result;
    EXPECT_FALSE(static_cast<bool>(copy));
    EXPECT_FALSE(static_cast<bool>(assigned));
    EXPECT_TRUE(assigned.hasAttribute(Names::ATTR_NAME_ARGUMENT_NAME));
    EXPECT_EQ("", result.toString());
}

TEST(OperationReturn, GroupedResultIsNotASuccessAndKeepsItsParts)
{
    OperationReturnList parts;
    parts.push_back(OperationReturn());
    parts.push_back(OperationReturn());
    // Both parts succeeded, yet the group converts to false because its own status is the list
    // marker. A caller has to unpack the parts to learn how they went.
    const OperationReturn group = Core::MakeOperationReturnList(parts);
    EXPECT_FALSE(static_cast<bool>(group));
    EXPECT_TRUE(group.hasAttributeAndIs(Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_OPERATION_RETURN_LIST));
    // The list is taken back out by its type, since the text form of a result is empty and could
    // not restore the parts.
    const OperationReturnList back =
        group.getPublicValueFor(Names::ATTR_NAME_OPERATION_RETURN_LIST).value<OperationReturnList>();
    EXPECT_EQ(2u, back.size());

    // A one-result group is kept even though its text is empty.
    OperationReturnList one;
    one.push_back(OperationReturn(Names::ATTR_VALUE_STATUS_FAILURE));
    EXPECT_TRUE(Core::MakeOperationReturnList(one).hasAttribute(Names::ATTR_NAME_OPERATION_RETURN_LIST));
}

// Lists a and b differ in order and in the kind of failure but compare equal, as both contain a
// failed result; c holds two successes and differs from a. Equality therefore does not mean that
// the contents match.
TEST(OperationReturn, HeldResultListsCompareBySuccessState)
{
    OperationReturnList a;
    a.push_back(OperationReturn());
    a.push_back(OperationReturn(Names::ATTR_VALUE_STATUS_FAILURE));
    OperationReturnList b;
    b.push_back(OperationReturn(Names::ATTR_VALUE_STATUS_NOT_SUPPORTED));
    b.push_back(OperationReturn());
    OperationReturnList c;
    c.push_back(OperationReturn());
    c.push_back(OperationReturn());
    EXPECT_EQ(AttributeValue(a), AttributeValue(b));
    EXPECT_NE(AttributeValue(a), AttributeValue(c));
}

TEST(FilterReturn, ReasonRefusesAndCommentDoesNot)
{
    FilterReturn verdict;
    EXPECT_TRUE(verdict.allowed);
    EXPECT_EQ(0u, verdict.attributeCount());

    verdict.Comment("needs firmware 2.0");
    EXPECT_TRUE(verdict.allowed);
    EXPECT_EQ(1u, verdict.attributeCount());

    // Assigning a text sets the reason and refuses; it does not replace the whole verdict, so the
    // comment added earlier survives.
    verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_IMPLEMENTED;
    verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;  // the last reason is kept
    EXPECT_FALSE(verdict.allowed);
    EXPECT_TRUE(verdict.hasAttributeAndIs(Reasons::ATTR_NAME_UNAVAILABLE_REASON,
                                          Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE));
    EXPECT_TRUE(verdict.hasAttributeAndIs("ATTR_NAME_UNAVAILABLE_REASON_COMMENT", "needs firmware 2.0"));

    FilterReturn copy(verdict);
    EXPECT_FALSE(copy.allowed);
    // One reason and one comment: the second reason overwrote the first instead of being added.
    // The flag is not an attribute, so a copy has to carry it separately.
    EXPECT_EQ(2u, copy.attributeCount());

    FilterReturn nullReason;
    // The cast selects assignment from text. A null reason still refuses and is stored as an empty
    // text.
    nullReason = static_cast<const char*>(nullptr);
    EXPECT_FALSE(nullReason.allowed);
    EXPECT_TRUE(nullReason.hasAttributeAndIs(Reasons::ATTR_NAME_UNAVAILABLE_REASON, ""));
}

namespace {

// Refuses whatever it is given and never looks at the device, which is why the test can pass a
// null pointer.
class RefuseAll : public Core::Filter {
public:
    virtual FilterReturn applyImpl(Common::shared_ptr<Core::Device>) const
    {
        FilterReturn verdict;
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        verdict.Comment("no such device");
        return verdict;
    }
};

} // namespace

TEST(Filter, ApplyAnswersTheConcreteVerdict)
{
    Core::NullFilter allowAll;
    EXPECT_TRUE(allowAll.apply(Common::shared_ptr<Core::Device>()).allowed);
    EXPECT_EQ(0u, allowAll.apply(Common::shared_ptr<Core::Device>()).attributeCount());

    RefuseAll refuse;
    // The verdict comes back by value through apply, so both the flag and the attributes set in
    // applyImpl must survive the return.
    const FilterReturn verdict = refuse.apply(Common::shared_ptr<Core::Device>());
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE, verdict.getValueFor(Reasons::ATTR_NAME_UNAVAILABLE_REASON));
    EXPECT_EQ("no such device", verdict.getValueFor(FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT));
}
