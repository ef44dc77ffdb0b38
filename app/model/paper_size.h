#pragma once

// A printer's paper in whole millimetres as the printing channel reports
// it, the known paper names, and the three paper classes the grid rules
// are keyed on.

#include "app/core/result.h"
#include "channels/encodable_value.h"

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace tv {

struct PaperSize
{
    QString id;
    QString name;
    int width = 210; // mm; portrait papers have width < height
    int height = 297; // mm
    bool isDefault = false;
    std::optional<QMap<QString, QString>> vendorOptions;

    friend bool operator==(const PaperSize &a, const PaperSize &b) = default;

    // One paper map of "supportedPaperSizes"; fails on a wrongly typed value.
    static Result<PaperSize> fromMap(const channels::EncodableMap &map);
    static PaperSize fromName(const QString &name);
    // A map or a paper name; anything else is skipped (none), not an error.
    static Result<std::optional<PaperSize>> fromItem(const channels::EncodableValue &item);

    // Both sides within 8 mm (inclusive), whichever way round the paper is.
    bool matchesMm(double shortSideMm, double longSideMm) const;

    // The same paper turned: width and height exchanged, all else kept.
    PaperSize turned() const;

    // "id name" through normalizePaperName: the text the classes and the
    // name restore search in.
    QString classText() const;

    // What the print screens show: "210×297mm" (U+00D7), and the paper label
    // "A4 (210×297mm)".
    QString sizeLabel() const;
    QString label() const;
    // "PaperSize(id: …, name: …, width: …, height: …, isDefault: …)", for the
    // log.
    QString toString() const;
};

// A4 (default), Letter, 4x6: what a printer without a readable paper list
// offers.
std::vector<PaperSize> fallbackPaperList();

// Lower-cased, typographic marks made plain, spaces removed, then only
// [a-z0-9x()] kept: "4×6 in." -> "4x6in".
QString normalizePaperName(const QString &text);

bool isA4Paper(const PaperSize &paper);
bool is6x8Paper(const PaperSize &paper);
bool is4x6Paper(const PaperSize &paper);

// A failed printer-capabilities query handed on as a failed paper list.
Result<std::vector<PaperSize>> paperListFailure(const AppFailure &failure);

// The paper remembered in the print preferences.
struct LastPaper
{
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<int> widthMm;
    std::optional<int> heightMm;
};

struct PaperRestore
{
    std::optional<PaperSize> paper; // none only for an empty list
    QString path; // how it was found, for the log
};

// Chooses the paper to select when a printer's list arrives: by id, then by
// size, then by name (also the name's sides swapped), then the default.
PaperRestore restorePaperSelection(const std::vector<PaperSize> &papers, const LastPaper &last);

} // namespace tv
