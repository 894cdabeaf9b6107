#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ProcessResult {
    int status;
    std::string out;
};

ProcessResult runIn(const std::string& dir, const std::string& args)
{
    std::string cmd = "cd '" + dir + "' && '" + std::string(VORN_BIN) + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ProcessResult r{-1, {}};
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/vorn-e2e-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(Cli, VersionPrintsBuildIdentity)
{
    TempDir d;
    ProcessResult r = runIn(d.path, "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("vorn 1.0."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("revision "), std::string::npos) << r.out;
}

TEST(Cli, HelpAndUnknownCommand)
{
    TempDir d;
    ProcessResult help = runIn(d.path, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;

    ProcessResult bad = runIn(d.path, "frobnicate");
    EXPECT_NE(bad.status, 0);
    EXPECT_FALSE(bad.out.empty());
}

TEST(Cli, ClientLibraryIsNotLoadedFromWorkingDirectory)
{
    TempDir d;
    fs::copy_file(VORN_DECOY_LIB, d.path / "libsetup.so");
    ProcessResult r = runIn(d.path, "--version");
    EXPECT_EQ(r.out.find("DECOY"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}
