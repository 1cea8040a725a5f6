#include "Common/Settings.h"

#include "Common/RegularFileRead.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Far more than any settings file holds (templates, fields and the window layout take a few
// kilobytes); a larger file is set aside unread instead of being held in memory whole.
constexpr qint64 largestSettingsFile = 1024 * 1024;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notInSettingsFormat()
{
    return QStringLiteral("it is not in the settings format");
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

std::optional<UnreadableSettingsFile> Settings::setAsideUnreadableFile()
{
    const QString path = fileName();
    const std::optional<QString> reason = unreadableReason(path);
    if (!reason)
        return std::nullopt;
    UnreadableSettingsFile unreadable{path, *reason, {}, {}};
    const QString aside = path + QStringLiteral(".unreadable");
    QString target = aside;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = aside + QLatin1Char('.') + QString::number(n);
    // rename(2) moves a folder, a named pipe or a link (not what it points to) as well as a file.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) {
        unreadable.movedTo = target;
    } else {
        unreadable.moveFailure = systemReason(errno);
        m_valuesOfThisRun.emplace();
    }
    return unreadable;
}

bool Settings::contains(QLatin1String name) const
{
    if (m_valuesOfThisRun)
        return m_valuesOfThisRun->contains(name);
    return QSettings().contains(name);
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
    if (m_valuesOfThisRun)
        return m_valuesOfThisRun->value(name);
    return QSettings().value(name);
}

std::optional<FileError> Settings::write(QLatin1String name, const QVariant &value)
{
    if (m_valuesOfThisRun) {
        const QVariant before = m_valuesOfThisRun->value(name);
        if (value.isValid())
            m_valuesOfThisRun->insert(name, value);
        else
            m_valuesOfThisRun->remove(name);
        if (m_valuesOfThisRun->value(name) != before)
            emit changed(name);
        return FileError{FileErrorCode::notSaved,
                         fileName(),
                         {},
                         0,
                         QStringLiteral("it could not be read nor moved aside, so it is left as it is")};
    }
    QSettings settings;
    const QVariant before = settings.value(name);
    if (value.isValid())
        settings.setValue(name, value);
    else
        settings.remove(name);
    settings.sync();
    const QSettings::Status status = settings.status();
    if (settings.value(name) != before)
        emit changed(name);
    if (status == QSettings::NoError)
        return std::nullopt;
    return FileError{FileErrorCode::notSaved,
                     settings.fileName(),
                     {},
                     0,
                     status == QSettings::AccessError
                         ? QStringLiteral("the file could not be written")
                         : QStringLiteral("the file is not in the settings format")};
}
