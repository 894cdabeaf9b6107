/*
 * Builds small capability trees from class and instance nodes and checks how publishing links
 * them, how searches walk them and how a clone detaches from them. Publishing a node under a class
 * does more than append it: an instance value is filed under the class's argument name, and an
 * earlier sibling with the same value is dropped. Plain nodes skip both steps. Nodes are held by
 * shared pointers and one node may hang in several places, so most checks compare node identity
 * rather than content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capability.h"
#include "capabilityclass.h"
#include "capabilityfinder.h"
#include "capabilityinstance.h"
#include "capabilitypublisher.h"
#include "vornmodnames.h"

using Core::AttributeValue;
using Core::Capability;
using Core::CapabilityList;
using Core::CapabilityPublisher;

namespace Caps = Interface::VORNMod::Capability;

namespace {

typedef Common::shared_ptr<Capability> CapabilityPtr;

// Only the argument name matters to most checks, so the other four descriptions get fixed, valid
// values.
CapabilityPtr makeClass(const std::string& argument, const char* action = Caps::ATTR_VALUE_ACTION_ABSOLUTE)
{
    return CapabilityPtr(new CapabilityClass(AttributeValue(argument), AttributeValue(Caps::ATTR_VALUE_INSTANCE_TYPE_NUMERIC),
                                             AttributeValue(Caps::ATTR_VALUE_CARDINALITY_SINGLE), AttributeValue(action),
                                             AttributeValue(Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED)));
}

CapabilityPtr makeInstance(const AttributeValue& value, bool isDefault = false, bool isCurrent = false)
{
    return CapabilityPtr(new CapabilityInstance(value, isDefault, isCurrent));
}

// Returns raw pointers in child order, so identity and order are checked together. The pointers
// own nothing and stay valid only while the tree or the caller's shared pointers keep the nodes
// alive.
std::vector<Capability*> children(const Capability& node)
{
    std::vector<Capability*> result;
    for (CapabilityList::const_iterator it = node.beginChild(); it != node.endChild(); ++it)
        result.push_back(it->get());
    return result;
}

} // namespace

TEST(Capability, NodesCarryTheirDescription)
{
    Capability root;
    EXPECT_EQ(Caps::ATTR_NAME_CAPABILITY, root.type());
    // A bare node knows its type without storing it as an attribute, so the count starts at zero.
    EXPECT_EQ(0u, root.attributeCount());
    EXPECT_EQ(0u, root.size());

    CapabilityClass emptyRange(AttributeValue("ATTR_NAME_ARG"), AttributeValue(Caps::ATTR_VALUE_INSTANCE_TYPE_STRING),
                               AttributeValue(Caps::ATTR_VALUE_CARDINALITY_SINGLE),
                               AttributeValue(Caps::ATTR_VALUE_ACTION_ABSOLUTE), AttributeValue(""));
    EXPECT_EQ(Caps::ATTR_NAME_CAPABILITY_CLASS, emptyRange.type());
    // All five constructor arguments are stored, the empty range too, so a reader finds the
    // attribute present with an empty text instead of missing.
    EXPECT_EQ(5u, emptyRange.attributeCount());
    EXPECT_TRUE(emptyRange.hasAttributeAndIs(Caps::ATTR_NAME_INSTANCE_RANGE, ""));
    EXPECT_EQ("ATTR_NAME_ARG", emptyRange.getValueFor(Caps::ATTR_NAME_ATTRIBUTE_NAME));

    CapabilityInstance plain(AttributeValue("x"), false, false);
    EXPECT_EQ(Caps::ATTR_NAME_CAPABILITY_INSTANCE, plain.type());
    // A flag that is false adds no attribute at all. The value alone makes one, and two true flags
    // bring the count to three.
    EXPECT_EQ(1u, plain.attributeCount());
    CapabilityInstance marked(AttributeValue("x"), true, true);
    EXPECT_EQ(3u, marked.attributeCount());
    EXPECT_TRUE(marked.hasAttributeAndIsTrue(Caps::ATTR_NAME_DEFAULT_VALUE));
    EXPECT_TRUE(marked.hasAttributeAndIsTrue(Caps::ATTR_NAME_CURRENT_VALUE));
}

TEST(Capability, ClassFilesInstanceValuesUnderTheArgumentNameAndDropsDuplicates)
{
    CapabilityPtr blockSize = makeClass("ATTR_NAME_BLOCK_SIZE");
    CapabilityPtr first = makeInstance(AttributeValue("512"));
    CapabilityPtr other = makeInstance(AttributeValue(4096u));
    // The number 512 counts as a duplicate of the text "512" published first, so duplicates are
    // recognized by their printed value and not by type.
    CapabilityPtr second = makeInstance(AttributeValue(512u), true);
    CapabilityPublisher::Publish(*blockSize, first);
    CapabilityPublisher::Publish(*blockSize, other);
    CapabilityPublisher::Publish(*blockSize, second);

    // The later 512 replaced the earlier one and went last.
    EXPECT_EQ((std::vector<Capability*>{other.get(), second.get()}), children(*blockSize));
    EXPECT_TRUE(second->hasAttributeAndIs("ATTR_NAME_BLOCK_SIZE", "512"));
    // Filing moves the value: once it stands under the argument name, the generic instance
    // attribute is gone.
    EXPECT_FALSE(second->hasAttribute(Caps::ATTR_NAME_CAPABILITY_INSTANCE));

    CapabilityPtr big = makeInstance(AttributeValue(32768u));
    CapabilityPublisher::Publish(*blockSize, big);
    EXPECT_TRUE(big->hasAttributeAndIs("ATTR_NAME_BLOCK_SIZE", "32768"));
    EXPECT_FALSE(big->hasAttribute(Caps::ATTR_NAME_CAPABILITY_INSTANCE));
    // The default is the second 512, the only instance created with that mark. Had the earlier
    // node been kept instead, there would be no default to find.
    EXPECT_EQ("512", blockSize->getDefaultInstanceChild("ATTR_NAME_BLOCK_SIZE"));
}

TEST(Capability, PlainNodesTakeAnythingAndUnsubscribeRemovesTheFirstOccurrence)
{
    Capability root;
    CapabilityPtr instance = makeInstance(AttributeValue(7u));
    CapabilityPtr cls = makeClass("ATTR_NAME_ARG");
    CapabilityPublisher::Publish(root, instance);
    CapabilityPublisher::Publish(root, cls);
    // A plain node accepts the same child twice, which gives the order instance, class, instance.
    CapabilityPublisher::Publish(root, instance);
    EXPECT_EQ(3u, root.size());
    // Not filed: the value stays typed under ATTR_NAME_CAPABILITY_INSTANCE.
    EXPECT_EQ(7u, instance->getPublicValueFor(Caps::ATTR_NAME_CAPABILITY_INSTANCE).value<unsigned int>());

    // Unsubscribe goes by identity, so a separate node with an equal value removes nothing.
    root.Unsubscribe(makeInstance(AttributeValue(7u)));  // an equal node, not a child
    EXPECT_EQ(3u, root.size());
    // Of the two occurrences only the front one goes, leaving the class followed by the instance.
    root.Unsubscribe(instance);
    EXPECT_EQ((std::vector<Capability*>{cls.get(), instance.get()}), children(root));
}

TEST(Capability, SearchesAndDeepCopy)
{
    CapabilityPtr root(new Capability());
    CapabilityPtr mode = makeClass("ATTR_NAME_MODE");
    CapabilityPtr fast = makeInstance(AttributeValue("FAST"), true);
    CapabilityPtr slow = makeInstance(AttributeValue("SLOW"));
    CapabilityPtr level = makeClass("ATTR_NAME_LEVEL");
    CapabilityPublisher::Publish(*mode, fast);
    CapabilityPublisher::Publish(*mode, slow);
    // The tree is now root, MODE, FAST, LEVEL from top to bottom, with SLOW beside FAST. LEVEL is
    // three steps below the root, out of reach for a search of direct children.
    CapabilityPublisher::Publish(*fast, level);  // an option of one value
    CapabilityPublisher::Publish(*root, mode);

    EXPECT_EQ(mode.get(), root->findChildCapabilityClass("ATTR_NAME_MODE", false).get());
    EXPECT_FALSE(root->findChildCapabilityClass("ATTR_NAME_LEVEL", false));
    EXPECT_EQ(level.get(), root->findChildCapabilityClassRecursive("ATTR_NAME_LEVEL").get());
    // Despite its name, the call returns the matching instance node, not the class above it. An
    // unknown value gives an empty pointer.
    EXPECT_EQ(slow.get(), root->findClassWithThisInstanceValue("ATTR_NAME_MODE", "SLOW", false).get());
    EXPECT_FALSE(root->findClassWithThisInstanceValue("ATTR_NAME_MODE", "MEDIUM", false));

    Core::CapabilityFinder finder(mode);
    // The search starts below the node handed in: mode itself is not returned, its first child is.
    EXPECT_EQ(fast.get(), finder.find().get());  // no criteria: every node matches
    // Criteria can be added between searches, and the next find on the same finder applies them.
    finder.Add(Core::Attribute("ATTR_NAME_MODE", AttributeValue("SLOW")));
    EXPECT_EQ(slow.get(), finder.find().get());
    EXPECT_EQ(mode.get(), Core::CapabilityFinder(root).findAttributeName("ATTR_NAME_MODE").get());

    CapabilityList found;
    Common::list<std::string> paths;
    Core::CapabilityFinder levels(root);
    levels.Add(Core::Attribute(Caps::ATTR_NAME_ATTRIBUTE_NAME, AttributeValue("ATTR_NAME_LEVEL")));
    levels.findRecursive(found, paths);
    // This has to stop the test when nothing was found, because front() on an empty list is
    // undefined.
    ASSERT_EQ(1u, found.size());
    // The path names each step from the root down: a class appears by its argument name and an
    // instance by its value.
    EXPECT_EQ("ROOT|ATTR_NAME_MODE|FAST|ATTR_NAME_LEVEL", paths.front());

    CapabilityPtr copy = root->clone();
    EXPECT_EQ(1u, copy->size());
    Capability* modeCopy = copy->beginChild()->get();
    EXPECT_NE(mode.get(), modeCopy);
    EXPECT_EQ(Caps::ATTR_NAME_CAPABILITY_CLASS, modeCopy->type());
    EXPECT_EQ(2u, modeCopy->size());
    // Removing a child from the original must leave the copy with both of its children, which
    // shows that the child lists are separate as well as the nodes.
    mode->Unsubscribe(slow);
    EXPECT_EQ(2u, modeCopy->size());

    const std::string tree = root->getCapsTree(0);
    EXPECT_NE(std::string::npos, tree.find("Class: ATTR_NAME_MODE \n"));
    EXPECT_NE(std::string::npos, tree.find("   Instance:\t FAST (default)\n"));
}

// A class whose argument name is ATTR_NAME_CAPABILITY_INSTANCE files the
// value under that very name: the instance keeps it rather than losing it
// to the removal of the unfiled value.
TEST(Capability, ClassNamedLikeTheInstanceAttributeKeepsTheValue)
{
    CapabilityPtr odd = makeClass(Caps::ATTR_NAME_CAPABILITY_INSTANCE);
    CapabilityPtr instance = makeInstance(AttributeValue(7u), true);
    // Filing writes the value to the same name that is removed afterwards in the ordinary case, so
    // here the removal has to be skipped.
    CapabilityPublisher::Publish(*odd, instance);
    EXPECT_TRUE(instance->hasAttributeAndIs(Caps::ATTR_NAME_CAPABILITY_INSTANCE, "7"));
    EXPECT_EQ("7", odd->getDefaultInstanceChild(Caps::ATTR_NAME_CAPABILITY_INSTANCE));
    EXPECT_EQ(instance.get(), odd->findInstanceAttribute("7").get());
}

// The deep searches look 32 levels down and no further.
TEST(Capability, DeepSearchesStopAtThirtyTwoLevels)
{
    // root -> level 1 -> ... -> level 33, each a class named by its level.
    CapabilityPtr root(new Capability());
    // Marks the node that gets the next child, so each round hangs one class below the last and
    // the tree is a single chain.
    CapabilityPtr above = root;
    for (int level = 1; level <= 33; ++level) {
        CapabilityPtr node = makeClass("ATTR_NAME_LEVEL_" + std::to_string(level));
        CapabilityPublisher::Publish(*above, node);
        above = node;
    }
    EXPECT_TRUE(root->findChildCapabilityClassRecursive("ATTR_NAME_LEVEL_1"));
    EXPECT_TRUE(root->findChildCapabilityClassRecursive("ATTR_NAME_LEVEL_32"));
    // Level 33 is in the tree but one step too deep, so the search reports it as not found rather
    // than failing.
    EXPECT_FALSE(root->findChildCapabilityClassRecursive("ATTR_NAME_LEVEL_33"));

    // The finder has to stop at the same depth as the class search: level 32 gives one hit, level
    // 33 none.
    for (int level : {32, 33}) {
        CapabilityList found;
        Common::list<std::string> paths;
        Core::CapabilityFinder finder(root);
        finder.Add(Core::Attribute(Caps::ATTR_NAME_ATTRIBUTE_NAME,
                                   AttributeValue("ATTR_NAME_LEVEL_" + std::to_string(level))));
        finder.findRecursive(found, paths);
        EXPECT_EQ(level == 32 ? 1u : 0u, found.size()) << "level " << level;
    }
}
