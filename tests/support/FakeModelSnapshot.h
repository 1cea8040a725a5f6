#pragma once

#include "Models/LocalModelCatalogEntry.h"
#include "Models/MLXLocalModelRuntime.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

namespace DossioTest {

// A tiny model snapshot of a catalog entry in the model folder, laid out as a hub cache:
// models--owner--name/snapshots/<commit>/<files> and refs/main. The default files make a complete
// snapshot with a parseable tokenizer and a chat template; tests add, replace or drop files.
struct FakeModelSnapshot
{
    static QString repositoryFolder(const LocalModelCatalogEntry &entry)
    {
        QString folder = entry.repositoryID;
        folder.replace(QLatin1Char('/'), QStringLiteral("--"));
        return QDir(MLXLocalModelRuntime::modelsRootDirectory())
            .filePath(QStringLiteral("models--") + folder);
    }

    static QMap<QString, QByteArray> completeFiles()
    {
        return {{QStringLiteral("config.json"), R"({"model_type":"fake"})"},
                {QStringLiteral("tokenizer.json"), R"({"version":"1.0","model":{"type":"BPE"}})"},
                {QStringLiteral("tokenizer_config.json"), R"({"eos_token":"<eos>"})"},
                {QStringLiteral("chat_template.jinja"), "{{ messages }}"},
                {QStringLiteral("model.safetensors"), QByteArray(16, '\0')}};
    }

    // Writes the files under the commit and (when `pointMainHere`) points refs/main at it.
    // Returns the snapshot folder.
    static QString write(const LocalModelCatalogEntry &entry, const QMap<QString, QByteArray> &files,
                         const QString &commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
                         bool pointMainHere = true)
    {
        const QString repository = repositoryFolder(entry);
        const QString snapshot = QDir(repository).filePath(QStringLiteral("snapshots/") + commit);
        QDir().mkpath(snapshot);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QFile file(QDir(snapshot).filePath(it.key()));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(it.value());
        }
        if (pointMainHere) {
            QDir().mkpath(QDir(repository).filePath(QStringLiteral("refs")));
            QFile ref(QDir(repository).filePath(QStringLiteral("refs/main")));
            if (ref.open(QIODevice::WriteOnly | QIODevice::Truncate))
                ref.write(commit.toUtf8());
        }
        return snapshot;
    }

    static void remove(const LocalModelCatalogEntry &entry)
    {
        QDir(repositoryFolder(entry)).removeRecursively();
    }
};

} // namespace DossioTest
