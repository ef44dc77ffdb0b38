#pragma once

// The one application-wide holder of the current magnet size, the user's
// custom sizes and the cell aspect the print sidebar publishes for the
// on-screen magnet cells. Listeners connect to changed().

#include "app/core/preferences.h"
#include "app/model/magnet_size.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <vector>

namespace tv {

inline constexpr const char *kCurrentMagnetSizeKey = "current_magnet_size";
inline constexpr const char *kCustomMagnetSizesKey = "custom_magnet_sizes";

class MagnetSizeManager : public QObject
{
    Q_OBJECT
public:
    MagnetSizeManager(Preferences *prefs, QObject *parent = nullptr);
    ~MagnetSizeManager() override;

    // Reads both preferences once; start-up awaits it before the first
    // screen. Never notifies and never writes back.
    QCoro::Task<> loadPreferences();

    const MagnetSize &currentSize() const { return m_currentSize; }
    const std::vector<MagnetSize> &customSizes() const { return m_customSizes; }
    std::optional<double> cellAspect() const { return m_cellAspect; }

    // The built-in sizes followed by the custom ones, each in its order.
    std::vector<MagnetSize> allSizes() const;

    // By id only: a custom size with built-in dimensions is not built-in.
    static bool isBuiltIn(const MagnetSize &size);

    // Null, NaN and values not above 0 all mean "no aspect"; a change below
    // 0.001 is not a change, so a sidebar that republishes the same aspect
    // on every notification does not loop.
    void publishCellAspect(std::optional<double> aspect);

    // The changing operations. The store keeps a change in memory at once
    // and writes it soon after, so they complete before they return. A
    // write the store refuses is logged ("ERROR: MagnetSizeManager - ");
    // the change stays in memory for this run either way.

    // Makes the size current, clears the published aspect (it was computed
    // for the old size) and notifies, also when the write failed: the size
    // in memory changed, and screens must show the one prints will use.
    // False when the size could not be written.
    bool setCurrentSize(const MagnetSize &size);

    struct AddedCustomSize
    {
        enum class Outcome {
            Added,
            Duplicate, // a custom size of the same dimensions was listed already
            NotSaved, // listed for this run, but the store refused the write
        };
        Outcome outcome = Outcome::Added;
        MagnetSize listed; // the size now in the list: the older one for a duplicate
    };
    // Refuses a second custom size of the same width and height (width
    // against width: 7x5 is not 5x7) without a change or a notification.
    AddedCustomSize addCustomSize(const MagnetSize &size);

    // Writes the custom sizes, in their order; false when the store refused.
    bool saveCustomSizes();

    // Removes every custom size with the id; when it was the current size,
    // the default size becomes current. False when a write failed.
    bool removeCustomSize(const QString &id);

    Preferences *preferences() const { return m_prefs; }

signals:
    void changed();

private:
    QPointer<Preferences> m_prefs;
    MagnetSize m_currentSize = defaultMagnetSize();
    std::vector<MagnetSize> m_customSizes;
    std::optional<double> m_cellAspect;
};

// Writes the JSON texts of the custom sizes under "custom_magnet_sizes",
// replacing the old list; false when the store refused it.
bool storeCustomMagnetSizes(Preferences *prefs, const QStringList &jsonTexts);

} // namespace tv
