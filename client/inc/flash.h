#ifndef VORN_CLIENT_FLASH_H
#define VORN_CLIENT_FLASH_H

// Entry of the client library: takes the executable's command line and
// answers the process exit status.
int flash(int argc, char** argv);

#endif
