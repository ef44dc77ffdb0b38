#pragma once

// The collage's photos decoded once, at most 1600 pixels on their longer
// side, held by path while they are in the collage. A path is decoded at
// most once at a time (later requests join the decode in flight), a file
// that failed is not tried again until it left the collage, and every
// finished decode bumps version() and signals changed() so the canvas
// repaints.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tv {

// Upright sRGB pixels of any import format, the longer side brought down to
// maxSide (never enlarged), or nothing; a failure is logged as "Collage:
// could not decode <path>: <reason>". Runs on the calling thread.
std::optional<QImage> decodeImageFileNow(const QString &path, int maxSide);
// The same on a worker thread.
QCoro::Task<std::optional<QImage>> decodeImageFile(QString path, int maxSide);

class CollageImageCache : public QObject
{
    Q_OBJECT

public:
    using Decoder = std::function<QCoro::Task<std::optional<QImage>>(QString path, int maxSide)>;
    static constexpr int kMaxSide = 1600;

    explicit CollageImageCache(Decoder decoder = decodeImageFile, QObject *parent = nullptr);

    QCoro::Task<std::optional<QImage>> load(QString path);
    // Without waiting or starting anything: for painting.
    const QImage *imageFor(const QString &path) const;
    // Releases the images and forgets the failures of every path not in
    // keep; decodes in flight finish and are stored all the same.
    void retainOnly(const QSet<QString> &keep);
    // Drops one decoded image (its failure, if any, stays).
    void release(const QString &path) { m_decoded.remove(path); }

    int version() const { return m_version; }
    int decodedCount() const { return int(m_decoded.size()); }
    bool isFailed(const QString &path) const { return m_failed.contains(path); }
    bool isInFlight(const QString &path) const { return m_inFlight.contains(path); }

signals:
    void changed();

private:
    struct Pending;
    class PendingAwaiter;

    QCoro::Task<> runDecode(QString path, std::shared_ptr<Pending> pending);

    Decoder m_decoder;
    QHash<QString, QImage> m_decoded;
    QHash<QString, std::shared_ptr<Pending>> m_inFlight;
    QSet<QString> m_failed;
    int m_version = 0;
};

} // namespace tv
