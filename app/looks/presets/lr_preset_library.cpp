// The preset library of the look service: the presets the photographer
// imported or saved, kept in "lightroom_presets/presets.json", and the batch
// that applies one of them to many photos.

#include "app/looks/presets/lr_preset_library.h"

#include "app/core/durable_file.h"
#include "app/core/log.h"
#include "app/core/worker_pool.h"
#include "app/looks/lr_look_service.h"
#include "app/looks/presets/xmp_preset_writer.h"
#include "app/photos/image_store.h"
#include "app/photos/raw_develop_service.h"
#include "platform/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tv {

using namespace Qt::StringLiterals;

// ---- files

Result<QString> readPresetFile(const QString &path)
{
    const QFileInfo info(path);
    // Not a FIFO or a device: opening one could block or never end.
    if (!info.isFile())
        return ResultFailure(FileMissingFailure(u"not a file: "_s + path));
    if (info.size() > kMaxPresetFileBytes)
        return ResultFailure(GeneralFailure(u"larger than 4 MiB: "_s + path, u"FORMAT_ERROR"_s));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ResultFailure(GeneralFailure(file.errorString()));
    // The size can change between the look and the read.
    const QByteArray bytes = file.read(kMaxPresetFileBytes + 1);
    if (bytes.size() > kMaxPresetFileBytes)
        return ResultFailure(GeneralFailure(u"larger than 4 MiB: "_s + path, u"FORMAT_ERROR"_s));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return ResultFailure(GeneralFailure(u"not UTF-8 text: "_s + path, u"FORMAT_ERROR"_s));
    return ResultSuccess(std::move(text));
}

namespace {

nlohmann::ordered_json presetToJson(const LrPreset &preset)
{
    // The key order is part of the file's format.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = preset.id().toStdString();
    object["name"] = preset.name().toStdString();
    object["xmp"] = preset.xmp().toStdString();
    return object;
}

Result<std::shared_ptr<const LrPreset>> presetFromJson(const nlohmann::json &element, size_t index)
{
    if (!element.is_object())
        return ResultFailure(GeneralFailure(u"element %1 is not an object"_s.arg(index)));
    const auto text = [&element](const char *key) -> std::optional<QString> {
        const auto found = element.find(key);
        if (found == element.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    const std::optional<QString> id = text("id");
    const std::optional<QString> name = text("name");
    const std::optional<QString> xmp = text("xmp");
    const std::pair<const char *, const std::optional<QString> *> fields[]
        = {{"id", &id}, {"name", &name}, {"xmp", &xmp}};
    for (const auto &[key, value] : fields)
        if (!*value)
            return ResultFailure(
                GeneralFailure(u"element %1 has no text \"%2\""_s.arg(index).arg(QString::fromLatin1(key))));
    return ResultSuccess(LrPreset::parsed(*id, *name, *xmp));
}

} // namespace

namespace {

// The list now holds at most the presets read before the fault; the next
// save must not put that short list over the only copy of the others.
bool moveDamagedFileAside(const QString &path, Clock::WallTime now)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    QString aside = path + u".bad-"_s + QString::number(ms);
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + u".bad-"_s + QString::number(ms) + u'-' + QString::number(n);
    if (QFile::rename(path, aside)) {
        logLine(u"LrLookService: the preset library that failed to load was moved to "_s + aside);
        return true;
    }
    logLine(u"LrLookService: the preset library that failed to load could not be moved aside; presets are not "
            "saved in this run"_s);
    return false;
}

} // namespace

QString LrLookService::presetsFilePath() const
{
    const QString support = m_links.supportFolder.isEmpty() ? platform::appFolderPath(platform::AppFolder::Support)
                                                            : m_links.supportFolder;
    return support + u"/lightroom_presets/presets.json"_s;
}

namespace {

// What a library operation answers when its service went away while it
// waited for a worker.
ResultFailureValue serviceClosed()
{
    return ResultFailure(GeneralFailure(u"the look service closed"_s));
}

struct LoadedLibrary
{
    LrPresetList presets;
    QString error;
    bool read = false; // a list was read, whole or up to a damaged entry
};

// Reads the library file and parses every preset in it; on a worker, since
// each preset may be megabytes of XML.
LoadedLibrary readLibrary(const QString &path)
{
    LoadedLibrary out;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        out.error = u"cannot create "_s + QFileInfo(path).absolutePath();
        return out;
    }
    if (!QFileInfo::exists(path))
        return out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    const QByteArray bytes = file.readAll();
    const nlohmann::json list = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (list.is_discarded()) {
        out.error = u"not valid JSON"_s;
        return out;
    }
    if (!list.is_array()) {
        out.error = u"not a JSON array"_s;
        return out;
    }
    out.read = true;
    for (size_t i = 0; i < list.size(); ++i) {
        Result<std::shared_ptr<const LrPreset>> preset = presetFromJson(list[i], i);
        if (!preset.isSuccess()) {
            out.error = preset.failure().message;
            break;
        }
        out.presets.push_back(preset.value());
    }
    return out;
}

} // namespace

QCoro::Task<void> LrLookService::loadPresets()
{
    if (m_presetsLoaded)
        co_return;
    // A second caller while the file is read waits for the same read: going
    // on with the empty list could save it over the file.
    if (m_presetsLoading) {
        const Completion<bool> loading = *m_presetsLoading;
        co_await loading;
        co_return;
    }
    m_presetsLoading = Completion<bool>();
    const QString path = presetsFilePath();
    auto read = [path] { return readLibrary(path); };
    QPointer<LrLookService> self(this);
    Result<LoadedLibrary> loaded = co_await runInWorker(std::move(read));
    // Gone meanwhile (its screen closed): the waiters belong to it and are
    // left as they are.
    if (!self)
        co_return;
    QString error = loaded.isSuccess() ? loaded.value().error : loaded.failure().message;
    if (loaded.isSuccess() && loaded.value().read)
        m_presets = std::move(loaded.value().presets);
    if (!error.isEmpty()) {
        logLine(u"LrLookService load failed: "_s + error);
        if (QFileInfo::exists(path))
            m_presetsFileKept = !moveDamagedFileAside(path, clock().wallNow());
    }
    m_presetsLoaded = true;
    Completion<bool> loading = *m_presetsLoading;
    m_presetsLoading.reset();
    notifyChanged();
    loading.complete(true);
}

QCoro::Task<Result<void>> LrLookService::savePresets()
{
    if (m_presetsFileKept)
        co_return ResultFailure(GeneralFailure(u"the preset library that failed to load is kept as it is"_s));
    const QString path = presetsFilePath();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &preset : m_presets)
        list.push_back(presetToJson(*preset));
    const std::string text = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    QString error;
    if (!writeFileDurably(path, QByteArray::fromStdString(text), &error))
        co_return ResultFailure(GeneralFailure(error));
    co_return ResultSuccess();
}

QCoro::Task<Result<std::shared_ptr<const LrPreset>>> LrLookService::importPresetXmp(QString xmp, QString fallbackName)
{
    QPointer<LrLookService> self(this);
    co_await loadPresets();
    if (!self)
        co_return serviceClosed();
    // A chosen file may hold megabytes of XML: read off the GUI thread, and
    // the preset keeps that parse.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto parse = [id, xmp, fallbackName] { return LrPreset::parsed(id, fallbackName, xmp); };
    const Result<std::shared_ptr<const LrPreset>> parsed = co_await runInWorker(std::move(parse));
    if (!self)
        co_return serviceClosed();
    if (!parsed.isSuccess())
        co_return ResultFailure(parsed.failure());
    const Result<DevelopSettings> settings = parsed.value()->settings();
    if (!settings.isSuccess())
        co_return ResultFailure(settings.failure());
    // A white-balance name alone is no preset: it would render as nothing.
    if (settings.value().numbers().isEmpty() && settings.value().curves().isEmpty())
        co_return ResultFailure(GeneralFailure(u"No Camera Raw settings"_s, u"FORMAT_ERROR"_s));
    const std::optional<QString> &own = settings.value().name();
    std::shared_ptr<const LrPreset> preset = own && !own->isEmpty() ? parsed.value()->renamed(*own) : parsed.value();
    m_presets.push_back(preset);
    // A failed save leaves the preset in the library for this run; the
    // caller still learns of the failure and counts the file as not
    // imported.
    Result<void> saved = co_await savePresets();
    notifyChanged();
    if (!saved.isSuccess())
        co_return ResultFailure(saved.failure());
    co_return ResultSuccess(std::shared_ptr<const LrPreset>(preset));
}

QCoro::Task<Result<void>> LrLookService::renamePreset(QString id, QString name)
{
    const auto found
        = std::find_if(m_presets.begin(), m_presets.end(), [&id](const auto &preset) { return preset->id() == id; });
    if (found == m_presets.end())
        co_return ResultSuccess();
    // The XMP text keeps its own name: an export later still carries it.
    *found = (*found)->renamed(name);
    // A failed save keeps the new name for this run and says so.
    Result<void> saved = co_await savePresets();
    notifyChanged();
    co_return saved;
}

QCoro::Task<Result<void>> LrLookService::deletePreset(QString id)
{
    // Read first: a save before the library was read would write over it.
    QPointer<LrLookService> self(this);
    co_await loadPresets();
    if (!self)
        co_return serviceClosed();
    // Every preset of the id: the panel knows a preset by its id alone.
    std::erase_if(m_presets, [&id](const auto &preset) { return preset->id() == id; });
    // A failed save keeps the removal for this run and says so.
    Result<void> saved = co_await savePresets();
    notifyChanged();
    co_return saved;
}

QCoro::Task<Result<std::shared_ptr<const LrPreset>>> LrLookService::createPresetFromPhoto(ImageItem photo, QString name)
{
    QPointer<LrLookService> self(this);
    co_await loadPresets();
    if (!self)
        co_return serviceClosed();
    DevelopSettings base = DevelopSettings::empty();
    DevelopSettings::Overrides overrides;
    if (const LookAssignment *look = lookFor(photo)) {
        if (const auto preset = presetById(look->presetId)) {
            Result<DevelopSettings> settings = preset->settings();
            if (settings.isSuccess())
                base = settings.value();
        }
        for (const auto &[key, value] : look->values)
            overrides.emplace_back(key, value);
    }
    const QUuid uuid = QUuid::createUuid();
    const QString xmp = writePresetXmp(base.withOverrides(overrides), name, uuid.toString(QUuid::Id128).toUpper());
    // The look's settings go through the written text, as a later run reads
    // them; that parse runs in a worker too.
    const QString id = uuid.toString(QUuid::WithoutBraces);
    auto parse = [id, name, xmp] { return LrPreset::parsed(id, name, xmp); };
    Result<std::shared_ptr<const LrPreset>> parsed = co_await runInWorker(std::move(parse));
    if (!self)
        co_return serviceClosed();
    if (!parsed.isSuccess())
        co_return ResultFailure(parsed.failure());
    std::shared_ptr<const LrPreset> preset = parsed.value();
    m_presets.push_back(preset);
    Result<void> saved = co_await savePresets();
    if (!saved.isSuccess()) {
        // As with an import: the preset stays in the library for this run,
        // and the look is left as it was, since the caller is told the
        // preset was not saved.
        notifyChanged();
        co_return ResultFailure(saved.failure());
    }
    if (LookAssignment *look = lookFor(photo)) {
        // The preset renders what the look rendered, so the baked file and
        // the preview stand as they are: the generation stays.
        look->presetId = preset->id();
        look->values.clear();
    }
    notifyChanged();
    co_return ResultSuccess(std::shared_ptr<const LrPreset>(preset));
}

// ---- applying a preset to photos

struct LrLookService::PresetBatch
{
    QList<ImageItem> queue;
    std::shared_ptr<const LrPreset> preset;
    int total = 0;
    int done = 0;
    int processed = 0;
    bool batchMode = false;
    qint64 startGeneration = 0;
};

QCoro::Task<int> LrLookService::applyPresetToPhotos(QList<ImageItem> photos, std::shared_ptr<const LrPreset> preset,
                                                    QString label)
{
    auto batch = std::make_shared<PresetBatch>();
    batch->queue = photos;
    batch->preset = std::move(preset);
    batch->total = int(photos.size());
    batch->batchMode = batch->total > 1;
    batch->startGeneration = m_batchGeneration;
    beginProcessing(label);
    reportProgress(0, batch->total);
    // The loops bound how many bakes the batch has running at a time.
    const int loops = std::min(maxConcurrentBakes(), std::max(1, batch->total));
    try {
        std::vector<QCoro::Task<void>> running;
        for (int i = 0; i < loops; ++i)
            running.push_back(applyPresetLoop(batch));
        for (QCoro::Task<void> &loop : running)
            co_await std::move(loop);
    } catch (...) {
        endProcessing();
        throw;
    }
    endProcessing();
    notifyChanged();
    co_return batch->done;
}

QCoro::Task<void> LrLookService::applyPresetLoop(std::shared_ptr<PresetBatch> batch)
{
    while (!batch->queue.isEmpty() && m_batchGeneration == batch->startGeneration)
        co_await applyPresetNext(batch);
}

QCoro::Task<void> LrLookService::applyPresetNext(std::shared_ptr<PresetBatch> batch)
{
    const ImageItem taken = batch->queue.takeFirst();
    const std::optional<ImageItem> photo = m_links.images ? m_links.images->findById(taken.id()) : std::nullopt;
    if (!photo) {
        ++batch->processed;
        co_return;
    }
    const QString id = photo->id();
    LookAssignment &look = ensureLook(*photo);
    look.presetId = batch->preset->id();
    look.values.clear();
    ++look.generation;
    if (look.debounceTimer)
        look.debounceTimer->stop();
    look.batch = batch->batchMode;
    std::erase(m_previewQueue, id);

    bool bake = true;
    if (batch->batchMode) {
        m_previewEdges[id] = m_links.lowResource ? 480 : 640;
        m_previewFast[id] = false;
        m_previewQueue.push_back(id);
        startPreviewQueue();
        // Only a developed RAW copy that will be printed is baked now: its
        // bake develops the RAW again, which is too slow to leave for the
        // print. Every other photo is baked when its file is needed.
        const std::optional<QString> raw = m_links.rawSourceOf ? m_links.rawSourceOf(look.sourcePath)
                                                               : RawDevelopService::rawSourceOf(look.sourcePath);
        bake = photo->duplicateCount() >= 1 && raw && presetById(batch->preset->id());
        if (!bake)
            ++batch->done;
    }
    if (bake && co_await ensureBaked(id))
        ++batch->done;
    ++batch->processed;
    if (m_batchGeneration == batch->startGeneration)
        reportProgress(batch->processed, batch->total);
}

} // namespace tv
