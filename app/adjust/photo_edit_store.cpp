/*
 * Keeps the effect values and style preset of each edited photo in memory and announces changes
 * through counters: one for the whole store, one per photo and one per photo's border. Reads go
 * through effectsFor(), which falls back to defaults kept in the preferences, and the writers
 * update the maps before they raise a counter, so a listener that reads back finds the new values.
 * Auto fix decodes on a worker, then merges its suggestion into the photo's current values.
 */
#include "app/adjust/photo_edit_store.h"

#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/core/worker_pool.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

bool isBorderType(EffectType type)
{
    return type == EffectType::stroke || type == EffectType::strokeColor;
}

// The analysis looks at a fixed 100 x 100 copy whatever the photo's size:
// one decode and two passes over 10,000 pixels per photo.
constexpr int kAnalysisSide = 100;

// Runs on a worker: the whole file read, decoded straight to the small
// size, and handed back as RGBA bytes; empty when nothing decodes.
QByteArray decodeForAnalysis(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // QBuffer reads from this array without copying it and the reader reads from the buffer, so
    // the three must be declared in this order to be destroyed in reverse.
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Has to be set before read(). The aspect ratio is not kept: a 4000 x 3000 photo is squeezed
    // into the square.
    reader.setScaledSize(QSize(kAnalysisSide, kAnalysisSide));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    out.reserve(rgba.width() * rgba.height() * 4);
    // Copies exactly width * 4 bytes of each row whatever the image's line stride: 400 bytes a
    // row, 40,000 for the full square.
    for (int y = 0; y < rgba.height(); ++y)
        out.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rgba.width() * 4);
    return out;
}

} // namespace

PhotoEditStore::PhotoEditStore(Preferences *preferences, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
{
}

void PhotoEditStore::initialize()
{
    preferences();
}

Preferences *PhotoEditStore::preferences() const
{
    // Only a successful lookup is remembered; after a miss the next call searches again. The
    // result can be null, so callers test it.
    if (!m_preferences)
        m_preferences = serviceLocator().find<Preferences>();
    return m_preferences;
}

QString PhotoEditStore::defaultPrefKey(EffectType type)
{
    // The key outlives the session in the preferences, so changing the prefix or a type's name
    // would orphan the defaults already saved.
    return u"effects_default_"_s + effectTypeName(type);
}

std::optional<double> PhotoEditStore::storedDefault(EffectType type) const
{
    Preferences *prefs = preferences();
    return prefs ? prefs->getDouble(defaultPrefKey(type)) : std::nullopt;
}

EffectValues PhotoEditStore::effectsFor(const QString &photoId) const
{
    const auto it = m_effects.constFind(photoId);
    // A stored entry wins as a whole, and defaults count only for photos without one. With a
    // stroke default of 3, an untouched photo reads 3 and follows later changes of the default,
    // because the built set is not saved.
    if (it != m_effects.constEnd())
        return *it;
    EffectValues built;
    for (EffectType type : allEffectTypes()) {
        double value = neutralValue(type);
        // The same two types are named in storeDefault(); a further type with a remembered default
        // has to be added in both places.
        if (type == EffectType::sharpness || type == EffectType::stroke)
            value = storedDefault(type).value_or(value);
        if (value != neutralValue(type))
            built = built.withValue(type, value);
    }
    return built;
}

StylePreset PhotoEditStore::stylePresetOf(const QString &photoId) const
{
    return m_styles.value(photoId, StylePreset::none);
}

bool PhotoEditStore::hasStylePreset(const QString &photoId) const
{
    return stylePresetOf(photoId) != StylePreset::none;
}

IntNotifier &PhotoEditStore::photoRevisionOf(const QString &photoId)
{
    // The slot reference is valid only until the hash changes, but the notifier is a separate heap
    // object owned by the store, so the reference returned to the caller survives later
    // insertions.
    IntNotifier *&counter = m_photoRevisions[photoId];
    if (!counter)
        counter = new IntNotifier(0, this);
    return *counter;
}

IntNotifier &PhotoEditStore::borderRevisionOf(const QString &photoId)
{
    IntNotifier *&counter = m_borderRevisions[photoId];
    if (!counter)
        counter = new IntNotifier(0, this);
    return *counter;
}

void PhotoEditStore::raiseBorderRevision(const QString &photoId)
{
    // Only counters someone asked for exist; nobody listens to the others.
    if (IntNotifier *counter = m_borderRevisions.value(photoId))
        counter->increment();
}

void PhotoEditStore::setEffect(const QString &photoId, EffectType type, double value)
{
    // Starts from effectsFor(), so the first edit also freezes the current defaults into the
    // photo's entry.
    m_effects.insert(photoId, effectsFor(photoId).withValue(type, value));
    if (isBorderType(type))
        raiseBorderRevision(photoId);
    bumpRevision(photoId);
}

void PhotoEditStore::setEffects(const QString &photoId, const EffectValues &values)
{
    m_effects.insert(photoId, values);
    bumpRevision(photoId);
    // Raised without comparing, since the new set may differ from the old one in its stroke
    // values.
    raiseBorderRevision(photoId);
}

void PhotoEditStore::setEffectForPhotos(const QStringList &photoIds, EffectType type, double value)
{
    for (const QString &id : photoIds)
        m_effects.insert(id, effectsFor(id).withValue(type, value));
    storeDefault(type, value);
    if (isBorderType(type)) {
        for (const QString &id : photoIds)
            raiseBorderRevision(id);
    }
    // A new default also changes what photos without an entry read, so the counters of unlisted
    // photos are raised too.
    bumpAllRevisions();
}

void PhotoEditStore::storeDefault(EffectType type, double value)
{
    if (type != EffectType::sharpness && type != EffectType::stroke)
        return;
    if (Preferences *prefs = preferences())
        prefs->setDouble(defaultPrefKey(type), value);
}

void PhotoEditStore::setStylePreset(const QString &photoId, StylePreset style)
{
    // Storing StylePreset::none is allowed and reads the same as having no entry.
    m_styles.insert(photoId, style);
    bumpRevision(photoId);
}

void PhotoEditStore::clearStylePreset(const QString &photoId)
{
    m_styles.remove(photoId);
    bumpRevision(photoId);
}

void PhotoEditStore::setStrokeFit(bool fit)
{
    if (m_strokeFit.value() == fit)
        return;
    m_strokeFit.setValue(fit);
    bumpAllRevisions();
    for (IntNotifier *counter : std::as_const(m_borderRevisions))
        counter->increment();
}

void PhotoEditStore::resetAll()
{
    m_effects.clear();
    m_styles.clear();
    clearDefaults();
    bumpAllRevisions();
}

void PhotoEditStore::resetKeepingStrokeDefault()
{
    // Must be read before clearDefaults() removes it. With a saved stroke of 3, photos afterwards
    // read stroke 3 and everything else neutral.
    const std::optional<double> stroke = storedDefault(EffectType::stroke);
    m_effects.clear();
    m_styles.clear();
    clearDefaults();
    if (stroke)
        storeDefault(EffectType::stroke, *stroke);
    bumpAllRevisions();
}

void PhotoEditStore::clearDefaults()
{
    Preferences *prefs = preferences();
    if (!prefs)
        return;
    for (EffectType type : allEffectTypes())
        prefs->remove(defaultPrefKey(type));
}

void PhotoEditStore::bumpRevision(const QString &photoId)
{
    // value() yields null for an unknown id and, unlike operator[], adds no empty slot.
    if (IntNotifier *counter = m_photoRevisions.value(photoId))
        counter->increment();
    m_revision.increment();
}

void PhotoEditStore::bumpAllRevisions()
{
    m_revision.increment();
    for (IntNotifier *counter : std::as_const(m_photoRevisions))
        counter->increment();
}

// The arguments are taken by value because the coroutine outlives the call that starts it. The
// store must still exist when the worker finishes, as its analyzer is used then.
QCoro::Task<std::optional<AutoFixSuggestion>> PhotoEditStore::analyzeForAutoFix(QString path, double strength)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        co_return std::nullopt;
    // A named job: GCC 12 mishandles a capturing temporary inside co_await.
    auto decode = [path] { return decodeForAnalysis(path); };
    Result<QByteArray> decoded = co_await runInWorker(std::move(decode));
    if (!decoded.isSuccess() || decoded.value().isEmpty())
        co_return std::nullopt;
    const EffectSuggestions raw = m_autoFix.suggest(m_autoFix.statistics(decoded.value()));
    AutoFixSuggestion suggestion;
    suggestion.values = AutoFixAnalyzer::scaled(raw, strength);
    // Built from the scaled values, so the text describes what will be applied.
    suggestion.message = m_autoFix.message(suggestion.values);
    co_return suggestion;
}

EffectValues PhotoEditStore::merged(const QString &photoId, const AutoFixSuggestion &suggestion) const
{
    // Types the suggestion does not name keep the photo's present value.
    EffectValues values = effectsFor(photoId);
    for (const auto &[type, value] : suggestion.values)
        values = values.withValue(type, value);
    return values;
}

QCoro::Task<QString> PhotoEditStore::autoFixPhotos(QList<AutoFixTarget> photos, IsCancelled isCancelled,
                                                   OnProgress onProgress, double strength, IsInEvent isInEvent)
{
    if (photos.isEmpty())
        co_return tv::tr(u"אין תמונות לתיקון"_s);
    const int total = int(photos.size());
    int fixed = 0;
    for (int i = 1; i <= total; ++i) {
        if (isCancelled && isCancelled())
            break;
        const AutoFixTarget photo = photos[i - 1];
        if (isInEvent && !isInEvent(photo.id)) {
            if (onProgress)
                onProgress(i, total);
            continue;
        }
        const std::optional<AutoFixSuggestion> suggestion = co_await analyzeForAutoFix(photo.path, strength);
        if (onProgress)
            onProgress(i, total);
        // Cancelling may happen during the analysis, so it is tested again and the finished
        // suggestion is dropped. Photos fixed earlier stay fixed and are counted in the closing
        // text.
        if (isCancelled && isCancelled())
            break;
        // An unreadable photo advances the progress but not the count: with one among three,
        // progress reaches 3 of 3 and the text says 2.
        if (!suggestion)
            continue;
        // Read after the analysis, so edits made while it ran are kept.
        m_effects.insert(photo.id, merged(photo.id, *suggestion));
        bumpRevision(photo.id);
        raiseBorderRevision(photo.id);
        ++fixed;
    }
    co_return tv::tr(u"תוקנו {0} תמונות אוטומטית"_s, {QString::number(fixed)});
}

QCoro::Task<std::optional<QString>> PhotoEditStore::autoFixPhoto(QString photoId, QString path, IsCancelled isCancelled,
                                                                 double strength)
{
    const std::optional<AutoFixSuggestion> suggestion = co_await analyzeForAutoFix(path, strength);
    // An empty result means either a failed analysis or a cancel; in both cases the photo is left
    // unchanged.
    if (!suggestion || (isCancelled && isCancelled()))
        co_return std::nullopt;
    setEffects(photoId, merged(photoId, *suggestion));
    co_return suggestion->message;
}

} // namespace tv
