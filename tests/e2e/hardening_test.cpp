// The built vorn and libsetup.so are hardened: full RELRO (relocations
// bound at start-up, then read-only), stack protector, and fortified
// library calls where the build optimises.
#include "vornrun.h"

#include <cstdio>
#include <string>

using namespace E2e;

namespace {

std::string readelf(const std::string& options, const std::string& file)
{
    std::string out;
    FILE* p = popen(("readelf " + options + " '" + file + "' 2>&1").c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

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
