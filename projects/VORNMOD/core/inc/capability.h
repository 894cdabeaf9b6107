#ifndef VORN_CORE_CAPABILITY_H
#define VORN_CORE_CAPABILITY_H

#include <string>

#include "attributepublisher.h"
#include "attributesource.h"
#include "capabilitysubscriber.h"
#include "list.h"
#include "sharedptr.h"

namespace Core {

typedef Common::list<Common::shared_ptr<Core::Capability> > CapabilityList;

// One node of the tree by which an operation describes its arguments: a
// plain root, one class node per argument (CapabilityClass) and one instance
// node per value offered (CapabilityInstance). The description lives in the
// node's attributes, named by the Interface::VORNMod::Capability constants.
// A node owns its children; children do not know their parent. The tree is
// a description only: nothing checks arguments against it.
class Capability : public AttributePublisher, public AttributeSource, public CapabilitySubscriber {
public:
    // A plain node (kind ATTR_NAME_CAPABILITY) without attributes or children.
    Capability();
    // Copies kind and attributes; the children are shared, not copied.
    Capability(const Capability& other);
    virtual ~Capability();
    Capability& operator=(const Capability& other);

    // The node's kind: ATTR_NAME_CAPABILITY, ATTR_NAME_CAPABILITY_CLASS or
    // ATTR_NAME_CAPABILITY_INSTANCE.
    std::string type() const;

    CapabilityList::const_iterator beginChild() const;
    CapabilityList::const_iterator endChild() const;
    unsigned int size() const;

    // Appends the child. An instance given to a class first files its value,
    // as text, under the class's argument name and drops its
    // ATTR_NAME_CAPABILITY_INSTANCE; every older child with the same text
    // under that name is removed.
    virtual void Subscribe(Common::shared_ptr<Core::Capability> child);
    // Removes the first child that is the very same node.
    virtual void Unsubscribe(Common::shared_ptr<Core::Capability> child);

    // A deep copy, as a plain Core::Capability with this node's kind.
    Common::shared_ptr<Core::Capability> clone() const;

    // Among the direct children: the last whose ATTR_NAME_ATTRIBUTE_NAME is
    // name; with print, the tree's text goes to standard output first.
    Common::shared_ptr<Core::Capability> findChildCapabilityClass(std::string name, bool print);
    // The first child holding a text attribute equal to text.
    Common::shared_ptr<Core::Capability> findInstanceAttribute(std::string text);
    bool hasInstanceAttribute(std::string text);
    Common::shared_ptr<Core::Capability> findClassWithThisInstanceValue(std::string name, std::string text, bool print);
    // The text under name of the first child that has it and is the default.
    std::string getDefaultInstanceChild(std::string name);
    // Depth-first search below this node for ATTR_NAME_ATTRIBUTE_NAME = name;
    // looks at most 32 levels down (a child is one level down).
    Common::shared_ptr<Core::Capability> findChildCapabilityClassRecursive(std::string name);

    // Text rendering of everything below this node, one line per node,
    // indented three blanks a level; extraLevels adds that many levels at
    // every generation.
    std::string getCapsTree(int extraLevels);
    // One node's line, without indentation or line end.
    static std::string getAttrs(Common::shared_ptr<Core::Capability> node);
    // Whether a name is one of the descriptive names the rendering leaves out.
    static bool reject(const std::string& name);

    static const unsigned int MAXIMUM_SEARCH_DEPTH = 32;

protected:
    std::string m_type;

private:
    Common::shared_ptr<Core::Capability> findRecursive(const std::string& name, unsigned int depth) const;
    std::string renderTree(int extraLevels, int level) const;

    CapabilityList m_children;
};

} // namespace Core

#endif
