// vorn-sim: the machine's scripted changes, applied between two looks at
// the devices.
#ifndef VORN_TESTS_E2E_SIMSCRIPTHOOK_H
#define VORN_TESTS_E2E_SIMSCRIPTHOOK_H

#include "simmachine.h"

// Each re-enumeration of a root other than the first one seen (the
// command's own tree; the others are the copies the tree-delta poller
// re-enumerates) first applies the machine's next scripted step: each poll
// of 'vorn watch' sees one step, the command's own discoveries none.
// Every re-enumeration of a root first puts the disks of "firmware_kept"
// back on their old revision.
// With endWithScript the process is interrupted (SIGINT, as a user ends
// 'vorn watch') when the second look after the last step begins: every
// look of the script, and one look of the machine as the script left it,
// has then been made and reported.
void HookMachineScript(Sim::Machine& machine, bool endWithScript = false);
// Whether the hook has interrupted the process so (the watch then says it
// was ended by SIGINT, as one a user ends).
bool ScriptEndedTheClient();

#endif
