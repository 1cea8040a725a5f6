/*
 * Makes Qt logging categories on first request and keeps them in one process-wide map guarded by a
 * mutex, so the same name yields the same object. The two channel functions hold their reference
 * in a function static and go through the map once.
 */
#include "Common/Logging.h"

#include "BuildInfo.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>

namespace {

// QLoggingCategory keeps only a pointer to its name, so the name lives next to it.
struct NamedCategory
{
    explicit NamedCategory(const QByteArray &categoryName)
        : name(categoryName)
        , category(name.constData(), QtInfoMsg)
    {}

    // Must stay declared before category, whose constructor is given a pointer into this buffer.
    const QByteArray name;
    QLoggingCategory category;
};

} // namespace

QString loggingSubsystem(const QString &applicationIdentifier)
{
    // An identifier of spaces alone counts as blank too.
    const QString trimmed = applicationIdentifier.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("com.tyndrel.Dossio") : trimmed;
}

const QLoggingCategory &makeLogger(const QString &category)
{
    // Never destroyed: objects torn down at exit may still log.
    static auto *mutex = new std::mutex;
    static auto *categories = new std::map<QByteArray, std::unique_ptr<NamedCategory>>;

    const QByteArray name = (loggingSubsystem(QString::fromUtf8(Dossio::BuildInfo::bundleIdentifier)) +
                             QLatin1Char('.') + category)
                                .toUtf8();
    const std::lock_guard lock(*mutex);
    // A new name gets an empty pointer here, filled while the lock is still held.
    std::unique_ptr<NamedCategory> &slot = (*categories)[name];
    if (!slot)
        slot = std::make_unique<NamedCategory>(name);
    return slot->category;
}

const QLoggingCategory &modelExtractionLogger()
{
    static const QLoggingCategory &category = makeLogger(QStringLiteral("ModelExtraction"));
    return category;
}

const QLoggingCategory &modelsLogger()
{
    static const QLoggingCategory &category = makeLogger(QStringLiteral("Models"));
    return category;
}
