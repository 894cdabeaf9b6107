// The built vorn and libsetup.so are hardened: full RELRO (relocations
// bound at start-up, then read-only), a stack that is not executable, a
// stack protector, position-independent code (vorn loads at a random
// address), and fortified library calls where the build optimises. A sanitizer build checks the
// files of the build without sanitizers that it was configured with
// (VORN_HARDENED_BUILD; scripts/test.sh builds one beside it).
#include "vornrun.h"

#include <sys/stat.h>

#include <string>

using namespace E2e;

namespace {

#ifdef VORN_HARDENED
std::string readelf(const std::string& options, const std::string& file)
{
    return runProgram("readelf", "/", options + " '" + file + "'").out;
}
#endif

TEST(Hardening, TheBinariesHaveFullRelroAStackProtectorAndFortifiedCalls)
{
#ifndef VORN_HARDENED
    GTEST_SKIP() << "a sanitizer build is not hardened; configure it with VORN_HARDENED_BUILD naming a build "
                    "without sanitizers (scripts/test.sh does), or build with VORN_SANITIZE=OFF";
#else
    for (const std::string& file : {std::string(VORN_HARDENED_BIN), std::string(VORN_SETUP_LIB)}) {
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file << " is not built";
        const std::string dynamic = readelf("--dynamic", file);
        EXPECT_TRUE(contains(dynamic, "BIND_NOW") || contains(dynamic, "Flags: NOW")) << file << "\n" << dynamic;
        const std::string headers = readelf("--program-headers --wide", file);
        EXPECT_TRUE(contains(headers, "GNU_RELRO")) << file;
        // The stack's header says RW, never RWE; without one the loader
        // makes the stack executable.
        const std::string::size_type stack = headers.find("GNU_STACK");
        ASSERT_NE(stack, std::string::npos) << file << "\n" << headers;
        const std::string stackLine = headers.substr(stack, headers.find('\n', stack) - stack);
        EXPECT_TRUE(contains(stackLine, " RW ")) << file << "\n" << stackLine;
        EXPECT_FALSE(contains(stackLine, "RWE")) << file << "\n" << stackLine;
        // Position independent: a shared object's type (DYN), and for the
        // executable the PIE flag.
        EXPECT_TRUE(contains(readelf("--file-header", file), "DYN (")) << file;
        const std::string imports = readelf("--dyn-syms --wide", file);
        EXPECT_TRUE(contains(imports, "__stack_chk_fail")) << file;
        // Nothing of a sanitizer's run-time is in a shipped file.
        EXPECT_FALSE(contains(imports, "__asan_") || contains(imports, "__ubsan_") || contains(imports, "__tsan_"))
            << file;
        if (VORN_FORTIFIED) {
            EXPECT_TRUE(contains(imports, "_chk@GLIBC")) << file << ": no fortified call is imported";
        }
    }
    EXPECT_TRUE(contains(readelf("--dynamic", VORN_HARDENED_BIN), "PIE")) << "vorn is not a PIE";
#endif
}

}  // namespace
