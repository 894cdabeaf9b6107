// A small machine folder for discovery tests: files, folders and symbolic
// links written under a temporary root that a SimPlatform maps "/" into.
#ifndef VORN_SYSMOD_TESTS_DISCOVERYTESTSUPPORT_H
#define VORN_SYSMOD_TESTS_DISCOVERYTESTSUPPORT_H

#include "simplatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace SysModTest {

class TreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vorn-discovery-XXXXXX";
        char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        root = made;
        platform.reset(new Sim::SimPlatform(root));
        platform->Install();
    }

    void TearDown() override
    {
        platform.reset();
        std::string command = "rm -rf '" + root + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << root;
    }

    // Absolute machine paths; parents are made as needed.
    void Dir(const std::string& path)
    {
        std::string full = root;
        std::size_t start = 1;
        while (start <= path.size()) {
            std::size_t slash = path.find('/', start);
            if (slash == std::string::npos)
                slash = path.size();
            full = root + path.substr(0, slash);
            ::mkdir(full.c_str(), 0755);
            start = slash + 1;
        }
    }

    void File(const std::string& path, const std::string& content)
    {
        Dir(path.substr(0, path.rfind('/')));
        std::ofstream out(root + path, std::ios::binary);
        out << content;
    }

    // `target` is written as given (relative or absolute within the machine).
    void Link(const std::string& path, const std::string& target)
    {
        Dir(path.substr(0, path.rfind('/')));
        std::string text = target;
        if (!text.empty() && text[0] == '/')
            text = root + text;
        ASSERT_EQ(::symlink(text.c_str(), (root + path).c_str()), 0) << path;
    }

    std::string root;
    std::unique_ptr<Sim::SimPlatform> platform;
};

} // namespace SysModTest

#endif
