// The executable hands its command line to the client library and returns
// its answer as the exit status.
#include "flash.h"

int main(int argc, char** argv)
{
    return flash(argc, argv);
}
