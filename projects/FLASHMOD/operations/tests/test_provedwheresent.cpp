// A change of devices as a program using the library meets it: one at a
// time in a process, and nothing it kept outlives it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "commandtestsupport.h"
#include "deviceidentity.h"
#include "nonveldraphysicaldrive.h"
#include "samedrive.h"
#include "sendgate.h"

namespace {

// A change begun while another is under way is refused, and the gate keeps
// asking the one under way; the next change of the same devices, once that
// one ended, begins with no refusal, nothing reached and nothing counted.
TEST(ProvedWhereSent, OneChangeAtATimeAndTheNextBeginsWithNothingOfTheLast)
{
    // A drive known by its serial number that cannot be asked who it is:
    // its change refuses it.
    Schema::NonVeldraPhysicalDrive drive("no-such-volume", "no-such-adapter");
    Operations::DeviceIdentity::Fields known;
    known.serialRead = true;
    known.serial = "S1";
    Operations::DeviceIdentity::Record(drive, known);
    {
        Operations::ProvedWhereSent change(drive);
        change.begin();
        SendGate::Change* const live = SendGate::Live();
        ASSERT_NE(live, nullptr);
        EXPECT_THROW(Operations::ProvedWhereSent{drive}, std::logic_error);
        EXPECT_EQ(SendGate::Live(), live);
        EXPECT_FALSE(CommandTest::InquiryLeft(drive));
        EXPECT_FALSE(change.refusal());
        EXPECT_EQ(SendGate::Sends(), 1u);
    }
    EXPECT_EQ(SendGate::Live(), nullptr);
    EXPECT_TRUE(CommandTest::InquiryLeft(drive)) << "no change under way, nothing held back";
    // The next look found nothing that tells the drive from another: the
    // next change lets its commands through, saying so.
    Operations::DeviceIdentity::Record(drive, Operations::DeviceIdentity::Fields());
    Operations::ProvedWhereSent next(drive);
    EXPECT_TRUE(next.refusal());
    EXPECT_TRUE(next.reached().empty());
    EXPECT_TRUE(next.notChecked().empty());
    next.begin();
    EXPECT_EQ(SendGate::Sends(), 0u);
    EXPECT_TRUE(CommandTest::InquiryLeft(drive)) << "refused by what the change before kept";
    EXPECT_TRUE(next.refusal());
    EXPECT_EQ(next.reached(), std::vector<Core::Device*>{&drive});
    EXPECT_EQ(SendGate::Sends(), 1u);
}

}  // namespace
