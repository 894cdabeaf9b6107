#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vornmodinterface.h"

namespace {

// Runs in a fresh process: the first call fixes the switches, a second one
// asking for the opposite changes nothing.
void initialiseTwiceAndExitWithTheSwitches()
{
    Interface::VORNMod::InitializeModule(true, false);
    Interface::VORNMod::InitializeModule(false, true);
    std::exit((Interface::VORNMod::debugXMLFileEnabled() ? 2 : 0) + (Interface::VORNMod::profilingEnabled() ? 1 : 0));
}

} // namespace

TEST(VORNModInterface, OnlyTheFirstInitialiserCallSetsTheSwitches)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(initialiseTwiceAndExitWithTheSwitches(), ::testing::ExitedWithCode(2), "");

    // In this process every call asks for both switches off.
    Interface::VORNMod::InitializeModule(false, false);
    Interface::VORNMod::InitializeModule(true, true);
    EXPECT_FALSE(Interface::VORNMod::debugXMLFileEnabled());
    EXPECT_FALSE(Interface::VORNMod::profilingEnabled());
}

TEST(VORNModInterface, BuildIdentityTexts)
{
    const char* date = Interface::VORNMod::BuildDate();
    ASSERT_EQ(10u, std::strlen(date));
    for (int i = 0; i < 10; ++i) {
        if (i == 4 || i == 7)
            EXPECT_EQ('-', date[i]) << date;
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << date;
    }
    EXPECT_EQ(9u, std::strlen(Interface::VORNMod::SCMRevision()));
}
