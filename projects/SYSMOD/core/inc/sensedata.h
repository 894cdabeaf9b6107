// SenseData: the one reading of SCSI sense data, for every layer and the
// client. Fixed format (response code 70h/71h) and descriptor format
// (72h/73h); bit 7 of byte 0 (VALID, set on fixed-format sense whose
// information field holds something) is masked here and nowhere else. Only
// the bytes the device returned count: the given length, cut to 8 plus the
// additional length (byte 7), and a field past them is not read.
//
// The registers of an ATA PASS-THROUGH command come back in the ATA Status
// Return descriptor (09h) of descriptor-format sense, or in fixed-format
// sense, in one of two layouts:
//  - the information field: error, status, device and count (7:0) at bytes 3
//    to 6, the flags byte and LBA (7:0), (15:8), (23:16) at bytes 8 to 11.
//    SAT translators, and libata from 6.10, which also sets VALID (F0h);
//  - libata before 6.10 (Debian's 6.1): the same four registers at bytes 8
//    to 11, the flags byte at 16 and LBA (7:0) from 17, the information
//    field 0 (a status of 0 there, beside a non-zero one at byte 9).
#ifndef VORN_SYSMOD_SENSEDATA_H
#define VORN_SYSMOD_SENSEDATA_H

#include "sysmodrequests.h"

#include <cstdint>

namespace Core {
namespace SysMod {

struct SenseData
{
    bool decoded = false;          // a fixed or descriptor format was read
    bool descriptor = false;       // descriptor format
    unsigned char responseCode = 0; // byte 0 without the VALID bit
    bool valid = false;            // fixed format: the VALID bit
    std::uint32_t length = 0;      // the bytes that count
    unsigned char senseKey = 0;
    unsigned char asc = 0;
    unsigned char ascq = 0;
    // Sense-key-specific bytes (fixed bytes 15 to 17, or the descriptor
    // 02h), 0 when absent.
    unsigned char specific[3] = {0, 0, 0};
    // The information field (fixed bytes 3 to 6, or the descriptor 00h).
    bool hasInformation = false;
    std::uint64_t information = 0;
    // The ATA registers, in the order of ATARequest::resultRegisters; only
    // those the sense holds are set, the others 0.
    bool hasAtaRegisters = false;
    unsigned char ataRegisters[Interface::SysMod::Command::ATA_RESULT_COUNT] = {};
};

SenseData DecodeSense(const unsigned char* sense, std::uint32_t length);

// An ATA PASS-THROUGH command that completed without error, as its sense
// shows it: registers returned, a sense key of NO SENSE or RECOVERED ERROR
// (ATA PASS-THROUGH INFORMATION AVAILABLE) and ERR clear. ABORTED COMMAND,
// whatever the status register shows, is a command that did not complete.
bool AtaPassThroughCompleted(const SenseData& sense);

} // namespace SysMod
} // namespace Core

#endif
