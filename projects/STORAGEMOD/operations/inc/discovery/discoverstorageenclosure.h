#ifndef VORN_OPERATIONS_DISCOVERSTORAGEENCLOSURE_H
#define VORN_OPERATIONS_DISCOVERSTORAGEENCLOSURE_H

#include <functional>
#include <string>

#include "deviceoperation.h"
#include "list.h"
#include "map.h"
#include "operationreturn.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"
#include "visitorhostbusadapter.h"

class PhysicalDeviceIterator;

namespace Operations {

// The storage enclosures behind a CSMI host bus adapter: every expander of
// the adapter's SAS topology with an enclosure processor that answers
// INQUIRY gives one enclosure (box 1 for an expander on the adapter, one
// more per cascade level), which keeps that processor and the handles of
// the drives behind the expander for the SEP and non-array drive
// discoveries. Each expander is processed once per visit and cascades stop
// at depth 255, so a looping topology ends. The listing fails when a device
// of the topology does not answer what it is; an enclosure found before
// then stays only while its own processor is the one that did not answer
// at its place, and a drive of an enclosure that goes that did not answer
// moves to where the topology lists it now.
//
// Below an array controller: one enclosure per box (indices 0 to 15) whose
// bus parameters hold anything, until the controller's enclosure count is
// reached; boxes with one identifier are one enclosure, the later box
// merged into it (status critical before degraded, as for a new one).
// Enclosures not rebuilt go by the tree's stale rule.
class DiscoverStorageEnclosure : public Schema::VisitorArrayController,
                                 public Schema::VisitorHostBusAdapter,
                                 public Core::DeviceOperation {
public:
    DiscoverStorageEnclosure();
    virtual ~DiscoverStorageEnclosure();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::HostBusAdapter& adapter);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // One box: true when it answered and holds anything; `answered` false
    // when its sense-bus-parameters command did not come back.
    bool discover(Core::Device& controllerDevice, ConcreteBMICDevice& bmic, unsigned char box,
                  unsigned char secondIndex, Common::list<std::string>& seen,
                  Common::shared_ptr<Core::Device> controller, bool& answered);

    typedef Common::map<std::string, Common::list<std::string> > KeyMap;
    // Builds the enclosure of one expander and of the expanders below it;
    // the handles of enclosure processors that did not answer are added to
    // `silent`.
    void ProcessCSMIEnclosure(Core::Device& adapter, const std::string& key, const KeyMap& devicesByKey,
                              const KeyMap& childExpanders, unsigned long depth, Common::list<std::string>& processed,
                              Common::list<std::string>& silent);
    // Moves the drives that did not answer (`unanswered`) out of the
    // enclosures found before that go in this look (`going`), to where they
    // are listed now.
    void moveSilentDrives(Core::Device& adapter, const Common::list<std::string>& unanswered,
                          const std::function<bool(Core::Device&)>& going);
};

}  // namespace Operations

#endif
