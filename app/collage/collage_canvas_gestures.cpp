/*
 * Turns pointer and wheel movement into new values for slots, captions and the canvas size. The
 * calculations take the present value and hand back a changed one, so nothing here writes to the
 * project; CaptionDrag alone carries a position from one step to the next. A photo drag packs its
 * source into mime data, and the same type reads it back at the drop, refusing a payload that does
 * not name exactly one source. The drag's card reads the photo's file itself and does not go
 * through the image cache.
 */
#include "app/collage/collage_canvas_gestures.h"

#include "app/collage/collage_image_cache.h"
#include "app/collage/collage_painter.h"
#include "app/shell/material_icons.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

const QStringList &collageDropExtensions()
{
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid. Entries must be in lower case, because isCollageDropFile lowers the extension
    // before looking it up.
    static const QStringList extensions {
        u"jpg"_s, u"jpeg"_s, u"png"_s, u"tiff"_s, u"tif"_s, u"bmp"_s, u"webp"_s, u"heic"_s, u"arw"_s, u"srf"_s,
        u"sr2"_s, u"nef"_s,  u"nrw"_s, u"cr2"_s,  u"cr3"_s, u"crw"_s, u"raf"_s,  u"orf"_s,  u"rw2"_s, u"rwl"_s,
        u"pef"_s, u"srw"_s,  u"dng"_s, u"3fr"_s,  u"iiq"_s, u"erf"_s, u"mrw"_s,  u"dcr"_s,  u"mos"_s,
    };
    return extensions;
}

bool isCollageDropFile(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Only the part after the last dot counts: "photo.old.JPG" gives "JPG", which is then lowered
    // and found. A name without a dot is looked up whole.
    const QString extension = dot < 0 ? fileName : fileName.mid(dot + 1);
    return collageDropExtensions().contains(extension.toLower());
}

std::vector<int> groupAlignedDividers(const CollageGeometry &geometry, int divider)
{
    const auto &all = geometry.dividers();
    if (divider < 0 || std::size_t(divider) >= all.size())
        return {};
    const LayoutDivider &grabbed = all[std::size_t(divider)];
    // Dividers on both sides of a crossing gap still count as touching. With a gap of 10 the reach
    // is 11.5, so a divider ending at 200 joins one starting at 211 but not one starting at 212.
    const double reach = geometry.gap() + 1.5;
    std::vector<int> group {divider};
    // Passes repeat until one adds nothing, since a divider may touch the line only through
    // another that is found later. If A is grabbed and C touches only B, but C comes before B in
    // the list, the first pass adds B and the second adds C.
    bool added = true;
    while (added) {
        added = false;
        for (int j = 0; j < int(all.size()); ++j) {
            const LayoutDivider &candidate = all[std::size_t(j)];
            // The position is compared with the grabbed divider, not with the nearest member, so
            // small offsets cannot add up along a long chain.
            if (std::find(group.begin(), group.end(), j) != group.end() || candidate.horizontal != grabbed.horizontal
                || std::abs(candidate.position - grabbed.position) > 0.75)
                continue;
            for (int m : group) {
                const LayoutDivider &member = all[std::size_t(m)];
                if (candidate.start <= member.end + reach && member.start <= candidate.end + reach) {
                    // The break must follow at once: push_back may move the vector's storage,
                    // which would leave the loop over group with invalid iterators.
                    group.push_back(j);
                    added = true;
                    break;
                }
            }
        }
    }
    return group;
}

double collagePhotoAspect(const CollageSlot &slot, const CollageImageCache &cache)
{
    if (const QImage *image = cache.imageFor(slot.path); image && image->height() > 0)
        return double(image->width()) / image->height();
    if (slot.w > 0 && slot.h > 0)
        return slot.w / slot.h;
    return 1;
}

CollageSlot slotWithCentre(const CollageSlot &slot, const QRectF &cell, QPointF centre, double aspect)
{
    const SlotPlacement placement = slot.placeIn(cell, aspect);
    const QPointF slack = placement.slack;
    CollageSlot out = slot;
    // Offsets are shares of the slack, with 0 at the cell's middle. With 40 px of slack, a centre
    // 10 px right of the middle gives 0.25, and one 60 px right stops at 1. Without real slack
    // there is nowhere to pan, and the test also keeps the division from meeting zero.
    out.px = slack.x() > 0.01 ? std::clamp((centre.x() - cell.center().x()) / slack.x(), -1.0, 1.0) : 0;
    out.py = slack.y() > 0.01 ? std::clamp((centre.y() - cell.center().y()) / slack.y(), -1.0, 1.0) : 0;
    return out;
}

double collageWheelDelta(QPoint angleDelta)
{
    // Qt counts a notch away from the user as +120; the canvas's zoom rule
    // counts one towards the user as +100.
    return -angleDelta.y() * 100.0 / 120.0;
}

double collageWheelZoom(double zoom, double delta)
{
    // The exponential gives each notch the same factor, so a notch back undoes a notch forward
    // unless a limit was reached. A delta of -100 multiplies by about 1.28, taking a zoom of 2 to
    // about 2.57.
    return std::clamp(zoom * std::exp(-0.0025 * delta), 1.0, 6.0);
}

CollageCanvasFit fitCollageCanvas(QSize freeSpace, double aspect, double zoom)
{
    // The 56 is both 28 px margins together; the lower bound of 60 keeps the canvas at a positive
    // size in a tiny window.
    double w = std::max(freeSpace.width() - 56.0, 60.0);
    double h = std::max(freeSpace.height() - 56.0, 60.0);
    const double a = aspect > 0 ? aspect : 1;
    // The tighter side decides. Free space of 1056 x 656 leaves 1000 x 600: an aspect of 2 gives
    // 1000 x 500, an aspect of 1 gives 600 x 600.
    if (h < w / a)
        w = a * h;
    else
        h = w / a;
    // A hair of slack so 900.0000001 and 899.9999999 both floor to 900.
    const auto floorOf = [](double v) { return int(std::floor(v + 1e-9)); };
    return {QSize(floorOf(w * zoom), floorOf(h * zoom)), zoom > 1};
}

CollageCellFills collageCellFills(std::uint32_t background)
{
    if (relativeLuminance(QColor::fromRgba(background)) < 0.25)
        return {QColor(0x3A, 0x3A, 0x3A), QColor(0x2A, 0x2A, 0x2A)};
    return {QColor(0xE6, 0xE8, 0xEB), QColor(0xF0, 0xF1, 0xF3)};
}

CollageCaption CaptionDrag::step(const CollageCaption &caption, QPointF delta, QSizeF canvas)
{
    centre.setX(std::clamp(centre.x() + delta.x() / canvas.width(), 0.0, 1.0));
    centre.setY(std::clamp(centre.y() + delta.y() / canvas.height(), 0.0, 1.0));
    // On a canvas 1000 px wide the snap reaches just under 12 px. A centre at 0.49 is written as
    // 0.5 but kept as 0.49, so 20 px further left gives 0.47 and lets go of the guide.
    verticalGuide = std::abs(centre.x() - 0.5) < kSnap;
    horizontalGuide = std::abs(centre.y() - 0.5) < kSnap;
    return caption.copyWith({.cx = verticalGuide ? 0.5 : centre.x(), .cy = horizontalGuide ? 0.5 : centre.y()});
}

double captionSizeAfterDrag(double fs, QPointF delta, double canvasHeight)
{
    // Movement right and down enlarges, and opposite movements cancel out. On a canvas 800 px
    // high, a drag of (40, 40) adds 0.05, so 0.07 becomes 0.12.
    return std::clamp(fs + (delta.x() + delta.y()) / canvasHeight * 0.5, 0.02, 0.4);
}

QString CollageDragData::mimeType()
{
    return u"application/x-tessavora-collage-photo"_s;
}

std::unique_ptr<QMimeData> CollageDragData::toMimeData() const
{
    nlohmann::json json = nlohmann::json::object();
    if (fromCell)
        json["fromCell"] = *fromCell;
    if (path)
        json["path"] = path->toStdString();
    auto mime = std::make_unique<QMimeData>();
    mime->setData(mimeType(), QByteArray::fromStdString(json.dump()));
    return mime;
}

std::optional<CollageDragData> CollageDragData::fromMimeData(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(mimeType()))
        return std::nullopt;
    const QByteArray bytes = mime->data(mimeType());
    // The last argument turns exceptions off: broken text gives a discarded value, which is no
    // object and is refused below.
    const nlohmann::json json
        = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    CollageDragData data;
    if (auto it = json.find("fromCell"); it != json.end() && it->is_number_integer())
        data.fromCell = it->get<int>();
    if (auto it = json.find("path"); it != json.end() && it->is_string())
        data.path = QString::fromStdString(it->get<std::string>());
    // Both sources or neither is refused, so a receiver can rely on exactly one being set. A field
    // of the wrong type was skipped above and counts as missing.
    if (data.fromCell.has_value() == data.path.has_value())
        return std::nullopt;
    return data;
}

DragThumbnail::DragThumbnail(QString path, int size)
    : m_path(std::move(path))
    , m_size(size)
{
}

QPixmap DragThumbnail::pixmap() const
{
    const int s = m_size;
    QImageReader reader(m_path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Scaling while reading avoids holding the full photo: 6000 x 4000 for a 96 px card is read at
    // 192 x 128. The minimum of 1 keeps a very wide photo from getting a height of zero; a photo
    // of unknown size is read whole.
    if (full.width() > 0 && full.height() > 0) {
        // Twice the card's width is enough for a sharp card on any screen.
        const int width = std::min(full.width(), 2 * s);
        reader.setScaledSize(QSize(width, std::max(1, int(std::lround(double(full.height()) * width / full.width())))));
    }
    const QImage photo = reader.read();
    QPixmap out(s, s);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(0.92);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, s, s), 10, 10);
    painter.setClipPath(card);
    if (photo.isNull()) {
        painter.fillRect(QRectF(0, 0, s, s), QColor(0xE0, 0xE0, 0xE0));
        painter.setFont(materialIconFont(s / 3));
        painter.setPen(QColor(0x9E, 0x9E, 0x9E));
        painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, materialIcon(0xe3f4));
    } else {
        // The larger ratio covers the square. A 192 x 128 photo on a 96 px card is scaled by 0.75
        // to 144 x 96 and drawn from x = -24, and the clip cuts both sides.
        const double scale = std::max(double(s) / photo.width(), double(s) / photo.height());
        const QSizeF drawn(photo.width() * scale, photo.height() * scale);
        painter.drawImage(QRectF(QPointF((s - drawn.width()) / 2, (s - drawn.height()) / 2), drawn), photo);
    }
    return out;
}

QList<CellMenuEntry> cellMenuEntries(const std::optional<CollageSlot> &slot)
{
    if (!slot)
        return {{u"pick"_s, u"בחירת תמונה מהמחשב…"_s}};
    // The label of the fit entry names what choosing it will do, so it is the opposite of the
    // slot's present fit.
    QList<CellMenuEntry> entries {
        {u"replace"_s, u"החלפה בתמונה מהמחשב…"_s},
        {u"rotate"_s, u"סיבוב 90°"_s},
        {u"flip"_s, u"היפוך אופקי"_s},
        {u"fit"_s, slot->fit == CollagePhotoFit::contain ? u"מילוי כל התא"_s : u"הצגת כל התמונה (בלי חיתוך)"_s},
        {u"effects"_s, u"אפקטים…"_s},
    };
    if (slot->zoom != 1 || slot->px != 0 || slot->py != 0)
        entries << CellMenuEntry {u"reset"_s, u"איפוס מיקום וזום"_s};
    entries << CellMenuEntry {} << CellMenuEntry {u"remove"_s, u"הסרה מהתא"_s};
    return entries;
}

} // namespace tv
