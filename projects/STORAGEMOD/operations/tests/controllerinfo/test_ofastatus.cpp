// The online firmware activation status read and the SSD caching support,
// the two controller information publishers that send a command of their
// own, against the rack server's simulated controller.
#include <gtest/gtest.h>

#include "../discovery/fakecontroller.h"
#include "controllerinfobuilders.h"
#include "globalcapabilitymask.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "operationreturn.h"
#include "readofastatus.h"
#include "simarraycontroller.h"
#include "simbmicreply.h"
#include "simbmicreply.h"
#include "vornmodnames.h"

using namespace ControllerInfoTest;

namespace {

namespace Status = Interface::VORNMod::OperationReturn;

// Fixture that holds both ends of one controller: model is the simulated hardware, where a test
// scripts replies and faults, and the inherited controller is the device on which the publishers
// store attributes. A test sets up the model and the support flags first, runs a publisher or an
// operation, then reads the attributes back with value().
class ControllerCommandTest : public DiscoveryTest::ControllerTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up ends this function too, so machine is not used half
        // built.
        ASSERT_NO_FATAL_FAILURE(DiscoveryTest::ControllerTest::SetUp());
        model = machine->Controller("ciss-a");
        // A fatal failure in SetUp keeps the test body from running, so the tests may use model
        // without a null check.
        ASSERT_TRUE(model);
    }
    // The reply of a read of opcode at the given parameter (CDB bytes 2-5)
    // and index (CDB byte 1).
    void reply(unsigned int opcode, long long parameter, int index, const std::vector<unsigned char>& bytes)
    {
        // Matches on the opcode, parameter and index together; the bytes are copied, so the
        // caller's vector may go away afterwards.
        Sim::BmicReplySpec spec;
        spec.address.opcode = static_cast<std::uint8_t>(opcode);
        spec.address.parameter = parameter;
        spec.address.index = index;
        spec.base.assign(bytes.begin(), bytes.end());
        spec.size = static_cast<std::uint32_t>(bytes.size());
        // Inserting at the front puts the newest reply before older ones for the same address. The
        // loops below rely on this, since they script a new reply per case without removing the
        // last, and it makes begin() the entry to erase when a reply has to go.
        model->Bmic().replies.insert(model->Bmic().replies.begin(), spec);
    }
    // Builds the 16-byte activation status: code in byte 0, percent in byte 1, then the set and
    // the remaining delay as 16-bit numbers, low byte first. A set delay of 10 gives bytes 2 and 3
    // the values 0x0A and 0x00.
    void ofaReply(unsigned char code, unsigned char percent, unsigned short set, unsigned short remaining)
    {
        std::vector<unsigned char> bytes(16, 0);
        bytes[0] = code;
        bytes[1] = percent;
        bytes[2] = static_cast<unsigned char>(set);
        bytes[3] = static_cast<unsigned char>(set >> 8);
        bytes[4] = static_cast<unsigned char>(remaining);
        bytes[5] = static_cast<unsigned char>(remaining >> 8);
        // Parameter 3 is the status sub-command; the refusal in ActivationSupportAndFailure is
        // addressed with the same number.
        reply(0xD4, 3, -1, bytes);
    }
    // Stores the two support flags directly on the device, in place of the feature pass that would
    // publish them. Both are written on each call, so a value from an earlier call cannot linger.
    void support(bool supported, bool enabled)
    {
        controller->Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED,
                                            Core::AttributeValue(supported ? TRUE_(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED)
                                                                           : FALSE_(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED))));
        controller->Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_OFA_ENABLED,
                                            Core::AttributeValue(enabled ? TRUE_(AC::ATTR_NAME_CONTROLLER_OFA_ENABLED)
                                                                         : FALSE_(AC::ATTR_NAME_CONTROLLER_OFA_ENABLED))));
    }
    // Gives the attribute's text, or "<absent>" when the device does not have it.
    std::string value(const char* name) { return valueOf(*controller, name); }
    // Activation commands (D4h) that reached the model.
    std::size_t ofaCommands() const
    {
        std::size_t n = 0;
        // The length is tested first, so byte 6 is read just for ten-byte CDBs; each comparison
        // adds 0 or 1 to the count.
        for (const Sim::CommandRecord& record : model->Log())
            n += record.cdb.size() == 10 && record.cdb[6] == 0xD4;
        return n;
    }

    // Filled by SetUp and empty until then.
    std::shared_ptr<Sim::ArrayController> model;
};

}  // namespace

TEST_F(ControllerCommandTest, ActivationStatusCodes)
{
    // The first four fields go into the reply, the four texts are the attributes expected
    // afterwards. The rows fix which numbers are published per code: 0xFF drops all three although
    // the reply carries them, 0xFD drops the percentage and reports a remaining delay of 0 as "1",
    // and 3 keeps the percentage alone.
    struct Case {
        unsigned char code, percent;
        unsigned short set, remaining;
        std::string status, percentText, setText, remainingText;
    } cases[] = {
        {0xFF, 10, 5, 5, AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING, "<absent>", "<absent>", "<absent>"},
        {0xFD, 10, 10, 0, AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING, "<absent>", "10", "1"},
        {0xFB, 40, 10, 4, AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING, "40", "10", "4"},
        {3, 40, 10, 4, AC::ATTR_VALUE_OFA_STATUS_FINAL_CHECK, "40", "<absent>", "<absent>"},
        {0, 7, 0, 0, AC::ATTR_VALUE_OFA_STATUS_UNKNOWN, "7", "<absent>", "<absent>"},
        {7, 8, 0, 0, AC::ATTR_VALUE_OFA_STATUS_UNKNOWN, "8", "<absent>", "<absent>"},
    };
    // Both flags are needed; without them the read ends before it sends the status command.
    support(true, true);
    // The cases run on one controller without clearing it, so the order matters: code 3 follows a
    // case that stored delays of 10 and 4 and must find them removed.
    for (const Case& k : cases) {
        ofaReply(k.code, k.percent, k.set, k.remaining);
        Operations::ReadOFAStatus read;
        const Core::OperationReturn result = read.visit(*controller);
        // A code without a name of its own, such as 0 or 7, still counts as a successful read;
        // just the status becomes unknown. The cast to int prints the code as a number instead of
        // a character.
        EXPECT_TRUE(static_cast<bool>(result)) << int(k.code);
        EXPECT_EQ(value(AC::ATTR_NAME_OFA_STATUS), k.status) << int(k.code);
        EXPECT_EQ(value(AC::ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE), k.percentText) << int(k.code);
        EXPECT_EQ(value(AC::ATTR_NAME_OFA_DELAY_TIME_SET), k.setText) << int(k.code);
        EXPECT_EQ(value(AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING), k.remainingText) << int(k.code);
    }
}

TEST_F(ControllerCommandTest, ActivationSupportAndFailure)
{
    // Supported, not enabled: NOT_ENABLED without a command.
    support(true, false);
    // Comparing with a count taken here, and not with zero, keeps the check independent of
    // commands sent during set-up.
    const std::size_t before = ofaCommands();
    Core::OperationReturn first(Status::ATTR_VALUE_STATUS_SUCCESS);
    // Enters through the static function, which takes the result from its caller; the steps below
    // go through visit().
    Operations::ReadOFAStatus::PublishOFAAttributes(*controller, first);
    EXPECT_EQ(value(AC::ATTR_NAME_OFA_STATUS), AC::ATTR_VALUE_OFA_STATUS_NOT_ENABLED);

    // Not supported: nothing, earlier values removed.
    controller->Receive(Core::Attribute(AC::ATTR_NAME_OFA_DELAY_TIME_SET, Core::AttributeValue(std::string("3"))));
    support(false, false);
    Operations::ReadOFAStatus read;
    EXPECT_TRUE(static_cast<bool>(read.visit(*controller)));
    EXPECT_EQ(value(AC::ATTR_NAME_OFA_STATUS), "<absent>");
    EXPECT_EQ(value(AC::ATTR_NAME_OFA_DELAY_TIME_SET), "<absent>");
    // Covers both steps above: neither the disabled nor the unsupported controller may have been
    // sent the command.
    EXPECT_EQ(ofaCommands(), before);

    // A failed command (the controller refuses sub-command 3) on a
    // controller that was resetting mid-activation: the failure is the
    // result's, the status is unknown, and the guarded operations stay
    // refused as they were while the controller answered.
    support(true, true);
    // Code 6 is the resetting state. This successful read comes first so that the failure below
    // has earlier values to replace.
    ofaReply(6, 50, 0, 0);
    EXPECT_TRUE(static_cast<bool>(read.visit(*controller)));
    EXPECT_EQ(value(AC::ATTR_NAME_OFA_STATUS), AC::ATTR_VALUE_OFA_STATUS_RESETTING);
    FilterOFAStatus guard;
    EXPECT_FALSE(guard.apply(controllerPtr).allowed);
    // Removes the reply that ofaReply(6, ...) has just put at the front, so that it no longer
    // stands beside the refusal.
    model->Bmic().replies.erase(model->Bmic().replies.begin());
    Sim::BmicFaultSpec refusal;
    refusal.address.opcode = 0xD4;
    // Limits the refusal to sub-command 3 of the opcode.
    refusal.address.parameter = 3;
    refusal.fault = Sim::Fault::CheckCondition(0x05, 0x24, 0x00);
    refusal.always = true;
    model->Bmic().faults.push_back(refusal);
    const Core::OperationReturn failed = read.visit(*controller);
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(value(AC::ATTR_NAME_OFA_STATUS), AC::ATTR_VALUE_OFA_STATUS_UNKNOWN);
    // Numbers from the earlier read would look current beside an unknown status, so they have to
    // be gone.
    for (const char* name : {AC::ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE, AC::ATTR_NAME_OFA_DELAY_TIME_SET,
                             AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING})
        EXPECT_EQ(value(name), "<absent>") << name;
    const Core::FilterReturn verdict = guard.apply(controllerPtr);
    EXPECT_FALSE(verdict.allowed);
    // The reason is compared too, since a refusal for some other cause would also satisfy the
    // check before it.
    EXPECT_EQ(verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON),
              AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
}

TEST_F(ControllerCommandTest, ActivationFilterComments)
{
    // Rows for the support flags and the verdict they lead to. An empty comment belongs to the
    // available case and is not compared.
    struct Case {
        bool supported, enabled;
        bool available;
        const char* comment;
    } cases[] = {{false, false, false, "OFA Not supported on this controller"},
                 {true, false, false, "OFA supported but not Enabled on this controller"},
                 {true, true, true, ""}};
    for (const Case& k : cases) {
        support(k.supported, k.enabled);
        Operations::ReadOFAStatus read;
        // Asks the operation's own filter without running the operation, so the verdict rests on
        // the stored flags.
        const Core::FilterReturn verdict = read.pFilter()->apply(controllerPtr);
        EXPECT_EQ(verdict.allowed, k.available) << k.comment;
        if (!k.available) {
            EXPECT_EQ(verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON),
                      Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
            // The comment is matched word for word; changing the text in the filter means changing
            // it here.
            EXPECT_EQ(verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
                      k.comment);
        }
    }
}

// The feature pass publishes the support from page 14/6 and then the status.
TEST_F(ControllerCommandTest, FeaturePageGatesTheActivationStatus)
{
    // Has to be scripted before the publisher runs, because the publisher sends the status command
    // itself. support() is not called in this test, so the flags that let the command through must
    // come from the page.
    ofaReply(0xFB, 40, 10, 4);
    Info::publishOFAStatusInfo(*controller, IdentifyBuilder().withPages().get(),
                               PageBuilder().page(0x0E, 6, {0, 0x07, 2}).get(), true);
    EXPECT_EQ(value(AC::ATTR_NAME_CONTROLLER_OFA_SOFT_RESET_SUPPORTED), TRUE_(AC::ATTR_NAME_CONTROLLER_OFA_SOFT_RESET_SUPPORTED));
    // The last byte of the page body, 2, comes back as the version.
    EXPECT_EQ(value(AC::ATTR_NAME_CONTROLLER_OFA_VERSION), "2");
    EXPECT_EQ(value(AC::ATTR_NAME_OFA_STATUS), AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING);
    EXPECT_EQ(value(AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING), "4");
}

TEST_F(ControllerCommandTest, SsdCachingFromIdentifyAndPage)
{
    // The RAM information: used 1000, available 5000 bytes, entries by
    // wValidDataLength.
    auto ramInfo = [this](unsigned int valid) {
        // Lays out the reply: valid length in bytes 0 and 1, the two memory sizes at offsets 3 and
        // 7, entries from offset 11. Five entries are written, one more than may be published, so
        // that the limit of four is really exercised.
        std::vector<unsigned char> bytes(512, 0);
        bytes[0] = static_cast<unsigned char>(valid);
        bytes[1] = static_cast<unsigned char>(valid >> 8);
        DiscoveryTest::put32(bytes, 3, 1000);
        DiscoveryTest::put32(bytes, 7, 5000);
        for (unsigned int k = 0; k < 5; ++k)
            bytes[11 + 7 * k] = static_cast<unsigned char>(10 + k);
        reply(0xC1, 0x00030000, 1, bytes);
    };
    // (wValidDataLength - 9) / 7 entries of 7 bytes, at most four.
    struct Case {
        // Worked through: 16 gives (16 - 9) / 7 = 1, 23 gives 2 and 37 gives 4, while 60 would
        // give 7 and is cut to 4. 15 leaves 6 bytes, too few for an entry, and 0 must not wrap
        // around when 9 is subtracted.
        unsigned int valid;
        unsigned int entries;
    } cases[] = {{16, 1}, {23, 2}, {37, 4}, {60, 4}, {15, 0}, {0, 0}};
    const char* const types[] = {AC::ATTR_NAME_SSD_CACHING_ALGO0_TYPE, AC::ATTR_NAME_SSD_CACHING_ALGO1_TYPE,
                                 AC::ATTR_NAME_SSD_CACHING_ALGO2_TYPE, AC::ATTR_NAME_SSD_CACHING_ALGO3_TYPE};
    for (const Case& k : cases) {
        // Without this, the entries of a longer case would still be there when a shorter one
        // expects them absent.
        controller->Clear();
        ramInfo(k.valid);
        Info::publishLUCacheSupport(*controller, IdentifyBuilder().feature(6, 0x1F).feature(7, 1).get(), Info::SenseFeature(), false);
        EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_SUPPORTED), TRUE_(AC::ATTR_NAME_SSD_CACHING_SUPPORTED)) << k.valid;
        // The memory sizes are expected for each length, even 0; the valid length governs the
        // entries alone.
        EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MEMORY_USED), "1000") << k.valid;
        EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE), "5000") << k.valid;
        for (unsigned int n = 0; n < 4; ++n)
            EXPECT_EQ(value(types[n]), n < k.entries ? std::to_string(10 + n) : std::string("<absent>"))
                << k.valid << " entry " << n;
        // Version 1: the RAID flags are not read.
        EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_RAID1_RAID10_ENABLED), FALSE_(AC::ATTR_NAME_SSD_CACHING_RAID1_RAID10_ENABLED));
        // Without a page the strip limits are 64 and 8; the page further down raises the maximum
        // to 256.
        EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB), "64");
        EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB), "8");
        EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED), TRUE_(AC::ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED));
    }

    // Version 2 reads the RAID flags; page 1/2 with selectable line sizes.
    controller->Clear();
    // The same flag byte 0x1F as in the loop, but with 2 in byte 7, so the version is what makes
    // the RAID flags count.
    Info::publishLUCacheSupport(*controller, IdentifyBuilder().feature(6, 0x1F).feature(7, 2).get(), Info::SenseFeature(), false);
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_RAID6_RAID60_ENABLED), TRUE_(AC::ATTR_NAME_SSD_CACHING_RAID6_RAID60_ENABLED));
    controller->Clear();
    Info::publishLUCacheSupport(
        *controller, IdentifyBuilder().withPages().get(),
        PageBuilder().page(1, 2, {0xA0, 0, 3, 0, 1, 0, 0, 8, 0, 0, 0, 0, 1, 0, 0, 64, 0, 0, 0, 0x06}).get(), true);
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_ENABLED), TRUE_(AC::ATTR_NAME_SSD_CACHING_ENABLED));
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_VERSION), "3");
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB), "256");
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB), "8");
    // The page yields no maximum stripe size here, and the attribute is then left out, not
    // published as 0.
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MAX_STRIPE_SIZE_KB), "<absent>");
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED), FALSE_(AC::ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED));
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED), TRUE_(AC::ATTR_NAME_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED));

    // The module switch off: supported FALSE, enabled still stored, no
    // command.
    controller->Clear();
    // A reference, so the assignments below change the global switch itself. It is shared by the
    // whole test program, hence the saved copy, which is put back right after the call.
    bool& zintrel = Interface::StorageMod::GlobalCapabilityMaskClass::m_ZintrelSupport;
    const bool saved = zintrel;
    zintrel = false;
    Info::publishLUCacheSupport(*controller, IdentifyBuilder().feature(6, 0x81).feature(7, 1).get(), Info::SenseFeature(), false);
    zintrel = saved;
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_SUPPORTED), FALSE_(AC::ATTR_NAME_SSD_CACHING_SUPPORTED));
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_ENABLED), TRUE_(AC::ATTR_NAME_SSD_CACHING_ENABLED));
    // The RAM replies scripted in the loop are still in the model, so a command sent by mistake
    // would show up here as "1000".
    EXPECT_EQ(value(AC::ATTR_NAME_SSD_CACHING_MEMORY_USED), "<absent>");
}
