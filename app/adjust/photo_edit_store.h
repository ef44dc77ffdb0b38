#pragma once

// The basic edits of the current event, in memory: one EffectValues and one
// StylePreset per photo id (or enlargement key "seff_<id>"), the stored
// sharpness and border-width defaults, the border-fit switch, and the
// revision counters screens listen to so they redraw exactly the photos
// whose edits changed. Edits are not saved across runs; only the two
// defaults are, in the preferences.

#include "app/adjust/auto_fix_analyzer.h"
#include "app/adjust/effect_values.h"
#include "app/core/notifiers.h"
#include "app/model/style_preset.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tv {

class Preferences;

// One photo handed to the automatic edit.
struct AutoFixTarget
{
    QString id;
    QString path;
};

class PhotoEditStore : public QObject
{
    Q_OBJECT
public:
    // Without preferences the store looks up the registered ones on first
    // use.
    explicit PhotoEditStore(Preferences *preferences = nullptr, QObject *parent = nullptr);

    // Start-up: takes the registered preferences now.
    void initialize();

    static QString defaultPrefKey(EffectType type);

    // Reading.
    EffectValues effectsFor(const QString &photoId) const;
    StylePreset stylePresetOf(const QString &photoId) const;
    bool hasStylePreset(const QString &photoId) const;
    IntNotifier &photoRevisionOf(const QString &photoId);
    IntNotifier &borderRevisionOf(const QString &photoId);
    IntNotifier &revision() { return m_revision; }
    BoolNotifier &strokeFit() { return m_strokeFit; }
    const QHash<QString, EffectValues> &effects() const { return m_effects; }
    const AutoFixAnalyzer &autoFix() const { return m_autoFix; }
    // The value new photos start with, when one is stored.
    std::optional<double> storedDefault(EffectType type) const;

    // Changing.
    void setEffect(const QString &photoId, EffectType type, double value);
    void setEffects(const QString &photoId, const EffectValues &values);
    void setEffectForPhotos(const QStringList &photoIds, EffectType type, double value);
    void storeDefault(EffectType type, double value);
    void setStylePreset(const QString &photoId, StylePreset style);
    void clearStylePreset(const QString &photoId);
    void setStrokeFit(bool fit);
    void resetAll();
    // At each new import: everything goes except the border width default.
    void resetKeepingStrokeDefault();
    void clearDefaults();

    void bumpRevision(const QString &photoId);
    void bumpAllRevisions();

    // Automatic fixes. A suggestion for one file, scaled by the strength;
    // none when the file is missing or does not decode.
    QCoro::Task<std::optional<AutoFixSuggestion>> analyzeForAutoFix(QString path, double strength);

    using IsCancelled = std::function<bool()>;
    using OnProgress = std::function<void(int done, int total)>;
    // Whether a photo is still in the event; empty counts every photo as
    // present.
    using IsInEvent = std::function<bool(const QString &photoId)>;

    // Photos one at a time, each result merged into the record the photo
    // has when it arrives; the text says how many were fixed.
    QCoro::Task<QString> autoFixPhotos(QList<AutoFixTarget> photos, IsCancelled isCancelled, OnProgress onProgress,
                                       double strength, IsInEvent isInEvent = {});
    // The suggestion's message, or none when cancelled or undecodable.
    QCoro::Task<std::optional<QString>> autoFixPhoto(QString photoId, QString path, IsCancelled isCancelled,
                                                     double strength);

private:
    Preferences *preferences() const;
    void raiseBorderRevision(const QString &photoId);
    EffectValues merged(const QString &photoId, const AutoFixSuggestion &suggestion) const;

    mutable Preferences *m_preferences = nullptr;
    QHash<QString, EffectValues> m_effects;
    QHash<QString, StylePreset> m_styles;
    AutoFixAnalyzer m_autoFix;
    IntNotifier m_revision;
    // Owned by the store (children); never removed, so a listener's counter
    // stays valid for the whole run.
    QHash<QString, IntNotifier *> m_photoRevisions;
    QHash<QString, IntNotifier *> m_borderRevisions;
    BoolNotifier m_strokeFit {true};
};

} // namespace tv
