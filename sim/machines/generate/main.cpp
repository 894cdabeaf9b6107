// vorn-sim-generate: writes the big simulated machine.
//   vorn-sim-generate [--scale N] [--out FILE]
// Without --out the description goes to standard output.
#include "bigmachine.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

// Exit status 2 means a bad command line, 1 a failed write and 0 success.
int main(int argc, char** argv)
{
    unsigned long scale = 1;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc) {
            char* end = nullptr;
            scale = std::strtoul(argv[++i], &end, 10);
            // strtoul stops at the first character it cannot use, so "4x" leaves `end` on the x
            // and is refused. An empty argument yields 0, and "-1" wraps to a huge value, so the
            // range test catches both.
            if (*end != '\0' || scale < 1 || scale > 8) {
                std::cerr << "vorn-sim-generate: the scale is a number from 1 to 8\n";
                return 2;
            }
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::cerr << "usage: vorn-sim-generate [--scale N] [--out FILE]\n";
            return 2;
        }
    }
    const std::string text = Sim::BigMachine::Text(static_cast<unsigned int>(scale));
    if (out.empty()) {
        std::cout << text;
        return std::cout.good() ? 0 : 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // Closing flushes the buffer first, so this one test covers a failed open, write or flush.
    if (!file) {
        std::cerr << "vorn-sim-generate: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
