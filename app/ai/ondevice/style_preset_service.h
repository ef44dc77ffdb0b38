#pragma once

// Photos in their style preset for preview (1024 wide), print cells and
// export (1536 wide): the style model's picture, drawn darker along the
// source's edges and pulled toward the source's light and shade, more so
// inside the photo's faces. Finished renderings are kept in memory under
// "<photo id>::<preset>::w<size>", least recently used first out once
// their bytes pass the budget, so a large event cannot use up memory; a
// failed rendering is not kept and is tried again by the next call.

#include "app/ai/ondevice/face_detection_port.h"
#include "app/ai/ondevice/rgba_image.h"
#include "app/model/style_preset.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

class OnnxStylizeService;

class StylePresetService
{
public:
    static constexpr qint64 kDefaultCacheBytes = 192LL << 20;

    // With a style service of its own over the default models folder.
    StylePresetService();
    explicit StylePresetService(OnnxStylizeService &stylize, qint64 cacheBytes = kDefaultCacheBytes);
    ~StylePresetService();

    void setFaceDetection(FaceDetectionPort faces) { m_faces = std::move(faces); }

    // The bytes unchanged for none; PNG bytes of the styled photo, or
    // nullopt when styling is unavailable or failed.
    QCoro::Task<std::optional<QByteArray>> applyStylePreset(bool highResolution, QByteArray photoBytes, QString photoId,
                                                            StylePreset preset);
    static QString cacheKey(const QString &photoId, StylePreset preset, int size);
    QCoro::Task<std::optional<QByteArray>> renderStylePreset(bool highResolution, QByteArray photoBytes,
                                                             QString photoId, StylePreset preset, int size);

    bool isCached(const QString &key) const { return m_index.contains(key); }
    qint64 cachedBytes() const { return m_cachedBytes; }

    // The blend itself, on any thread: styled and source of one size, the
    // face areas as one flag per pixel (empty for none).
    static RgbaImage blendKeepingFaces(bool highResolution, const RgbaImage &styled, const RgbaImage &source,
                                       const std::vector<bool> &faceMask);
    // 1.4 times each box (in source pixels), scaled to width x height.
    static std::vector<bool> faceMaskOf(const std::vector<DetectedFace> &faces, int sourceWidth, int sourceHeight,
                                        int width, int height);

    static std::vector<int> grayscaleLuma(const RgbaImage &image);
    static std::vector<int> boxBlur3x3(const std::vector<int> &plane, int width, int height);
    static std::vector<double> edgeMagnitudeMap(const std::vector<int> &plane, int width, int height);

private:
    QCoro::Task<std::vector<DetectedFace>> detectFaces(QString photoId, QByteArray bytes);
    void store(const QString &key, const QByteArray &bytes);

    std::unique_ptr<OnnxStylizeService> m_ownStylize;
    OnnxStylizeService &m_stylize;
    FaceDetectionPort m_faces;
    qint64 m_cacheLimit;
    qint64 m_cachedBytes = 0;
    // Most recently used first.
    std::list<std::pair<QString, QByteArray>> m_entries;
    QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> m_index;
};

} // namespace tv
