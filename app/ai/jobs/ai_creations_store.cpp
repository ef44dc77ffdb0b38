/*
 * Keeps a gallery of finished results: each has a copy of its picture and, when one can be made, a
 * smaller JPEG of the photo it came from, with a JSON list in the preferences. Adding writes the
 * files first, waiting on a worker for the before photo, and then loads, extends and saves the
 * list without a pause. Loading drops entries whose picture is gone and saves the shorter list;
 * removing takes the files and the entry together. Nothing is cached between calls, so the stored
 * text is the state the methods share.
 */
#include "app/ai/jobs/ai_creations_store.h"

#include "app/ai/jobs/ai_store_files.h"
#include "app/core/clock.h"
#include "app/core/durable_file.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/worker_pool.h"
#include "platform/codecs/image_decode.h"
#include "platform/codecs/image_encode.h"
#include "platform/codecs/image_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

const QString kPrefix = u"AiCreationsStore: "_s;
// The range of a date (±100,000,000 days in milliseconds).
constexpr double kCreatedLimitMs = 8'640'000'000'000'000.0;

// Either kept is true and the error empty, or kept is false and the error says why, for the log.
struct Before
{
    bool kept = false;
    QString error;
};

// Runs on a worker, so it uses nothing but its arguments and reports through its return value
// instead of logging.
Before makeBeforePhoto(const QString &sourcePath, const QString &targetPath)
{
    auto reader = codecs::openImageReader(QFile::encodeName(sourcePath).toStdString());
    if (!reader)
        return {false, u"the source is not a readable picture"_s};
    const codecs::FrameInfo &info = reader->info();
    // For 4000x3000 the scale is 1600 / 4000 = 0.4, giving 1600x1200. For 1000x800 it would be
    // 1.6, and the cap of 1.0 keeps the size.
    const double scale = std::min(1.0, double(AiCreationsStore::kBeforeLongSide) / std::max(info.width, info.height));
    // At least one pixel: a 10000x2 strip has scale 0.16, and its short side of 0.32 would round
    // to 0.
    const auto side
        = [scale](uint32_t value) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(value * scale))); };
    codecs::DecodedImage image;
    if (!codecs::decodeScaledUpright(*reader, side(info.width), side(info.height), image))
        return {false, u"the source does not decode"_s};
    // Takes the size from the decoded image, not from the request, so that it matches the pixels.
    const std::vector<uint8_t> jpeg
        = codecs::EncodeImageToMemory(image.pixels.data(), image.width, image.height, false, 0.88f, false);
    if (jpeg.empty())
        return {false, u"JPEG encoding failed"_s};
    QString why;
    if (!writeFileDurably(targetPath, QByteArray(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size())),
                          &why))
        return {false, why};
    return {true, {}};
}

} // namespace

nlohmann::json AiCreation::toJson() const
{
    nlohmann::json object = {{"id", id.toStdString()},
                             {"path", path.toStdString()},
                             {"title", title.toStdString()},
                             {"kind", kind.toStdString()},
                             {"created", created.toMSecsSinceEpoch()}};
    // Absent values are left out instead of being written as null.
    if (source)
        object["source"] = source->toStdString();
    if (before)
        object["before"] = before->toStdString();
    return object;
}

std::optional<AiCreation> AiCreation::fromJson(const nlohmann::json &object)
{
    const JsonFields fields(object);
    const QString path = fields.text("path");
    if (path.isEmpty())
        return std::nullopt;
    AiCreation creation;
    creation.path = path;
    // Without a stored id the path serves as one, so the entry can still be found and removed.
    creation.id = fields.text("id", path);
    creation.title = fields.text("title");
    creation.kind = fields.text("kind", u"style"_s);
    // The limit keeps the cast in range, and as 8.64e15 lies below 2^53 (about 9.007e15) a double
    // holds every whole millisecond exactly.
    const double created = fields.whole("created", 0, -kCreatedLimitMs, kCreatedLimitMs);
    creation.created = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(created)).toLocalTime();
    creation.source = fields.optionalText("source");
    creation.before = fields.optionalText("before");
    return creation;
}

AiCreationsStore::AiCreationsStore(Preferences &preferences, QString supportFolder, Clock &clock)
    : m_preferences(preferences)
    , m_supportFolder(std::move(supportFolder))
    , m_clock(clock)
{
}

QString AiCreationsStore::directory() const
{
    // Only names the folder; add() creates it.
    return m_supportFolder + u"/ai_creations"_s;
}

// The paths are taken by value because the coroutine is suspended while the worker runs and the
// caller's strings may be gone by then.
QCoro::Task<bool> AiCreationsStore::keepBeforePhoto(QString sourcePath, QString targetPath)
{
    auto job = [sourcePath, targetPath] { return makeBeforePhoto(sourcePath, targetPath); };
    Result<Before> made = co_await runInWorker(job);
    // There are two ways to fail: the worker call itself, or a reason returned by
    // makeBeforePhoto(). Both end in the same log line.
    const QString error = made.isSuccess() ? made.value().error : made.failure().message;
    if (made.isSuccess() && made.value().kept)
        co_return true;
    logLine(kPrefix + u"keeping the before photo failed: "_s + error);
    co_return false;
}

QCoro::Task<Result<AiCreation>> AiCreationsStore::add(QString resultPath, QString beforeSource, QString kind,
                                                      QString sourceName, QString title) const
{
    const QString folder = directory();
    if (!QDir().mkpath(folder))
        co_return ResultFailure(GeneralFailure(u"the creations folder cannot be made"_s));
    // Taken before any waiting, so the date is that of the call and not of the finished before
    // photo.
    const auto now = m_clock.wallNow();
    const QString id = u"c"_s + aiUniqueStamp(m_clock);
    const QString extension = resultPath.toLower().endsWith(u".png"_s) ? u".png"_s : u".jpg"_s;
    const QString copy = folder + QLatin1Char('/') + id + extension;
    QFile result(resultPath);
    if (!result.open(QIODevice::ReadOnly))
        co_return ResultFailure(GeneralFailure(u"the result cannot be read: "_s + result.errorString()));
    QString why;
    // The result is copied in full before the first co_await, so later changes to the original
    // file do not reach the gallery.
    if (!writeFileDurably(copy, result.readAll(), &why))
        co_return ResultFailure(GeneralFailure(why));
    result.close();

    // Shares the id with the copy, so the two files of a creation stay together and apart from
    // others.
    const QString beforePath = folder + QLatin1Char('/') + id + u"_before.jpg"_s;
    const bool kept = co_await keepBeforePhoto(beforeSource, beforePath);

    AiCreation creation;
    creation.id = id;
    creation.path = copy;
    creation.title = title;
    creation.kind = kind;
    creation.created = QDateTime::fromMSecsSinceEpoch(
                           std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
                           .toLocalTime();
    creation.source = sourceName;
    // A missing before photo is no failure; the creation is stored without one.
    if (kept)
        creation.before = beforePath;
    // Files first, with waiting; the list is read, changed and saved in one
    // step so two results that end together keep each other's entries.
    QList<AiCreation> list = load();
    list.prepend(creation);
    save(list);
    co_return ResultSuccess(std::move(creation));
}

namespace {

// Used by both load() and save(), so they agree on which entries are readable.
AiStoreEntries<AiCreation> storedCreations(const Preferences &preferences)
{
    const QString text
        = preferences.getString(QString::fromLatin1(AiCreationsStore::kPreferencesKey)).value_or(QString());
    return readAiStoreEntries<AiCreation>(
        text, [](const JsonFields &fields) { return AiCreation::fromJson(fields.object()); });
}

} // namespace

QList<AiCreation> AiCreationsStore::load() const
{
    AiStoreEntries<AiCreation> stored = storedCreations(m_preferences);
    if (!stored.error.isEmpty())
        noteUnreadableAiStore(m_preferences, QString::fromLatin1(kPreferencesKey), kPrefix, stored.error, stored.whole);
    QList<AiCreation> kept;
    // Only the main picture decides; an entry whose before photo has gone stays.
    for (const AiCreation &creation : stored.read)
        if (QFileInfo::exists(creation.path))
            kept.append(creation);
    if (stored.invalid > 0 || kept.size() < stored.read.size())
        save(kept);
    return kept;
}

void AiCreationsStore::save(const QList<AiCreation> &creations) const
{
    nlohmann::json list = nlohmann::json::array();
    for (const AiCreation &creation : creations)
        list.push_back(creation.toJson());
    // Goes to storedCreations() and not to load(), which itself calls save() and would recurse.
    saveAiStoreList(m_preferences, QString::fromLatin1(kPreferencesKey), std::move(list),
                    storedCreations(m_preferences).unreadable, kPrefix);
}

void AiCreationsStore::remove(const QString &id) const
{
    const QString folder = directory();
    QList<AiCreation> kept;
    for (const AiCreation &creation : load()) {
        if (creation.id != id) {
            kept.append(creation);
            continue;
        }
        // Files go before the list is saved: if the program stops in between, the next load()
        // drops the entry because its picture is gone.
        removeFileInsideFolder(creation.path, folder);
        if (creation.before)
            removeFileInsideFolder(*creation.before, folder);
    }
    save(kept);
}

} // namespace tv
