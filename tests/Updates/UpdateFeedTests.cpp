/*
 * Checks that version parts compare as numbers, so 1.9 comes before 1.10, that a missing part
 * counts as zero, and that cut-off XML gives no feed.
 */
#include "Updates/UpdateFeed.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateFeedTest, VersionsAndBrokenFeeds)
{
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("1.9"), QStringLiteral("1.10")), 0);
    EXPECT_EQ(UpdateFeed::compareVersions(QStringLiteral("2"), QStringLiteral("2.0")), 0);
    EXPECT_GT(UpdateFeed::compareVersions(QStringLiteral("10"), QStringLiteral("9")), 0);
    EXPECT_FALSE(UpdateFeed::parse("<rss><channel><item>").has_value());
}

} // namespace
