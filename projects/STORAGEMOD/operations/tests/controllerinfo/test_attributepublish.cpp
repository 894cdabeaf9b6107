// The attribute writes the reads share: the boolean value names, the two
// write forms (direct replacement keeps an empty text, the publisher drops
// it and keeps the older value), typed numbers and percentage texts.
#include <gtest/gtest.h>

#include "attributepublish.h"
#include "operationreturn.h"

namespace AP = Operations::AttributePublish;

TEST(AttributePublish, BitsBoolValuesAndPercentTexts)
{
    EXPECT_TRUE(AP::bit(0x8000000000000000ull, 63));
    EXPECT_FALSE(AP::bit(0x7FFFFFFFFFFFFFFFull, 63));
    EXPECT_TRUE(AP::bit(0x10, 4));

    EXPECT_EQ(AP::boolValue("ATTR_NAME_CACHE_OK", true), "ATTR_VALUE_CACHE_OK_TRUE");
    EXPECT_EQ(AP::boolValue("ATTR_NAME_CACHE_OK", false), "ATTR_VALUE_CACHE_OK_FALSE");
    // A name shorter than the prefix is never read past its end.
    EXPECT_EQ(AP::boolValue("X", true), "ATTR_VALUE_X_TRUE");

    const struct {
        double value;
        const char* text;
    } percents[] = {{0, "0.000000"}, {50, "50.000000"}, {100.0 / 3, "33.333333"}, {99.9999996, "100.000000"}};
    for (const auto& p : percents)
        EXPECT_EQ(AP::percentText(p.value), p.text) << p.value;
}

TEST(AttributePublish, ReceiveKeepsEmptyTextPublishDropsIt)
{
    Core::OperationReturn subscriber;
    AP::receive(subscriber, "A", Core::AttributeValue(std::string("old")));
    AP::publishText(subscriber, "A", "");
    EXPECT_EQ(subscriber.getValueFor("A"), "old");
    AP::publishText(subscriber, "A", "", true);
    EXPECT_TRUE(subscriber.hasAttribute("A"));
    EXPECT_EQ(subscriber.getValueFor("A"), "");

    AP::receive(subscriber, "B", Core::AttributeValue(std::string("old")));
    AP::receive(subscriber, "B", Core::AttributeValue(std::string()));
    EXPECT_TRUE(subscriber.hasAttribute("B"));
    EXPECT_EQ(subscriber.getValueFor("B"), "");

    AP::publishBool(subscriber, "ATTR_NAME_C", true);
    AP::receiveBool(subscriber, "ATTR_NAME_D", false);
    EXPECT_EQ(subscriber.getValueFor("ATTR_NAME_C"), "ATTR_VALUE_C_TRUE");
    EXPECT_EQ(subscriber.getValueFor("ATTR_NAME_D"), "ATTR_VALUE_D_FALSE");

    // A number is never empty: zero is published.
    AP::publishNumber(subscriber, "N", static_cast<unsigned short>(0));
    ASSERT_NE(subscriber.findValue("N"), nullptr);
    EXPECT_EQ(subscriber.getValueFor("N"), "0");
}
