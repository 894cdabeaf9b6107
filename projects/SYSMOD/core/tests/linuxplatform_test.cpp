// The Linux platform on real files and nodes: every descriptor it opens is
// closed on exec, whoever asked and however, so a program the caller's
// process starts never inherits a device node or a file of the machine.
#include "linuxplatform.h"
#include "opendevicenode.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace Core::SysMod;

TEST(LinuxPlatform, EveryDescriptorItOpensIsClosedOnExec)
{
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/vorn-cloexec-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/attribute";
    std::FILE* made = std::fopen(file.c_str(), "we");
    ASSERT_NE(made, nullptr);
    std::fputs("1\n", made);
    std::fclose(made);
    // The platform installed until now is kept, because the end of the test has to put it back for
    // whatever runs next in this process.
    Platform* before = SetPlatform(nullptr);
    Platform& real = GetPlatform();

    // Each route gives its descriptor to `check` while it is open.
    struct Case {
        const char* what;
        // The descriptor goes to a callback rather than being returned, since each route closes it
        // again before it ends. A failed ASSERT inside a route leaves only that lambda, so the
        // other cases and the cleanup still run.
        std::function<void(const std::function<void(int)>&)> open;
    } cases[] = {
        {"a character node opened by path (/dev/null)",
         [](const std::function<void(int)>& check) {
             OpenDeviceNode node(std::string("/dev/null"), false);
             ASSERT_TRUE(node.isOpen());
             check(node.m_fd);
         }},
        {"a file opened by path to read",
         [&](const std::function<void(int)>& check) {
             OpenDeviceNode node(file, true);
             ASSERT_TRUE(node.isOpen());
             check(node.m_fd);
         }},
        {"a node of a handle",
         [&](const std::function<void(int)>& check) {
             DevicePropertyTable table;
             table[SPID_DEVICE_NODE] = file;
             OpenDeviceNode node(table, false);
             ASSERT_TRUE(node.isOpen());
             check(node.m_fd);
         }},
        {"Open without O_CLOEXEC",
         [&](const std::function<void(int)>& check) {
             // The flags leave out O_CLOEXEC on purpose: the platform has to add it itself.
             const int fd = real.Open(file.c_str(), O_RDONLY);
             ASSERT_GE(fd, 0);
             check(fd);
             real.Close(fd);
         }},
        {"FOpen without \"e\"",
         [&](const std::function<void(int)>& check) {
             std::FILE* stream = real.FOpen(file.c_str(), "r");
             ASSERT_NE(stream, nullptr);
             check(::fileno(stream));
             real.FClose(stream);
         }},
        {"OpenDir",
         [&](const std::function<void(int)>& check) {
             DIR* directory = real.OpenDir(folder);
             ASSERT_NE(directory, nullptr);
             // dirfd only lends the descriptor; it still belongs to the directory stream, and
             // CloseDir ends it.
             check(::dirfd(directory));
             real.CloseDir(directory);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open([](int fd) {
            // Close-on-exec is a descriptor flag, read with F_GETFD; F_GETFL would give the file
            // status flags, which do not show it. A result of -1 means the descriptor was not open
            // at all.
            const int descriptorFlags = ::fcntl(fd, F_GETFD);
            ASSERT_NE(descriptorFlags, -1);
            EXPECT_TRUE(descriptorFlags & FD_CLOEXEC);
        });
    }
    SetPlatform(before);
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(file.c_str());
    ::rmdir(folder);
}
