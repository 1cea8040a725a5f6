#include "TestRun.h"
#include "TestTime.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Set in the environment of the test program this test starts, which then skips with its value as
// the reason.
constexpr char skipReasonVariable[] = "DOSSIO_TEST_RUN_SKIP_REASON";

// With CI=true the skip fails the program, with a line that names the test and why; with CI unset
// or anything else it passes as a skip.
TEST(TestRun, ASkippedTestFailsItsProgramOnlyWithCIEqualTrue)
{
    const QString reason = qEnvironmentVariable(skipReasonVariable);
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();

    struct Case
    {
        const char *name;
        std::optional<QString> ci;
        int exitCode;
    };
    const Case cases[] = {
        {"CI unset", std::nullopt, 0},
        {"CI=true", QStringLiteral("true"), 1},
        {"CI=false", QStringLiteral("false"), 0},
    };
    for (const Case &testCase : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(skipReasonVariable),
                           QStringLiteral("the probe tool is missing"));
        environment.remove(QStringLiteral("CI"));
        if (testCase.ci)
            environment.insert(QStringLiteral("CI"), *testCase.ci);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=TestRun.ASkippedTestFailsItsProgramOnlyWithCIEqualTrue")});
        ASSERT_TRUE(program.waitForFinished(DossioTest::resultWaitMs())) << testCase.name;
        const QString output = QString::fromLocal8Bit(program.readAll());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << testCase.name;
        EXPECT_EQ(program.exitCode(), testCase.exitCode) << testCase.name << ":\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  SKIPPED ] 1 test"))) << testCase.name;
        const bool failureLine = output.contains(
            QStringLiteral("[  FAILED  ] TestRun.ASkippedTestFailsItsProgramOnlyWithCIEqualTrue skipped (the "
                           "probe tool is missing): with CI=true a skip fails"));
        EXPECT_EQ(failureLine, testCase.exitCode != 0) << testCase.name << ":\n" << output.toStdString();
    }
}

} // namespace
