// Replays the inputs of a fuzz harness's corpus without libFuzzer: every file
// of each folder (or each file) named on the command line goes once through
// the harness. Built with the normal AddressSanitizer build, so the test
// command needs no clang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

static void run(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

int main(int argc, char** argv)
{
    unsigned int count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (fs::is_directory(given)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(given))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                run(file);
                ++count;
            }
        } else {
            run(given);
            ++count;
        }
    }
    // An empty input always runs too: the harness's shortest path.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("%u inputs replayed\n", count);
    return count == 0 ? 1 : 0;
}
