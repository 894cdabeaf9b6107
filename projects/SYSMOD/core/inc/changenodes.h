// The device nodes of a change (any operation that sends commands after
// its discovery, a read too), held to the devices they named when the
// change's discovery opened them.
//
// A node's number is the kernel's, not the device's: a device taken away
// and found again (a controller reset, a rescan, a hot-plug) may come back
// with another number, and another device may take the old one, between the
// discovery a change rests on and its commands. Each command opens its node
// by path, so without a check its bytes would go to whatever device holds
// that path now.
//
// What a node names is its device number (the status of the path) and the
// device folder that number stands for in sysfs (/sys/dev/char/MAJ:MIN or
// /sys/dev/block/MAJ:MIN resolved: the PCI function, the SCSI address and
// the class folder of the device). While a change records, every node
// opened (OpenDeviceNode) keeps what it names at that open. Once the change
// is held, every open of a recorded node first checks that it names the
// same device; one that names another is not opened (ESTALE) and the change
// learns which node it was and how many opens of recorded nodes went
// through before it, so that it can tell whether anything was sent.
//
// One operation at a time per process (a command of the client, whether or
// not it takes the machine's change lock).
// The functions are safe to call from several threads (a flash may send to
// several devices at once).
#ifndef VORN_SYSMOD_CHANGENODES_H
#define VORN_SYSMOD_CHANGENODES_H

#include <sys/types.h>

#include <string>

namespace Core {
namespace SysMod {
namespace ChangeNodes {

// What a node path names now; `present` is false when the path has no
// status or is no device node. `folder` is empty when sysfs has no folder
// for the number.
struct Named
{
    bool present = false;
    bool block = false;
    dev_t device = 0;
    std::string folder;
    bool operator==(const Named& other) const
    {
        return present == other.present && block == other.block && device == other.device && folder == other.folder;
    }
};
Named WhatNames(const std::string& path);

// From here on every node opened keeps what it names (what was kept of an
// earlier change is dropped).
void Record();
// Recording stops and every later open of a recorded node is checked. The
// hook (below) is called first with moment 0.
void Hold();
// Back to no checks; what was recorded is dropped.
void Release();

// OpenDeviceNode, once a node's path is opened: false when the change is
// held and the path names another device than the one recorded for it
// (the caller closes it and fails the open with ESTALE).
bool Opened(const std::string& path);

// The first node refused while held ("" when none), and the opens of
// recorded nodes that went through while held before it.
std::string Refused();
unsigned long PassedBeforeRefusal();

// For a simulated machine that moves nodes at a chosen moment of a change:
// called with RECORDING_BEGINS when recording begins (before the operation's
// discovery), with 0 when the change is held (its discovery done, before
// its first command) and with n before the n-th open of a node while held.
// Null: nothing is called.
const unsigned long RECORDING_BEGINS = ~0UL;
void SetMomentHook(void (*hook)(unsigned long moment));

}  // namespace ChangeNodes
}  // namespace SysMod
}  // namespace Core

#endif
