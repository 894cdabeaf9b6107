// Images and reply buffers that the client lends to the flash operations.
//
// The operations take a buffer as two text arguments, an address and a
// size. Text is never turned into a pointer on its own: the client first
// registers the memory it lends, and an operation only reaches bytes that
// lie wholly inside one registered buffer (a writable one where the
// operation writes into it). The pointer handed back is derived from the
// registered buffer, at the offset the address names.
#ifndef VORN_FLASH_CLIENTBUFFERS_H
#define VORN_FLASH_CLIENTBUFFERS_H

#include <cstddef>
#include <cstdint>

namespace Interface {
namespace FlashMod {

// Lends `length` bytes at `address` to the flash operations until
// unregistered; `writable` lets operations write into them. False, and
// nothing registered, for a null address or a length of 0. Registering the
// same address again replaces the earlier entry.
bool RegisterClientBuffer(void* address, std::size_t length, bool writable);
// Ends the loan of the buffer registered at `address` (nothing if none).
void UnregisterClientBuffer(void* address);

} // namespace FlashMod
} // namespace Interface

namespace Operations {

// The registered bytes [address, address + size), or null when they do not
// lie wholly inside one registered buffer (writable, if asked) or when the
// address itself is outside every buffer.
unsigned char* FindClientBuffer(std::uint64_t address, std::uint64_t size, bool writable);

} // namespace Operations

#endif
