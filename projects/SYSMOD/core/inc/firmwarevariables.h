// Firmware variables: the kind of system firmware (UEFI or legacy), UEFI
// variables through the efivarfs file system, and the ROM's named
// environment variables.
//
// A UEFI variable is the efivarfs file "<name>-<guid>" below
// "/sys/firmware/efi/efivars"; the file holds the 4 attribute bytes (host
// byte order) followed by the data bytes. Only an existing variable can be
// written.
//
// Of the ROM's environment variables exactly one is served: "ZVHRRAC", kept
// in the UEFI variable "RaidConfig" on UEFI firmware. Every other name, and
// every name on legacy firmware, is refused.
//
// Nothing here logs; every failure is a status or false.
#ifndef VORN_SYSMOD_FIRMWAREVARIABLES_H
#define VORN_SYSMOD_FIRMWAREVARIABLES_H

#include <cstdint>
#include <string>

namespace Interface {
namespace SysMod {
namespace System {

// Status of the efivarfs operations, in the UEFI encoding.
typedef std::uint64_t efi_status_t;

const efi_status_t EFI_SUCCESS = 0;
const efi_status_t EFI_INVALID_PARAMETER = 0x8000000000000002ULL;
const efi_status_t EFI_BUFFER_TOO_SMALL = 0x8000000000000005ULL;
const efi_status_t EFI_NOT_FOUND = 0x800000000000000EULL;
const efi_status_t EFI_ACCESS_DENIED = 0x800000000000000FULL;

// Non-volatile, boot-service access, run-time access.
const std::uint32_t EFI_VARIABLE_DEFAULT_ATTRIBUTES = 7;

#pragma pack(push, 1)
struct efi_guid
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

// One UEFI variable, described by the caller. Name and data are not owned.
struct efi_var
{
    const char* name;
    efi_guid guid;
    // Write: the number of bytes in `data`. Read: in, how many bytes `data`
    // can take; out, the number of bytes read (or, with
    // EFI_BUFFER_TOO_SMALL, the number the variable holds).
    std::uint32_t dataSize;
    void* data;
    std::uint32_t attributes;
};
#pragma pack(pop)

// The folder of the efivarfs file system.
extern const char* const EFI_VARS_PATH;

// The maker's vendor GUID of the UEFI variable "RaidConfig", which holds the
// ROM variable "ZVHRRAC" on UEFI firmware.
extern const efi_guid RAID_CONFIG_GUID;

// True when the firmware is UEFI: "/proc/efi/systab" or
// "/sys/firmware/efi/systab" exists. Tested anew on every call.
bool IsUEFISystemBIOS();

// The same answer as IsUEFISystemBIOS.
bool IsUEFIVarsSupported();

// True on legacy firmware when the closed health-interface library can be
// loaded; false on UEFI firmware without touching the library.
bool IsLegacyEVSupported();

// Writes the variable's file name ("<name>-<guid in lower-case hex>") into
// `buffer` (bounded by `size`; a name that does not fit leaves the buffer
// zero-filled). Returns the length of the whole name, FFFFFFFFh when the
// record has no name.
std::uint32_t nameFromVar(const efi_var* var, char* buffer, unsigned long long size);

// Reads the variable: attributes, then data into `data` and its count into
// `dataSize`. EFI_NOT_FOUND when the file cannot be opened,
// EFI_BUFFER_TOO_SMALL when the data does not fit in `dataSize` bytes
// (`dataSize` then tells how many the variable holds and `data` is not
// touched), EFI_INVALID_PARAMETER for a bad record or a short file.
efi_status_t readEFIVar(efi_var* var);

// Writes attributes and `dataSize` data bytes in one write to an existing
// variable. EFI_INVALID_PARAMETER on any failure.
efi_status_t writeEFIVar(efi_var* var);

// Removes the variable's file; EFI_ACCESS_DENIED when that fails.
efi_status_t deleteEFIVar(efi_var* var);

// ROM environment variable read: `size` (0 to 40) bytes into `data`. True
// only for "ZVHRRAC" on UEFI firmware; `data` and `size` are unchanged on
// failure, and `size` is unchanged on success.
bool ReadLegacyEV(const std::string& name, unsigned char* data, int& size);

// ROM environment variable write: `size` (0 to 40) bytes of `data`, padded
// with zero bytes to the variable's 40 bytes. True only for "ZVHRRAC" on
// UEFI firmware when the write succeeded.
bool WriteLegacyEV(const std::string& name, unsigned char* data, int& size);

} // namespace System
} // namespace SysMod
} // namespace Interface

#endif
