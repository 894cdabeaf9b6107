// The operating-system layer's road to the debug logger. Nothing is
// formatted unless a stream listens.
#ifndef VORN_SYSMOD_SYSMODLOG_H
#define VORN_SYSMOD_SYSMODLOG_H

#include <string>

namespace Core {
namespace SysMod {
namespace Log {

enum Level
{
    LEVEL_DISCOVERY = 8,
    LEVEL_BMIC = 16,
    LEVEL_SCSI = 32,
    LEVEL_CSMI = 64,
    LEVEL_NVME = 256,
    LEVEL_NODE_OPEN = 0x11F0,
    LEVEL_PAYLOAD = 0x2000
};

// True when the logger is not paused and a stream is registered.
bool Active();

// printf-style message, time-stamped, one line; cut at the logger's limit.
void Line(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A ready-made text as one time-stamped line.
void Text(int level, const std::string& text);

// Hexadecimal dump of `size` bytes read from a device.
void Data(int level, const void* data, int size);

// Whether the reply to a command can carry passwords or keys: the
// controller's encryption (1Eh) and self-encrypting-drive (E8h) senses, and
// SCSI SECURITY PROTOCOL IN.
bool ReplyMayHoldSecrets(const unsigned char* cdb, unsigned int cdbLength);

// Hexadecimal dump of `size` bytes a device answered to the command `cdb`;
// only the length when the reply can hold secrets.
void Reply(int level, const unsigned char* cdb, unsigned int cdbLength, const void* data, int size);

// Data sent to a device may carry secrets: only its length reaches the log.
void SentData(int level, const char* what, unsigned int length);

} // namespace Log
} // namespace SysMod
} // namespace Core

#endif
