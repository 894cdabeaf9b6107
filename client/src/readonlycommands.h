#ifndef VORN_CLIENT_READONLYCOMMANDS_H
#define VORN_CLIENT_READONLYCOMMANDS_H

// The raw commands that only read: a raw command given on the command line
// runs without consent only when it is one of these. Anything else (an
// unknown opcode included) may change the device and asks first.

#include <cstddef>
#include <cstdint>

namespace Client {
namespace ReadOnlyCommands {

// A SCSI CDB of `length` bytes; dataOut when the command sends data.
bool scsi(const std::uint8_t* cdb, std::size_t length, bool dataOut);
// A controller command by its opcode; dataOut when it sends data.
bool controller(std::uint8_t opcode, bool dataOut);
// An ATA command by its current registers (feature first, command at 6).
bool ata(const std::uint8_t (&current)[8], bool dataOut);
// An SMP request by its frame type and function.
bool smp(std::uint8_t frameType, std::uint8_t function);

}  // namespace ReadOnlyCommands
}  // namespace Client

#endif
