// Commands read from a file or standard input, run in one process.
#include "batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>

#include "commanderror.h"
#include "render.h"
#include "signalscope.h"
#include "wholefile.h"

namespace Client {
namespace Batch {

namespace {

// The largest command file a batch reads.
const std::uint64_t kMaxFile = 16u << 20;

bool g_active = false;
unsigned long g_commandsStarted = 0;

class Active {
public:
    Active() { g_active = true; }
    ~Active() { g_active = false; }
};

}  // namespace

bool active() { return g_active; }

bool firstCommand() { return g_commandsStarted <= 1; }

bool split(const std::string& line, std::vector<std::string>& words, std::string& why)
{
    words.clear();
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
            continue;
        }
        if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                word += line[++i];
            else
                word += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'' || c == '"')
            quote = c;
        else if (c == '\\' && i + 1 < line.size())
            word += line[++i];
        else
            word += c;
    }
    if (quote != 0) {
        why = std::string("unterminated ") + (quote == '\'' ? "'" : "\"") + " quote";
        return false;
    }
    if (inWord)
        words.push_back(word);
    return true;
}

int run(const std::string& path, bool keepGoing, const std::function<int(int, char**)>& command)
{
    if (g_active)
        throw CommandError("batch: a batch cannot run another batch", EXIT_STATUS_USAGE);
    // The whole list is read before the first command runs: a line added
    // to the file while the batch runs is not run.
    std::string text;
    // Only "-" names standard input: an empty name (an unset variable in a
    // script) names no file.
    if (path.empty())
        throw CommandError("batch: the file name is empty: name a file of commands, or '-' for standard input",
                           EXIT_STATUS_USAGE);
    const bool standardInput = path == "-";
    if (standardInput) {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // As root, commands another user could have put in the file are
        // not run: the name is walked once, through no link another user
        // owns (its owner could point it elsewhere), and the file opened
        // must be root's own (another owner may rewrite it or chmod it at
        // will) and written by no group or others.
        const bool root = geteuid() == 0;
        const Common::WholeFile read = Common::readWholeFile(
            path, 0, kMaxFile,
            [&text](std::size_t size) {
                text.resize(size);
                return reinterpret_cast<unsigned char*>(&text[0]);
            },
            root ? Common::WalkedPath::TRUSTED_LINKS : Common::WalkedPath::KERNEL_LINKS);
        if (root && !read.link.empty())
            throw CommandError("batch: '" + Render::echo(path) + "' is reached through the symbolic link " +
                                   Render::printable(read.link + " (user " + std::to_string(read.linkOwner) + ")") +
                                   " that root does not own; vorn runs as root and does not follow it",
                               EXIT_STATUS_FAILURE);
        if (!read.ok())
            throw CommandError("batch: '" + Render::echo(path) + "' " + Render::printable(read.why(0, kMaxFile)),
                               EXIT_STATUS_FAILURE);
        if (root) {
            if (read.owner != 0)
                throw CommandError("batch: '" + Render::echo(path) + "' is owned by user " +
                                       std::to_string(read.owner) +
                                       ", not root; vorn runs as root and runs only command files root owns "
                                       "(chown root)",
                                   EXIT_STATUS_FAILURE);
            if ((read.mode & (S_IWGRP | S_IWOTH)) != 0)
                throw CommandError("batch: '" + Render::echo(path) +
                                       "' can be written by its group or by others; vorn runs as root and does "
                                       "not run it (chmod go-w)",
                                   EXIT_STATUS_FAILURE);
        }
    }
    // SIGINT, SIGTERM, SIGHUP and SIGQUIT are held for the whole batch, so
    // that one that comes during any line (a listing too, whatever the
    // caller's action for it) stops the batch after that line, or at it
    // when the line's change had not begun (nothing of it is sent); the
    // caller has them back when the call ends.
    SignalScope::hold(SignalScope::WATCH);
    std::istringstream in(text);
    Active active;
    g_commandsStarted = 0;
    int status = EXIT_STATUS_SUCCESS;
    std::string line;
    unsigned long number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string::size_type first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::vector<std::string> words;
        std::string why;
        int lineStatus;
        if (!split(line, words, why)) {
            std::fprintf(stderr, "vorn: batch line %lu: %s\n", number, why.c_str());
            lineStatus = EXIT_STATUS_USAGE;
        } else if (!words.empty() && words.front() == "batch") {
            std::fprintf(stderr, "vorn: batch line %lu: a batch cannot run another batch\n", number);
            lineStatus = EXIT_STATUS_USAGE;
        } else {
            words.insert(words.begin(), "vorn");
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(&word[0]);
            argv.push_back(nullptr);
            ++g_commandsStarted;
            // A line's change is a change until the line's output is
            // written.
            SignalScope scope;
            lineStatus = command(static_cast<int>(words.size()), argv.data());
            std::fflush(stdout);
        }
        // A signal held during a line (Ctrl-C too) stops the batch there:
        // the first failure's status, or 128 plus the signal's number.
        const int stop = SignalScope::stopSignal();
        if (stop != 0) {
            if (SignalScope::stoppedBeforeChange())
                std::fprintf(stderr, "vorn: batch stopped at line %lu: a signal arrived before its change began\n",
                             number);
            else
                std::fprintf(stderr, "vorn: batch stopped after line %lu: a signal arrived while it ran\n", number);
            return status != EXIT_STATUS_SUCCESS ? status : lineStatus != EXIT_STATUS_SUCCESS ? lineStatus : 128 + stop;
        }
        if (lineStatus != EXIT_STATUS_SUCCESS) {
            if (status == EXIT_STATUS_SUCCESS)
                status = lineStatus;
            if (!keepGoing) {
                std::fprintf(stderr, "vorn: batch stopped at line %lu (exit status %d)\n", number, lineStatus);
                break;
            }
        }
    }
    return status;
}

}  // namespace Batch
}  // namespace Client
