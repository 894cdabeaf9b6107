// vorn-sim: the machine's scripted changes, applied between two looks at
// the devices.
#ifndef VORN_TESTS_E2E_SIMSCRIPTHOOK_H
#define VORN_TESTS_E2E_SIMSCRIPTHOOK_H

#include "simmachine.h"

// From the second re-enumeration of the root on (the first is the
// command's own discovery), each one first applies the machine's next
// scripted step: a poll of 'vorn watch' sees one step a poll.
void HookMachineScript(Sim::Machine& machine);

#endif
