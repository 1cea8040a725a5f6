#pragma once

#include "Common/Settings.h"

#include <type_traits>

// Stores a key of the window layout: the main window's geometry, the table's column widths, the
// list presentation and the settings window's page. A failed write is announced by the settings
// (Settings::saveFailed), once for each reason in a run, so a drag after drag gives no box after
// box.
template<typename T>
void storeWindowLayout(Settings &settings, const SettingKey<T> &key, const std::type_identity_t<T> &value)
{
    settings.save(key, value);
}
