/*
 * Gives a test process its own temporary home and Qt identity, so that settings and data stay
 * apart from the user's. The environment is prepared first, because that step creates the root
 * folder which the path helpers dereference.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace DossioTest {
namespace {
std::unique_ptr<QTemporaryDir> &rootDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void prepareProcessEnvironment()
{
    // The final 0 keeps a platform already chosen in the environment; the folder variables below
    // are overwritten regardless.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QTemporaryDir before QCoreApplication uses TMPDIR or /tmp; the folder itself is private (0700).
    rootDir() = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/dossio-test-XXXXXX"));
    const QByteArray root = rootDir()->path().toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    setenv("TMPDIR", (root + "/tmp").constData(), 1);
    for (const char *sub : {"/config", "/data", "/cache", "/runtime", "/tmp"}) {
        const QByteArray path = root + sub;
        mkdir(path.constData(), 0700);
    }
}

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("DossioTests"));
    QCoreApplication::setApplicationName(QStringLiteral("DossioTests"));
    QLocale::setDefault(QLocale::c());
    // Test mode places the standard locations in a folder under HOME, which is the temporary root
    // once prepareProcessEnvironment has run.
    QStandardPaths::setTestModeEnabled(true);
}

QString testRootPath()
{
    return rootDir()->path();
}

QString testFile(const QString &name)
{
    return QDir(testRootPath()).filePath(name);
}

} // namespace DossioTest
