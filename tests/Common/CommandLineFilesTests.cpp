#include "QtGTestPrinters.h"

#include "Common/CommandLineFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Only arguments that could be options and name existing files change; the options of the tool,
// the values that follow them and everything after "--" stay as they are.
TEST(CommandLineFiles, ExistingFilesThatBeginWithADashBecomePaths)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString cwd = folder.path();
    ASSERT_TRUE(QDir(cwd).mkdir(QStringLiteral("-scans")));
    for (const QString &name : {QStringLiteral("- KAWASAN.jpg"), QStringLiteral("-x.pdf"),
                                QStringLiteral("--jobs"), QStringLiteral("-"), QStringLiteral("plain.pdf")}) {
        QFile file(QDir(cwd).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto at = [](const QString &relative) { return QStringLiteral("./") + relative; };
    const QList<QCommandLineOption> options = {
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Help.")),
        QCommandLineOption(QStringLiteral("jobs"), QStringLiteral("Files read at once."),
                           QStringLiteral("n")),
        QCommandLineOption(QStringLiteral("render-page"), QStringLiteral("Write the page."),
                           QStringLiteral("png")),
    };

    struct Case
    {
        const char *name;
        QStringList arguments;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"a dash, a space and a name",
         {QStringLiteral("- KAWASAN.jpg")},
         {at(QStringLiteral("- KAWASAN.jpg"))}},
        {"a dash and a name", {QStringLiteral("-x.pdf")}, {at(QStringLiteral("-x.pdf"))}},
        {"a folder", {QStringLiteral("-scans")}, {at(QStringLiteral("-scans"))}},
        {"a lone dash that names a file", {QStringLiteral("-")}, {at(QStringLiteral("-"))}},
        {"a name that is not there", {QStringLiteral("-y.pdf")}, {QStringLiteral("-y.pdf")}},
        {"a name without a dash", {QStringLiteral("plain.pdf")}, {QStringLiteral("plain.pdf")}},
        {"an option of the tool, though a file has its name",
         {QStringLiteral("--jobs"), QStringLiteral("3")},
         {QStringLiteral("--jobs"), QStringLiteral("3")}},
        {"the value after an option",
         {QStringLiteral("--render-page"), QStringLiteral("-x.pdf")},
         {QStringLiteral("--render-page"), QStringLiteral("-x.pdf")}},
        {"a value given with =, then a file",
         {QStringLiteral("--render-page=-x.pdf"), QStringLiteral("-x.pdf")},
         {QStringLiteral("--render-page=-x.pdf"), at(QStringLiteral("-x.pdf"))}},
        {"a short option",
         {QStringLiteral("-h"), QStringLiteral("-x.pdf")},
         {QStringLiteral("-h"), at(QStringLiteral("-x.pdf"))}},
        {"after --",
         {QStringLiteral("--"), QStringLiteral("-x.pdf"), QStringLiteral("--jobs")},
         {QStringLiteral("--"), QStringLiteral("-x.pdf"), QStringLiteral("--jobs")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = QStringLiteral("-x.pdf");
        EXPECT_EQ(CommandLineFiles::withDashFilesAsPaths(QStringList{program} + c.arguments, cwd, options),
                  QStringList{program} + c.expected)
            << "the program itself is never a file";
    }
}

} // namespace
