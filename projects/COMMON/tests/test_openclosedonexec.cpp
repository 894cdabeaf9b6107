// Every descriptor the library makes is closed on exec: the one open adds
// it and tells the installed check of a caller that did not ask for it, and
// no source of the library opens a descriptor any other way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "openclosedonexec.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, int>> g_told;

void remember(const char* name, int flags) { g_told.emplace_back(name, flags); }

TEST(OpenClosedOnExec, EveryDescriptorIsClosedOnExecAndAnOpenThatForgetsIsTold)
{
    g_told.clear();
    const Common::InheritableOpenCheck previous = Common::setInheritableOpenCheck(&remember);
    const struct {
        int flags;
        bool told;
    } cases[] = {
        {O_RDONLY, true},
        {O_RDONLY | O_CLOEXEC, false},
        {O_PATH | O_DIRECTORY, true},
        {O_PATH | O_DIRECTORY | O_CLOEXEC, false},
    };
    for (const auto& c : cases) {
        g_told.clear();
        const int fd = Common::openAt(AT_FDCWD, "/", c.flags);
        ASSERT_GE(fd, 0) << c.flags;
        EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "flags 0" << std::oct << c.flags;
        ::close(fd);
        EXPECT_EQ(g_told.size(), c.told ? 1u : 0u) << "flags 0" << std::oct << c.flags;
        if (c.told && !g_told.empty()) {
            EXPECT_EQ(g_told[0].first, "/");
            EXPECT_EQ(g_told[0].second, c.flags);
        }
    }
    // A failed open keeps its own error, whatever the check did.
    g_told.clear();
    errno = 0;
    EXPECT_EQ(Common::openAt(AT_FDCWD, "/nonexistent-vorn-path", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    Common::setInheritableOpenCheck(previous);
}

// The calls that make a descriptor, written anywhere in the library's
// sources: each must be the one open (Common::openAt), or one of the few
// below that make a close-on-exec descriptor by their own rule.
const std::set<std::string>& descriptorCalls()
{
    static const std::set<std::string> names = {
        "open",      "openat",    "open64",   "openat64",  "openat2",       "creat",        "creat64",
        "fopen",     "fopen64",   "freopen",  "fdopen",    "opendir",       "fdopendir",    "dup",
        "dup2",      "dup3",      "pipe",     "pipe2",     "socket",        "socketpair",   "accept",
        "accept4",   "memfd_create", "eventfd", "signalfd", "timerfd_create", "epoll_create", "epoll_create1",
        "inotify_init", "inotify_init1", "fanotify_init", "mkstemp", "mkostemp", "mkstemps", "mkostemps",
        "tmpfile",   "popen",     "posix_openpt", "userfaultfd", "perf_event_open", "pidfd_open",
        // File streams open without close-on-exec.
        "ifstream",  "ofstream",  "fstream",
    };
    return names;
}

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The line without its comment and with its quoted texts emptied; `inComment`
// carries a /* comment */ from line to line.
std::string code(const std::string& line, bool& inComment)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (inComment) {
            if (line.compare(i, 2, "*/") == 0) {
                inComment = false;
                ++i;
            }
            continue;
        }
        if (line.compare(i, 2, "//") == 0)
            break;
        if (line.compare(i, 2, "/*") == 0) {
            inComment = true;
            ++i;
            continue;
        }
        if (line[i] == '"' || line[i] == '\'') {
            const char quote = line[i];
            out += quote;
            for (++i; i < line.size() && line[i] != quote; ++i)
                if (line[i] == '\\')
                    ++i;
            out += quote;
            continue;
        }
        out += line[i];
    }
    return out;
}

// The descriptor calls on a line of code, by name: the C library's (plain,
// "::" or "std::"), not a member of the library's own (walked.open,
// Platform::Open) nor a declaration of one ("int open(").
std::vector<std::string> callsOn(const std::string& text)
{
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < text.size();) {
        if (!identifierChar(text[i]) || (i > 0 && identifierChar(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && identifierChar(text[end]))
            ++end;
        const std::string name = text.substr(i, end - i);
        std::size_t after = end;
        while (after < text.size() && text[after] == ' ')
            ++after;
        const bool stream = name.find("fstream") != std::string::npos;
        const bool called = after < text.size() && (text[after] == '(' || (stream && text[after] != ';'));
        if (descriptorCalls().count(name) != 0 && (called || stream)) {
            std::size_t before = i;
            while (before > 0 && text[before - 1] == ' ')
                --before;
            std::string qualifier;
            if (before >= 2 && text.compare(before - 2, 2, "::") == 0) {
                std::size_t q = before - 2;
                while (q > 0 && identifierChar(text[q - 1]))
                    --q;
                qualifier = text.substr(q, before - 2 - q);
            }
            const bool member = (before >= 1 && text[before - 1] == '.') ||
                                (before >= 2 && text.compare(before - 2, 2, "->") == 0) ||
                                (!qualifier.empty() && qualifier != "std");
            std::size_t t = before;
            while (t > 0 && (identifierChar(text[t - 1]) || text[t - 1] == '*'))
                --t;
            // A name after a type (a word, a template's ">", a pointer's
            // "*") is declared there; a call follows an operator, a "(",
            // or a word such as return.
            const std::string previous = text.substr(t, before - t);
            static const std::set<std::string> leading = {"return", "throw", "else", "do", "case", "co_return"};
            const bool declared = (!previous.empty() && leading.count(previous) == 0) ||
                                  (qualifier.empty() && before >= 1 && text[before - 1] == '>' &&
                                   !(before >= 2 && text[before - 2] == '-'));
            if (!member && !declared)
                calls.push_back(name);
        }
        i = end;
    }
    return calls;
}

TEST(OpenClosedOnExec, NoSourceOfTheLibraryOpensADescriptorAnotherWay)
{
    // file (below the source tree), call: why it is closed on exec.
    const std::set<std::pair<std::string, std::string>> allowed = {
        {"projects/COMMON/src/openclosedonexec.cpp", "openat"},     // the one open
        {"projects/SYSMOD/core/src/linuxplatform.cpp", "fopen"},    // "e" added to the mode
        {"projects/SYSMOD/core/src/linuxplatform.cpp", "opendir"},  // the C library's opendir: O_CLOEXEC
        {"client/src/signalscope.cpp", "opendir"},                  // the same
        {"projects/COMMON/src/outputstreamtofile.cpp", "fdopen"},   // a descriptor the one open made
        {"client/src/flash.cpp", "dup3"},                           // asked with O_CLOEXEC
        {"client/src/flash.cpp", "mkostemp"},                       // asked with O_CLOEXEC
    };
    // The scanner itself: what it must find, and what it must pass.
    EXPECT_EQ(callsOn("const int fd = ::open(p, O_RDONLY);"), std::vector<std::string>{"open"});
    EXPECT_EQ(callsOn("FILE* f = std::fopen(p, \"r\");"), std::vector<std::string>{"fopen"});
    EXPECT_EQ(callsOn("std::ofstream out(path);"), std::vector<std::string>{"ofstream"});
    EXPECT_EQ(callsOn("int fd = openat (dir, name, flags);"), std::vector<std::string>{"openat"});
    EXPECT_EQ(callsOn("    return open(p, 0);"), std::vector<std::string>{"open"});
    for (const char* passed : {"walked.open(O_PATH)", "std::vector<bool> open(n, false);", "GetPlatform().Open(p, f)", "int WalkedPath::open(int flags)",
                               "m->open(1)", "int open(int flags, mode_t mode = 0);", "Common::openAt(f, n, 0)",
                               "reopened(x)"})
        EXPECT_TRUE(callsOn(passed).empty()) << passed;

    const fs::path top = VORN_SOURCE_DIR;
    std::vector<std::string> found;
    std::set<std::pair<std::string, std::string>> seen;
    std::size_t files = 0;
    for (const char* tree : {"projects", "client", "host"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top / tree)) {
            const fs::path& path = entry.path();
            const std::string relative = fs::relative(path, top).generic_string();
            if (!entry.is_regular_file() || relative.find("/tests/") != std::string::npos)
                continue;
            const std::string ext = path.extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".c")
                continue;
            ++files;
            std::ifstream in(path);
            std::string line;
            bool inComment = false;
            for (int number = 1; std::getline(in, line); ++number) {
                for (const std::string& name : callsOn(code(line, inComment))) {
                    if (allowed.count({relative, name}) != 0) {
                        seen.insert({relative, name});
                        continue;
                    }
                    found.push_back(relative + ":" + std::to_string(number) + ": " + name + ": " + line);
                }
            }
        }
    }
    EXPECT_GT(files, 100u) << "the library's sources were not found below " << top;
    std::ostringstream all;
    for (const std::string& f : found)
        all << "  " << f << "\n";
    EXPECT_TRUE(found.empty()) << "opened other than through Common::openAt:\n" << all.str();
    // An exception no longer used is dropped from the list, not kept.
    for (const auto& a : allowed)
        EXPECT_EQ(seen.count(a), 1u) << a.first << " no longer calls " << a.second;
}

}  // namespace
