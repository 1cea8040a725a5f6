#pragma once

#include "Common/FileError.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// One stored setting: the name it has in the user settings and what a missing key reads as.
template<typename T> struct SettingKey
{
    QLatin1String name;
    T defaultValue;
};

// A settings file that could not be read, and what became of it (Settings::setAsideUnreadableFile).
struct UnreadableSettingsFile
{
    QString path;
    // Why it could not be read: "it is not in the settings format" (also NUL bytes or text that is
    // not UTF-8), "it is a folder", "it is a named pipe", "it is not a regular file", "it is larger
    // than 1 MiB, ...", or the system's reason.
    QString reason;
    // Where it was moved; empty when it could not be moved.
    QString movedTo;
    // The system's reason when it could not be moved; empty when it was.
    QString moveFailure;

    bool operator==(const UnreadableSettingsFile &) const = default;
};

// The user settings, read and written through the keys it declares. Every write is synced at once and
// its failure returned; `changed` announces each key whose stored value a write or removal
// changed, so a part of the program can follow a change made elsewhere without knowing who made
// it. The application makes one and hands it to what keeps settings; tests make their own. Main
// thread.
class Settings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Settings)

public:
    // Every key the program keeps in the user settings, each declared once with its default. The
    // names are what earlier versions stored and never change; JSON data is stored as its UTF-8
    // bytes.

    // The filename template, JSON data of the template parts. Missing or undecodable: the default
    // template (date - vendor - currency amount).
    static inline const SettingKey<QByteArray> filenameTemplateParts{QLatin1String("filenameTemplateParts"),
                                                                     {}};
    // The custom fields, JSON data of {"id", "name", "prompt"}. Missing or undecodable: none.
    static inline const SettingKey<QByteArray> customTemplateTokens{QLatin1String("customTemplateTokens"),
                                                                    {}};
    // The older form of the field prompt overrides (a JSON array of key, value, ...); only read, moved
    // into the overrides file and then removed.
    static inline const SettingKey<QByteArray> builtInFieldPromptOverrides{
        QLatin1String("builtInFieldPromptOverrides"), {}};
    // The raw value of the chosen provider ("foundationModels" or "mlxLocal"). Missing or unknown: the
    // system model when it is available, else "mlxLocal".
    static inline const SettingKey<QString> localModelProvider{QLatin1String("localModelProvider"), {}};
    // The catalog id of the chosen local model. Missing: the catalog's default entry.
    static inline const SettingKey<QString> activeMLXLocalModelID{QLatin1String("activeMLXLocalModelID"), {}};
    // The settings window's page: "customFields" or "models"; anything else reads as "customFields".
    static inline const SettingKey<QString> settingsSelectedTab{QLatin1String("settingsSelectedTab"),
                                                                QStringLiteral("customFields")};
    // Whether the user went through onboarding.
    static inline const SettingKey<bool> hasCompletedOnboarding{QLatin1String("hasCompletedOnboarding"),
                                                                false};
    // The presentation of the document list: "list" or "table"; anything else reads as "table".
    static inline const SettingKey<QString> fileListViewMode{QLatin1String("fileListViewMode"),
                                                             QStringLiteral("table")};
    // The table's column widths the user dragged: JSON data of {column id: width}.
    static inline const SettingKey<QByteArray> fileTableColumnWidths{QLatin1String("fileTableColumnWidths"),
                                                                     {}};
    // QWidget::saveGeometry of the main window; empty before the first close.
    static inline const SettingKey<QByteArray> mainWindowGeometry{QLatin1String("mainWindowGeometry"), {}};

    // The names of every key above, in this order.
    static QList<QLatin1String> keyNames();

    // The settings of the application's organization and name (QCoreApplication), as they are at
    // each read or write.
    explicit Settings(QObject *parent = nullptr);
    ~Settings() override;

    // The stored value, or nothing when the key is missing or holds no value of this type.
    template<typename T> std::optional<T> storedValue(const SettingKey<T> &key) const
    {
        const QVariant stored = read(key.name);
        if (!stored.isValid() || !stored.canConvert<T>())
            return std::nullopt;
        return stored.value<T>();
    }

    // The stored value, or the key's default.
    template<typename T> T value(const SettingKey<T> &key) const
    {
        return storedValue(key).value_or(key.defaultValue);
    }

    // Stores the value and syncs; a failure names the settings file and why.
    template<typename T> std::optional<FileError> setValue(const SettingKey<T> &key, const T &value)
    {
        return write(key.name, QVariant::fromValue(value));
    }

    // Removes the key and syncs.
    template<typename T> std::optional<FileError> remove(const SettingKey<T> &key)
    {
        return write(key.name, QVariant());
    }

    // A settings file that exists but cannot be read (not in the settings format, NUL bytes or
    // text that is not UTF-8, a folder, a named pipe or anything else that is not a regular file,
    // larger than 1 MiB, no permission) reads as if every key were missing, and the first write
    // would replace it. Called once at start, before anything reads or writes the settings (Qt
    // keeps what it parsed of a file and parses it again only when the file changes, so a later
    // look sees no error): such a file is moved aside, to "<name>.unreadable" (".unreadable.2", ...
    // when that is taken), so that what it held stays for the user to look at, and the settings
    // start afresh. What is not a regular file is never opened, and a regular file is read only up
    // to the limit, so nothing there can hold up the start or fill the memory. When the file cannot
    // be moved aside, it is left as it is and never read again: the settings of this run are held
    // in memory, starting from the defaults, and every write fails, naming the file. Nothing when the
    // file is missing or readable.
    std::optional<UnreadableSettingsFile> setAsideUnreadableFile();

    bool contains(QLatin1String name) const;
    // Where the settings are kept (the file QSettings reads), found without opening anything.
    QString fileName() const;

signals:
    // After the stored value of `key` changed.
    void changed(const QString &key);

private:
    QVariant read(QLatin1String name) const;
    // An invalid value removes the key.
    std::optional<FileError> write(QLatin1String name, const QVariant &value);

    // Set when the file could not be read nor moved aside: what reads and writes see instead of it.
    std::optional<QVariantMap> m_valuesOfThisRun;
};
