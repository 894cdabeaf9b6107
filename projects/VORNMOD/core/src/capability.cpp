/*
 * Holds a tree of capability nodes: class nodes name an attribute, and instance nodes below them
 * carry its possible values. Subscribe adds a child and, when an instance joins a class, refiles
 * the instance's value under the class's attribute name, which getDefaultInstanceChild relies on.
 * Children are shared pointers, so the copy constructor and assignment share them with the source,
 * while clone builds separate nodes. Lookups that return a node give an empty pointer when nothing
 * fits, and getCapsTree renders the nodes below as indented text.
 */
#include "capability.h"

#include <cstdio>

#include "vornmodnames.h"

namespace Core {

namespace Caps = Interface::VORNMod::Capability;

Capability::Capability() : m_type(Caps::ATTR_NAME_CAPABILITY) {}

Capability::Capability(const Capability& other)
    : AttributePublisher(other), AttributeSource(other), CapabilitySubscriber(other), m_type(other.m_type),
      m_children(other.m_children)
{
}

Capability::~Capability() {}

Capability& Capability::operator=(const Capability& other)
{
    if (&other != this) {
        AttributeSource::operator=(other);
        m_type = other.m_type;
        m_children = other.m_children;
    }
    return *this;
}

std::string Capability::type() const { return m_type; }

CapabilityList::const_iterator Capability::beginChild() const { return m_children.begin(); }

CapabilityList::const_iterator Capability::endChild() const { return m_children.end(); }

unsigned int Capability::size() const { return static_cast<unsigned int>(m_children.size()); }

// An instance arrives with its value under the generic instance key. Joining a class named Speed,
// an instance of 100 is given Speed = 100, loses the generic key, and pushes out earlier children
// whose Speed is also 100. The child object itself is changed, so other holders of the pointer see
// the new key. Other combinations of types are appended as they are, and null is ignored.
void Capability::Subscribe(Common::shared_ptr<Core::Capability> child)
{
    if (!child)
        return;
    if (m_type == Caps::ATTR_NAME_CAPABILITY_CLASS && child->m_type == Caps::ATTR_NAME_CAPABILITY_INSTANCE) {
        const std::string name = getValueFor(Caps::ATTR_NAME_ATTRIBUTE_NAME);
        const std::string value = child->getValueFor(Caps::ATTR_NAME_CAPABILITY_INSTANCE);
        child->Receive(Attribute(name, AttributeValue(value)));
        // When the class is itself named by the generic key, clearing it would remove the value
        // just stored.
        if (name != Caps::ATTR_NAME_CAPABILITY_INSTANCE)
            child->Clear(std::string(Caps::ATTR_NAME_CAPABILITY_INSTANCE));
        // One instance per value: an older one with the same text goes.
        CapabilityList::iterator it = m_children.begin();
        while (it != m_children.end()) {
            if ((*it)->getValueFor(name) == value)
                it = m_children.erase(it);
            else
                ++it;
        }
    }
    m_children.push_back(child);
}

// Compares by address, so an equal but separate node is not removed; the loop ends at once because
// erase invalidates the iterator.
void Capability::Unsubscribe(Common::shared_ptr<Core::Capability> child)
{
    for (CapabilityList::iterator it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child.get()) {
            m_children.erase(it);
            return;
        }
    }
}

// Copies the node, its attributes and, recursively, its children, so changes to the copy's nodes
// leave this tree alone.
Common::shared_ptr<Core::Capability> Capability::clone() const
{
    Common::shared_ptr<Core::Capability> copy(new Capability());
    copy->m_type = m_type;
    copy->AttributeSource::operator=(*this);
    for (CapabilityList::const_iterator it = m_children.begin(); it != m_children.end(); ++it)
        copy->m_children.push_back((*it)->clone());
    return copy;
}

// Looks at direct children only and keeps going after a hit, so with two children of the same name
// the last one is returned. With print set, the tree is first written to standard output.
Common::shared_ptr<Core::Capability> Capability::findChildCapabilityClass(std::string name, bool print)
{
    if (print)
        std::printf("Caps:\n%s\n\n", getCapsTree(0).c_str());
    Common::shared_ptr<Core::Capability> found;
    for (CapabilityList::const_iterator it = m_children.begin(); it != m_children.end(); ++it) {
        if ((*it)->getValueFor(Caps::ATTR_NAME_ATTRIBUTE_NAME) == name)
            found = *it;
    }
    return found;
}

Common::shared_ptr<Core::Capability> Capability::findInstanceAttribute(std::string text)
{
    for (CapabilityList::const_iterator it = m_children.begin(); it != m_children.end(); ++it) {
        for (const_iterator a = (*it)->beginAttribute(); a != (*it)->endAttribute(); ++a) {
            // Only values held as std::string are compared; the type check comes before the typed
            // read so that other held types are skipped. Any attribute of the child may match, not
            // just its instance value.
            const Common::Any& held = a->second.getAny();
            if (!held.empty() && Common::Any::sameType(held.type(), typeid(std::string)) &&
                held.value<std::string>() == text)
                return *it;
        }
    }
    return Common::shared_ptr<Core::Capability>();
}

bool Capability::hasInstanceAttribute(std::string text) { return static_cast<bool>(findInstanceAttribute(text)); }

Common::shared_ptr<Core::Capability> Capability::findClassWithThisInstanceValue(std::string name, std::string text,
                                                                                bool print)
{
    Common::shared_ptr<Core::Capability> found = findChildCapabilityClass(name, print);
    if (!found)
        return found;
    return found->findInstanceAttribute(text);
}

std::string Capability::getDefaultInstanceChild(std::string name)
{
    for (CapabilityList::const_iterator it = m_children.begin(); it != m_children.end(); ++it) {
        if ((*it)->hasAttribute(name) && (*it)->hasAttributeAndIsTrue(Caps::ATTR_NAME_DEFAULT_VALUE))
            return (*it)->getValueFor(name);
    }
    return std::string();
}

Common::shared_ptr<Core::Capability> Capability::findChildCapabilityClassRecursive(std::string name)
{
    return findRecursive(name, 0);
}

// Depth-first: a child is tested before its own subtree, and that subtree before the next sibling.
// The first match ends the search, and the depth limit also bounds the recursion.
Common::shared_ptr<Core::Capability> Capability::findRecursive(const std::string& name, unsigned int depth) const
{
    // The children looked at here are depth + 1 levels below the start.
    if (depth >= MAXIMUM_SEARCH_DEPTH)
        return Common::shared_ptr<Core::Capability>();
    for (CapabilityList::const_iterator it = m_children.begin(); it != m_children.end(); ++it) {
        if ((*it)->hasAttributeAndIs(Caps::ATTR_NAME_ATTRIBUTE_NAME, name))
            return *it;
        Common::shared_ptr<Core::Capability> below = (*it)->findRecursive(name, depth + 1);
        if (below)
            return below;
    }
    return Common::shared_ptr<Core::Capability>();
}

bool Capability::reject(const std::string& name)
{
    static const char* const descriptive[] = {
        Caps::ATTR_NAME_ACTION,
        Caps::ATTR_NAME_CURRENT_VALUE,
        Caps::ATTR_NAME_DEFAULT_VALUE,
        Caps::ATTR_NAME_MAXIMUM_VALUE,
        Caps::ATTR_NAME_MINIMUM_VALUE,
        Caps::ATTR_NAME_CARDINALITY,
        Caps::ATTR_NAME_CARDINALITY_MULTIPLE_MINIMUM,
        Caps::ATTR_NAME_CARDINALITY_MULTIPLE_MAXIMUM,
        Caps::ATTR_NAME_CARDINALITY_MULTIPLE_INCREMENT,
        Caps::ATTR_NAME_INSTANCE_TYPE,
        Caps::ATTR_NAME_INSTANCE_RANGE,
    };
    for (const char* entry : descriptive) {
        if (name == entry)
            return true;
    }
    return false;
}

std::string Capability::getAttrs(Common::shared_ptr<Core::Capability> node)
{
    if (!node)
        return std::string();
    std::string line;
    for (const_iterator a = node->beginAttribute(); a != node->endAttribute(); ++a) {
        if (reject(a->first))
            continue;
        if (node->m_type == Caps::ATTR_NAME_CAPABILITY_CLASS)
            line += "Class: " + a->second.getText() + " ";
        else if (node->m_type == Caps::ATTR_NAME_CAPABILITY_INSTANCE)
            line += "Instance: " + a->second.getText();
        else
            line += "Unknown: " + a->second.getText();
    }
    // The tab goes in before the last space: "Instance: 100" becomes "Instance:", a tab, " 100",
    // then " (default)".
    if (node->hasAttributeAndIsTrue(Caps::ATTR_NAME_DEFAULT_VALUE)) {
        const std::string::size_type lastSpace = line.rfind(' ');
        if (lastSpace != std::string::npos)
            line.insert(lastSpace, "\t");
        line += " (default)";
    }
    if (node->hasAttribute(Caps::ATTR_NAME_MINIMUM_VALUE) || node->hasAttribute(Caps::ATTR_NAME_MAXIMUM_VALUE)) {
        line += " [MIN: " + node->getValueFor(Caps::ATTR_NAME_MINIMUM_VALUE) +
                " MAX: " + node->getValueFor(Caps::ATTR_NAME_MAXIMUM_VALUE) + "]";
    }
    return line;
}

std::string Capability::getCapsTree(int extraLevels) { return renderTree(extraLevels, 0); }

// Indents three spaces per level, and extraLevels widens each generation because childLevel + 1 is
// passed on. With extraLevels 0 the indents are 0, 3, 6; with 2 they are 6, 15, 24. The level cap
// stops the recursion, so a larger extraLevels reaches it after fewer generations.
std::string Capability::renderTree(int extraLevels, int level) const
{
    const int childLevel = level + (extraLevels > 0 ? extraLevels : 0);
    std::string text;
    for (CapabilityList::const_iterator it = m_children.begin(); it != m_children.end(); ++it) {
        text += std::string(static_cast<std::string::size_type>(childLevel) * 3, ' ');
        text += getAttrs(*it);
        text += "\n";
        if (static_cast<unsigned int>(childLevel) < MAXIMUM_SEARCH_DEPTH * 8)
            text += (*it)->renderTree(extraLevels, childLevel + 1);
    }
    return text;
}

} // namespace Core
