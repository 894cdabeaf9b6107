// Device nodes busy for a moment: held by another program, or an NVMe
// controller that is resetting.
//
// The kernel refuses the open of such a node while it lasts: sg answers an
// open with O_NONBLOCK of a node another program opened with O_EXCL with
// EBUSY (sg_open), and nvme_dev_open answers EWOULDBLOCK while the
// controller is not live (a reset, a firmware activation: drivers/nvme/
// host/core.c, 6.1 and 6.12). The device behind the node is not gone: it
// keeps its kind and identity, and is not read that look. OpenDeviceNode
// notes each such refusal here and each open that settles it (one that
// goes through, or fails otherwise), so that discovery can tell a busy
// device from a missing one and the client can say which node was busy.
//
// A reset is waited for, for a bounded time: every open of a node that the
// kernel refuses for its reset pauses and tries again until
// kResetWaitMilliseconds have passed since the refusals began, so the
// opens of one look share one wait and a reset that outlasts it costs the
// later opens nothing until the node opens again. A reset known to last
// longer (a firmware activation, which the kernel lets run up to the
// controller's maximum time for it) is announced with ExpectReset and
// waited for up to its own limit. Pauses and clocks are the platform's.
//
// Where the kernel refuses the open, the controller's state in sysfs
// (/sys/class/nvme/nvmeN/state, nvme_sysfs_show_state) tells a reset in
// progress ("resetting", "connecting", "new") from a controller the kernel
// gave up on ("dead": its reset failed; "deleting", "deleting (no IO)":
// being removed), which is not waited for and is named failed.
//
// What is noted goes when another platform is installed (it is not of the
// machine now). Safe to call from several threads (a watch looks on its own
// thread).
#ifndef VORN_SYSMOD_BUSYNODES_H
#define VORN_SYSMOD_BUSYNODES_H

#include <cstdint>
#include <string>
#include <vector>

namespace Core {
namespace SysMod {

// What the open of a node found.
enum NodeState
{
    NODE_OPENED,      // it opened
    NODE_HELD,        // another program holds it (its open refused with EBUSY: busyerrors.h)
    NODE_RESETTING,   // an NVMe controller still not live after the wait (EWOULDBLOCK), or
                      // a command through its namespace's node that met the reset
    NODE_ADAPTER_BUSY,  // a SAS adapter busy with another program's request through every retry
    NODE_DEAD,        // an NVMe controller the kernel gave up on (dead, or being deleted)
    NODE_NOT_OPENED,  // any other refusal
};

namespace BusyNodes {

// How long the refusals of a resetting controller's node are waited out,
// and the pause between two tries.
const unsigned long long kResetWaitMilliseconds = 10000;
const unsigned int kResetPollMilliseconds = 50;

// Whether the kernel refuses the open of `path` with EWOULDBLOCK while its
// device is not live: an NVMe controller's node (/dev/nvmeN).
bool RefusedWhileResetting(const std::string& path);

// The NVMe controller's node whose reset a command sent to `path` meets:
// `path` itself for a controller's node; for a namespace's block node
// (/dev/nvmeSnN), which opens during a reset while its commands meet it,
// the controller its device in sysfs is (/sys/class/block/nvmeSnN/device),
// or for a namespace of a subsystem with several controllers (its device
// the subsystem's folder), the subsystem's controller that answers for it
// (SubsystemController), the one whose adapter lists it. Empty for every other node, and when sysfs
// does not tell. A namespace's refusals for a reset are waited for,
// counted and announced as its controller's (WaitForReset, ResetsMet,
// ExpectReset), its controller's state judges them (NotLiveState), and
// they are noted busy under the namespace's own node (Refused, StateOf).
std::string ResetNodeOf(const std::string& path);

// Whether a refusal of `path` for its reset (an open refused with
// EWOULDBLOCK, a command answered Host Path Error) should be tried again
// after a pause: `path` has a controller whose reset it meets
// (ResetNodeOf), that controller is not
// dead (NotLiveState) and its reset began less than the wait ago, or
// within a reset announced with ExpectReset (its first refusal is noted
// now when none is).
bool WaitForReset(const std::string& path);

// A reset of `path` that may last up to `milliseconds` from now (a firmware
// activation): its refusals are waited out until then, beside the usual
// wait. `words` is said (WaitListener) once, when a refusal first makes
// the wait run.
void ExpectReset(const std::string& path, unsigned long long milliseconds, const std::string& words);
// Who is told, in words, of a long wait while it runs (null: nobody).
typedef void (*WaitListener)(const std::string& words);
void SetWaitListener(WaitListener listener);

// How many resets of `path` were met so far (an open refused for a reset,
// a command answered Host Path Error, after the node had answered): a
// caller that keeps it before a run of commands learns whether the
// controller reset during them, which discards what a controller keeps
// between commands (the pieces of a firmware download).
std::uint64_t ResetsMet(const std::string& path);

// The kernel's time-out for NVMe admin commands (the nvme_core module's
// admin_timeout, 60 s unless set), in milliseconds.
unsigned long long AdminTimeoutMilliseconds();

// Whether the kernel is taking away the NVMe controller whose sysfs folder
// is `folder`, or gave up on it: its state is one the kernel does not make
// live again (dead, deleting), or it cannot be read at all (the folder
// emptied while the controller's device is deleted).
bool ControllerGoing(const std::string& folder);

// The controller that answers for the namespaces of an NVMe subsystem with
// several controllers, by the subsystem's sysfs folder (which links each
// of its controllers by name, nvmeN): the lowest-numbered one the kernel
// is not taking away (ControllerGoing), or, while it takes every one away,
// the lowest-numbered one. The controller's canonical folder; empty when no
// link of the folder leads to a controller.
std::string SubsystemController(const std::string& subsystemFolder);

// What a refusal of `path` for its controller not being live is, by the
// controller's state in sysfs: NODE_DEAD for a controller the kernel gave
// up on, else NODE_RESETTING (a reset in progress, or a state not read).
NodeState NotLiveState(const std::string& path);

// The open of `path` was refused: the node is busy (`state` held or
// resetting, or dead) until an open settles it. A SAS adapter's CSMI
// controller (`path` its handle's node, "/dev/mpt2ctl:CSMIDEVID:N") that
// refused a request through every retry is noted adapter busy until it
// answers one.
void Refused(const std::string& path, NodeState state);
// The open of `path` went through, or failed for another reason.
void Settled(const std::string& path);
// A command sent to `path` was answered by its device: `path` and the
// controller whose reset it meets (ResetNodeOf) are settled, and a later
// reset is waited for afresh.
void Answered(const std::string& path);

struct Busy
{
    std::string path;
    NodeState state;
    std::uint64_t noted;   // the number of its last refusal (see Sequence)
};
// The nodes whose last open was refused as busy (or dead), in the order of
// their paths.
std::vector<Busy> Now();
// The state of `path`'s last open as noted here: held, resetting or dead
// while it is refused, else NODE_OPENED. A namespace's block node, which
// opens whatever its controller's state, is in its controller's state
// (ResetNodeOf) while that is noted: a drive read through the controller's
// node that met its reset is resetting, not gone.
NodeState StateOf(const std::string& path);
// The number of the last refusal noted (0: none yet): a caller that keeps
// it before a look finds the nodes refused during the look in Now().
std::uint64_t Sequence();

// The handle's status word of a busy or dead state ("NODE_HELD",
// "RESETTING", "ADAPTER_BUSY", "CONTROLLER_DEAD"; empty for the others),
// and the state of such a word.
const char* StatusWord(NodeState state);
NodeState StateOfStatusWord(const std::string& word);
// What a node in a busy or dead state is, in words that follow its path
// ("is held by another program", "is resetting", "is busy with another
// program's request through every retry", "is dead: the kernel gave up on
// its controller"; empty for the others): the one place a command that
// did not reach its device takes its words from.
const char* StateWords(NodeState state);

}  // namespace BusyNodes
}  // namespace SysMod
}  // namespace Core

#endif
