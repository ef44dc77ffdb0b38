#pragma once

// Stand-in until the style presets are built: created at start-up with an
// empty map from key text to encoded image bytes, and registered. Styling
// itself is not built: the preset "none" gives the photo back unchanged,
// every other preset gives nothing, which callers treat as "no styled
// image".

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace tv {

class StylePresetService
{
public:
    explicit StylePresetService(QHash<QString, QByteArray> images = {})
        : m_images(std::move(images))
    {
    }

    const QHash<QString, QByteArray> &images() const { return m_images; }

    // highResolution: for print (a larger working size once styling exists).
    QCoro::Task<std::optional<QByteArray>> applyStylePreset(bool highResolution, QByteArray photoBytes, QString photoId,
                                                            QString presetName)
    {
        Q_UNUSED(highResolution);
        Q_UNUSED(photoId);
        if (presetName == QStringLiteral("none"))
            co_return photoBytes;
        co_return std::nullopt;
    }

private:
    QHash<QString, QByteArray> m_images;
};

} // namespace tv
