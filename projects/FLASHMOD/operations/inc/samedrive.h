// A change's drive asked who it is again (deviceidentity.h) before its
// first command, its activation or its verdict: the answer as the result
// the change ends with when another drive answers.
#ifndef VORN_FLASH_SAMEDRIVE_H
#define VORN_FLASH_SAMEDRIVE_H

#include "operationreturn.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deviceidentity.h"

namespace Core {
class Device;
}

namespace Operations {

// Success when the device the discovery found still answers at its place
// (or its kind's row in DeviceIdentity::Kinds says why it is not asked).
// Else a failure: reason ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED
// when another device answers, ..._DEVICE_GONE when none answers there (an
// empty bay), ..._DEVICE_IDENTITY_NOT_READ when it could not be asked; the
// comment says so in words, followed by
// `unsent` (what was not sent: "nothing was sent").
Core::OperationReturn SameDrive(Core::Device& device, const std::string& unsent);

// One change of devices, owned by it: from the end of the discovery it
// rests on, who every device of the tree is stands as that discovery found
// it (DeviceIdentity::Hold); from its consent (begin()) to its verdict it is
// the proof where commands leave (sendgate.h), handed to the gate. Before
// the first command to each device of the tree, whichever operation sends
// it and whichever device the change names, the device is asked who it is
// (SameDrive); again right before its first command that changes something
// in each stretch between check points, and before each activation unless
// it answered with no command of the change sent since. A device that is
// not the one discovered, or cannot be asked, gets nothing (its commands
// fail with ESTALE) and the change ends with the refusal, whose words name
// the command withheld when it activates and what changing commands went to
// the device since it last answered as discovered (a device put in its
// place since may hold them). Everything it keeps goes with it: a change
// begins with nothing of an earlier one. One change at a time per process:
// one begun while another is under way is refused (std::logic_error).
class ProvedWhereSent {
public:
    explicit ProvedWhereSent(Core::Device& root);
    ~ProvedWhereSent();
    ProvedWhereSent(const ProvedWhereSent&) = delete;
    ProvedWhereSent& operator=(const ProvedWhereSent&) = delete;
    // From the consent on: every command asks the change first.
    void begin();
    // The first device refused, as SameDrive's failure; success when none.
    Core::OperationReturn refusal() const;
    // Devices reached that nothing tells from another, each as
    // "UNIQUE_ID: why", in the order they were reached.
    std::vector<std::string> notChecked() const;
    // Every device that answered as discovered, in the order they first
    // did: those the change's commands reached. The objects stand for
    // themselves only: a look since may have taken one out of the tree, so
    // a caller finds them in the tree before asking them anything.
    std::vector<Core::Device*> reached() const;
    // Who answers at `device`'s place now, asked as the change asks it: a
    // device sent an activation in the change may answer where its new
    // firmware puts it (an enclosure processor's new address). Another
    // device's words name what changing commands went to the place since
    // the device last answered as discovered.
    DeviceIdentity::Check askAgain(Core::Device& device) const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The result a change ends with when its proof refused a device
// (`refusal`, ProvedWhereSent::refusal()) whatever its operation made of
// the command withheld: that refusal, with each failure of the
// operation's own `result` (at any depth of its lists) that left another
// device changed, and says how to put it back (background activity not
// resumed), kept beside it in its list. The refusal never hides what the
// change left behind.
Core::OperationReturn RefusalKeepingWhatWasLeft(const Core::OperationReturn& refusal,
                                                const Core::OperationReturn& result);

// Asked by a flash before it sends its activation (a download's WRITE
// BUFFER or DOWNLOAD MICROCODE 0Fh, an NVMe commit, a staged update's
// queue command): a failure ends the flash there. Empty: not asked.
typedef std::function<Core::OperationReturn()> BeforeActivation;

// SameDrive(device, step + " was not sent" + then), for a flash of `device`
// whose activation is `step` ("the activation", "the firmware commit");
// `then` says what the pieces already sent left (kDeferredImageHeld).
BeforeActivation SameDriveBefore(Core::Device& device, const std::string& step, const std::string& then = std::string());

// What a deferred download (0Eh) sent before its activation was withheld
// leaves on the device that answers there now.
extern const char* const kDeferredImageHeld;

} // namespace Operations

#endif
