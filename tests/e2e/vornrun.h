// Running the built vorn executable as a user runs it, for the
// whole-program tests.
#ifndef VORN_TESTS_E2E_VORNRUN_H
#define VORN_TESTS_E2E_VORNRUN_H

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace E2e {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs `program` with `args` in folder `cwd`. Without `errFile` stderr
// joins stdout in `out`; with it, stderr goes through that file into `err`.
inline Outcome runProgram(const std::string& program, const fs::path& cwd, const std::string& args,
                          const fs::path& errFile = fs::path())
{
    const std::string cmd = "cd '" + cwd.string() + "' && '" + program + "' " + args +
                            (errFile.empty() ? std::string(" 2>&1") : " 2>'" + errFile.string() + "'");
    Outcome r{-1, {}, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (!errFile.empty()) {
        r.err = readFile(errFile);
        fs::remove(errFile);
    }
    return r;
}

// vorn-sim with each of `args` in folder `cwd`, `atOnce` at a time, its
// standard error folded into its output; the outcomes in the order of
// `args`.
inline std::vector<Outcome> runSimEach(const fs::path& cwd, const std::vector<std::string>& args, unsigned atOnce = 4)
{
    std::vector<Outcome> outcomes(args.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min<std::size_t>(atOnce, args.size()); ++t)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < args.size(); i = next++)
                outcomes[i] = runProgram(VORN_SIM_BIN, cwd, args[i] + " 2>&1 </dev/null");
        });
    for (std::thread& t : threads)
        t.join();
    return outcomes;
}

// Runs vorn with `args` in folder `cwd` (see runProgram).
inline Outcome runVorn(const fs::path& cwd, const std::string& args, const fs::path& errFile = fs::path())
{
    return runProgram(VORN_BIN, cwd, args, errFile);
}

// vorn-sim with `args` on a terminal of its own (a pseudo-terminal), run
// in `cwd`; `input` is typed once it had time to ask. Its standard output
// and error both come back in `out`.
inline Outcome runSimOnTerminal(const fs::path& cwd, const std::string& args, const std::string& input = std::string())
{
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        execl("/bin/sh", "sh", "-c", (std::string("exec '") + VORN_SIM_BIN + "' " + args).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome r{-1, {}, {}};
    if (pid < 0)
        return r;
    if (!input.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(write(master, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    char buf[4096];
    while (true) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the program closed the terminal
        r.out.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The line of a table `discover` printed whose first word is `id`, or "".
inline std::string RowOf(const std::string& table, const std::string& id)
{
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == id)
            return line;
    }
    return std::string();
}

// A test with a fresh folder of its own, removed at the end.
class VornTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorn-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes `bytes` to the file `name` of the test's folder.
    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Runs vorn in the test's folder (or in `cwd`); stdout and stderr apart.
    Outcome vorn(const std::string& args, const fs::path& cwd = fs::path())
    {
        return runVorn(cwd.empty() ? dir : cwd, args, dir / ".stderr");
    }

    // Runs vorn-sim ("MACHINE [vorn arguments]") in the test's folder;
    // stdout and stderr apart. With `simLog` the controllers' command log
    // is written to that file.
    Outcome vornSim(const std::string& args, const fs::path& simLog = fs::path())
    {
        const std::string log = simLog.empty() ? std::string() : "--sim-log '" + simLog.string() + "' ";
        return runProgram(VORN_SIM_BIN, dir, log + args, dir / ".stderr");
    }

    fs::path dir;
};

} // namespace E2e

#endif
