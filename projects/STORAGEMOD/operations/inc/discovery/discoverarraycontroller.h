#ifndef VORN_OPERATIONS_DISCOVERARRAYCONTROLLER_H
#define VORN_OPERATIONS_DISCOVERARRAYCONTROLLER_H

#include <string>

#include "deviceoperation.h"
#include "list.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitormodroot.h"

namespace Core {
class Device;
}

namespace Operations {

// The root's discovery of the array controllers. Every adapter that adapter
// discovery lists as an array controller is named from its PCI identity and
// checked against the controller allow/deny list (an unnamed or refused one
// is passed over without a trace); an adapter reported "OK" that answers the
// identify-controller command becomes a Schema::ArrayController, any other a
// Schema::FailedArrayController carrying the reason as its status. The
// device gets its driver, PCI, slot, location, identity and name attributes
// and is handed to the root, which keeps an equal controller it already has
// or adopts the new one.
//
// Adapters are handled in the order of their slot fields as text ("S:10"
// before "S:2"). A controller's identity is the CRC-32 of its slot, PCI
// location and base id, so it stays the same from run to run and process
// to process. An adapter whose node is busy for a moment (held by another
// program, resetting: its status word says so) is a failed controller with
// that status (ATTR_VALUE_STATUS_NODE_HELD, _RESETTING). The result is
// success unless a controller the root holds from an earlier look did not
// answer its identify, or its node was busy: that controller is then kept
// (the first with the state of a controller that does not answer, the
// second with the values it had and the not-answering mark,
// ATTR_NAME_NOT_ANSWERING, which goes when it answers again), and the
// result fails (so the root keeps it and the devices below it stay as they
// were).
class DiscoverArrayController : public Core::DeviceOperation, public Schema::VisitorModRoot {
public:
    DiscoverArrayController();
    virtual ~DiscoverArrayController();

    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Core::OperationReturn visit(Schema::ModRoot& root);
    using Core::DeviceOperation::visit;

    // The work of one run on the adapter handles given (in any order): they
    // are sorted by slot, and each named and allowed adapter's device is
    // handed to the root. A healthy adapter that does not answer its
    // identify, or whose node is busy, while the root holds its controller:
    // the controller is kept and marked as not answering, and the run fails.
    void discoverAdapters(Schema::ModRoot& root, Common::list<std::string> handles);

    // The device of one adapter, its attributes published; empty when the
    // adapter is not named or not allowed. Sends the identify and
    // sense-feature commands to a healthy adapter.
    static Common::shared_ptr<Core::Device> deviceForAdapter(const std::string& handle);

    // The controller identity: the decimal CRC-32 of a 256-byte zero-filled
    // buffer holding the first 255 characters of
    // trimmed slot ":" PCI location ":" base id.
    static std::string identityOf(const std::string& handle);

private:
    // Set by discoverAdapters when it kept a controller that did not answer.
    bool m_keptUnanswered = false;
};

// Adapter order: true when A's slot field (field 5, "UNKNOWN" read as "S:0")
// is below B's, compared as bytes.
bool slotSortPredicate(std::string handleA, std::string handleB);

}  // namespace Operations

#endif
