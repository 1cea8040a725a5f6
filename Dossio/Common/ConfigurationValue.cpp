/*
 * Looks up a setting by key in the process environment and in a constant table of build-time
 * values. Both candidates are collected first and then pass the same filter in order, so a blank
 * or unexpanded environment value falls through to the build-time one instead of hiding it.
 */
#include "Common/ConfigurationValue.h"

#include <QByteArray>

namespace {

struct BuildSetting
{
    const char *key;
    const char *value;
};

// A key without a row here has no build-time value, but the environment can still supply it.
constexpr BuildSetting buildSettings[] = {
    {"DOSSIO_FEEDBACK_UPLOAD_ENDPOINT", Dossio::BuildInfo::feedbackUploadEndpoint},
    {"DOSSIO_HUB_ENDPOINT", Dossio::BuildInfo::hubEndpoint},
    {"DOSSIO_MLX_SERVER_COMMAND", Dossio::BuildInfo::mlxServerCommand},
    {"DOSSIO_ANALYTICS_HOST", Dossio::BuildInfo::analyticsHost},
    {"DOSSIO_ANALYTICS_PROJECT_KEY", Dossio::BuildInfo::analyticsProjectKey},
    {"DOSSIO_FEEDBACK_FORM_URL", Dossio::BuildInfo::feedbackFormURL},
    {"DOSSIO_VIDEO_URL", Dossio::BuildInfo::videoURL},
    {"DOSSIO_UPDATE_FEED_URL", Dossio::BuildInfo::updateFeedURL},
    {"DOSSIO_UPDATE_PUBLIC_KEY", Dossio::BuildInfo::updatePublicKey},
};

std::optional<QString> usable(const std::optional<QString> &candidate)
{
    if (!candidate)
        return std::nullopt;
    const QString trimmed = candidate->trimmed();
    // "$(" rejects the value wherever it stands: "a$(B)" is dropped whole, while " a b " comes
    // back as "a b".
    if (trimmed.isEmpty() || trimmed.contains(QLatin1String("$(")))
        return std::nullopt;
    return trimmed;
}

} // namespace

// A known key gives a present value even when its text is blank; only usable() turns that into an
// absent one.
std::optional<QString> buildInfoValue(const QString &key)
{
    for (const BuildSetting &setting : buildSettings)
        if (key == QLatin1String(setting.key))
            return QString::fromUtf8(setting.value);
    return std::nullopt;
}

std::optional<QString> resolveConfigurationValue(const std::optional<QString> &environmentValue,
                                                 const std::optional<QString> &buildValue)
{
    if (std::optional<QString> value = usable(environmentValue))
        return value;
    return usable(buildValue);
}

std::optional<QString> configurationValue(const QString &key)
{
    const QByteArray name = key.toUtf8();
    std::optional<QString> environmentValue;
    if (qEnvironmentVariableIsSet(name.constData()))
        environmentValue = qEnvironmentVariable(name.constData());
    return resolveConfigurationValue(environmentValue, buildInfoValue(key));
}
