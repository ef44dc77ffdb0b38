#include "app/collage/collage_project.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tv {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// The sides a custom magnet size may have; a stored page outside them would
// only come from a damaged or hand-made file, and a zero or infinite side
// breaks every aspect computed from it.
constexpr double kSmallestSideCm = 1;
constexpr double kLargestSideCm = 50;

[[noreturn]] void wrongKind(const char *key, const char *expected)
{
    throw CollageFormatError(std::string("collage value \"") + key + "\" is not " + expected);
}

const json *valueOf(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> optionalText(const json &object, const char *key)
{
    const json *value = valueOf(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key, "text");
    return QString::fromStdString(value->get<std::string>());
}

QString idOrNew(const json &object)
{
    return optionalText(object, "id").value_or(newCollageId());
}

double number(const json &object, const char *key, double fallback)
{
    const json *value = valueOf(object, key);
    if (!value)
        return fallback;
    if (!value->is_number())
        wrongKind(key, "a number");
    return value->get<double>();
}

double clampedNumber(const json &object, const char *key, double fallback, double low, double high)
{
    const double value = number(object, key, fallback);
    // NaN cannot come from JSON; std::clamp keeps the ends for the rest.
    return std::clamp(value, low, high);
}

// A JSON number as a whole number within [low, high], the fraction dropped.
// Refused outside, so no conversion is undefined (1e300 into an int).
double wholeNumber(const json &object, const char *key, double fallback, double low, double high)
{
    const double value = std::trunc(number(object, key, fallback));
    if (!std::isfinite(value) || value < low || value > high)
        wrongKind(key, "a whole number in range");
    return value;
}

std::uint32_t argb(const json &object, const char *key)
{
    return std::uint32_t(wholeNumber(object, key, double(0xFFFFFFFFu), 0, double(0xFFFFFFFFu)));
}

bool exactlyTrue(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool unlessExactlyFalse(const json &object, const char *key)
{
    const auto it = object.find(key);
    return !(it != object.end() && it->is_boolean() && !it->get<bool>());
}

const json *arrayOf(const json &object, const char *key)
{
    const json *value = valueOf(object, key);
    if (value && !value->is_array())
        wrongKind(key, "an array");
    return value;
}

const char *fitName(CollagePhotoFit fit)
{
    return fit == CollagePhotoFit::contain ? "contain" : "cover";
}

int quarterTurns(int qt)
{
    return ((qt % 4) + 4) % 4;
}

MagnetSize readSize(const json &object)
{
    const json *value = valueOf(object, "size");
    if (!value || !value->is_object())
        wrongKind("size", "an object");
    Result<MagnetSize> size = MagnetSize::fromJson(*value);
    if (!size.isSuccess())
        throw CollageFormatError(size.failure().message.toStdString());
    for (double side : {size.value().widthCm, size.value().heightCm}) {
        if (!std::isfinite(side) || side < kSmallestSideCm || side > kLargestSideCm)
            wrongKind("size", "a page of 1 to 50 cm");
    }
    return size.value();
}

} // namespace

QString newCollageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// ---- CollageSlot

CollageSlot CollageSlot::forPhoto(const QString &path, double width, double height)
{
    CollageSlot slot;
    slot.id = newCollageId();
    slot.path = path;
    slot.w = width;
    slot.h = height;
    return slot;
}

CollageSlot CollageSlot::copyWith(const Changes &changes) const
{
    CollageSlot copy = *this;
    copy.zoom = changes.zoom.value_or(zoom);
    copy.px = changes.px.value_or(px);
    copy.py = changes.py.value_or(py);
    copy.qt = quarterTurns(changes.qt.value_or(qt));
    copy.flip = changes.flip.value_or(flip);
    copy.fit = changes.fit.value_or(fit);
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
    if (fx && fx->hasEffects())
        j["fx"] = fx->toJson();
    return j;
}

CollageSlot CollageSlot::fromJson(const json &object)
{
    CollageSlot slot;
    slot.id = idOrNew(object);
    slot.path = optionalText(object, "path").value_or(QString());
    slot.w = number(object, "w", 0);
    slot.h = number(object, "h", 0);
    slot.zoom = clampedNumber(object, "zoom", 1, 1, 8);
    slot.px = clampedNumber(object, "px", 0, -1, 1);
    slot.py = clampedNumber(object, "py", 0, -1, 1);
    slot.qt = quarterTurns(
        int(wholeNumber(object, "qt", 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    slot.flip = exactlyTrue(object, "flip");
    const auto fit = object.find("fit");
    slot.fit = fit != object.end() && fit->is_string() && fit->get<std::string>() == "contain"
        ? CollagePhotoFit::contain
        : CollagePhotoFit::cover;
    if (const auto fx = object.find("fx"); fx != object.end() && fx->is_object())
        slot.fx = EffectValues::fromJson(*fx);
    return slot;
}

// ---- CollageCaption

CollageCaption CollageCaption::copyWith(const Changes &changes) const
{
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
    j["font"] = font ? ordered_json(font->toStdString()) : ordered_json(nullptr);
    j["bold"] = bold;
    j["shadow"] = shadow;
    j["bg"] = bg;
    return j;
}

CollageCaption CollageCaption::fromJson(const json &object)
{
    CollageCaption caption;
    caption.id = idOrNew(object);
    caption.text = optionalText(object, "text").value_or(QString());
    caption.cx = clampedNumber(object, "cx", 0.5, 0, 1);
    caption.cy = clampedNumber(object, "cy", 0.5, 0, 1);
    caption.fs = clampedNumber(object, "fs", 0.07, 0.015, 0.5);
    caption.color = argb(object, "color");
    caption.font = optionalText(object, "font");
    caption.bold = unlessExactlyFalse(object, "bold");
    caption.shadow = unlessExactlyFalse(object, "shadow");
    caption.bg = exactlyTrue(object, "bg");
    return caption;
}

// ---- CollageProject

CollageProject::CollageProject(Fields fields)
    : m_f(std::move(fields))
{
    const qsizetype cells = m_f.layout.cellCount();
    if (m_f.cellSlots.size() > cells)
        m_f.cellSlots.resize(cells);
    while (m_f.cellSlots.size() < cells)
        m_f.cellSlots.append(std::nullopt);
}

CollageProject CollageProject::blank(const LayoutNode &layout, const MagnetSize &size)
{
    Fields fields;
    fields.size = size;
    fields.layout = layout;
    fields.layoutId = QStringLiteral("c4");
    return CollageProject(std::move(fields));
}

double CollageProject::aspect() const
{
    return m_f.size.heightCm > 0 ? m_f.size.widthCm / m_f.size.heightCm : 1.0;
}

CollageProject CollageProject::copyWith(const Changes &changes) const
{
    Fields f = m_f;
    if (changes.size)
        f.size = *changes.size;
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
    for (int i = 0; i < m_f.cellSlots.size(); ++i) {
        if (m_f.cellSlots.at(i) && m_f.cellSlots.at(i)->path == path)
            return i;
    }
    return -1;
}

CollageProject CollageProject::withSlot(int index, std::optional<CollageSlot> slot) const
{
    if (index < 0 || index >= m_f.cellSlots.size())
        return *this;
    Fields f = m_f;
    f.cellSlots[index] = std::move(slot);
    return CollageProject(std::move(f));
}

bool operator==(const CollageProject &a, const CollageProject &b)
{
    const auto &x = a.m_f;
    const auto &y = b.m_f;
    return x.id == y.id && x.size == y.size && x.layout == y.layout && x.layoutId == y.layoutId
        && x.cellSlots == y.cellSlots && x.overflow == y.overflow && x.bg == y.bg && x.spacing == y.spacing
        && x.margin == y.margin && x.radius == y.radius && x.texts == y.texts && x.library == y.library;
}

ordered_json CollageProject::toJson() const
{
    ordered_json cellSlots = ordered_json::array();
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

std::optional<CollageProject> CollageProject::fromJson(const json &object)
{
    if (!object.is_object())
        throw CollageFormatError("collage file is not a JSON object");
    const auto v = object.find("v");
    if (v == object.end() || !v->is_number() || v->get<double>() != kFileVersion)
        return std::nullopt;

    Fields f;
    if (const json *layout = valueOf(object, "layout"))
        f.layout = LayoutNode::fromJson(*layout);
    f.id = idOrNew(object);
    f.size = readSize(object);
    f.layoutId = optionalText(object, "layoutId");
    if (const json *cellSlots = arrayOf(object, "slots")) {
        for (const json &element : *cellSlots) {
            if (element.is_object())
                f.cellSlots.append(CollageSlot::fromJson(element));
            else
                f.cellSlots.append(std::nullopt);
        }
    }
    if (const json *overflow = arrayOf(object, "overflow")) {
        for (const json &element : *overflow) {
            if (!element.is_object())
                wrongKind("overflow", "a list of slot objects");
            f.overflow.append(CollageSlot::fromJson(element));
        }
    }
    f.bg = argb(object, "bg");
    f.spacing = clampedNumber(object, "spacing", 0.015, 0, 0.2);
    f.margin = clampedNumber(object, "margin", 0.015, 0, 0.2);
    f.radius = clampedNumber(object, "radius", 0, 0, 0.3);
    if (const json *texts = arrayOf(object, "texts")) {
        for (const json &element : *texts) {
            if (!element.is_object())
                wrongKind("texts", "a list of caption objects");
            f.texts.append(CollageCaption::fromJson(element));
        }
    }
    if (const json *library = arrayOf(object, "library")) {
        for (const json &element : *library) {
            if (!element.is_string())
                wrongKind("library", "a list of paths");
            f.library.append(QString::fromStdString(element.get<std::string>()));
        }
    }
    return CollageProject(std::move(f));
}

} // namespace tv
