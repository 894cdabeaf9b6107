#ifndef VORN_CORE_DEVICEFINDER_H
#define VORN_CORE_DEVICEFINDER_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attributevalue.h"
#include "filter.h"
#include "list.h"
#include "map.h"
#include "pair.h"
#include "sharedptr.h"

namespace Core {

class Device;

// Finds devices that meet a set of criteria (attribute values, offered
// operations, filter verdicts, held associations), searching from a start
// device up through the parents or down through the children, depth first
// and pre-order. A stale device and everything beyond it are skipped.
//
// An attribute criterion is met when the device has the attribute and its
// text equals the criterion value's text exactly.
class DeviceFinder {
public:
    enum EnDirection : unsigned int { DIRECTION_UP = 1, DIRECTION_DOWN = 2 };

    explicit DeviceFinder(Common::shared_ptr<Core::Device> start);
    virtual ~DeviceFinder();

    // Collects the matches of the walk from device (see find(list, ...)).
    virtual void recursiveFind(Common::shared_ptr<Core::Device> device,
                               Common::list<Common::shared_ptr<Core::Device> >& found, EnDirection direction);

    // A criterion for a name already present replaces its value.
    void AddAttribute(const Common::pair<std::string, Core::AttributeValue>& attribute);
    void AddOperation(const std::string& name);
    void AddAssociation(const std::string& name);
    void AddFilter(Common::shared_ptr<Core::Filter> filter);

    // The first matching device, or an empty pointer. Any direction other
    // than up or down examines the start device only.
    Common::shared_ptr<Core::Device> find(EnDirection direction);
    // Appends every matching device to found, in search order (found is not
    // emptied first).
    void find(Common::list<Common::shared_ptr<Core::Device> >& found, EnDirection direction);

    bool isMatchFound(Common::shared_ptr<Core::Device> device);

    // What a finder from start with the one attribute criterion name = text
    // finds upward (find(DIRECTION_UP)), without forming a shared pointer
    // at every step of the walk.
    static Common::shared_ptr<Core::Device> findUp(const Common::shared_ptr<Core::Device>& start,
                                                   std::string_view name, std::string_view text);

protected:
    Common::shared_ptr<Core::Device> findFirst(Common::shared_ptr<Core::Device> device, EnDirection direction);
    // findFirst's walk: sets found to the first match and says whether there
    // was one; found is left as it was when none matches (no empty pointer
    // is made at each step).
    bool firstFrom(const Common::shared_ptr<Core::Device>& device, EnDirection direction,
                   Common::shared_ptr<Core::Device>& found);
    // Whether the walk goes on into device's neighbours and collects it.
    void walkFrom(Common::shared_ptr<Core::Device> device, Common::list<Common::shared_ptr<Core::Device> >& found,
                  EnDirection direction);

    Common::shared_ptr<Core::Device> m_start;
    Common::map<std::string, Core::AttributeValue> m_attributes;
    Common::list<std::string> m_operations;
    Common::list<std::string> m_associations;
    Common::list<Common::shared_ptr<Core::Filter> > m_filters;

private:
    // Whether matching a device may run code beyond reading it (a filter's
    // verdict; an operation criterion registers pending write operations
    // first): then the walk goes along copies of the child lists.
    bool runsOtherCode() const { return !m_filters.empty() || !m_operations.empty(); }

    // The attribute criteria as name and text, in m_attributes' order, so
    // that a walk does not form each criterion's text again at every device.
    std::vector<std::pair<std::string, std::string> > m_criteria;

    DeviceFinder(const DeviceFinder&);
    DeviceFinder& operator=(const DeviceFinder&);
};

} // namespace Core

#endif
