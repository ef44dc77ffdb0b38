#pragma once

// The print settings that survive a restart, one JSON record under
// "print_prefs_v2", and the user's named margin sets under
// "user_margin_presets_v1". The print sidebar is their only writer.

#include "app/core/result.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace tv {

class Preferences;

inline constexpr const char *kPrintPrefsKey = "print_prefs_v2";
inline constexpr const char *kMarginPresetsKey = "user_margin_presets_v1";
// Read only: nothing in the application writes it.
inline constexpr const char *kLegacyLastPrinterKey = "printing.lastPrinterName";

struct PrintPrefs
{
    bool remember = true;
    std::optional<QString> lastPrinter;
    std::optional<QString> lastPaperSizeId;
    std::optional<QString> lastPaperName;
    std::optional<int> lastPaperWidthMm;
    std::optional<int> lastPaperHeightMm;
    double marginTopMm = 1.5;
    double marginRightMm = 1.5;
    double marginBottomMm = 1.5;
    double marginLeftMm = 1.5;
    int rows = 2;
    int columns = 2;
    bool showCutGrid = false;
    double cutGridWidthMm = 0.5;
    QString cutGridColor = QStringLiteral("darkGray");
    int printDpi = 600;
    int printJpegQuality = 95;
    int exportDpi = 600;
    int exportJpegQuality = 95;
    double gammaCorrectionFactor = 1.0;
    bool promptGammaBeforePrint = false;

    friend bool operator==(const PrintPrefs &, const PrintPrefs &) = default;

    static PrintPrefs defaults() { return {}; }
    // A stored record. Numbers may come as numbers or as texts; one that
    // does not read takes the field's fall-back (the defaults above: a
    // margin missing from the record is 1.5 mm, never 0, so a broken record
    // never prints edge to edge). A member of the wrong kind where an object
    // or a text belongs fails the whole read.
    static Result<PrintPrefs> fromJson(const nlohmann::ordered_json &record);
    nlohmann::ordered_json toJson() const;

    // Never fails: nothing stored, or a record that does not read, gives
    // the defaults.
    static PrintPrefs load(const Preferences &prefs);
    static Result<> save(Preferences &prefs, const PrintPrefs &value);
    static std::optional<QString> readLastPrinterName(const Preferences &prefs);
};

// The paper fields saveLastPaperAndPrinter sets; the ones not given keep
// their stored values.
struct LastPaperUpdate
{
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<int> width;
    std::optional<int> height;
};

// Merges into the stored record rather than replacing it: lastPrinter (when
// a name is given) and the lastPaper object change, every other member
// stays. A stored text that is not an object is started over from {}.
Result<> saveLastPaperAndPrinter(Preferences &prefs, const std::optional<QString> &printerName,
                                 const LastPaperUpdate &paper);

struct MarginPreset
{
    QString id;
    QString name;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;

    friend bool operator==(const MarginPreset &, const MarginPreset &) = default;

    // Fails only on an id or a name that is not a text.
    static Result<MarginPreset> fromJson(const nlohmann::ordered_json &object);
    nlohmann::ordered_json toJson() const;
};

// Never fails: anything unreadable gives an empty list.
std::vector<MarginPreset> loadMarginPresets(const Preferences &prefs);
Result<> saveMarginPresets(Preferences &prefs, const std::vector<MarginPreset> &presets);
// Appends a preset with a new random id; the values are kept as given.
Result<MarginPreset> addMarginPreset(Preferences &prefs, const QString &name, double top, double right, double bottom,
                                     double left);
// Removes every preset with that id.
Result<> deleteMarginPreset(Preferences &prefs, const QString &id);

// The fixed margin sets of the presets dialog, in its order; label is the
// list entry's text in the current language, name what the confirmation
// shows.
struct BuiltInMarginPreset
{
    QString label;
    QString name;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;
};
std::vector<BuiltInMarginPreset> builtInMarginPresets();

} // namespace tv
