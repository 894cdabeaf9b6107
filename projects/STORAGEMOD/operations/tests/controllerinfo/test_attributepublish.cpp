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

    const AP::Flag cacheOk{"CACHE_OK", "CACHE_OK_YES", "CACHE_OK_NO"};
    EXPECT_STREQ(AP::boolValue(cacheOk, true), "CACHE_OK_YES");
    EXPECT_STREQ(AP::boolValue(cacheOk, false), "CACHE_OK_NO");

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

    AP::publishBool(subscriber, {"C", "C_YES", "C_NO"}, true);
    AP::receiveBool(subscriber, {"D", "D_YES", "D_NO"}, false);
    EXPECT_EQ(subscriber.getValueFor("C"), "C_YES");
    EXPECT_EQ(subscriber.getValueFor("D"), "D_NO");

    // A number is never empty: zero is published.
    AP::publishNumber(subscriber, "N", static_cast<unsigned short>(0));
    ASSERT_NE(subscriber.findValue("N"), nullptr);
    EXPECT_EQ(subscriber.getValueFor("N"), "0");
}
