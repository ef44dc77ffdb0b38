#pragma once

// The people of a photo put on another background: the photo decoded at
// most 4800 px on its long side, the background decoded to cover it and
// cut to its size, the person matte of the last photo kept so that trying
// several backgrounds runs the models once, the blend and the JPEG on a
// worker. Every failure is one of the result's error codes.
//
// Finished composites go into fresh private job folders of the app's
// temporary root ("bg_" + random characters), under
// "<stem>_bg_<background id>_<ms>.jpg" reduced to [A-Za-z0-9_-].

#include "app/ai/ondevice/face_detection_port.h"
#include "app/ai/ondevice/person_matting_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tv {

// What the compositor needs of a background: its id, its file, and
// whether the composite on it turns grey.
struct CompositeBackground
{
    QString id;
    QString path;
    bool blackAndWhite = false;
};

struct DecodedSource
{
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    int sourceWidth = 0;
    int sourceHeight = 0;
};

struct BackgroundReplaceResult
{
    std::optional<QString> path;
    std::optional<QString> error;
};

class BackgroundCompositeService
{
public:
    static constexpr int kDecodeLimit = 4800;
    using Progress = std::function<void(double fraction, const QString &text)>;

    explicit BackgroundCompositeService(PersonMattingService &matting);

    PersonMattingService &matting() const { return m_matting; }
    void setFaceDetection(FaceDetectionPort faces) { m_faces = std::move(faces); }

    QCoro::Task<BackgroundReplaceResult> replaceBackground(CompositeBackground background, QString sourcePath,
                                                           Progress progress = {});

    // These run on any worker.
    static std::optional<DecodedSource> decodeSource(const QByteArray &bytes);
    // Exactly width x height RGBA, the background scaled to cover and cut
    // centred; nullopt when it cannot be read or its cover size is over
    // the decoders' cap.
    static std::optional<std::vector<uint8_t>> fitBackground(const QByteArray &bytes, int width, int height);
    static QByteArray compositePixels(const std::vector<uint8_t> &source, const std::vector<uint8_t> &background,
                                      const std::vector<uint8_t> &mask, int width, int height, bool blackAndWhite);
    static QString outputName(const QString &sourcePath, const QString &backgroundId, qint64 ms);

private:
    QCoro::Task<std::vector<CompositeFaceBox>> detectFaces(QString sourcePath, int storedWidth, int storedHeight,
                                                           int width, int height);

    PersonMattingService &m_matting;
    FaceDetectionPort m_faces;
    std::optional<QString> m_cacheKey;
    std::shared_ptr<const PersonMatte> m_cachedMatte;
    std::shared_ptr<const DecodedSource> m_cachedSource;
};

} // namespace tv
