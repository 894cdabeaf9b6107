// Runs a piece of a test in a child process that sees an empty folder where
// /proc was (an empty file system mounted over it, in a mount namespace of
// its own), and hands back the child's exit status and the words it wrote.
// Making the namespace needs root; where it cannot be made, `made` is false.
#ifndef VORN_COMMON_TESTS_WITHOUTPROC_H
#define VORN_COMMON_TESTS_WITHOUTPROC_H

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct WithoutProcRun {
    bool made = false;  // the namespace without /proc was made and the piece ran
    int status = -1;    // the piece's exit status
    std::string words;  // what the piece said
};

// `piece` runs in the child: it puts what it has to say into its argument
// and returns the child's exit status (0 to 254; 255 is this helper's own).
template <class Piece>
WithoutProcRun runWithoutProc(Piece piece)
{
    constexpr int kNotMade = 255;
    WithoutProcRun run;
    int words[2];
    if (pipe2(words, O_CLOEXEC) != 0)
        return run;
    const pid_t child = fork();
    if (child < 0) {
        close(words[0]);
        close(words[1]);
        return run;
    }
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            _exit(kNotMade);
        std::string said;
        const int status = piece(said);
        (void)!write(words[1], said.data(), said.size());
        _exit(status);
    }
    close(words[1]);
    char buffer[1024];
    for (ssize_t n; (n = read(words[0], buffer, sizeof buffer)) > 0;)
        run.words.append(buffer, static_cast<std::size_t>(n));
    close(words[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == kNotMade)
        return run;
    run.made = true;
    run.status = WEXITSTATUS(status);
    return run;
}

#endif
