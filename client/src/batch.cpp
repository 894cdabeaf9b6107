// Commands read from a file or standard input, run in one process.
#include "batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "commanderror.h"
#include "render.h"

namespace Client {
namespace Batch {

namespace {

bool g_active = false;

class Active {
public:
    Active() { g_active = true; }
    ~Active() { g_active = false; }
};

}  // namespace

bool active() { return g_active; }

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
    // The whole list is read before the first command runs, so that a
    // directory or a read error partway fails the batch before anything
    // is run.
    const bool standardInput = path.empty() || path == "-";
    const std::string name = standardInput ? std::string("standard input") : "'" + Render::echo(path) + "'";
    std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "r");
    if (file == nullptr)
        throw CommandError("batch: " + name + " cannot be read: " + std::strerror(errno), EXIT_STATUS_FAILURE);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    errno = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    if (!standardInput)
        std::fclose(file);
    if (error != 0)
        throw CommandError("batch: " + name + " cannot be read: " + std::strerror(error) + " (nothing was run)",
                           EXIT_STATUS_FAILURE);
    std::istringstream in(text);
    Active active;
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
            lineStatus = command(static_cast<int>(words.size()), argv.data());
            std::fflush(stdout);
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
