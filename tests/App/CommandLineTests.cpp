/*
 * Runs parseCommandLine on argument lists and compares the request it returns: the action, the
 * files, the warnings and the text. The result depends on what exists on disk, so each test first
 * fills a temporary folder of its own and passes that folder as the working directory. Two tests
 * walk a table of cases, one for ordinary files and options and one for names that begin with a
 * dash. The last one pins the exact wording of the warnings.
 */
#include "QtGTestPrinters.h"

#include "App/CommandLine.h"
#include "BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Action = CommandLineRequest::Action;

TEST(CommandLine, ReadsFilesHelpVersionAndWrongOptions)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString cwd = folder.path();
    // mkpath makes "sub" as well, which has to exist before the loop below can create "sub/b.png"
    // in it. The folder named "folder.pdf" shows that a fitting suffix is not enough: its case
    // expects a warning.
    ASSERT_TRUE(QDir(cwd).mkpath(QStringLiteral("sub/folder.pdf")));
    for (const QString &name :
         {QStringLiteral("a.pdf"), QStringLiteral("sub/b.png"), QStringLiteral("notes.txt")}) {
        // Opening for writing creates the file, and the destructor closes it at the end of each
        // pass. The files stay empty, so "a.pdf" has to be accepted without a warning although it
        // holds no PDF data.
        QFile file(QDir(cwd).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Joins the strings without cleaning the path, so an expected path must be written in its
    // final form: "./sub/../sub/b.png" is expected as at("sub/b.png").
    const auto at = [&](const QString &relative) { return cwd + QLatin1Char('/') + relative; };
    const QString version = QString::fromUtf8(Dossio::BuildInfo::version);

    struct Case
    {
        const char *name;
        QStringList arguments;
        Action action;
        // Absolute paths, compared in order. It stays empty for help, version and failure even
        // when a file was given, as in "a.pdf -v".
        QStringList files;
        // Only the number of warnings. A warning does not drop its file: the case with
        // "notes.txt", "missing.pdf" and "sub/folder.pdf" expects three warnings and all three
        // paths.
        int warnings;
        QString textContains;
    };
    const QList<Case> cases = {
        {"no arguments: a plain start", {}, Action::run, {}, 0, {}},
        {"relative paths are resolved against the start's working directory",
         {QStringLiteral("a.pdf"), QStringLiteral("./sub/../sub/b.png")},
         Action::run,
         {at(QStringLiteral("a.pdf")), at(QStringLiteral("sub/b.png"))},
         0,
         {}},
        {"absolute paths are cleaned",
         {cwd + QStringLiteral("/sub/../a.pdf")},
         Action::run,
         {at(QStringLiteral("a.pdf"))},
         0,
         {}},
        {"empty arguments are ignored",
         {QString(), QStringLiteral("a.pdf")},
         Action::run,
         {at(QStringLiteral("a.pdf"))},
         0,
         {}},
        {"files the list leaves out are passed on with a warning each",
         {QStringLiteral("notes.txt"), QStringLiteral("missing.pdf"), QStringLiteral("sub/folder.pdf")},
         Action::run,
         {at(QStringLiteral("notes.txt")), at(QStringLiteral("missing.pdf")),
          at(QStringLiteral("sub/folder.pdf"))},
         3,
         {}},
        {"--help", {QStringLiteral("--help")}, Action::printHelp, {}, 0, QStringLiteral("[FILE...]")},
        {"-h", {QStringLiteral("-h")}, Action::printHelp, {}, 0, QStringLiteral("--version")},
        {"help wins over an unknown option",
         {QStringLiteral("-platform"), QStringLiteral("--help")},
         Action::printHelp,
         {},
         0,
         QStringLiteral("--help")},
        {"--version",
         {QStringLiteral("--version")},
         Action::printVersion,
         {},
         0,
         QStringLiteral("Dossio ") + version},
        {"-v", {QStringLiteral("a.pdf"), QStringLiteral("-v")}, Action::printVersion, {}, 0, version},
        {"an unknown option fails",
         {QStringLiteral("--bogus"), QStringLiteral("a.pdf")},
         Action::fail,
         {},
         0,
         QStringLiteral("bogus")},
        {"-- ends the options",
         {QStringLiteral("--"), QStringLiteral("--help")},
         Action::run,
         {at(QStringLiteral("--help"))},
         1,
         {}},
    };
    for (const Case &c : cases) {
        // Adds the case's name to a failure message. The checks in the loop are EXPECT, not
        // ASSERT, so one failing case does not hide the ones after it.
        SCOPED_TRACE(c.name);
        // The program's path goes first, as in argv, and must not turn up among the files: the
        // case without arguments expects an empty list.
        const CommandLineRequest request =
            parseCommandLine(QStringList{QStringLiteral("/usr/bin/dossio")} + c.arguments, cwd);
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.files, c.files);
        EXPECT_EQ(request.warnings.size(), c.warnings) << request.warnings.join(u'\n').toStdString();
        // An empty expectation is contained in every text.
        EXPECT_TRUE(request.text.contains(c.textContains)) << request.text.toStdString();
    }
}

// Names that begin with "-" (Dossio's own do when their first field is empty) are files when the
// files exist; the options stay options, and a name that is neither gets a message that tells of
// "--".
TEST(CommandLine, ExistingFilesThatBeginWithADashAreFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString cwd = folder.path();
    // "-h" and "--version" exist here as files so that they compete with the options of the same
    // name. "-y.pdf" and "--gone.pdf" must not be added, since their cases count on them being
    // absent.
    for (const QString &name :
         {QStringLiteral("- a.jpg"), QStringLiteral("-x.pdf"), QStringLiteral("--help.pdf"),
          QStringLiteral("-h"), QStringLiteral("--version"), QStringLiteral("b.pdf")}) {
        QFile file(QDir(cwd).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto at = [&](const QString &relative) { return cwd + QLatin1Char('/') + relative; };
    const QString hint = QStringLiteral("dossio -- FILE...");

    // Has no field for warnings, so this test does not check them. "-y.pdf" after "--" is missing
    // and still expected among the files.
    struct Case
    {
        const char *name;
        QStringList arguments;
        Action action;
        QStringList files;
        QString textContains;
    };
    // The cases fix an order of precedence. Before "--", an exact option comes first, then an
    // existing file, and anything else with a dash fails. So "-h" prints help although a file "-h"
    // exists, while "--", "-h" gives the path of that file.
    const QList<Case> cases = {
        {"a dash, a space and a name",
         {QStringLiteral("- a.jpg")},
         Action::run,
         {at(QStringLiteral("- a.jpg"))},
         {}},
        {"a dash and a name", {QStringLiteral("-x.pdf")}, Action::run, {at(QStringLiteral("-x.pdf"))}, {}},
        {"a name spelled like an option",
         {QStringLiteral("--help.pdf")},
         Action::run,
         {at(QStringLiteral("--help.pdf"))},
         {}},
        {"in the given order among other files",
         {QStringLiteral("b.pdf"), QStringLiteral("- a.jpg"), QStringLiteral("-x.pdf")},
         Action::run,
         {at(QStringLiteral("b.pdf")), at(QStringLiteral("- a.jpg")), at(QStringLiteral("-x.pdf"))},
         {}},
        {"a dash file that is not there", {QStringLiteral("-y.pdf")}, Action::fail, {}, hint},
        {"a long option file that is not there",
         {QStringLiteral("--gone.pdf")},
         Action::fail,
         {},
         QStringLiteral("gone.pdf")},
        {"-- still ends the options",
         {QStringLiteral("--"), QStringLiteral("-y.pdf"), QStringLiteral("-x.pdf")},
         Action::run,
         {at(QStringLiteral("-y.pdf")), at(QStringLiteral("-x.pdf"))},
         {}},
        {"an option wins over a file of its name",
         {QStringLiteral("-h")},
         Action::printHelp,
         {},
         QStringLiteral("--")},
        {"a long option wins over a file of its name",
         {QStringLiteral("--version"), QStringLiteral("- a.jpg")},
         Action::printVersion,
         {},
         QStringLiteral("Dossio ")},
        {"a file of an option's name after --",
         {QStringLiteral("--"), QStringLiteral("-h")},
         Action::run,
         {at(QStringLiteral("-h"))},
         {}},
        {"help still wins over the files",
         {QStringLiteral("- a.jpg"), QStringLiteral("--help")},
         Action::printHelp,
         {},
         QStringLiteral("[--] [FILE...]")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLineRequest request =
            parseCommandLine(QStringList{QStringLiteral("/usr/bin/dossio")} + c.arguments, cwd);
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.files, c.files);
        EXPECT_TRUE(request.text.contains(c.textContains)) << request.text.toStdString();
    }
}

TEST(CommandLine, WarningsNameTheFileAndWhy)
{
    QTemporaryDir folder;
    QFile notes(QDir(folder.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    const CommandLineRequest request =
        parseCommandLine({QStringLiteral("dossio"), QStringLiteral("notes.txt"), QStringLiteral("gone.pdf"),
                          QStringLiteral("gone.txt")},
                         folder.path());
    // One warning for each file, in the order of the arguments, with the bare name and not the
    // resolved path. "gone.txt" is both absent and of the wrong kind, yet gets a single reason, so
    // absence has to take precedence over the kind of file.
    EXPECT_EQ(
        request.warnings,
        (QStringList{
            QStringLiteral("\u201cnotes.txt\u201d couldn\u2019t be added because it is not a PDF or image."),
            QStringLiteral("\u201cgone.pdf\u201d couldn\u2019t be added because there is no such file."),
            QStringLiteral("\u201cgone.txt\u201d couldn\u2019t be added because there is no such file.")}))
        << "a file that is not there is missing, whatever its name";
}

} // namespace
