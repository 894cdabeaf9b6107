// The command line run in-process, as a program linking the library would:
// its status and what it wrote to standard output and standard error.
#ifndef VORN_CLIENT_TESTS_RUNVORN_H
#define VORN_CLIENT_TESTS_RUNVORN_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flash.h"

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome vorn(std::vector<std::string> args)
{
    args.insert(args.begin(), "vorn");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.status = flash(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

#endif
