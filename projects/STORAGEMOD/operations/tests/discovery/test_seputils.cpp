// Enclosure-processor product identification: the variant table, the
// expander prefixes judged by the owning controller's firmware family, and
// the process-wide lock that serialises calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "arraycontrollernames.h"
#include "seputils.h"
#include "sepnames.h"
#include "testdevice.h"

namespace {

using TestSupport::TestDevice;

namespace AC = Interface::StorageMod::ArrayController;
typedef Common::shared_ptr<Core::Device> DevicePtr;

// The text must be at most 16 characters, because 16 - size() is unsigned and would wrap to a huge
// count for a longer one. "ENCPROD-33" has 10 characters and gets 6 spaces.
std::string pad16(const std::string& text)
{
    return text + std::string(16 - text.size(), ' ');
}

DevicePtr deviceWithId(const std::string& id)
{
    DevicePtr device(new TestDevice("SEP", "1"));
    Core::AttributePublisher::Publish(*device, Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID, id);
    return device;
}

// A SEP two levels below a controller of the given firmware family (the
// controllers are kept alive for the whole test program).
DevicePtr sepBelowController(const std::string& family, const std::string& id)
{
    static std::vector<DevicePtr> roots;
    DevicePtr root(new TestDevice("ROOT", "1"));
    roots.push_back(root);
    DevicePtr fresh(new TestDevice("CTRL", "1"));
    Core::AttributePublisher::Publish(*fresh, AC::ATTR_NAME_CONTROLLER_NAME, "C1");
    Core::AttributePublisher::Publish(*fresh, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family);
    root->receive(fresh);
    // The building goes on from the child the tree hands back, not from the pointer given to
    // receive, so the next level hangs below the device that is really in the tree.
    DevicePtr controller = *root->beginChild();
    DevicePtr enclosure(new TestDevice("ENC", "1"));
    controller->receive(enclosure);
    DevicePtr enclosureInTree = *controller->beginChild();
    enclosureInTree->receive(deviceWithId(id));
    return *enclosureInTree->beginChild();
}

TEST(SepProductId, VariantsMapToTheirProductAndOtherTextsStayUnchanged)
{
    // Most inputs are padded because a row matches on the full 16 characters. The results are not
    // uniform: "ENCPROD-43" gives a name without padding, and the PRODUCT_ID_ENCPROD_29 row goes
    // from a constant to a padded literal.
    struct Case {
        std::string reported, expected;
    } cases[] = {
        {pad16("ENCPROD-33"), PRODUCT_ID_ENCPROD_48},
        {pad16("ENCPROD-35"), PRODUCT_ID_ENCPROD_48},
        {pad16("ENCPROD-36"), PRODUCT_ID_ENCPROD_47},
        {pad16("ENCPROD-13"), PRODUCT_ID_ENCPROD_25},
        {pad16("ENCPROD-43"), "ENCPROD-26"},
        {pad16("ENCPROD-23"), PRODUCT_ID_ENCPROD_24},
        {PRODUCT_ID_ENCPROD_29, pad16("ENCPROD-07")},
        {pad16("ENCPROD-41"), PRODUCT_ID_ENCPROD_46},
        {"ENCPROD-33", "ENCPROD-33"},              // unpadded: no row matches
        {pad16("encprod-33"), pad16("encprod-33")},  // case counts
        {pad16("ENCPROD-48"), pad16("ENCPROD-48")},  // canonical maps to itself
        {pad16("SOMETHING"), pad16("SOMETHING")},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, SepUtils::getProductId(deviceWithId(c.reported))) << "'" << c.reported << "'";
    // Pins the constant itself to the padded form, so the comparisons with it above also prove
    // that the result carries its trailing spaces.
    EXPECT_EQ(pad16("ENCPROD-48"), std::string(PRODUCT_ID_ENCPROD_48));
    EXPECT_EQ(16u, std::string(PRODUCT_ID_ENCPROD_48).size());
}

TEST(SepProductId, ApplyingTwiceGivesTheSameAsOnce)
{
    const std::string once = SepUtils::getProductId(deviceWithId(pad16("ENCPROD-39")));
    EXPECT_EQ(once, SepUtils::getProductId(deviceWithId(once)));
}

TEST(SepProductId, DeviceWithoutProductIdGivesEmptyText)
{
    // A device that lacks the attribute and a null pointer end the same way, in empty text, so a
    // caller need not test for either first.
    EXPECT_EQ("", SepUtils::getProductId(DevicePtr(new TestDevice("SEP", "2"))));
    EXPECT_EQ("", SepUtils::getProductId(DevicePtr()));
}

TEST(SepProductId, ExpanderPrefixesFollowTheOwningControllersFirmwareFamily)
{
    // Both texts have 15 characters, so the padding adds one space. They differ in the first
    // letter alone, and under the same family that letter selects between two products.
    const std::string ie = pad16("IE 12G EXPANDER");
    const std::string ee = pad16("EE 12G EXPANDER");
    const std::string trovande = AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE;
    EXPECT_EQ(PRODUCT_ID_ENCPROD_48, SepUtils::getProductId(sepBelowController(trovande, ie)));
    EXPECT_EQ(PRODUCT_ID_ENCPROD_47, SepUtils::getProductId(sepBelowController(trovande, ee)));
    // The same text that was mapped above comes back unchanged, padding included, once the
    // controller is of another family.
    EXPECT_EQ(ie, SepUtils::getProductId(sepBelowController(AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK, ie)));
    // No ancestor names a controller: the topmost device (no family) decides.
    EXPECT_EQ(ee, SepUtils::getProductId(deviceWithId(ee)));
}

TEST(SepProductId, CallsFromThreadsRunOneAtATime)
{
    // While this thread holds the lock no call can finish.
    std::atomic<int> finished(0);
    // The lock has to be taken before the first thread starts, or a quick thread could finish and
    // make the count of 0 below fail.
    GPIDmutex().Lock();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&finished] {
            if (SepUtils::getProductId(deviceWithId(pad16("ENCPROD-33"))) == PRODUCT_ID_ENCPROD_48)
                ++finished;
        });
    // Gives the threads time to reach the lock. A slow machine cannot fail the next check, as a
    // thread that has not got that far has not counted either.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, finished.load());
    // Must come before the joins: the threads wait for this lock, so joining them first would
    // never return.
    GPIDmutex().Unlock();
    for (std::thread& thread : threads)
        thread.join();
    // A thread counts only when its result was right, so 4 means that all calls finished and each
    // gave the mapped product.
    EXPECT_EQ(4, finished.load());
}

} // namespace
