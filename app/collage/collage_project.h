#pragma once

// The collage being edited: a magnet-sized page, the layout tree that
// divides it, one photo or nothing per cell, the photos without a cell, the
// style, the captions and the files the user brought in. Every value here is
// immutable; an edit builds a new project that shares the unchanged lists
// (Qt's lists are shared on copy), so up to 80 whole projects as undo
// entries cost one small object each.
//
// The JSON form is the autosave file current_collage.json, version 2,
// written without white space in a fixed key order.

#include "app/adjust/effect_values.h"
#include "app/collage/layout_tree.h"
#include "app/model/magnet_size.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace tv {

enum class CollagePhotoFit { cover, contain };

// Where a slot's photo is drawn inside its cell.
struct SlotPlacement
{
    QPointF centre;
    // For odd quarter turns, the size of the turned photo.
    QSizeF size;
    // How far the photo may move from the cell's centre each way before one
    // of its edges enters the cell; 0 on an axis it does not overflow.
    QPointF slack;

    friend bool operator==(const SlotPlacement &, const SlotPlacement &) = default;
};

// A new random version 4 UUID in its 36-character text form.
QString newCollageId();

struct CollageSlot
{
    QString id;
    QString path;
    // The decoded photo's pixel size; only the ratio counts, 0 = not known.
    double w = 0;
    double h = 0;
    double zoom = 1;
    // Pan as a share of the slack, -1..1; positive moves right and down.
    double px = 0;
    double py = 0;
    int qt = 0; // quarter turns clockwise, 0..3
    bool flip = false;
    CollagePhotoFit fit = CollagePhotoFit::cover;
    std::optional<EffectValues> fx;

    friend bool operator==(const CollageSlot &, const CollageSlot &) = default;

    static CollageSlot forPhoto(const QString &path, double width, double height);

    struct Changes
    {
        std::optional<double> zoom {};
        std::optional<double> px {};
        std::optional<double> py {};
        std::optional<int> qt {};
        std::optional<bool> flip {};
        std::optional<CollagePhotoFit> fit {};
        std::optional<EffectValues> fx {};
        // No effects in the copy, whatever fx says.
        bool clearFx = false;
    };
    // id, path and the pixel size never change; qt is kept modulo 4.
    CollageSlot copyWith(const Changes &changes) const;

    // aspect is the photo's own width / height before any turn.
    SlotPlacement placeIn(const QRectF &cell, double aspect) const;

    nlohmann::ordered_json toJson() const;
    // Throws CollageFormatError on a value of the wrong kind.
    static CollageSlot fromJson(const nlohmann::json &json);
};

struct CollageCaption
{
    QString id;
    QString text;
    // Centre as a share of the page's width and height.
    double cx = 0.5;
    double cy = 0.5;
    double fs = 0.07; // share of the page height
    std::uint32_t color = 0xFFFFFFFFu;
    // A family of the installed fonts; none or empty = the default font.
    std::optional<QString> font;
    bool bold = true;
    bool shadow = true;
    bool bg = false; // a backing box behind the text

    friend bool operator==(const CollageCaption &, const CollageCaption &) = default;

    struct Changes
    {
        std::optional<QString> text {};
        std::optional<double> cx {};
        std::optional<double> cy {};
        std::optional<double> fs {};
        std::optional<std::uint32_t> color {};
        // Absent: kept; holding nullopt: no font.
        std::optional<std::optional<QString>> font {};
        std::optional<bool> bold {};
        std::optional<bool> shadow {};
        std::optional<bool> bg {};
    };
    CollageCaption copyWith(const Changes &changes) const;

    nlohmann::ordered_json toJson() const;
    static CollageCaption fromJson(const nlohmann::json &json);
};

using CollageSlots = QList<std::optional<CollageSlot>>;

class CollageProject
{
public:
    struct Fields
    {
        QString id = newCollageId();
        MagnetSize size;
        LayoutNode layout;
        std::optional<QString> layoutId;
        // "slots" is a Qt keyword.
        CollageSlots cellSlots;
        QList<CollageSlot> overflow;
        std::uint32_t bg = 0xFFFFFFFFu;
        double spacing = 0.015;
        double margin = 0.015;
        double radius = 0;
        QList<CollageCaption> texts;
        QStringList library;
    };

    // The slots are fitted to the layout's cell count: extra entries are
    // dropped, missing ones are empty cells.
    explicit CollageProject(Fields fields);

    // A new collage on the given tree: layout "c4", no photos, default style.
    static CollageProject blank(const LayoutNode &layout, const MagnetSize &size);

    const QString &id() const { return m_f.id; }
    const MagnetSize &size() const { return m_f.size; }
    const LayoutNode &layout() const { return m_f.layout; }
    const std::optional<QString> &layoutId() const { return m_f.layoutId; }
    const CollageSlots &cellSlots() const { return m_f.cellSlots; }
    const QList<CollageSlot> &overflow() const { return m_f.overflow; }
    std::uint32_t bg() const { return m_f.bg; }
    double spacing() const { return m_f.spacing; }
    double margin() const { return m_f.margin; }
    double radius() const { return m_f.radius; }
    const QList<CollageCaption> &texts() const { return m_f.texts; }
    const QStringList &library() const { return m_f.library; }
    // Width over height of the page as drawn: 1 for a page without a side,
    // otherwise within 1/kMostDrawnProportion .. kMostDrawnProportion.
    double aspect() const;
    static constexpr double kMostDrawnProportion = 50;

    struct Changes
    {
        std::optional<MagnetSize> size {};
        std::optional<LayoutNode> layout {};
        // Absent: kept; holding nullopt: cleared.
        std::optional<std::optional<QString>> layoutId {};
        std::optional<CollageSlots> cellSlots {};
        std::optional<QList<CollageSlot>> overflow {};
        std::optional<std::uint32_t> bg {};
        std::optional<double> spacing {};
        std::optional<double> margin {};
        std::optional<double> radius {};
        std::optional<QList<CollageCaption>> texts {};
        std::optional<QStringList> library {};
    };
    // The id stays; the slots are fitted again to the resulting layout.
    CollageProject copyWith(const Changes &changes) const;
    // One cell's entry replaced; an index that is not a cell changes nothing.
    CollageProject withSlot(int index, std::optional<CollageSlot> slot) const;
    // The first cell holding a photo of that path, or -1.
    int cellIndexOfPath(const QString &path) const;

    friend bool operator==(const CollageProject &a, const CollageProject &b);

    nlohmann::ordered_json toJson() const;
    // The file object; nullopt for a version other than 2. Throws
    // CollageFormatError on a value of the wrong kind: no partial project.
    static std::optional<CollageProject> fromJson(const nlohmann::json &json);

    static constexpr int kFileVersion = 2;

private:
    Fields m_f;
};

} // namespace tv
