#pragma once

// Stand-in until the style presets are built: created at start-up with an
// empty map from key text to encoded image bytes, and registered.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tv {

class StylePresetService
{
public:
    explicit StylePresetService(QHash<QString, QByteArray> images = {})
        : m_images(std::move(images))
    {
    }

    const QHash<QString, QByteArray> &images() const { return m_images; }

private:
    QHash<QString, QByteArray> m_images;
};

} // namespace tv
