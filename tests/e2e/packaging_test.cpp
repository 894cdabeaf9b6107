// What cmake --install lays down: vorn runs from anywhere and finds its
// own libsetup.so; the manual page renders; bash completes the commands
// and options.
#include "vornrun.h"
#include "withoutproc.h"

#include <sys/stat.h>

using namespace E2e;

namespace {

class Packaging : public VornTest {};

std::string shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(Packaging, TheInstalledCopyRunsFromAnotherFolder)
{
    const fs::path prefix = dir / "prefix";
    Outcome install = runProgram(VORN_CMAKE_COMMAND, dir,
                                 std::string("--install '") + VORN_BUILD_DIR + "' --prefix '" + prefix.string() + "'");
    ASSERT_EQ(install.status, 0) << install.out;
    EXPECT_TRUE(fs::is_symlink(prefix / "bin/vorn"));
    EXPECT_EQ(fs::read_symlink(prefix / "bin/vorn"), fs::path("../libexec/vorn/vorn"));
    EXPECT_TRUE(fs::exists(prefix / "libexec/vorn/libsetup.so"));
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/vorn.1"));
    EXPECT_TRUE(fs::exists(prefix / "share/bash-completion/completions/vorn"));
    // The test program is never installed.
    EXPECT_FALSE(fs::exists(prefix / "bin/vorn-sim"));
    EXPECT_FALSE(fs::exists(prefix / "libexec/vorn/vorn-sim"));

    // From another folder, through the link and directly.
    for (const fs::path& program : {prefix / "bin/vorn", prefix / "libexec/vorn/vorn"}) {
        Outcome version = runProgram(program.string(), "/", "--version");
        EXPECT_EQ(version.status, 0) << program << "\n" << version.out;
        EXPECT_TRUE(contains(version.out, "vorn 1.0.")) << version.out;
        Outcome tree = runProgram(program.string(), "/tmp", "discover -o ID,TYPE");
        EXPECT_EQ(tree.status, 0) << tree.out;
        EXPECT_TRUE(contains(tree.out, "\nMR:0 ")) << tree.out;
    }

    // Without /proc the loader cannot tell where the executable is (it
    // reads /proc/self/exe for $ORIGIN): vorn does not start, in the
    // loader's words and with its status, as the README says.
    const fs::path program = prefix / "bin/vorn";
    const WithoutProcRun run = runWithoutProc([&program](std::string& said) {
        const Outcome o = runProgram(program.string(), "/", "--version");
        said = o.out;
        return o.status;
    });
    if (run.made) {
        EXPECT_EQ(run.status, 127) << run.words;
        EXPECT_TRUE(contains(run.words, "error while loading shared libraries: libsetup.so")) << run.words;
    }
}

TEST_F(Packaging, TheManualPageRenders)
{
    const std::string page = std::string(VORN_SOURCE_DIR) + "/client/doc/vorn.1";
    const std::string text = shell("MANWIDTH=80 man -l '" + page + "' 2>&1");
    // The raw-command options and the JSON shapes are described here: the
    // README is not installed.
    for (const char* part : {"NAME", "SYNOPSIS", "COMMANDS", "DEVICE", "EXIT STATUS", "vorn watch", "--verify",
                             "RAW COMMANDS", "--cdb", "--bmic", "--smp", "--ata", "--data-out", "--response",
                             "--timeout", "OPERATION_SEND_ATA_COMMAND", "sense_text", "LIMITS"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    EXPECT_EQ(shell("groff -man -ww -z '" + page + "' 2>&1"), "");
}

TEST_F(Packaging, BashCompletesCommandsAndOptions)
{
    const std::string script = std::string(VORN_SOURCE_DIR) + "/client/completion/vorn";
    auto complete = [&](const std::string& words, int current) {
        return shell("bash --norc -c 'source \"" + script + "\"; COMP_WORDS=(" + words + "); COMP_CWORD=" +
                     std::to_string(current) + "; _vorn; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
    };
    const std::string commands = complete("vorn \"\"", 1);
    for (const char* command : {"discover\n", "show\n", "operations\n", "run\n", "batch\n", "watch\n", "--version\n"})
        EXPECT_TRUE(contains(commands, command)) << command << "\n" << commands;
    const std::string run = complete("vorn run MR:0 --", 3);
    for (const char* option : {"--yes\n", "--verify\n", "--image\n", "--json\n", "--cdb\n", "--bmic\n", "--smp\n",
                               "--ata\n", "--data-in\n", "--data-out\n", "--response\n", "--timeout\n"})
        EXPECT_TRUE(contains(run, option)) << option << "\n" << run;
    EXPECT_EQ(complete("vorn discover -o ID,SI", 3), "ID,SIZE\n");
    EXPECT_EQ(complete("vorn watch --i", 2), "--interval\n");
}

}  // namespace
