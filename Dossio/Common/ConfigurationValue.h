#pragma once

#include "BuildInfo.h"

#include <QString>

#include <optional>

// A deployment setting: the process environment first, then the build-time application
// information (Dossio::BuildInfo). A candidate counts when it is non-empty after trimming white
// space and does not hold "$(" (an unexpanded build variable). Known keys with a build-time value:
// "DOSSIO_FEEDBACK_UPLOAD_ENDPOINT", "DOSSIO_HUB_ENDPOINT", "DOSSIO_MLX_SERVER_COMMAND",
// "DOSSIO_ANALYTICS_HOST", "DOSSIO_ANALYTICS_PROJECT_KEY", "DOSSIO_FEEDBACK_FORM_URL",
// "DOSSIO_VIDEO_URL", "DOSSIO_UPDATE_FEED_URL", "DOSSIO_UPDATE_PUBLIC_KEY" (read by the updater
// from the build-time information alone). Safe on any thread.
std::optional<QString> configurationValue(const QString &key);

// The build-time value of a key, untrimmed; absent for an unknown key.
std::optional<QString> buildInfoValue(const QString &key);

// The rule of configurationValue on two given candidates, in order.
std::optional<QString> resolveConfigurationValue(const std::optional<QString> &environmentValue,
                                                 const std::optional<QString> &buildValue);
