#pragma once

// Saved basic-effect presets: named sets of the sixteen effect values the
// photographer applies again with one click, kept for the whole
// application in the preference "user_effect_presets_v1", and the panel
// section that lists, applies, saves and deletes them.

#include "app/adjust/effect_type.h"
#include "app/core/clock.h"
#include "app/core/notifiers.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace tv {

class Preferences;

using EffectValueMap = std::vector<std::pair<EffectType, double>>;

struct UserEffectPreset
{
    QString id; // creation time in ms since the epoch
    QString name; // trimmed, never empty
    EffectValueMap values;

    nlohmann::ordered_json toJson() const;
    // None when "id" or "name" is not a text or "values" is not an object;
    // entries of no effect type or with a value that is no number are
    // skipped.
    static std::optional<UserEffectPreset> fromJson(const nlohmann::ordered_json &json);
};

class UserEffectPresetStore : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kPrefKey = "user_effect_presets_v1";

    explicit UserEffectPresetStore(Preferences &prefs, Clock &clock = systemClock(), QObject *parent = nullptr);

    // Reads the preference once per run. A value that does not decode
    // gives an empty list, and is copied to a key of its own first, so the
    // next save does not erase the only copy.
    void load();
    bool loaded() const { return m_loaded; }
    const QList<UserEffectPreset> &presets() const { return m_presets; }
    IntNotifier &revision() { return m_revision; }

    UserEffectPreset add(const QString &name, const EffectValueMap &values);
    void remove(const QString &id);
    void save();

private:
    Preferences &m_prefs;
    Clock &m_clock;
    QList<UserEffectPreset> m_presets;
    bool m_loaded = false;
    IntNotifier m_revision;
};

class FlowBox;

// The saved-presets section: title and "save" link, then a chip per preset
// (the one last applied or saved here selected) or "no saved presets".
class UserEffectPresetsPanel : public QWidget
{
    Q_OBJECT
public:
    using CurrentValues = std::function<EffectValueMap()>;
    using ApplyValues = std::function<void(const EffectValueMap &)>;

    UserEffectPresetsPanel(UserEffectPresetStore &store, CurrentValues current, ApplyValues apply,
                           QWidget *parent = nullptr);

    const std::optional<QString> &lastAppliedId() const { return m_lastAppliedId; }
    void apply(const QString &id);
    // The dialogs; answered with the name (none: cancelled) and yes or no.
    QCoro::Task<> save();
    QCoro::Task<> confirmDelete(QString id);

    void rebuild();

signals:
    // After a preset was applied: the host redraws.
    void applied();

protected:
    void showEvent(QShowEvent *event) override;

private:
    UserEffectPresetStore &m_store;
    CurrentValues m_current;
    ApplyValues m_apply;
    bool m_loaded = false;
    std::optional<QString> m_lastAppliedId;
    QLabel *m_title = nullptr;
    QWidget *m_saveLink = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_chips = nullptr;
};

// A one-line name asked for in a dialog.
struct PresetTextQuestion
{
    QString dialogName {};
    QString fieldName {};
    QString title {};
    QString initial {};
    QString hint {};
    QString note {}; // empty: none
    QString cancelText {};
    QString okText {};
    int fieldMinimumWidth = 0; // 0: the field's own
};

// The trimmed text, or none when the dialog was cancelled or left blank.
QCoro::Task<std::optional<QString>> askPresetText(QWidget *parent, PresetTextQuestion question);

// The name dialog of a new preset: the trimmed name, or none when it was
// cancelled or left blank.
QCoro::Task<std::optional<QString>> askPresetName(QWidget *parent);

} // namespace tv
