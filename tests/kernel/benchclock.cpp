// The stopwatch of the real-kernel timing run (bench.sh): runs one or more
// commands one after the other, each with its output thrown away, and prints
// the time the whole sequence took on the monotonic clock, in nanoseconds.
// Built statically by bench.sh and run inside the test machine, whose busybox
// has no sub-second clock.
//
// Usage: benchclock CMD [ARG...] [';' CMD [ARG...]]...
//   A lone ';' word separates the commands (quote it in a shell).
//
// Exit status: 0 when every command exited 0; otherwise 1, with the failing
// command named on standard error and no time printed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Runs argv with standard output and error on /dev/null; true when it exited 0.
bool runQuiet(std::vector<char*>& argv)
{
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "benchclock: fork: %s\n", std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            std::fprintf(stderr, "benchclock: waitpid: %s\n", std::strerror(errno));
            return false;
        }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::fprintf(stderr, "benchclock: %s %s %d\n", argv[0],
                 WIFEXITED(status) ? "exited with status" : "ended by signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::vector<char*>> commands(1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], ";") == 0)
            commands.emplace_back();
        else
            commands.back().push_back(argv[i]);
    }
    for (const auto& command : commands)
        if (command.empty()) {
            std::fprintf(stderr, "usage: benchclock CMD [ARG...] [';' CMD [ARG...]]...\n");
            return 2;
        }
    const long long start = nowNs();
    for (auto& command : commands)
        if (!runQuiet(command))
            return 1;
    std::printf("%lld\n", nowNs() - start);
    return 0;
}
