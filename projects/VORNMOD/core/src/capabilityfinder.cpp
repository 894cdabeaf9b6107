/*
 * Searches below a start node for capabilities that meet all the collected criteria, which are
 * attribute names paired with the text they must have. Add gathers the criteria first; the find
 * methods then test children of the start, not the start itself. A null start yields nothing, and
 * with no criteria every non-null node matches. The overload taking paths walks the deeper levels
 * and reports where each match lies.
 */
#include "capabilityfinder.h"

#include "vornmodnames.h"

namespace Core {

namespace Caps = Interface::VORNMod::Capability;

CapabilityFinder::CapabilityFinder(Common::shared_ptr<Core::Capability> start) : m_start(start) {}

CapabilityFinder::~CapabilityFinder() {}

void CapabilityFinder::Add(const Common::pair<std::string, Core::AttributeValue>& criterion)
{
    m_criteria.insert(criterion);
}

bool CapabilityFinder::isMatch(const Common::shared_ptr<Core::Capability>& node) const
{
    if (!node)
        return false;
    typedef Common::map<std::string, Core::AttributeValue>::const_iterator Iterator;
    for (Iterator it = m_criteria.begin(); it != m_criteria.end(); ++it) {
        if (!node->hasAttributeAndIs(it->first, it->second.getText()))
            return false;
    }
    return true;
}

void CapabilityFinder::find(CapabilityList& found)
{
    if (!m_start)
        return;
    for (CapabilityList::const_iterator it = m_start->beginChild(); it != m_start->endChild(); ++it) {
        if (isMatch(*it))
            found.push_back(*it);
    }
}

Common::shared_ptr<Core::Capability> CapabilityFinder::find()
{
    if (m_start) {
        for (CapabilityList::const_iterator it = m_start->beginChild(); it != m_start->endChild(); ++it) {
            if (isMatch(*it))
                return *it;
        }
    }
    return Common::shared_ptr<Core::Capability>();
}

// The name criterion stays in the finder afterwards, so it also applies to later searches made
// with the same finder.
Common::shared_ptr<Core::Capability> CapabilityFinder::findAttributeName(const std::string& name)
{
    Add(Attribute(Caps::ATTR_NAME_ATTRIBUTE_NAME, AttributeValue(name)));
    return find();
}

// A child that fails the criteria has its own children added untested, so the search goes at most
// two levels down.
void CapabilityFinder::findRecursive(CapabilityList& found)
{
    if (!m_start)
        return;
    for (CapabilityList::const_iterator it = m_start->beginChild(); it != m_start->endChild(); ++it) {
        if (isMatch(*it)) {
            found.push_back(*it);
        } else {
            for (CapabilityList::const_iterator c = (*it)->beginChild(); c != (*it)->endChild(); ++c)
                found.push_back(*c);
        }
    }
}

void CapabilityFinder::findRecursive(CapabilityList& found, Common::list<std::string>& paths)
{
    if (!m_start)
        return;
    const std::string path = label(*m_start);
    for (CapabilityList::const_iterator it = m_start->beginChild(); it != m_start->endChild(); ++it)
        walk(*it, path, found, paths, 0);
}

// Adds one path per match, such as ROOT|Speed|100 for an instance 100 of class Speed below a plain
// root. A match ends the descent on its branch, so matches nested below it are not reported.
void CapabilityFinder::walk(const Common::shared_ptr<Core::Capability>& node, const std::string& path,
                            CapabilityList& found, Common::list<std::string>& paths, unsigned int depth) const
{
    // node is depth + 1 levels below the start.
    if (!node || depth >= Capability::MAXIMUM_SEARCH_DEPTH)
        return;
    const std::string here = path + "|" + label(*node);
    if (isMatch(node)) {
        found.push_back(node);
        paths.push_back(here);
        return;
    }
    for (CapabilityList::const_iterator it = node->beginChild(); it != node->endChild(); ++it)
        walk(*it, here, found, paths, depth + 1);
}

// An instance is labelled by its first attribute that is neither the default nor the current flag,
// because its value is filed under the class's attribute name, which is not known here.
std::string CapabilityFinder::label(const Core::Capability& node)
{
    const std::string kind = node.type();
    if (kind == Caps::ATTR_NAME_CAPABILITY_CLASS)
        return node.getValueFor(Caps::ATTR_NAME_ATTRIBUTE_NAME);
    if (kind == Caps::ATTR_NAME_CAPABILITY_INSTANCE) {
        for (AttributeSource::const_iterator a = node.beginAttribute(); a != node.endAttribute(); ++a) {
            if (a->first != Caps::ATTR_NAME_DEFAULT_VALUE && a->first != Caps::ATTR_NAME_CURRENT_VALUE)
                return a->second.getText();
        }
        return std::string();
    }
    return "ROOT";
}

} // namespace Core
