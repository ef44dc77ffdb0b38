/*
 * Implements the values a design is made of: the template, the placed elements, the library
 * entries and the design that holds them. The editing methods of FrameDesign are const: they
 * change a copy of the element list and pass it through copyWith, so a design held elsewhere keeps
 * its content. Elements are addressed by id, and the edits count on ids being unique within a
 * design. The caller supplies the modification time, and selection changes leave it alone. Designs
 * are written to JSON here, while library entries are both written and read back. The hash
 * functions at the end build on one another, from points and sizes up to the whole design.
 */
#include "app/frames/designer/frame_design.h"

#include "app/core/json_fields.h"
#include "app/core/texts.h"

#include <QHashFunctions>

#include <algorithm>
#include <string>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// An absent text is written as null, so the key is present in the object either way.
ordered_json optionalText(const std::optional<QString> &text)
{
    return text ? ordered_json(text->toStdString()) : ordered_json(nullptr);
}

// ordered_json keeps keys in the order they are inserted, so the order of the assignments in the
// toJson methods is the order in the output.
ordered_json sizeJson(const QSizeF &size)
{
    ordered_json j;
    j["width"] = size.width();
    j["height"] = size.height();
    return j;
}

const char *elementTypeName(DesignerElementType type)
{
    switch (type) {
    case DesignerElementType::svg:
        return "svg";
    case DesignerElementType::image:
        return "image";
    case DesignerElementType::text:
        return "text";
    case DesignerElementType::shape:
        break;
    }
    // Reached for shape, and for a value outside the enum, so the caller always gets a valid
    // literal. Leaving out a default case lets the compiler warn when a new type is not handled.
    return "shape";
}

// The categories that CatalogElement::fromJson can recognise. A new category has to be added here
// as well as to elementCategoryName, or an entry saved with it is refused as unknown on reading.
constexpr ElementCategoryType kCategories[]
    = {ElementCategoryType::barMitzvah, ElementCategoryType::batMitzvah, ElementCategoryType::wedding,
       ElementCategoryType::brit, ElementCategoryType::britah};

Result<CatalogElement> unreadable(const QString &why)
{
    return ResultFailure(GeneralFailure(u"custom element entry: "_s + why));
}

} // namespace

QString frameTemplateTypeLabel(FrameTemplateType type)
{
    switch (type) {
    case FrameTemplateType::portrait:
        return u"לאורך"_s;
    case FrameTemplateType::landscape:
        return u"לרוחב"_s;
    case FrameTemplateType::polaroid:
        return u"פולארויד"_s;
    case FrameTemplateType::custom:
        break;
    }
    return u"מותאם אישית"_s;
}

// The text stored under "type" in a template's JSON. It is kept apart from the label above, so the
// label's wording can change without affecting stored data.
QString frameTemplateTypeStoredValue(FrameTemplateType type)
{
    switch (type) {
    case FrameTemplateType::portrait:
        return u"portrait"_s;
    case FrameTemplateType::landscape:
        return u"landscape"_s;
    case FrameTemplateType::polaroid:
        return u"polaroid"_s;
    case FrameTemplateType::custom:
        break;
    }
    return u"custom"_s;
}

// Serves both directions: toJson writes this name, and fromJson finds the category by comparing
// against it. Changing a name makes entries written with the old one unreadable.
QString elementCategoryName(ElementCategoryType category)
{
    switch (category) {
    case ElementCategoryType::barMitzvah:
        return u"barMitzvah"_s;
    case ElementCategoryType::batMitzvah:
        return u"batMitzvah"_s;
    case ElementCategoryType::wedding:
        return u"wedding"_s;
    case ElementCategoryType::brit:
        return u"brit"_s;
    case ElementCategoryType::britah:
        break;
    }
    return u"britah"_s;
}

// The text is local time with no offset, so a reader has to take it as local time too. An invalid
// time gives an empty text.
QString designerTimeText(const QDateTime &time)
{
    // QDateTime keeps milliseconds, so the microseconds are always zero
    // and never written.
    return time.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

// ---- FrameTemplate

ordered_json FrameTemplate::toJson() const
{
    // The local object hides the member of the same name, hence this-> on the right-hand sides.
    ordered_json padding;
    padding["left"] = this->padding.left;
    padding["top"] = this->padding.top;
    padding["right"] = this->padding.right;
    padding["bottom"] = this->padding.bottom;
    ordered_json j;
    j["id"] = id.toStdString();
    j["type"] = frameTemplateTypeStoredValue(type).toStdString();
    j["name"] = name.toStdString();
    j["size"] = sizeJson(size);
    j["backgroundColor"] = backgroundColor;
    j["borderWidth"] = borderWidth;
    j["borderColor"] = borderColor;
    j["cornerRadius"] = cornerRadius;
    j["padding"] = std::move(padding);
    j["svgTemplatePath"] = optionalText(svgTemplatePath);
    j["customImagePath"] = optionalText(customImagePath);
    j["hasTransparentInterior"] = hasTransparentInterior;
    return j;
}

// Builds a new list at each call, and the names go through tv::tr at that moment. Fields the
// helper does not set keep the defaults of FrameTemplate.
QList<FrameTemplate> builtInFrameTemplates()
{
    auto builtIn = [](QString id, FrameTemplateType type, const QString &name, QSizeF size, FramePadding padding,
                      QString image) {
        FrameTemplate t;
        t.id = std::move(id);
        t.type = type;
        t.name = tv::tr(name);
        t.size = size;
        t.padding = padding;
        t.svgTemplatePath = std::move(image);
        return t;
    };
    return {
        builtIn(u"portrait_default"_s, FrameTemplateType::portrait, u"מסגרת אורך"_s, {1875, 2500}, {188, 188, 188, 188},
                u"assets/images/frame_portrait.png"_s),
        builtIn(u"landscape_default"_s, FrameTemplateType::landscape, u"מסגרת רוחב"_s, {2500, 1875},
                {188, 188, 188, 188}, u"assets/images/frame_landscape.png"_s),
        builtIn(u"polaroid_default"_s, FrameTemplateType::polaroid, u"פולארויד"_s, {400, 500}, {60, 60, 60, 220},
                u"assets/images/frame_polaroid.png"_s),
    };
}

// ---- DesignerElement

DesignerElement DesignerElement::copyWith(const Changes &c) const
{
    // Starting from a full copy carries over what is not assigned below, such as the type and the
    // svg and image paths.
    DesignerElement copy = *this;
    copy.id = c.id.value_or(id);
    copy.position = c.position.value_or(position);
    copy.size = c.size.value_or(size);
    copy.rotation = c.rotation.value_or(rotation);
    // The text and its style are optional in the element itself. An unset change means "keep", so
    // this method can replace them but not clear them.
    if (c.text)
        copy.text = c.text;
    if (c.textStyle)
        copy.textStyle = c.textStyle;
    copy.color = c.color.value_or(color);
    copy.isSelected = c.isSelected.value_or(isSelected);
    copy.zIndex = c.zIndex.value_or(zIndex);
    copy.strokeWidth = c.strokeWidth.value_or(strokeWidth);
    copy.strokeColor = c.strokeColor.value_or(strokeColor);
    return copy;
}

// The selection flag is not written: which element is selected does not become part of the stored
// design.
ordered_json DesignerElement::toJson() const
{
    ordered_json position;
    position["dx"] = this->position.x();
    position["dy"] = this->position.y();
    ordered_json j;
    j["id"] = id.toStdString();
    j["type"] = elementTypeName(type);
    j["position"] = std::move(position);
    j["size"] = sizeJson(size);
    j["rotation"] = rotation;
    j["svgPath"] = optionalText(svgPath);
    j["imagePath"] = optionalText(imagePath);
    j["text"] = optionalText(text);
    j["color"] = color;
    j["zIndex"] = zIndex;
    j["strokeWidth"] = strokeWidth;
    j["strokeColor"] = strokeColor;
    return j;
}

// ---- CatalogElement

ordered_json CatalogElement::toJson() const
{
    // Made an array explicitly, because a default ordered_json is null and an entry without tags
    // would otherwise be written as null instead of an empty list.
    ordered_json tagList = ordered_json::array();
    for (const QString &tag : tags)
        tagList.push_back(tag.toStdString());
    ordered_json j;
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["assetPath"] = assetPath.toStdString();
    j["category"] = elementCategoryName(category).toStdString();
    j["description"] = optionalText(description);
    j["defaultSize"] = sizeJson(defaultSize);
    j["tags"] = std::move(tagList);
    return j;
}

// Reads what toJson writes. Field errors arrive as JsonFieldError exceptions and are turned into a
// failure result here, so a caller handles a bad entry through the result; other exceptions pass
// through.
Result<CatalogElement> CatalogElement::fromJson(const json &j)
{
    try {
        const JsonFields fields(j, "the element");
        CatalogElement e;
        e.id = fields.requiredText("id");
        e.name = fields.requiredText("name");
        e.assetPath = fields.requiredText("assetPath");
        const QString categoryName = fields.requiredText("category");
        // The comparison is exact, including upper and lower case. An unknown name fails the entry
        // instead of falling back to some category.
        const auto known = std::find_if(std::begin(kCategories), std::end(kCategories),
                                        [&](ElementCategoryType c) { return elementCategoryName(c) == categoryName; });
        if (known == std::end(kCategories))
            return unreadable(u"unknown category "_s + categoryName);
        e.category = *known;
        e.description = fields.optionalText("description");
        // The dereference further down relies on wrongKind throwing and not returning when there
        // is no size object.
        const json *size = fields.objectAt("defaultSize");
        if (!size)
            JsonFields::wrongKind("defaultSize", "an object");
        const JsonFields sides(*size, "defaultSize");
        // 50 is the fallback for a side that the size object does not give.
        e.defaultSize = QSizeF(sides.number("width", 50), sides.number("height", 50));
        // Without tags the list stays empty, but a single tag that is not a text fails the whole
        // entry, not just that tag.
        if (const json *tags = fields.array("tags")) {
            for (const json &tag : *tags) {
                if (!tag.is_string())
                    JsonFields::wrongKind("tags", "a list of texts");
                e.tags.append(QString::fromStdString(tag.get<std::string>()));
            }
        }
        return ResultSuccess(std::move(e));
    } catch (const JsonFieldError &error) {
        return unreadable(QString::fromUtf8(error.what()));
    }
}

// ---- FrameDesign

FrameDesign::FrameDesign(QString id, QString name, FrameTemplate frameTemplate, QList<DesignerElement> elements,
                         QDateTime createdAt, QDateTime modifiedAt)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_template(std::move(frameTemplate))
    , m_elements(std::move(elements))
    , m_createdAt(std::move(createdAt))
    , m_modifiedAt(std::move(modifiedAt))
{
}

// The id, name and creation time always carry over. The modification time changes only when the
// caller passes one, which is how the selection methods avoid marking the design as modified.
FrameDesign FrameDesign::copyWith(const Changes &changes) const
{
    FrameDesign copy = *this;
    if (changes.frameTemplate)
        copy.m_template = *changes.frameTemplate;
    if (changes.elements)
        copy.m_elements = *changes.elements;
    if (changes.modifiedAt)
        copy.m_modifiedAt = *changes.modifiedAt;
    return copy;
}

// Appending puts the element above others of the same z-index, since ties follow list order. The
// id is not checked here, so the caller must bring one that is not in use.
FrameDesign FrameDesign::addElement(const DesignerElement &element, const QDateTime &now) const
{
    // QList shares its data until one side is written to, so this copy is cheap and the append
    // detaches it from the list of this design.
    QList<DesignerElement> elements = m_elements;
    elements.append(element);
    return copyWith({.elements = std::move(elements), .modifiedAt = now});
}

// An unknown id removes nothing, yet the result still carries the new modification time.
FrameDesign FrameDesign::removeElement(const QString &id, const QDateTime &now) const
{
    QList<DesignerElement> elements = m_elements;
    elements.removeIf([&id](const DesignerElement &e) { return e.id == id; });
    return copyWith({.elements = std::move(elements), .modifiedAt = now});
}

// Replaces the whole element, not single fields, so the caller should start from the current one.
// It keeps its place in the list and with it its order among equal z-indexes. An unknown id
// changes no element but still sets the modification time.
FrameDesign FrameDesign::updateElement(const DesignerElement &element, const QDateTime &now) const
{
    QList<DesignerElement> elements = m_elements;
    for (DesignerElement &e : elements) {
        if (e.id == element.id)
            e = element;
    }
    return copyWith({.elements = std::move(elements), .modifiedAt = now});
}

// The pointer leads into this design's own list and is good only while the design lives and is not
// assigned to; take a copy to keep the element longer. Null when no element has the id.
const DesignerElement *FrameDesign::findElement(const QString &id) const
{
    for (const DesignerElement &e : m_elements) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// Returns the design as it is, with its old modification time, when the id is unknown. Otherwise
// the copy lies 20 units right of and below its source, unselected and one z-index higher.
FrameDesign FrameDesign::duplicateElement(const QString &id, const QDateTime &now) const
{
    const DesignerElement *source = findElement(id);
    if (!source)
        return *this;
    // update and remove act on every element with an id, so a copy must
    // never share one.
    const QString base = id + u"_copy_"_s + QString::number(QDateTime::currentMSecsSinceEpoch());
    // Two copies of "a" within the same millisecond t become "a_copy_t" and "a_copy_t_2"; the
    // count goes on until the id is free.
    QString copyId = base;
    for (int n = 2; findElement(copyId); ++n)
        copyId = base + u'_' + QString::number(n);
    const DesignerElement copy = source->copyWith({.id = copyId,
                                                   .position = source->position + QPointF(20, 20),
                                                   .isSelected = false,
                                                   .zIndex = source->zIndex + 1});
    return addElement(copy, now);
}

// Uses one more than the highest z-index, so with 0, 3 and 3 the target gets 4. An element already
// in front is raised again, so the numbers grow with repeated calls; the others keep theirs.
FrameDesign FrameDesign::bringToFront(const QString &id, const QDateTime &now) const
{
    const DesignerElement *target = findElement(id);
    if (!target)
        return *this;
    int highest = target->zIndex;
    for (const DesignerElement &e : m_elements)
        highest = std::max(highest, e.zIndex);
    return updateElement(target->copyWith({.zIndex = highest + 1}), now);
}

// The mirror of bringToFront: one less than the lowest z-index, which may well be negative. With
// 0, 3 and 3 the target gets -1.
FrameDesign FrameDesign::sendToBack(const QString &id, const QDateTime &now) const
{
    const DesignerElement *target = findElement(id);
    if (!target)
        return *this;
    int lowest = target->zIndex;
    for (const DesignerElement &e : m_elements)
        lowest = std::min(lowest, e.zIndex);
    return updateElement(target->copyWith({.zIndex = lowest - 1}), now);
}

// Sets the flag on every element, so the former selection is dropped in the same step. An id that
// matches nothing leaves no element selected.
FrameDesign FrameDesign::withSelection(const QString &id) const
{
    QList<DesignerElement> elements = m_elements;
    for (DesignerElement &e : elements)
        e.isSelected = e.id == id;
    return copyWith({.elements = std::move(elements)});
}

FrameDesign FrameDesign::clearSelection() const
{
    QList<DesignerElement> elements = m_elements;
    for (DesignerElement &e : elements)
        e.isSelected = false;
    return copyWith({.elements = std::move(elements)});
}

// The sort must be stable: elements of equal z-index keep their list order, and hitTestElement
// walks this list backwards to find the topmost one. The design's own list stays unsorted.
QList<DesignerElement> FrameDesign::elementsByZIndex() const
{
    QList<DesignerElement> sorted = m_elements;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DesignerElement &a, const DesignerElement &b) { return a.zIndex < b.zIndex; });
    return sorted;
}

// Gives a copy of the first flagged element in list order, not in z-index order.
std::optional<DesignerElement> FrameDesign::selectedElement() const
{
    for (const DesignerElement &e : m_elements) {
        if (e.isSelected)
            return e;
    }
    return std::nullopt;
}

int FrameDesign::countOfType(DesignerElementType type) const
{
    return int(std::count_if(m_elements.begin(), m_elements.end(),
                             [type](const DesignerElement &e) { return e.type == type; }));
}

ordered_json FrameDesign::toJson() const
{
    // Elements are written in list order, not by z-index, so the order among equal z-indexes is
    // kept in the output.
    ordered_json elements = ordered_json::array();
    for (const DesignerElement &e : m_elements)
        elements.push_back(e.toJson());
    ordered_json j;
    j["id"] = m_id.toStdString();
    j["name"] = m_name.toStdString();
    j["template"] = m_template.toJson();
    j["elements"] = std::move(elements);
    j["createdAt"] = designerTimeText(m_createdAt).toStdString();
    j["modifiedAt"] = designerTimeText(m_modifiedAt).toStdString();
    return j;
}

// ---- hashes: the same fields as equality

namespace {

size_t hashOf(const QPointF &p, size_t seed)
{
    return qHashMulti(seed, p.x(), p.y());
}

size_t hashOf(const QSizeF &s, size_t seed)
{
    return qHashMulti(seed, s.width(), s.height());
}

// The using declaration makes Qt's global overloads visible beside those of this namespace, which
// would hide them for plain numbers. An empty optional hashes like a 0, so the two can collide;
// equality still tells them apart.
template<typename T> size_t hashOf(const std::optional<T> &value, size_t seed)
{
    using ::qHash;
    return value ? qHash(*value, seed) : qHash(0, seed);
}

} // namespace

// The running seed goes through each step, so every field affects the result. A field that joins
// the equality comparison may be left out here at the cost of collisions, but one hashed here must
// also count for equality, or equal values would get different hashes.
size_t qHash(const FrameTemplate &t, size_t seed)
{
    seed = qHashMulti(seed, t.id, int(t.type), t.name, t.backgroundColor, t.borderWidth, t.borderColor, t.cornerRadius,
                      t.padding.left, t.padding.top, t.padding.right, t.padding.bottom, t.hasTransparentInterior);
    seed = hashOf(t.size, seed);
    seed = hashOf(t.svgTemplatePath, seed);
    return hashOf(t.customImagePath, seed);
}

size_t qHash(const DesignerTextStyle &s, size_t seed)
{
    seed = qHashMulti(seed, s.fontSize, s.fontWeight, s.italic);
    seed = hashOf(s.fontFamily, seed);
    return hashOf(s.color, seed);
}

// The selection flag is part of the hash, so selecting an element normally changes the hash of its
// design too.
size_t qHash(const DesignerElement &e, size_t seed)
{
    seed = qHashMulti(seed, e.id, int(e.type), e.rotation, e.color, e.isSelected, e.zIndex, e.strokeWidth,
                      e.strokeColor);
    seed = hashOf(e.position, seed);
    seed = hashOf(e.size, seed);
    seed = hashOf(e.svgPath, seed);
    seed = hashOf(e.imagePath, seed);
    seed = hashOf(e.text, seed);
    return hashOf(e.textStyle, seed);
}

size_t qHash(const CatalogElement &e, size_t seed)
{
    seed = qHashMulti(seed, e.id, e.name, e.assetPath, int(e.category), e.tags);
    seed = hashOf(e.defaultSize, seed);
    return hashOf(e.description, seed);
}

size_t qHash(const FrameDesign &d, size_t seed)
{
    seed = qHashMulti(seed, d.id(), d.name(), d.frameTemplate(), d.createdAt(), d.modifiedAt());
    // The range hash depends on order, so the same elements in another list order count as a
    // different design.
    return qHashRange(d.elements().begin(), d.elements().end(), seed);
}

} // namespace tv
