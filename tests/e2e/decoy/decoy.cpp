// A library named like the client library that must never be loaded from the
// working directory.
#include <cstdio>

int flash(int, char**)
{
    std::puts("DECOY LIBRARY LOADED");
    return 77;
}
