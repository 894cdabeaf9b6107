// A platform for the firmware tests: every call goes to the Linux platform,
// but absolute paths below /sys, /proc, /dev and /usr/lib64 are taken from a
// temporary folder. It counts the calls the tests look at.
#ifndef VORN_SYSMOD_TESTS_FIRMWARETESTPLATFORM_H
#define VORN_SYSMOD_TESTS_FIRMWARETESTPLATFORM_H

#include "platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace FirmwareTest {

// Runs firmware code against a temporary folder in place of the machine's own device and system
// files. TestPlatform rewrites matching paths and forwards nearly every call to the Linux
// platform, noting opened paths, the length and offset of each mapping, and several call counts on
// the way. MachineTest creates the folder, installs the platform before the test body and
// uninstalls it afterwards. Tests place input with WriteFile() under machine paths, which the code
// under test then opens by the same names.
struct MapCall
{
    std::size_t length;
    off_t offset;
};

class TestPlatform : public Core::SysMod::Platform
{
public:
    explicit TestPlatform(const std::string& root) : m_root(root) {}

    // Puts the root in front of a matching path, so "/dev/mem" becomes the root followed by
    // "/dev/mem". The prefixes end in a slash, so "/sys" alone or "/devices/x" passes unchanged,
    // as do relative paths. Null gives an empty string.
    std::string Map(const char* path) const
    {
        if (path == nullptr) {
            return std::string();
        }
        static const char* const prefixes[] = {"/sys/", "/proc/", "/dev/", "/usr/lib64/"};
        std::string text(path);
        for (const char* prefix : prefixes) {
            if (text.compare(0, std::strlen(prefix), prefix) == 0) {
                return m_root + text;
            }
        }
        return text;
    }

    int Open(const char* path, int flags, mode_t mode = 0) override
    {
        // Noted before mapping and before the call, so the list holds the caller's own path and
        // includes opens that fail.
        opened.push_back(path);
        // The temporary string from Map() lives until the full call returns, which keeps the
        // c_str() pointer valid. The other path calls depend on the same rule.
        return real().Open(Map(path).c_str(), flags, mode);
    }
    int Close(int fd) override { return real().Close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override { return real().Ioctl(fd, request, argument); }
    // Counts calls, not bytes, and includes failed ones.
    ssize_t Read(int fd, void* buffer, size_t count) override
    {
        ++reads;
        return real().Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override { return real().Write(fd, buffer, count); }
    off_t Seek(int fd, off_t offset, int whence) override
    {
        ++seeks;
        return real().Seek(fd, offset, whence);
    }
    int Stat(const char* path, struct stat* info) override
    {
        int result = real().Stat(Map(path).c_str(), info);
        // Files in the temporary folder belong to whoever runs the tests, so the owner is replaced
        // to let code that checks it see a chosen one. The test uses the caller's path, whose
        // prefix is 11 characters long, since the mapped path starts with the root.
        if (result == 0 && libraryOwner >= 0 && std::string(path).compare(0, 11, "/usr/lib64/") == 0) {
            info->st_uid = static_cast<uid_t>(libraryOwner);
        }
        return result;
    }
    // The owner is not replaced here, so Lstat() and Stat() can report different owners for the
    // same library.
    int Lstat(const char* path, struct stat* info) override { return real().Lstat(Map(path).c_str(), info); }
    // The result is not mapped back to a machine path. A resolved path inside the temporary root
    // starts with "/tmp/", so Map() leaves it alone when it is passed in again.
    bool RealPath(const std::string& path, std::string& resolved) override
    {
        return real().RealPath(Map(path.c_str()), resolved);
    }
    ssize_t ReadLink(const char* path, char* buffer, size_t size) override
    {
        return real().ReadLink(Map(path).c_str(), buffer, size);
    }
    DIR* OpenDir(const char* path) override { return real().OpenDir(Map(path).c_str()); }
    struct dirent* ReadDir(DIR* directory) override { return real().ReadDir(directory); }
    int CloseDir(DIR* directory) override { return real().CloseDir(directory); }
    FILE* FOpen(const char* path, const char* mode) override { return real().FOpen(Map(path).c_str(), mode); }
    int FClose(FILE* stream) override { return real().FClose(stream); }
    int Mknod(const char* path, mode_t mode, dev_t device) override
    {
        return real().Mknod(Map(path).c_str(), mode, device);
    }
    int Unlink(const char* path) override { return real().Unlink(Map(path).c_str()); }
    void* Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) override
    {
        // Recorded before the call, so a mapping that fails is listed too.
        maps.push_back(MapCall{length, offset});
        return real().Mmap(address, length, protection, flags, fd, offset);
    }
    int Munmap(void* address, size_t length) override
    {
        ++unmaps;
        return real().Munmap(address, length);
    }
    void* DlOpen(const char* path, int flags) override
    {
        ++dlopens;
        return real().DlOpen(Map(path).c_str(), flags);
    }
    void* DlSym(void* library, const char* name) override { return real().DlSym(library, name); }
    int DlClose(void* library) override
    {
        ++dlcloses;
        return real().DlClose(library);
    }
    // Returns at once so that waits cost no test time. The clock below is the real one and does
    // not advance by the skipped delay.
    void SleepMilliseconds(unsigned int) override {}
    unsigned long long MonotonicMilliseconds() override { return real().MonotonicMilliseconds(); }

    // Owner reported for files below /usr/lib64 (-1: the real owner).
    int libraryOwner = 0;
    std::vector<std::string> opened;
    std::vector<MapCall> maps;
    int reads = 0;
    int seeks = 0;
    int unmaps = 0;
    int dlopens = 0;
    int dlcloses = 0;

private:
    // Asks for the Linux platform by name. Going through the installed platform would lead back to
    // this object and recurse without end.
    static Core::SysMod::Platform& real() { return Core::SysMod::GetLinuxPlatform(); }

    std::string m_root;
};

// A temporary folder standing for the machine's root, with the test
// platform installed for the length of one test.
class MachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vorn-firmware-XXXXXX";
        char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        m_root = made;
        m_platform.reset(new TestPlatform(m_root));
        m_previous = Core::SysMod::SetPlatform(m_platform.get());
    }

    void TearDown() override
    {
        // Uninstalled first, because m_platform is destroyed only with the fixture, after this
        // method, and the global pointer must not outlive it.
        Core::SysMod::SetPlatform(nullptr);
        std::error_code ignored;
        // With the error code overload a folder that cannot be removed neither throws nor fails
        // the test.
        std::filesystem::remove_all(m_root, ignored);
    }

    // The real location of an absolute machine path.
    std::string Real(const std::string& path) const { return m_root + path; }

    // Creates missing parent folders and replaces earlier content completely. The path must start
    // with a slash, since Real() simply joins the two strings.
    void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(Real(path)).parent_path());
        std::ofstream out(Real(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened gives an empty vector, the same as an empty file; Exists()
    // tells the two apart.
    std::vector<unsigned char> ReadFile(const std::string& path) const
    {
        std::ifstream in(Real(path), std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool Exists(const std::string& path) const { return std::filesystem::exists(Real(path)); }

    TestPlatform& platform() { return *m_platform; }

    std::string m_root;
    std::unique_ptr<TestPlatform> m_platform;
    Core::SysMod::Platform* m_previous = nullptr;
};

} // namespace FirmwareTest

#endif
