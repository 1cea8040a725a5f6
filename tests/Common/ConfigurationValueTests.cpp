#include "Common/ConfigurationValue.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

struct ResolveCase
{
    const char *name;
    std::optional<QString> environment;
    std::optional<QString> build;
    std::optional<QString> expected;
};

class ResolveConfigurationTest : public ::testing::TestWithParam<ResolveCase>
{
};

TEST_P(ResolveConfigurationTest, PicksTheFirstUsableCandidate)
{
    const ResolveCase &c = GetParam();
    EXPECT_EQ(resolveConfigurationValue(c.environment, c.build), c.expected) << c.name;
}

std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveConfigurationTest,
    ::testing::Values(ResolveCase{"environment wins", text("https://env"), text("https://build"),
                                  text("https://env")},
                      ResolveCase{"blank environment lets build win", text("  \n"), text("https://build"),
                                  text("https://build")},
                      ResolveCase{"trimmed", text("  https://env \n"), std::nullopt, text("https://env")},
                      ResolveCase{"unexpanded build variable skipped", std::nullopt,
                                  text("$(DOSSIO_FEEDBACK_UPLOAD_ENDPOINT)"), std::nullopt},
                      ResolveCase{"unexpanded in environment falls through", text("x$(Y)"), text("https://b"),
                                  text("https://b")},
                      ResolveCase{"neither", std::nullopt, std::nullopt, std::nullopt},
                      ResolveCase{"both blank", text(""), text(" "), std::nullopt}));

class ConfigurationValueTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        qunsetenv("DOSSIO_FEEDBACK_UPLOAD_ENDPOINT");
        qunsetenv("DOSSIO_HUB_ENDPOINT");
    }
};

TEST_F(ConfigurationValueTest, ReadsTheEnvironmentFirst)
{
    qputenv("DOSSIO_HUB_ENDPOINT", "  http://127.0.0.1:9/  ");
    EXPECT_EQ(configurationValue(QStringLiteral("DOSSIO_HUB_ENDPOINT")),
              QStringLiteral("http://127.0.0.1:9/"));
}

TEST_F(ConfigurationValueTest, FallsBackToTheBuildValue)
{
    qputenv("DOSSIO_HUB_ENDPOINT", "");
    EXPECT_EQ(configurationValue(QStringLiteral("DOSSIO_HUB_ENDPOINT")),
              resolveConfigurationValue(std::nullopt, QString::fromUtf8(Dossio::BuildInfo::hubEndpoint)));
    EXPECT_EQ(buildInfoValue(QStringLiteral("DOSSIO_HUB_ENDPOINT")),
              QString::fromUtf8(Dossio::BuildInfo::hubEndpoint));
}

TEST_F(ConfigurationValueTest, UnknownKeysHaveOnlyTheEnvironment)
{
    EXPECT_EQ(buildInfoValue(QStringLiteral("DOSSIO_NO_SUCH_KEY")), std::nullopt);
    EXPECT_EQ(configurationValue(QStringLiteral("DOSSIO_NO_SUCH_KEY")), std::nullopt);
}

TEST_F(ConfigurationValueTest, EveryDocumentedKeyHasABuildValue)
{
    for (const char *key :
         {"DOSSIO_FEEDBACK_UPLOAD_ENDPOINT", "DOSSIO_HUB_ENDPOINT", "DOSSIO_MLX_SERVER_COMMAND",
          "DOSSIO_ANALYTICS_HOST", "DOSSIO_ANALYTICS_PROJECT_KEY", "DOSSIO_FEEDBACK_FORM_URL",
          "DOSSIO_VIDEO_URL", "DOSSIO_UPDATE_FEED_URL"})
        EXPECT_TRUE(buildInfoValue(QString::fromLatin1(key)).has_value()) << key;
}

} // namespace
