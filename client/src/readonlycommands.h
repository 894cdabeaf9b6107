#ifndef VORN_CLIENT_READONLYCOMMANDS_H
#define VORN_CLIENT_READONLYCOMMANDS_H

// The raw commands that only read: a raw command given on the command line
// runs without consent only when it is one of these. Anything else (an
// unknown opcode included) may change the device and asks first.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Client {
namespace ReadOnlyCommands {

// What a SCSI command is sent to decides what it does: a READ to a disk
// reads blocks, to a tape drive it moves the medium.
enum DeviceKind {
    BLOCK_DEVICE,  // a physical or logical drive
    TAPE_DRIVE,
    OTHER_DEVICE,  // a controller, an enclosure processor, an expander
};
const DeviceKind DEVICE_KINDS[] = {BLOCK_DEVICE, TAPE_DRIVE, OTHER_DEVICE};
// The kind of a device by its ATTR_NAME_TYPE value.
DeviceKind kindOf(const std::string& type);

// A SCSI CDB of `length` bytes (an ATA PASS-THROUGH CDB by the ATA command
// inside) sent to a device of that kind; dataOut when the command sends
// data. Asked of the send gate's table of command kinds (sendgate.h), the
// one that holds back a stop: its opcode, its selector, the fields that
// make a reporting opcode change something (LOG SENSE's SP, READ BUFFER's
// clearing of the error history, a service action) and a tape's reads.
bool scsi(const std::uint8_t* cdb, std::size_t length, bool dataOut, DeviceKind kind);
// A controller command by its opcode and its parameter (CDB bytes 2 to 5,
// the sub-command of opcodes that have them), asked of the same table;
// dataOut when it sends data.
bool controller(std::uint8_t opcode, std::uint32_t parameter, bool dataOut);
// An ATA command by its current registers (feature first, count next,
// command at 6), asked of the same table.
bool ata(const std::uint8_t (&current)[8], bool dataOut);
// An SMP request by its frame type and function, asked of the same table.
bool smp(std::uint8_t frameType, std::uint8_t function);

}  // namespace ReadOnlyCommands
}  // namespace Client

#endif
