/*
 * Holds the collage's data as values and converts them to and from JSON. A change is made by
 * copying: the copy and with functions return a new object and leave the old one as it was.
 * Whatever way a project is made from fields, it passes through one constructor, which matches the
 * list of slots to the layout's cells. Reading is the strict side, where numbers are brought into
 * range and missing fields get defaults, while an unsupported version gives no project and a
 * malformed file throws.
 */
#include "app/collage/collage_project.h"

#include "app/core/json_fields.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tv {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

using Stored = JsonFields;

// Being noreturn, it lets readSize use its pointer right after the check.
[[noreturn]] void wrongKind(const char *key, const char *expected)
{
    Stored::wrongKind(key, expected);
}

QString idOrNew(const Stored &object)
{
    // An object stored without an id gets a fresh one on each read, so reading the same file twice
    // can give projects that do not compare equal.
    return object.optionalText("id").value_or(newCollageId());
}

// Any JSON number, taken as 32-bit ARGB: the whole part modulo 2^32, so a
// colour written as a signed value (-1 for opaque white) reads the same.
std::uint32_t argb(const Stored &object, const char *key)
{
    const double value = std::trunc(object.number(key, double(0xFFFFFFFFu)));
    // fmod keeps the sign of its first operand, and converting a negative double to an unsigned
    // type is undefined, hence the shift up. For example -16777216 becomes 4278190080, which is
    // 0xFF000000, opaque black.
    double low = std::fmod(value, 4294967296.0);
    if (low < 0)
        low += 4294967296.0;
    return std::uint32_t(low);
}

const char *fitName(CollagePhotoFit fit)
{
    // These names are the file format; CollageSlot::fromJson compares with "contain" and takes
    // anything else as cover.
    return fit == CollagePhotoFit::contain ? "contain" : "cover";
}

int quarterTurns(int qt)
{
    // In C++ the remainder of a negative number is negative or zero, so 4 is added before the
    // second remainder. A turn of -1 gives -1, then 3; a turn of 5 gives 1, then 5, then 1.
    return ((qt % 4) + 4) % 4;
}

MagnetSize readSize(const Stored &object)
{
    // The size has no default: without an object here the file is refused. A size that fails to
    // parse is rethrown as CollageFormatError, so callers see one way of failing.
    const json *value = object.find("size");
    if (!value || !value->is_object())
        wrongKind("size", "an object");
    Result<MagnetSize> size = MagnetSize::fromJson(*value);
    if (!size.isSuccess())
        throw CollageFormatError(size.failure().message.toStdString());
    // Any sides are kept as stored; what draws the page bounds its aspect.
    return size.value();
}

// Each element of the list read by read; a missing list reads as empty.
template<typename Read> void forEachOf(const Stored &object, const char *key, Read read)
{
    if (const json *list = object.array(key))
        for (const json &element : *list)
            read(element);
}

} // namespace

QString newCollageId()
{
    // A random UUID written as 36 characters, hyphens included.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// ---- CollageSlot

CollageSlot CollageSlot::forPhoto(const QString &path, double width, double height)
{
    CollageSlot slot;
    // Each call makes a new id, so one photo placed twice gives two distinct slots with the same
    // path.
    slot.id = newCollageId();
    slot.path = path;
    slot.w = width;
    slot.h = height;
    return slot;
}

CollageSlot CollageSlot::copyWith(const Changes &changes) const
{
    // The id, path and photo size always carry over. Zoom and position are taken as given, since
    // their bounds are applied in fromJson and not here.
    CollageSlot copy = *this;
    copy.zoom = changes.zoom.value_or(zoom);
    copy.px = changes.px.value_or(px);
    copy.py = changes.py.value_or(py);
    // Callers may pass the current turn plus or minus one: 3 + 1 wraps to 0, and 0 - 1 wraps to 3.
    copy.qt = quarterTurns(changes.qt.value_or(qt));
    copy.flip = changes.flip.value_or(flip);
    copy.fit = changes.fit.value_or(fit);
    // An empty changes.fx means "leave the effects alone", so removing them needs a flag of its
    // own, and the flag wins when both are given.
    if (changes.clearFx)
        copy.fx.reset();
    else if (changes.fx)
        copy.fx = changes.fx;
    return copy;
}

ordered_json CollageSlot::toJson() const
{
    ordered_json j;
    j["id"] = id.toStdString();
    j["path"] = path.toStdString();
    j["w"] = w;
    j["h"] = h;
    j["zoom"] = zoom;
    j["px"] = px;
    j["py"] = py;
    j["qt"] = qt;
    j["flip"] = flip;
    j["fit"] = fitName(fit);
    // Effects that change nothing are left out of the file, so such a slot reads back with no fx
    // at all.
    if (fx && fx->hasEffects())
        j["fx"] = fx->toJson();
    return j;
}

CollageSlot CollageSlot::fromJson(const json &json)
{
    const Stored object(json, "slot");
    CollageSlot slot;
    slot.id = idOrNew(object);
    slot.path = object.text("path");
    slot.w = object.number("w", 0);
    slot.h = object.number("h", 0);
    slot.zoom = object.clamped("zoom", 1, 1, 8);
    slot.px = object.clamped("px", 0, -1, 1);
    slot.py = object.clamped("py", 0, -1, 1);
    // The limits passed are those of int, the type the number is cast to; the turn is then folded
    // into 0..3.
    slot.qt
        = quarterTurns(int(object.whole("qt", 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    slot.flip = object.flag("flip", false);
    // Read leniently: a missing, non-text or unknown value means cover. The type is tested before
    // get, which throws on anything but a string.
    const auto fit = json.find("fit");
    slot.fit = fit != json.end() && fit->is_string() && fit->get<std::string>() == "contain" ? CollagePhotoFit::contain
                                                                                             : CollagePhotoFit::cover;
    // An fx entry that is not an object is ignored, and the photo loads without effects.
    if (const auto fx = json.find("fx"); fx != json.end() && fx->is_object())
        slot.fx = EffectValues::fromJson(*fx);
    return slot;
}

// ---- CollageCaption

CollageCaption CollageCaption::copyWith(const Changes &changes) const
{
    // The id is kept, so the copy still stands for the same caption.
    CollageCaption copy = *this;
    copy.text = changes.text.value_or(text);
    copy.cx = changes.cx.value_or(cx);
    copy.cy = changes.cy.value_or(cy);
    copy.fs = changes.fs.value_or(fs);
    copy.color = changes.color.value_or(color);
    if (changes.font)
        copy.font = *changes.font;
    copy.bold = changes.bold.value_or(bold);
    copy.shadow = changes.shadow.value_or(shadow);
    copy.bg = changes.bg.value_or(bg);
    return copy;
}

ordered_json CollageCaption::toJson() const
{
    ordered_json j;
    j["id"] = id.toStdString();
    j["text"] = text.toStdString();
    j["cx"] = cx;
    j["cy"] = cy;
    j["fs"] = fs;
    j["color"] = color;
    // Both branches are wrapped in ordered_json because the conditional needs one common type. A
    // caption without a font is stored as null rather than left out.
    j["font"] = font ? ordered_json(font->toStdString()) : ordered_json(nullptr);
    j["bold"] = bold;
    j["shadow"] = shadow;
    j["bg"] = bg;
    return j;
}

CollageCaption CollageCaption::fromJson(const json &json)
{
    const Stored object(json, "caption");
    CollageCaption caption;
    caption.id = idOrNew(object);
    caption.text = object.text("text");
    // The centre is kept within 0..1 and defaults to the middle of the page; the text size is kept
    // within 0.015..0.5, so a stored 0.9 reads as 0.5.
    caption.cx = object.clamped("cx", 0.5, 0, 1);
    caption.cy = object.clamped("cy", 0.5, 0, 1);
    caption.fs = object.clamped("fs", 0.07, 0.015, 0.5);
    caption.color = argb(object, "color");
    caption.font = object.optionalText("font");
    caption.bold = object.flag("bold", true);
    caption.shadow = object.flag("shadow", true);
    caption.bg = object.flag("bg", false);
    return caption;
}

// ---- CollageProject

CollageProject::CollageProject(Fields fields)
    : m_f(std::move(fields))
{
    // Keeps the invariant that there is exactly one entry per cell, empty or not, so a cell index
    // is always a valid slot index. Surplus entries are dropped, not moved to overflow: with 6
    // slots on a 4-cell layout the last two are gone, so a caller that wants to keep those photos
    // must move them first.
    const qsizetype cells = m_f.layout.cellCount();
    if (m_f.cellSlots.size() > cells)
        m_f.cellSlots.resize(cells);
    while (m_f.cellSlots.size() < cells)
        m_f.cellSlots.append(std::nullopt);
}

CollageProject CollageProject::blank(const LayoutNode &layout, const MagnetSize &size)
{
    // The slot list is left empty here; the constructor fills it with one empty entry per cell.
    Fields fields;
    fields.size = size;
    fields.layout = layout;
    fields.layoutId = QStringLiteral("c4");
    return CollageProject(std::move(fields));
}

double CollageProject::aspect() const
{
    // A page side is kept as the file gave it; what is drawn needs a ratio
    // it can lay out: a side of nothing (or less) draws square, and no page
    // is drawn further out of proportion than 1 to 50.
    const double w = m_f.size.widthCm;
    const double h = m_f.size.heightCm;
    // Dividing before the check does no harm, as a zero height yields infinity or NaN in floating
    // point and the check below discards it.
    const double ratio = w / h;
    // Written as !(w > 0) so that a NaN side is caught too, which w <= 0 would let through. The
    // isnan test covers two infinite sides.
    if (!(w > 0) || !(h > 0) || std::isnan(ratio))
        return 1.0;
    // A page of 20 by 30 cm gives about 0.67; with a limit of 50, one of 100 by 1 is drawn as 50.
    return std::clamp(ratio, 1.0 / kMostDrawnProportion, kMostDrawnProportion);
}

CollageProject CollageProject::copyWith(const Changes &changes) const
{
    Fields f = m_f;
    if (changes.size)
        f.size = *changes.size;
    // When the layout changes without cellSlots, the present slots stay at their indices and the
    // constructor trims or pads them. Going from 4 cells to 6 adds two empty ones at the end.
    if (changes.layout)
        f.layout = *changes.layout;
    if (changes.layoutId)
        f.layoutId = *changes.layoutId;
    if (changes.cellSlots)
        f.cellSlots = *changes.cellSlots;
    if (changes.overflow)
        f.overflow = *changes.overflow;
    f.bg = changes.bg.value_or(f.bg);
    f.spacing = changes.spacing.value_or(f.spacing);
    f.margin = changes.margin.value_or(f.margin);
    f.radius = changes.radius.value_or(f.radius);
    if (changes.texts)
        f.texts = *changes.texts;
    if (changes.library)
        f.library = *changes.library;
    return CollageProject(std::move(f));
}

int CollageProject::cellIndexOfPath(const QString &path) const
{
    // Finds the first cell only, by exact text: a path that is just in overflow or the library
    // gives -1, and so does another spelling of the same file.
    for (int i = 0; i < m_f.cellSlots.size(); ++i) {
        if (m_f.cellSlots.at(i) && m_f.cellSlots.at(i)->path == path)
            return i;
    }
    return -1;
}

CollageProject CollageProject::withSlot(int index, std::optional<CollageSlot> slot) const
{
    // An index outside the cells returns the project unchanged instead of failing.
    if (index < 0 || index >= m_f.cellSlots.size())
        return *this;
    Fields f = m_f;
    // An empty slot clears the cell. The photo that was there is not put into overflow.
    f.cellSlots[index] = std::move(slot);
    return CollageProject(std::move(f));
}

bool operator==(const CollageProject &a, const CollageProject &b)
{
    const auto &x = a.m_f;
    const auto &y = b.m_f;
    // Compares the id as well as the contents, and the numbers exactly. A new field has to be
    // added here, in copyWith and in both JSON functions, or changes to it go unnoticed or get
    // lost.
    return x.id == y.id && x.size == y.size && x.layout == y.layout && x.layoutId == y.layoutId
        && x.cellSlots == y.cellSlots && x.overflow == y.overflow && x.bg == y.bg && x.spacing == y.spacing
        && x.margin == y.margin && x.radius == y.radius && x.texts == y.texts && x.library == y.library;
}

ordered_json CollageProject::toJson() const
{
    ordered_json cellSlots = ordered_json::array();
    // Empty cells are written as null so that list position keeps meaning cell index: a photo only
    // in the middle of three cells gives null, the slot, null.
    for (const auto &slot : m_f.cellSlots)
        cellSlots.push_back(slot ? slot->toJson() : ordered_json(nullptr));
    ordered_json overflow = ordered_json::array();
    for (const CollageSlot &slot : m_f.overflow)
        overflow.push_back(slot.toJson());
    ordered_json texts = ordered_json::array();
    for (const CollageCaption &caption : m_f.texts)
        texts.push_back(caption.toJson());
    ordered_json library = ordered_json::array();
    for (const QString &path : m_f.library)
        library.push_back(path.toStdString());

    // ordered_json keeps the order of insertion, so the keys appear in the file in the order set
    // here.
    ordered_json j;
    j["v"] = kFileVersion;
    j["id"] = m_f.id.toStdString();
    j["size"] = m_f.size.toJson();
    j["layout"] = layoutNodeToJson(m_f.layout);
    j["layoutId"] = m_f.layoutId ? ordered_json(m_f.layoutId->toStdString()) : ordered_json(nullptr);
    j["slots"] = std::move(cellSlots);
    j["overflow"] = std::move(overflow);
    j["bg"] = m_f.bg;
    j["spacing"] = m_f.spacing;
    j["margin"] = m_f.margin;
    j["radius"] = m_f.radius;
    j["texts"] = std::move(texts);
    j["library"] = std::move(library);
    return j;
}

std::optional<CollageProject> CollageProject::fromJson(const json &json)
{
    const Stored object(json, "collage file");
    // Checked before the fields are read, so a file of another version returns nullopt instead of
    // throwing over contents it lays out differently. Callers have both outcomes to handle.
    const auto v = json.find("v");
    if (v == json.end() || !v->is_number() || v->get<double>() != kFileVersion)
        return std::nullopt;

    Fields f;
    // Without a stored layout the default one of Fields stays in place.
    if (const nlohmann::json *layout = object.find("layout"))
        f.layout = LayoutNode::fromJson(*layout);
    f.id = idOrNew(object);
    f.size = readSize(object);
    f.layoutId = object.optionalText("layoutId");
    // Anything but an object becomes an empty cell, the counterpart of the nulls toJson writes;
    // skipping it would shift later photos into the wrong cells. The overflow list has no such
    // gaps, so each of its elements is read as a slot.
    forEachOf(object, "slots", [&f](const nlohmann::json &element) {
        f.cellSlots.append(element.is_object() ? std::optional(CollageSlot::fromJson(element)) : std::nullopt);
    });
    forEachOf(object, "overflow",
              [&f](const nlohmann::json &element) { f.overflow.append(CollageSlot::fromJson(element)); });
    f.bg = argb(object, "bg");
    // A missing spacing reads as 0.015, and a stored 0.5 is cut to 0.2.
    f.spacing = object.clamped("spacing", 0.015, 0, 0.2);
    f.margin = object.clamped("margin", 0.015, 0, 0.2);
    f.radius = object.clamped("radius", 0, 0, 0.3);
    forEachOf(object, "texts",
              [&f](const nlohmann::json &element) { f.texts.append(CollageCaption::fromJson(element)); });
    forEachOf(object, "library", [&f](const nlohmann::json &element) {
        // One entry that is not text refuses the whole file, rather than quietly losing a photo
        // from the library.
        if (!element.is_string())
            wrongKind("library", "a list of paths");
        f.library.append(QString::fromStdString(element.get<std::string>()));
    });
    // The constructor also settles a file whose number of slots disagrees with its layout.
    return CollageProject(std::move(f));
}

} // namespace tv
