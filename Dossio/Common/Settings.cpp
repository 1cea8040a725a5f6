#include "Common/Settings.h"

#include "Common/PrivateTemporaryFolder.h"
#include "Common/RegularFileRead.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far more than any settings file holds (templates, fields and the window layout take a few
// kilobytes); a larger file is set aside unread instead of being held in memory whole, and no
// write makes the file larger.
constexpr qint64 largestSettingsFile = 1024 * 1024;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notInSettingsFormat()
{
    return QStringLiteral("it is not in the settings format");
}

// What a path that is no folder is, for people.
QString kindOfNonFolder(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("it is a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe");
    return QStringLiteral("it is not a folder");
}

// Makes the folder and the folders above it that are missing: 0 once it is a folder (also
// through a link), else the system's reason.
int makeFolder(const QByteArray &folder)
{
    struct stat info = {};
    if (::stat(folder.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    if (const qsizetype slash = folder.lastIndexOf('/'); slash > 0) {
        if (const int error = makeFolder(folder.left(slash)))
            return error;
    }
    if (::mkdir(folder.constData(), 0777) == 0)
        return 0;
    const int error = errno;
    // Made meanwhile by someone else, or a link that leads nowhere.
    if (error == EEXIST)
        return ::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    return error;
}

// Why `folder` cannot hold the settings file; nothing when it is a folder, made now if it was
// missing. What is there is only looked at, never opened, moved or changed.
std::optional<QString> unusableFolderReason(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info = {};
    if (::stat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
        return kindOfNonFolder(info.st_mode);
    if (const int error = makeFolder(path))
        return QStringLiteral("it could not be made (%1)").arg(systemReason(error));
    return std::nullopt;
}

// Why a file of `bytes` bytes cannot be written beside `path` (a scratch file, removed at once);
// nothing when it can.
std::optional<QString> scratchWriteRefusal(const QByteArray &path, qint64 bytes)
{
    QByteArray scratch = path + ".check-XXXXXX";
    const int descriptor = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (descriptor < 0)
        return systemReason(errno);
    const QByteArray content(std::max<qint64>(bytes, 1), '\n');
    int error = 0;
    for (qsizetype written = 0; written < content.size();) {
        const ssize_t wrote = ::write(descriptor, content.constData() + written, content.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0) {
            error = errno;
            break;
        }
        written += wrote;
    }
    ::close(descriptor);
    ::unlink(scratch.constData());
    if (error != 0)
        return systemReason(error);
    return std::nullopt;
}

// The size of the file QSettings writes for `settings` with `name` set to `value`: Qt escapes byte
// arrays and text as it writes them, so only its own writing tells. It writes a copy to a scratch
// file in the private temporary folder. Nothing, and why in `failure`, when that cannot be done.
std::optional<qint64> sizeWrittenWith(const QSettings &settings, QLatin1String name, const QVariant &value,
                                      QString &failure)
{
    const PrivateTemporaryFolderResult folder = privateTemporaryFolder();
    if (!folder.ok()) {
        failure = folder.errorDescription();
        return std::nullopt;
    }
    const QString notWritten =
        QStringLiteral("a copy of it could not be written in \u201c%1\u201d").arg(*folder.path);
    QTemporaryFile scratch(*folder.path + QStringLiteral("/Settings XXXXXX.conf"));
    if (!scratch.open()) {
        failure = notWritten + QStringLiteral(": ") + scratch.errorString();
        return std::nullopt;
    }
    {
        QSettings copy(scratch.fileName(), QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            copy.setValue(key, settings.value(key));
        copy.setValue(name, value);
        copy.sync();
        if (copy.status() != QSettings::NoError) {
            // Qt gives no reason of its own: a write of the copy's size tells it.
            const std::optional<QString> reason =
                scratchWriteRefusal(QFile::encodeName(scratch.fileName()),
                                    QFileInfo(settings.fileName()).size() + value.toByteArray().size());
            failure = notWritten + (reason ? QStringLiteral(": ") + *reason : QString());
            return std::nullopt;
        }
    }
    return QFileInfo(scratch.fileName()).size();
}

// Whether storing `value` under `name` could make the file at `path` larger than the cap. Qt writes
// a byte of a value as at most four characters ("\xff"), and a line its key, "=", quotes and a line
// end: far from the cap, a write needs no measuring (sizeWrittenWith). A value of a type whose
// written form is not bounded that way is always measured.
bool mayPassTheCap(const QString &path, QLatin1String name, const QVariant &value)
{
    qint64 valueBytes = 0;
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        valueBytes = value.toByteArray().size();
        break;
    case QMetaType::QString:
        valueBytes = value.toString().toUtf8().size();
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        valueBytes = 32;
        break;
    default:
        return true;
    }
    // Twice the four characters a byte takes at most, and room for the key's line and a group.
    const qint64 mostAdded = 8 * (valueBytes + name.size()) + 256;
    return QFileInfo(path).size() + mostAdded > largestSettingsFile;
}

// Why no save of the settings file at `path` could be kept now, found the way a save goes: Qt
// refuses a file this user may not write, and writes a new copy of the file beside it, which it
// then puts in its place. That copy is tried with a scratch file of the file's size, removed at
// once; the file itself is not opened. Nothing when a save would be kept, as far as this tells.
std::optional<QString> unsavableReason(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    struct stat info = {};
    const bool exists = ::stat(file.constData(), &info) == 0;
    if (exists && ::access(file.constData(), W_OK) != 0)
        return systemReason(errno);
    return scratchWriteRefusal(file, exists ? info.st_size : 0);
}

// Why the file at `path` cannot be the settings file; nothing when it is missing or readable. Only a
// regular file is ever opened, without waiting and checked again through its descriptor, so a
// named pipe or a device there cannot hold up the start, nor one swapped in after the look.
std::optional<QString> unreadableReason(const QString &path)
{
    struct stat info = {};
    // stat follows a link as reading does: a link to a regular file is read as that file, and a
    // dangling one is as good as no file.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        return systemReason(error);
    }
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("it is a named pipe");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");

    const RegularFileRead::Snapshot read = RegularFileRead::readWhole(path, largestSettingsFile);
    switch (read.status) {
    case RegularFileRead::Status::ok:
        break;
    case RegularFileRead::Status::cannotOpen:
        return systemReason(read.systemError);
    case RegularFileRead::Status::notRegularFile:
        return QStringLiteral("it is not a regular file");
    case RegularFileRead::Status::tooLarge:
        return QStringLiteral("it is larger than 1 MiB, far more than any settings file");
    case RegularFileRead::Status::changedWhileRead:
        return QStringLiteral("it changed while it was read");
    }
    // Qt takes any bytes for INI text of some sort, but writes only UTF-8 without NUL bytes: a
    // UTF-16 file, random bytes, zeros or text in another encoding never were its settings.
    if (read.bytes.contains('\0') || !QByteArrayView(read.bytes).isValidUtf8())
        return notInSettingsFormat();
    const QSettings settings;
    switch (settings.status()) {
    case QSettings::NoError:
        return std::nullopt;
    case QSettings::FormatError:
        return notInSettingsFormat();
    case QSettings::AccessError:
        break;
    }
    return QStringLiteral("it could not be read");
}

} // namespace

QList<QLatin1String> Settings::keyNames()
{
    return {filenameTemplateParts.name,  customTemplateTokens.name,  builtInFieldPromptOverrides.name,
            localModelProvider.name,     activeMLXLocalModelID.name, settingsSelectedTab.name,
            hasCompletedOnboarding.name, fileListViewMode.name,      fileTableColumnWidths.name,
            mainWindowGeometry.name};
}

Settings::Settings(QObject *parent)
    : QObject(parent)
{}

Settings::~Settings() = default;

std::optional<SettingsStartFault> Settings::prepareAtStart()
{
    const QString path = fileName();
    const QString folder = QFileInfo(path).path();
    if (const std::optional<QString> reason = unusableFolderReason(folder)) {
        m_keptInMemoryBecause = QStringLiteral("its folder \u201c%1\u201d cannot be used").arg(folder);
        return SettingsStartFault{SettingsStartFault::Kind::unusableFolder, folder, *reason, {}, {}};
    }
    const std::optional<QString> reason = unreadableReason(path);
    if (!reason) {
        const std::optional<QString> unsavable = unsavableReason(path);
        if (!unsavable)
            return std::nullopt;
        // The caller tells it; saves failing later for the same reason are not news.
        m_toldFailures.insert(*unsavable);
        return SettingsStartFault{SettingsStartFault::Kind::unwritableFile, path, *unsavable, {}, {}};
    }
    SettingsStartFault unreadable{SettingsStartFault::Kind::unreadableFile, path, *reason, {}, {}};
    const QString aside = path + QStringLiteral(".unreadable");
    QString target = aside;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = aside + QLatin1Char('.') + QString::number(n);
    // rename(2) moves a folder, a named pipe or a link (not what it points to) as well as a file.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) {
        unreadable.movedTo = target;
    } else {
        unreadable.moveFailure = systemReason(errno);
        m_keptInMemoryBecause =
            QStringLiteral("it could not be read nor moved aside, so it is left as it is");
    }
    return unreadable;
}

bool Settings::contains(QLatin1String name) const
{
    if (const auto held = m_valuesOfThisRun.constFind(name); held != m_valuesOfThisRun.constEnd())
        return held->isValid();
    return !m_keptInMemoryBecause && QSettings().contains(name);
}

// QSettings reads its file as soon as it is made, so the name is put together as it does:
// <generic config folder>/<organization>/<application>.conf.
QString Settings::fileName() const
{
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
                     QCoreApplication::applicationName() + QStringLiteral(".conf"))
        .absoluteFilePath();
}

QVariant Settings::read(QLatin1String name) const
{
    if (const auto held = m_valuesOfThisRun.constFind(name); held != m_valuesOfThisRun.constEnd())
        return *held;
    if (m_keptInMemoryBecause)
        return {};
    return QSettings().value(name);
}

std::optional<FileError> Settings::write(QLatin1String name, const QVariant &value, Failure failure)
{
    const QVariant before = read(name);
    const std::optional<FileError> error =
        m_keptInMemoryBecause ? FileError{FileErrorCode::notSaved, fileName(), {}, 0, *m_keptInMemoryBecause}
                              : writeToFile(name, value);
    if (error)
        m_valuesOfThisRun.insert(name, value);
    else
        m_valuesOfThisRun.remove(name);
    if (read(name) != before)
        emit changed(name);
    if (error && failure == Failure::announced && !m_keptInMemoryBecause &&
        !m_toldFailures.contains(fileErrorReason(*error))) {
        m_toldFailures.insert(fileErrorReason(*error));
        emit saveFailed(*error);
    }
    return error;
}

std::optional<FileError> Settings::writeToFile(QLatin1String name, const QVariant &value) const
{
    QSettings settings;
    // Only this file's own keys, not those of the folders Qt falls back to, which it never writes.
    settings.setFallbacksEnabled(false);
    const auto notSaved = [&settings](const QString &reason) {
        return FileError{FileErrorCode::notSaved, settings.fileName(), {}, 0, reason};
    };
    if (!value.isValid()) {
        // Removing a key never makes the file larger.
        settings.remove(name);
    } else {
        if (mayPassTheCap(settings.fileName(), name, value)) {
            QString notMeasured;
            const std::optional<qint64> size = sizeWrittenWith(settings, name, value, notMeasured);
            if (!size)
                return notSaved(QStringLiteral("its new size could not be checked: %1").arg(notMeasured));
            if (*size > largestSettingsFile)
                return notSaved(QStringLiteral(
                    "it would be larger than 1 MiB, more than Dossio reads, so it keeps what it held"));
        }
        settings.setValue(name, value);
    }
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return std::nullopt;
    case QSettings::AccessError:
        // Qt gives no reason of its own.
        return notSaved(
            unsavableReason(settings.fileName()).value_or(QStringLiteral("the file could not be written")));
    case QSettings::FormatError:
        break;
    }
    return notSaved(QStringLiteral("the file is not in the settings format"));
}
