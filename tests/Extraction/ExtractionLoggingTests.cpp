/*
 * Checks the logging channels through what Qt exposes of them: category name, enabled levels and
 * address. Expected names are the subsystem, a dot and the category. Equal addresses show that a
 * category name leads to one shared channel, whichever thread or accessor asks for it.
 */
#include "Common/Logging.h"

#include "BuildInfo.h"
#include "QtGTestPrinters.h"

#include <QString>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ExtractionLoggingTest, WithoutAnIdentifierTheFallbackSubsystemIsUsed)
{
    EXPECT_EQ(loggingSubsystem(QString()), QStringLiteral("com.tyndrel.Dossio"));
    EXPECT_EQ(loggingSubsystem(QStringLiteral("  ")), QStringLiteral("com.tyndrel.Dossio"));
    EXPECT_EQ(loggingSubsystem(QStringLiteral("org.example.Renamer")), QStringLiteral("org.example.Renamer"));
}

TEST(ExtractionLoggingTest, ChannelsAreNamedAfterSubsystemAndCategory)
{
    // Expected names pass through the same fallback, so the test holds even if the build's
    // identifier is blank.
    const QString subsystem = loggingSubsystem(QString::fromUtf8(Dossio::BuildInfo::bundleIdentifier));
    EXPECT_EQ(QString::fromUtf8(modelExtractionLogger().categoryName()),
              subsystem + QStringLiteral(".ModelExtraction"));
    EXPECT_EQ(QString::fromUtf8(modelsLogger().categoryName()), subsystem + QStringLiteral(".Models"));
}

TEST(ExtractionLoggingTest, InfoAndErrorLevelsAreOnDebugIsOff)
{
    EXPECT_TRUE(modelExtractionLogger().isInfoEnabled());
    EXPECT_TRUE(modelExtractionLogger().isCriticalEnabled());
    EXPECT_FALSE(modelsLogger().isDebugEnabled());
}

TEST(ExtractionLoggingTest, OneChannelPerCategoryEvenUnderConcurrentFirstUse)
{
    // Sized before the threads start, so each one writes only its own slot without a lock; joining
    // them all first makes the comparison below free of races.
    std::vector<const QLoggingCategory *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &makeLogger(QStringLiteral("ConcurrencyProbe")); });
    for (std::thread &thread : threads)
        thread.join();
    for (const QLoggingCategory *category : seen)
        EXPECT_EQ(category, seen.front());
    EXPECT_EQ(&modelsLogger(), &makeLogger(QStringLiteral("Models")));
}

} // namespace
