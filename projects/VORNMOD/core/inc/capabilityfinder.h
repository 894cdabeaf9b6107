#ifndef VORN_CORE_CAPABILITYFINDER_H
#define VORN_CORE_CAPABILITYFINDER_H

#include <string>

#include "attributevalue.h"
#include "capability.h"
#include "list.h"
#include "map.h"
#include "pair.h"
#include "sharedptr.h"

namespace Core {

// Searches a capability tree for nodes carrying given attribute texts. A
// node matches when it has every criterion's attribute with the same text;
// a finder without criteria matches every node.
class CapabilityFinder {
public:
    explicit CapabilityFinder(Common::shared_ptr<Core::Capability> start);
    virtual ~CapabilityFinder();

    // Adds or replaces a criterion.
    void Add(const Common::pair<std::string, Core::AttributeValue>& criterion);

    // Appends each matching child of the start node.
    void find(CapabilityList& found);
    // The first matching child of the start node, or an empty pointer.
    Common::shared_ptr<Core::Capability> find();
    // find() with the criterion ATTR_NAME_ATTRIBUTE_NAME = name added.
    Common::shared_ptr<Core::Capability> findAttributeName(const std::string& name);
    // Appends each matching child and, for each child that does not match,
    // all of that child's own children.
    void findRecursive(CapabilityList& found);
    // Walks the whole tree below the start node, depth first, not below a
    // match: appends each match and its path, node labels joined by "|",
    // from the start node's label ("ROOT" for a plain node, the argument
    // name for a class, the value for an instance). Nodes more than 32
    // levels below the start are not looked at.
    void findRecursive(CapabilityList& found, Common::list<std::string>& paths);

    bool isMatch(const Common::shared_ptr<Core::Capability>& node) const;

private:
    static std::string label(const Core::Capability& node);
    void walk(const Common::shared_ptr<Core::Capability>& node, const std::string& path, CapabilityList& found,
              Common::list<std::string>& paths, unsigned int depth) const;

    Common::shared_ptr<Core::Capability> m_start;
    Common::map<std::string, Core::AttributeValue> m_criteria;
};

} // namespace Core

#endif
