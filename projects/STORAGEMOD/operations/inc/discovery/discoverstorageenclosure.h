#ifndef VORN_OPERATIONS_DISCOVERSTORAGEENCLOSURE_H
#define VORN_OPERATIONS_DISCOVERSTORAGEENCLOSURE_H

#include <string>

#include "deviceoperation.h"
#include "list.h"
#include "map.h"
#include "operationreturn.h"
#include "visitorhostbusadapter.h"

class PhysicalDeviceIterator;

namespace Operations {

// The storage enclosures behind a CSMI host bus adapter: every expander of
// the adapter's SAS topology with an enclosure processor that answers
// INQUIRY gives one enclosure (box 1 for an expander on the adapter, one
// more per cascade level), which keeps that processor and the handles of
// the drives behind the expander for the SEP and non-array drive
// discoveries. Each expander is processed once per visit and cascades stop
// at depth 255, so a looping topology ends. Never fails.
class DiscoverStorageEnclosure : public Schema::VisitorHostBusAdapter, public Core::DeviceOperation {
public:
    DiscoverStorageEnclosure();
    virtual ~DiscoverStorageEnclosure();

    virtual Core::OperationReturn visit(Schema::HostBusAdapter& adapter);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    typedef Common::map<std::string, Common::list<std::string> > KeyMap;
    void ProcessCSMIEnclosure(Core::Device& adapter, const std::string& key, const KeyMap& devicesByKey,
                              const KeyMap& childExpanders, unsigned long depth, Common::list<std::string>& processed);
};

}  // namespace Operations

#endif
