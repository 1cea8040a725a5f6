/*
 * Runs the GoogleTest tests and, when CI is exactly "true", goes through the finished results so
 * that a skipped test fails the program.
 */
#include "TestRun.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace DossioTest {
namespace {

// What GTEST_SKIP gave as the reason.
std::string skipReason(const ::testing::TestResult &result)
{
    // A result can hold several parts, so the first one marked skipped gives the reason.
    for (int i = 0; i < result.total_part_count(); ++i)
        if (const ::testing::TestPartResult &part = result.GetTestPartResult(i); part.skipped())
            return part.message();
    return {};
}

// Prints a line for each test of the last run that skipped; how many there were.
int reportSkippedTestsAsFailures()
{
    const ::testing::UnitTest &tests = *::testing::UnitTest::GetInstance();
    int skipped = 0;
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const ::testing::TestSuite &suite = *tests.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo &test = *suite.GetTestInfo(t);
            // Tests left out by a filter or disabled never ran, so they don't count as skips.
            if (!test.should_run() || !test.result()->Skipped())
                continue;
            ++skipped;
            std::cerr << "[  FAILED  ] " << test.test_suite_name() << '.' << test.name() << " skipped ("
                      << skipReason(*test.result())
                      << "): with CI=true a skip fails, since CI installs every tool the tests need\n";
        }
    }
    return skipped;
}

} // namespace

// By reference, since InitGoogleTest removes the flags it recognises and lowers the count.
int runAllTests(int &argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (qgetenv("CI") != "true")
        return result;
    // Two skips in a passing run turn 0 into 1; without skips, the run's own result stands.
    return reportSkippedTestsAsFailures() > 0 ? 1 : result;
}

} // namespace DossioTest
