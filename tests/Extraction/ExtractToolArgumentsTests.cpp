#include "ExtractionFixtures.h"
#include "TestEnvironment.h"
#include "TestTime.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// The extraction tool is built with the benchmarks and tools (DOSSIO_BUILD_BENCH).
#ifdef DOSSIO_EXTRACT_PATH

namespace {

struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QString errors;
    // The "file" of each line printed, in order.
    QStringList files;
};

ToolRun runTool(const QString &folder, const QStringList &arguments)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.start(QStringLiteral(DOSSIO_EXTRACT_PATH), arguments);
    ToolRun run;
    run.finished =
        tool.waitForFinished(DossioTest::resultWaitMs()) && tool.exitStatus() == QProcess::NormalExit;
    run.exitCode = tool.exitCode();
    run.errors = QString::fromUtf8(tool.readAllStandardError());
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            run.files.append(QJsonDocument::fromJson(line).object().value(QStringLiteral("file")).toString());
    return run;
}

// Arguments that leave nothing to read, or a number option given something else (a file named
// after it in place of its number), are told on standard error, and the tool fails. Files are
// read, also those beginning with "-", named as they are or after "--".
TEST(DossioExtract, ArgumentsItCannotUseAreToldAndFilesAreRead)
{
    const QString folder = QDir(DossioTest::testRootPath()).filePath(QStringLiteral("extract-arguments"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Not a document: its line is an error, which is enough to show it was read.
    ASSERT_TRUE(
        ExtractionFixtures::writeFile(QDir(folder).filePath(QStringLiteral("-x.pdf")), "no document\n"));

    struct Case
    {
        const char *name;
        QStringList arguments;
        // Empty when it runs: it then exits with 0 and prints a line for each of `files`.
        QString told;
        QStringList files;
    };
    const QString noFiles = QStringLiteral("dossio-extract: no files given\n");
    const QString noJobs = QStringLiteral("dossio-extract: --jobs needs a whole number of at least 1, not "
                                          "\u201c%1\u201d\n");
    const QList<Case> cases = {
        {"no arguments", {}, noFiles, {}},
        {"only the end of options", {QStringLiteral("--")}, noFiles, {}},
        {"only a number of jobs", {QStringLiteral("--jobs=2")}, noFiles, {}},
        {"a file in place of the number of jobs",
         {QStringLiteral("--jobs"), QStringLiteral("-x.pdf")},
         noJobs.arg(QStringLiteral("-x.pdf")),
         {}},
        {"a missing file in place of the number of jobs",
         {QStringLiteral("--jobs"), QStringLiteral("-y.pdf")},
         noJobs.arg(QStringLiteral("-y.pdf")),
         {}},
        {"zero jobs",
         {QStringLiteral("--jobs=0"), QStringLiteral("-x.pdf")},
         noJobs.arg(QStringLiteral("0")),
         {}},
        {"a file that begins with a dash",
         {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("-x.pdf")},
         {},
         {QStringLiteral("./-x.pdf")}},
        {"files after the end of options",
         {QStringLiteral("--jobs=1"), QStringLiteral("--"), QStringLiteral("-x.pdf"),
          QStringLiteral("-x.pdf")},
         {},
         {QStringLiteral("-x.pdf"), QStringLiteral("-x.pdf")}},
    };
    for (const Case &testCase : cases) {
        const ToolRun run = runTool(folder, testCase.arguments);
        ASSERT_TRUE(run.finished) << testCase.name;
        if (testCase.told.isEmpty()) {
            EXPECT_EQ(run.exitCode, 0) << testCase.name << ": " << run.errors.toStdString();
        } else {
            EXPECT_NE(run.exitCode, 0) << testCase.name;
            EXPECT_EQ(run.errors.toStdString(), testCase.told.toStdString()) << testCase.name;
        }
        EXPECT_EQ(run.files.join(u'|').toStdString(), testCase.files.join(u'|').toStdString())
            << testCase.name;
    }
}

} // namespace

#endif
