#ifndef VORN_FLASHMODINTERFACE_H
#define VORN_FLASHMODINTERFACE_H

namespace Interface {
namespace FlashMod {

// Declares the flash module's operations in the operation registry (each
// declared only: the client activates the ones it offers by name) and
// describes a flash command refused for a command sequence error. Only the
// first call has an effect; the order against the other modules'
// initialisers does not matter.
void InitializeModule();

} // namespace FlashMod
} // namespace Interface

#endif
