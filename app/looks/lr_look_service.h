#pragma once

// Stand-in until the look engine is built: the app-wide look service with
// its revision counter and before/after flag, its preset list, and the wait
// for running looks, which completes at once because no look runs yet.

#include "app/core/notifiers.h"
#include "app/core/result.h"
#include "app/looks/engine/develop_settings.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tv {

// One preset of the library. A rename makes a new object, so the parsed
// settings never outlive the text they came from.
class LrPreset
{
public:
    LrPreset(QString id, QString name, QString xmp)
        : m_id(std::move(id))
        , m_name(std::move(name))
        , m_xmp(std::move(xmp))
    {
    }

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    // For an import the file's text exactly as read; for a saved look the
    // text the preset writer made.
    const QString &xmp() const { return m_xmp; }

    // Parsed on first use and kept; a failure is not kept, so the next read
    // parses again.
    Result<DevelopSettings> settings() const;

private:
    QString m_id;
    QString m_name;
    QString m_xmp;
    mutable std::optional<DevelopSettings> m_settings;
};

using LrPresetList = std::vector<std::shared_ptr<const LrPreset>>;

class LrLookService : public QObject
{
    Q_OBJECT
public:
    // One for the run, made by the composition root.
    LrLookService() = default;

    // Raised when a photo's look is baked, removed or rolled back.
    qint64 revision() const { return m_revision; }
    // True shows the photos without their looks.
    BoolNotifier &showOriginal() { return m_showOriginal; }
    void toggleShowOriginal() { m_showOriginal.setValue(!m_showOriginal.value()); }

    // The preset library in its order; only the library changes it.
    const LrPresetList &presets() const { return m_presets; }
    void setPresets(LrPresetList presets);
    // The first preset with that id; none for no id or an id no preset has
    // (a look whose preset was deleted renders without one).
    std::shared_ptr<const LrPreset> presetById(const std::optional<QString> &id) const;

signals:
    void changed();

private:
    qint64 m_revision = 0;
    BoolNotifier m_showOriginal {false};
    LrPresetList m_presets;
};

// True when the looks are done (at once while none runs); false when the
// user cancelled or the calling screen is gone.
QCoro::Task<bool> awaitLookProcessing(QWidget *callingScreen, QString title);

} // namespace tv
