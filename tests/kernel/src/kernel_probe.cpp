// The program that runs inside the real-kernel test machine (see init.sh).
// It runs every registered check group and exits non-zero if a check failed
// or no group matched the filter.
//
// Usage: kernel_probe [GROUP-FILTER]
#include "kernelcheck.h"

int main(int argc, char** argv)
{
    std::string filter = argc > 1 ? argv[1] : "";
    return KernelCheck::Get().RunAll(filter) == 0 ? 0 : 1;
}
