/*
 * Keeps a frame file path and three colour tweaks per frame type in memory and raises the revision
 * after changing them. A new file is checked on a worker first, and its path is stored only once
 * that check has passed. The tweaks are written for all file-carrying types together, though they
 * are read per type.
 */
#include "app/frames/frame_store.h"

#include "app/core/worker_pool.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Keeps a file that cannot be read apart from one that reads but is no image, since setFrameFile
// reports them as different failures.
enum class FrameFileCheck { ok, missing, undecodable, unreadable };

struct FrameFileOutcome
{
    FrameFileCheck check = FrameFileCheck::ok;
    QString error;
};

// Runs on a worker: the whole file is read and decoded once, only to learn
// whether it is an image at all.
FrameFileOutcome checkFrameFile(const QString &path)
{
    // A folder counts as missing too.
    if (!QFileInfo(path).isFile())
        return {FrameFileCheck::missing, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {FrameFileCheck::unreadable, file.errorString()};
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this test a broken read would be
    // reported as a picture that does not decode.
    if (file.error() != QFileDevice::NoError)
        return {FrameFileCheck::unreadable, file.errorString()};
    if (QImage::fromData(bytes).isNull())
        return {FrameFileCheck::undecodable, {}};
    return {};
}

} // namespace

const QList<FrameType> &FrameStore::frameFileTypes()
{
    static const QList<FrameType> types
        = {FrameType::portrait, FrameType::landscape, FrameType::polaroid, FrameType::strips};
    return types;
}

bool FrameStore::hasFrameFile(FrameType type) const
{
    // A type without an entry reads as an empty path, so an empty path stored for a type also
    // counts as no file.
    return type != FrameType::none && !m_frameFiles.value(type).isEmpty();
}

std::optional<QString> FrameStore::frameFileFor(FrameType type) const
{
    if (!hasFrameFile(type))
        return std::nullopt;
    return m_frameFiles.value(type);
}

QList<FrameType> FrameStore::typesWithFrameFile() const
{
    QList<FrameType> out;
    for (FrameType type : frameFileTypes()) {
        if (hasFrameFile(type))
            out << type;
    }
    return out;
}

// The store is touched again after the wait, so it must outlive the task. When two calls for one
// type overlap, the one whose check ends last sets the path.
QCoro::Task<Result<>> FrameStore::setFrameFile(FrameType type, QString path)
{
    // A named job: GCC 12 mishandles a capturing temporary inside co_await.
    auto check = [path] { return checkFrameFile(path); };
    Result<FrameFileOutcome> checked = co_await runInWorker(std::move(check));
    if (!checked.isSuccess())
        co_return ResultFailure(GeneralFailure(u"Failed to set frame file: "_s + checked.failure().message));
    switch (checked.value().check) {
    case FrameFileCheck::missing:
        co_return ResultFailure(FileMissingFailure(u"Frame file does not exist: "_s + path));
    case FrameFileCheck::undecodable:
        co_return ResultFailure(ImageDecodeFailure(u"Could not decode frame image: "_s + path));
    case FrameFileCheck::unreadable:
        co_return ResultFailure(GeneralFailure(u"Failed to set frame file: "_s + checked.value().error));
    case FrameFileCheck::ok:
        break;
    }
    m_frameFiles.insert(type, path);
    // Even the same path again: the file may have been replaced in place.
    m_revision.increment();
    co_return ResultSuccess();
}

void FrameStore::clearFrameFile(FrameType type)
{
    // Clearing a type that has no file raises no revision, which spares listeners a needless
    // redraw.
    if (m_frameFiles.remove(type) > 0)
        m_revision.increment();
}

std::optional<AppliedFrame> FrameStore::firstAppliedFrameFor(ImageOrientation orientation) const
{
    const QList<AppliedFrame> &list = orientation == ImageOrientation::portrait ? m_portraitFrames : m_landscapeFrames;
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

double FrameStore::tweakFor(FrameTweak tweak, FrameType type) const
{
    // The enumerator's value is the index into the array of three maps, so a new tweak needs a
    // larger array.
    return m_tweaks[static_cast<int>(tweak)].value(type, 0.0);
}

void FrameStore::setTweak(FrameTweak tweak, double value)
{
    const double clamped = std::clamp(value, -1.0, 1.0);
    for (FrameType type : frameFileTypes())
        m_tweaks[static_cast<int>(tweak)].insert(type, clamped);
    // Raised once after the loop, so a listener never sees some types with the new value and
    // others with the old. A value of 1.5 is stored as 1.
    m_revision.increment();
}

void FrameStore::resetTweaks()
{
    for (auto &map : m_tweaks) {
        for (FrameType type : frameFileTypes())
            map.insert(type, 0.0);
    }
    m_revision.increment();
}

} // namespace tv
