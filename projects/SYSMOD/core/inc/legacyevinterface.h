// The ROM environment variables of legacy firmware, reached through the
// maker's closed health-interface library "/usr/lib64/libzorbinintrfc64.so",
// loaded at run time. The library's version is read from the name its path
// links to ("libzorbinintrfc64.so.<major>.<minor>"); it selects the form of
// the request entry. Requests go to the device path "/dev/tvkhealth/crom",
// which only the library opens.
//
// The library runs inside this process, so it is loaded only when its file
// is owned by root and writable by nobody else.
#ifndef VORN_SYSMOD_LEGACYEVINTERFACE_H
#define VORN_SYSMOD_LEGACYEVINTERFACE_H

#include <cstdint>
#include <string>

namespace Interface {
namespace SysMod {
namespace System {

class LegacyEVInterface
{
public:
#pragma pack(push, 1)
    // The request handed to the library (520 bytes).
    struct _EV_IOCTL_STRUCT
    {
        char name[256];          // NUL-terminated variable name
        std::uint32_t reserved;  // 0
        std::int32_t length;     // in: bytes asked for / supplied; out: delivered
        unsigned char data[256];
    };
#pragma pack(pop)

    enum
    {
        EV_READ = 1,
        EV_WRITE = 2
    };

    static const char* const LIBRARY_PATH;
    static const char* const DEVICE_PATH;
    static const int DEVICE_MODE = 2;

    LegacyEVInterface();
    ~LegacyEVInterface();

    LegacyEVInterface(const LegacyEVInterface&) = delete;
    LegacyEVInterface& operator=(const LegacyEVInterface&) = delete;

    // True when the library is loaded, or now loads with a readable version
    // and all three entries. A failure leaves nothing loaded, so the next
    // call tries again.
    bool isSupported();

    // One request on an open handle through the entry form of the library's
    // version; 0 is success, -1 when no entry is loaded.
    int LegacyEVIOCTL(unsigned int handle, unsigned int code, _EV_IOCTL_STRUCT* request);

    // Reads the variable into `data`, which must hold 256 bytes (the library
    // may deliver more than asked for). `size` in: bytes asked for (0 means
    // 256); out: bytes delivered. A name of 256 characters or more, a
    // negative size, or a delivered length outside 0 to 256 is refused.
    bool ReadEV(const std::string& name, unsigned char* data, int& size);

    // Writes `size` bytes of `data` (a size above 256 becomes 256, also in
    // the caller's variable). A negative size is refused.
    bool WriteEVToHardware(const std::string& name, unsigned char* data, int& size);

    // Writes an existing variable: `value` as given, or, when it begins with
    // "0x", the bytes its hexadecimal text names (two digits per byte, the
    // text ending at its NUL or after `size` characters).
    bool WriteEV(const std::string& name, unsigned char* value, int& size);

    int majorVersion() const { return m_majorVersion; }
    int minorVersion() const { return m_minorVersion; }
    // The loaded library takes requests in the three-argument form.
    bool usesThreeArgumentRequest() const { return m_ioctlRequestV2 != nullptr; }

private:
    typedef int (*OpenRequestFn)(const char* path, int mode);
    typedef int (*CloseRequestFn)(unsigned int handle);
    typedef int (*IoctlRequestFn)(unsigned int handle, unsigned int code, void* request, unsigned int size);
    typedef int (*IoctlRequestV2Fn)(unsigned int handle, unsigned int code, void* request);

    bool libraryFileTrusted() const;
    void unload();

    void* m_library;
    int m_majorVersion;
    int m_minorVersion;
    OpenRequestFn m_openRequest;
    CloseRequestFn m_closeRequest;
    IoctlRequestFn m_ioctlRequest;
    IoctlRequestV2Fn m_ioctlRequestV2;
};

} // namespace System
} // namespace SysMod
} // namespace Interface

#endif
