#pragma once

// The photo cells reach the on-device styles only through this port: the
// style service lives in app/ai, which the cells may not name, so the
// composition root binds the port to the registered service. Unbound, a
// styled photo shows unstyled.

#include "app/model/style_preset.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tv {

struct StylePreviewPort
{
    // The photo's bytes styled for the screen (not for print): encoded
    // image bytes, none when styling is unavailable or failed.
    std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray photoBytes, QString photoId, StylePreset preset)>
        applyStylePreset;

    bool isBound() const { return bool(applyStylePreset); }
};

} // namespace tv
