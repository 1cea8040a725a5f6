#include "Common/Settings.h"

#include <QSettings>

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
