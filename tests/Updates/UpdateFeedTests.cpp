#include "Updates/UpdateFeed.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateFeedTest, VersionsAndAddresses)
{
    EXPECT_LT(UpdateFeed::compareVersions(QStringLiteral("1.9"), QStringLiteral("1.10")), 0);
    EXPECT_EQ(UpdateFeed::compareVersions(QStringLiteral("2"), QStringLiteral("2.0")), 0);
    EXPECT_GT(UpdateFeed::compareVersions(QStringLiteral("10"), QStringLiteral("9")), 0);
    EXPECT_TRUE(UpdateFeed::isAllowedURL(QUrl(QStringLiteral("https://example.com/a.xml"))));
    EXPECT_TRUE(UpdateFeed::isAllowedURL(QUrl(QStringLiteral("http://127.0.0.1:8080/a.xml"))));
    EXPECT_FALSE(UpdateFeed::isAllowedURL(QUrl(QStringLiteral("http://example.com/a.xml"))));
    EXPECT_FALSE(UpdateFeed::isAllowedURL(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(UpdateFeed::parse("<rss><channel><item>").has_value());
}

} // namespace
