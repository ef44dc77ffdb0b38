#pragma once

// Whether the desktop prefers dark: Qt 6.4 has no colour-scheme API, so it
// is read from the desktop portal's "org.freedesktop.appearance"
// "color-scheme" setting over D-Bus. No session bus, no portal, or "no
// preference" all read as light.

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tv {

// Answers true for dark, false for light, nothing when the desktop does not
// tell.
using ColorSchemeReader = std::function<QCoro::Task<std::optional<bool>>()>;

QCoro::Task<std::optional<bool>> readPortalColorScheme();

// What the root calls; the portal unless a test put its own reader in.
ColorSchemeReader &systemColorSchemeReader();

// The portal's value: 1 prefers dark, 2 prefers light, 0 no preference.
std::optional<bool> darkFromPortalValue(uint value);

} // namespace tv
