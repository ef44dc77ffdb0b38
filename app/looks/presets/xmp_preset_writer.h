#pragma once

// The XMP text of a preset saved from a look: a pure text builder whose
// layout is fixed line by line, so the same input always gives the same text.

#include "app/looks/engine/develop_settings.h"

#include <QString>

namespace tv {

// settings: the look's settings with its overrides folded in; name: as typed,
// already trimmed; uuid: 32 upper-case hexadecimal digits. Reads the strings
// and curves of the settings only.
QString writePresetXmp(const DevelopSettings &settings, const QString &name, const QString &uuid);

} // namespace tv
