#pragma once

#include "Common/FileError.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QSet>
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

// Why the settings of a run start from the defaults, found at start (Settings::prepareAtStart).
struct SettingsStartFault
{
    enum class Kind {
        // The settings file cannot be read: it was moved aside, or, when that failed, left as it is.
        unreadableFile,
        // The folder the file belongs in is no folder, or could not be made: no settings file can
        // be kept there, and what is there is left as it is.
        unusableFolder,
        // The file is read and used, but no save of it can be kept now: this user may not write
        // it, or its folder takes no new copy of it (read-only, full). Every save is still tried.
        unwritableFile,
    };

    Kind kind = Kind::unreadableFile;
    // The settings file, or its folder.
    QString path;
    // Why it cannot be used. A file: "it is not in the settings format" (also NUL bytes or text
    // that is not UTF-8), "it is a folder", "it is a named pipe", "it is not a regular file", "it
    // is larger than 1 MiB, ...", or the system's reason. A folder: "it is a regular file", "it is
    // a named pipe", "it is not a folder", or "it could not be made (the system's reason)". A file
    // that cannot be written: the system's reason ("Permission denied", "No space left on
    // device"), as a save that fails for it gives it.
    QString reason;
    // Where the file was moved; empty when it was not.
    QString movedTo;
    // The system's reason when the file could not be moved; empty otherwise.
    QString moveFailure;

    // Whether the settings of the run are held in memory, none of them saved: the folder cannot
    // be used, or the file could not be moved aside.
    bool keptInMemory() const
    {
        return kind == Kind::unusableFolder || (kind == Kind::unreadableFile && movedTo.isEmpty());
    }

    bool operator==(const SettingsStartFault &) const = default;
};

// The user settings, read and written through the keys it declares. Every write is synced at once;
// `changed` announces each key whose value a write or removal changed, so a part of the program
// can follow a change made elsewhere without knowing who made it. A value whose write failed
// still applies in this run: reads give it until a later write of that key is kept. The file is
// never written larger than what a start reads (1 MiB): a write that would make it larger is not
// kept, and fails. The application makes one and hands it to what keeps settings; tests make their
// own. Main thread.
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

    // Stores the value and syncs; a failure names the settings file and why, and is the caller's
    // to tell (not announced with saveFailed).
    template<typename T> std::optional<FileError> setValue(const SettingKey<T> &key, const T &value)
    {
        return write(key.name, QVariant::fromValue(value), Failure::returned);
    }

    // Removes the key and syncs, as setValue.
    template<typename T> std::optional<FileError> remove(const SettingKey<T> &key)
    {
        return write(key.name, QVariant(), Failure::returned);
    }

    // Stores the value and syncs, for a caller that has nothing of its own to say about a failure
    // (a value Dossio keeps by itself, the window layout): it is announced with saveFailed instead,
    // once for each reason in a run.
    template<typename T> void save(const SettingKey<T> &key, const T &value)
    {
        write(key.name, QVariant::fromValue(value), Failure::announced);
    }

    // Called once at start, before anything reads or writes the settings (Qt keeps what it parsed
    // of a file and parses it again only when the file changes, so a later look sees no error).
    // Makes the settings folder when it is missing. A folder that is none (a regular file, a named
    // pipe, ...) or cannot be made is left as it is. A settings file that exists but cannot be read
    // (not in the settings format, NUL bytes or text that is not UTF-8, a folder, a named pipe or
    // anything else that is not a regular file, larger than 1 MiB, no permission) would read as if
    // every key were missing, and the first write would replace it: it is moved aside, to
    // "<name>.unreadable" (".unreadable.2", ... when that is taken), so that what it held stays for
    // the user to look at, and the settings start afresh. What is not a regular file is never
    // opened, and a regular file is read only up to the limit, so nothing there can hold up the
    // start or fill the memory. When the folder cannot be used or the file cannot be moved aside,
    // the file is never read: the settings of this run are held in memory, starting from the
    // defaults, and every write fails, naming the file. A file that is missing or readable is
    // then looked at as a save goes (SettingsStartFault::Kind::unwritableFile): one this user may
    // not write, or a folder that takes no new copy of it, makes every save fail, which the start
    // tells once, so that saves failing later for that reason are not announced again. Nothing
    // when the file is missing or readable and a save of it can be kept.
    std::optional<SettingsStartFault> prepareAtStart();

    bool contains(QLatin1String name) const;
    // Where the settings are kept (the file QSettings reads), found without opening anything.
    QString fileName() const;

signals:
    // After the value of `key` changed.
    void changed(const QString &key);
    // A write made with save() failed for a reason (FileError::reason) not told yet in this run:
    // not by an earlier failure, nor by the start (prepareAtStart). Whichever key fails, and
    // whether its value came from the user or from Dossio itself, the same reason is told once.
    // Never while the settings are held in memory: the start found that nothing can be saved.
    void saveFailed(const FileError &error);

private:
    enum class Failure { returned, announced };

    QVariant read(QLatin1String name) const;
    // An invalid value removes the key.
    std::optional<FileError> write(QLatin1String name, const QVariant &value, Failure failure);
    std::optional<FileError> writeToFile(QLatin1String name, const QVariant &value) const;

    // Set when the start found that no write can be kept (SettingsStartFault::keptInMemory): why,
    // as a failed write gives it. The file is then never read.
    std::optional<QString> m_keptInMemoryBecause;
    // The values of this run that the file does not hold, since their writes failed (all of them
    // while the settings are held in memory); an invalid value is a key removed.
    QVariantMap m_valuesOfThisRun;
    // The reasons of failed saves told in this run: by the start's fault, or with saveFailed.
    QSet<QString> m_toldFailures;
};
