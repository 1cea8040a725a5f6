#include "Common/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString unreadableReason(const QString &path, QSettings::Status status)
{
    if (status == QSettings::FormatError)
        return QStringLiteral("it is not in the settings format");
    if (QFileInfo(path).isDir())
        return QStringLiteral("it is a folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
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
    QString path;
    QSettings::Status status = QSettings::NoError;
    {
        const QSettings settings;
        path = settings.fileName();
        status = settings.status();
    }
    if (status == QSettings::NoError)
        return std::nullopt;
    UnreadableSettingsFile unreadable{path, unreadableReason(path, status), {}, {}};
    const QString aside = path + QStringLiteral(".unreadable");
    QString target = aside;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = aside + QLatin1Char('.') + QString::number(n);
    // rename(2) moves a folder as well as a file.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0)
        unreadable.movedTo = target;
    else
        unreadable.moveFailure = QString::fromLocal8Bit(std::strerror(errno));
    return unreadable;
}

bool Settings::contains(QLatin1String name) const
{
    return QSettings().contains(name);
}

QString Settings::fileName() const
{
    return QSettings().fileName();
}

QVariant Settings::read(QLatin1String name) const
{
    return QSettings().value(name);
}

std::optional<FileError> Settings::write(QLatin1String name, const QVariant &value)
{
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
