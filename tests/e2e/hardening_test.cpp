// The built vorn and libsetup.so are hardened: full RELRO (relocations
// bound at start-up, then read-only), stack protector, and fortified
// library calls where the build optimises.
#include "vornrun.h"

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
    GTEST_SKIP() << "a sanitizer build is not hardened; build with VORN_SANITIZE=OFF to check";
#else
    for (const std::string file : {std::string(VORN_BIN), std::string(VORN_SETUP_LIB)}) {
        const std::string dynamic = readelf("--dynamic", file);
        EXPECT_TRUE(contains(dynamic, "BIND_NOW") || contains(dynamic, "Flags: NOW")) << file << "\n" << dynamic;
        EXPECT_TRUE(contains(readelf("--program-headers", file), "GNU_RELRO")) << file;
        const std::string imports = readelf("--dyn-syms --wide", file);
        EXPECT_TRUE(contains(imports, "__stack_chk_fail")) << file;
    }
    const std::string imports = readelf("--dyn-syms --wide", VORN_BIN);
    if (VORN_FORTIFIED)
        EXPECT_TRUE(contains(imports, "_chk@GLIBC")) << "no fortified call is imported";
#endif
}

}  // namespace
