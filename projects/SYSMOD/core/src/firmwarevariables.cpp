/*
 * Reads, writes and deletes UEFI variables as files in the efivarfs folder, and serves one fixed
 * ROM variable on top of that. The record functions turn a name and GUID into a path, then move a
 * four-byte attribute word followed by the data through the Platform calls, answering with EFI
 * status codes. ReadLegacyEV and WriteLegacyEV check the request, wrap a 40-byte local buffer in a
 * record and pass it to readEFIVar or writeEFIVar, reducing the status to true or false.
 */
#include "firmwarevariables.h"

#include "legacyevinterface.h"
#include "platform.h"
#include "safecopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace Interface {
namespace SysMod {
namespace System {

const char* const EFI_VARS_PATH = "/sys/firmware/efi/efivars";
const efi_guid RAID_CONFIG_GUID = {0x7C3E91A5, 0x2D4F, 0x4B8A, {0x9E, 0x61, 0xC0, 0x3B, 0x5A, 0xD2, 0x8F, 0x17}};

namespace {

LegacyEVInterface _LegacyEVInterface;

const std::size_t kNameBufferSize = 4096;
const char kRaidConfigROMName[] = "ZVHRRAC";
const char kRaidConfigVariable[] = "RaidConfig";
const int kRaidConfigSize = 40;

bool PathExists(const char* path)
{
    struct stat info;
    return Core::SysMod::GetPlatform().Stat(path, &info) == 0;
}

// A variable name must stay a single file of the efivarfs folder.
bool NameIsPlainFileName(const char* name)
{
    // Any ".." is refused, even inside a longer name such as "a..b".
    return name != nullptr && std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

// The variable's efivarfs path; false for a record whose name is missing,
// would leave the folder, or does not fit.
bool VariablePath(const efi_var* var, std::string& path)
{
    // Reads var without a null check, so callers must test the record first, as the read, write
    // and delete functions do.
    if (!NameIsPlainFileName(var->name)) {
        return false;
    }
    char name[kNameBufferSize];
    std::memset(name, 0, sizeof name);
    std::uint32_t length = nameFromVar(var, name, sizeof name);
    if (length == 0xFFFFFFFFu || length >= sizeof name) {
        return false;
    }
    char full[kNameBufferSize];
    int written = std::snprintf(full, sizeof full, "%s/%s", EFI_VARS_PATH, name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof full) {
        return false;
    }
    path = full;
    return true;
}

// The record borrows `data`, which must hold kRaidConfigSize bytes and outlive it. For a read,
// dataSize is the room available; for a write, the amount sent.
efi_var RaidConfigRecord(unsigned char* data)
{
    efi_var var;
    std::memset(&var, 0, sizeof var);
    var.name = kRaidConfigVariable;
    var.guid = RAID_CONFIG_GUID;
    var.attributes = EFI_VARIABLE_DEFAULT_ATTRIBUTES;
    var.dataSize = kRaidConfigSize;
    var.data = data;
    return var;
}

// The only ROM variable served, and only on UEFI firmware, for sizes that
// fit the variable.
bool RaidConfigRequestValid(const std::string& name, const unsigned char* data, int size)
{
    if (name != kRaidConfigROMName) {
        return false;
    }
    // A null pointer is accepted only with size 0, since the callers then skip their copy.
    if (size < 0 || size > kRaidConfigSize || (size > 0 && data == nullptr)) {
        return false;
    }
    return IsUEFISystemBIOS();
}

} // namespace

bool IsUEFISystemBIOS()
{
    if (PathExists("/proc/efi/systab")) {
        return true;
    }
    return PathExists("/sys/firmware/efi/systab");
}

bool IsUEFIVarsSupported()
{
    return IsUEFISystemBIOS();
}

bool IsLegacyEVSupported()
{
    // UEFI firmware settles the answer as no, without asking the legacy interface.
    if (IsUEFISystemBIOS()) {
        return false;
    }
    return _LegacyEVInterface.isSupported();
}

// Builds "name-guid" and returns its full length even when `buffer` is null or too small, so a
// caller detects a misfit by comparing the result with its size. The GUID part adds 37 characters:
// "RaidConfig" gives 10 + 37 = 47. 0xFFFFFFFF marks a missing record or name.
std::uint32_t nameFromVar(const efi_var* var, char* buffer, unsigned long long size)
{
    if (var == nullptr || var->name == nullptr) {
        return 0xFFFFFFFFu;
    }
    char guid[255];
    const efi_guid& g = var->guid;
    std::snprintf(guid, sizeof guid, "-%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned int>(g.Data1), static_cast<unsigned int>(g.Data2),
                  static_cast<unsigned int>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    std::string whole = std::string(var->name) + guid;
    if (buffer != nullptr) {
        _VL_strcpy(buffer, static_cast<std::size_t>(size), whole.c_str(), __FILE__, __LINE__);
    }
    return static_cast<std::uint32_t>(whole.size());
}

efi_status_t readEFIVar(efi_var* var)
{
    if (var == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::string path;
    if (!VariablePath(var, path)) {
        return EFI_INVALID_PARAMETER;
    }
    Core::SysMod::Platform& platform = Core::SysMod::GetPlatform();
    int fd = platform.Open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return EFI_NOT_FOUND;
    }

    // Stays in force when the stat fails, the file is shorter than its attribute word, or a read
    // comes up short.
    efi_status_t status = EFI_INVALID_PARAMETER;
    struct stat info;
    std::uint32_t attributes = 0;
    if (platform.Stat(path.c_str(), &info) == 0 && info.st_size >= 4 &&
        platform.Read(fd, &attributes, sizeof attributes) == static_cast<ssize_t>(sizeof attributes)) {
        var->attributes = attributes;
        // The file size includes the attribute word, so a 44-byte file holds 40 bytes of data.
        unsigned long long count = static_cast<unsigned long long>(info.st_size) - 4;
        if (count > var->dataSize) {
            // The caller learns how much room the variable needs.
            var->dataSize = count > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
            status = EFI_BUFFER_TOO_SMALL;
        } else if (count > 0 && var->data == nullptr) {
            status = EFI_INVALID_PARAMETER;
        } else {
            // Reading into scratch first leaves the caller's data untouched if the read falls
            // short. The extra byte keeps the vector non-empty for a variable without data.
            std::vector<unsigned char> scratch(static_cast<std::size_t>(count) + 1, 0);
            ssize_t got = count > 0 ? platform.Read(fd, scratch.data(), static_cast<std::size_t>(count)) : 0;
            if (got >= 0 && static_cast<unsigned long long>(got) == count) {
                if (count > 0) {
                    std::memcpy(var->data, scratch.data(), static_cast<std::size_t>(count));
                }
                var->dataSize = static_cast<std::uint32_t>(count);
                status = EFI_SUCCESS;
            }
        }
    }
    platform.Close(fd);
    return status;
}

efi_status_t writeEFIVar(efi_var* var)
{
    errno = 0;
    if (var == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::string path;
    if (!VariablePath(var, path) || (var->dataSize > 0 && var->data == nullptr)) {
        return EFI_INVALID_PARAMETER;
    }
    std::size_t dataSize = var->dataSize;
    // Attributes and data go out in a single write, because efivarfs takes each write as the
    // complete new value; 40 bytes of data make a 44-byte buffer.
    std::vector<unsigned char> buffer(dataSize + 4, 0);
    std::uint32_t attributes = var->attributes;
    std::memcpy(buffer.data(), &attributes, 4);
    if (dataSize > 0) {
        std::memcpy(buffer.data() + 4, var->data, dataSize);
    }

    Core::SysMod::Platform& platform = Core::SysMod::GetPlatform();
    // Without O_CREAT, a variable that does not exist yet fails here instead of being created.
    int fd = platform.Open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return EFI_INVALID_PARAMETER;
    }
    ssize_t written = platform.Write(fd, buffer.data(), buffer.size());
    platform.Close(fd);
    return written >= 0 && static_cast<std::size_t>(written) == buffer.size() ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

efi_status_t deleteEFIVar(efi_var* var)
{
    if (var == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::string path;
    if (!VariablePath(var, path)) {
        return EFI_INVALID_PARAMETER;
    }
    // Every unlink failure is reported as access denied, including a variable that does not exist.
    return Core::SysMod::GetPlatform().Unlink(path.c_str()) == 0 ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

bool ReadLegacyEV(const std::string& name, unsigned char* data, int& size)
{
    if (!RaidConfigRequestValid(name, data, size)) {
        return false;
    }
    // The whole variable is read whatever `size` asks for, as a smaller buffer would end in
    // EFI_BUFFER_TOO_SMALL. A variable shorter than 40 bytes leaves zeros in the tail, and one
    // longer makes the call fail.
    unsigned char value[kRaidConfigSize];
    std::memset(value, 0, sizeof value);
    efi_var var = RaidConfigRecord(value);
    if (readEFIVar(&var) != EFI_SUCCESS) {
        return false;
    }
    if (size > 0) {
        std::memcpy(data, value, static_cast<std::size_t>(size));
    }
    return true;
}

bool WriteLegacyEV(const std::string& name, unsigned char* data, int& size)
{
    if (!RaidConfigRequestValid(name, data, size)) {
        return false;
    }
    // A shorter request is padded with zeros to the full 40 bytes: size 16 writes 16 bytes of data
    // and 24 zeros, so nothing of the old value remains.
    unsigned char value[kRaidConfigSize];
    std::memset(value, 0, sizeof value);
    if (size > 0) {
        std::memcpy(value, data, static_cast<std::size_t>(size));
    }
    efi_var var = RaidConfigRecord(value);
    return writeEFIVar(&var) == EFI_SUCCESS;
}

} // namespace System
} // namespace SysMod
} // namespace Interface
