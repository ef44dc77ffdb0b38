#pragma once

// The frame designer's values: a design is a template with placed
// elements; the element library offers catalogue entries that become
// elements when added. Every value is immutable: a command builds a changed
// copy and the controller swaps it in. Positions and sizes are template
// pixels, origin top left, y down.

#include "app/core/result.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace tv {

using Argb = std::uint32_t;

enum class DesignerElementType { svg, image, text, shape };
enum class FrameTemplateType { portrait, landscape, polaroid, custom };
enum class ElementCategoryType { barMitzvah, batMitzvah, wedding, brit, britah };

// Hebrew; shown through tr().
QString frameTemplateTypeLabel(FrameTemplateType type);
// What a template's JSON form writes as its "type".
QString frameTemplateTypeStoredValue(FrameTemplateType type);
QString elementCategoryName(ElementCategoryType category);

struct FramePadding
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    friend bool operator==(const FramePadding &, const FramePadding &) = default;
};

struct FrameTemplate
{
    QString id;
    FrameTemplateType type = FrameTemplateType::portrait;
    QString name;
    QSizeF size;
    Argb backgroundColor = 0xFFFFFFFFu;
    double borderWidth = 0;
    Argb borderColor = 0xFF000000u;
    double cornerRadius = 0;
    FramePadding padding;
    // A built-in frame image: SVG when it ends in ".svg", else PNG.
    std::optional<QString> svgTemplatePath;
    // An uploaded frame PNG; wins over the built-in image.
    std::optional<QString> customImagePath;
    bool hasTransparentInterior = true;

    friend bool operator==(const FrameTemplate &, const FrameTemplate &) = default;
    nlohmann::ordered_json toJson() const;
};

// Portrait, landscape and Polaroid, in the picker's order; names through
// tr() when the list is built.
QList<FrameTemplate> builtInFrameTemplates();

// The look of a text element; none on the element means 80 px, weight 400
// and the element's colour.
struct DesignerTextStyle
{
    std::optional<QString> fontFamily {};
    double fontSize = 80;
    int fontWeight = 400;
    bool italic = false;
    std::optional<Argb> color {};

    friend bool operator==(const DesignerTextStyle &, const DesignerTextStyle &) = default;
};

struct DesignerElement
{
    QString id;
    DesignerElementType type = DesignerElementType::shape;
    QPointF position; // the box's top-left corner before rotation
    QSizeF size; // a text with a zero side is sized by its text
    double rotation = 0; // radians about the box's centre, clockwise
    std::optional<QString> svgPath;
    std::optional<QString> imagePath;
    std::optional<QString> text;
    std::optional<DesignerTextStyle> textStyle;
    Argb color = 0xFF000000u;
    bool isSelected = false;
    int zIndex = 0;
    double strokeWidth = 0;
    Argb strokeColor = 0xFFFFFFFFu;

    friend bool operator==(const DesignerElement &, const DesignerElement &) = default;

    // A field not given keeps its value; type and paths never change.
    struct Changes
    {
        std::optional<QString> id {};
        std::optional<QPointF> position {};
        std::optional<QSizeF> size {};
        std::optional<double> rotation {};
        std::optional<QString> text {};
        std::optional<DesignerTextStyle> textStyle {};
        std::optional<Argb> color {};
        std::optional<bool> isSelected {};
        std::optional<int> zIndex {};
        std::optional<double> strokeWidth {};
        std::optional<Argb> strokeColor {};
    };
    DesignerElement copyWith(const Changes &changes) const;

    // textStyle and isSelected are not written.
    nlohmann::ordered_json toJson() const;
};

struct CatalogElement
{
    QString id;
    QString name;
    QString assetPath;
    ElementCategoryType category = ElementCategoryType::wedding;
    std::optional<QString> description;
    QSizeF defaultSize {50, 50};
    QStringList tags;

    friend bool operator==(const CatalogElement &, const CatalogElement &) = default;
    nlohmann::ordered_json toJson() const;
    // A failure for an entry of the wrong shape; the caller drops the list.
    static Result<CatalogElement> fromJson(const nlohmann::json &json);
};

class FrameDesign
{
public:
    FrameDesign(QString id, QString name, FrameTemplate frameTemplate, QList<DesignerElement> elements,
                QDateTime createdAt, QDateTime modifiedAt);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const FrameTemplate &frameTemplate() const { return m_template; }
    const QList<DesignerElement> &elements() const { return m_elements; }
    const QDateTime &createdAt() const { return m_createdAt; }
    const QDateTime &modifiedAt() const { return m_modifiedAt; }

    struct Changes
    {
        std::optional<FrameTemplate> frameTemplate {};
        std::optional<QList<DesignerElement>> elements {};
        std::optional<QDateTime> modifiedAt {};
    };
    FrameDesign copyWith(const Changes &changes) const;

    // Each of these sets modifiedAt to now.
    FrameDesign addElement(const DesignerElement &element, const QDateTime &now = QDateTime::currentDateTime()) const;
    FrameDesign removeElement(const QString &id, const QDateTime &now = QDateTime::currentDateTime()) const;
    FrameDesign updateElement(const DesignerElement &element,
                              const QDateTime &now = QDateTime::currentDateTime()) const;
    // The copy is 20 px down and right, unselected, one zIndex above its
    // source; its id is "<id>_copy_<ms>", with a counter after it when a
    // second copy in the same millisecond would share it.
    FrameDesign duplicateElement(const QString &id, const QDateTime &now = QDateTime::currentDateTime()) const;
    FrameDesign bringToFront(const QString &id, const QDateTime &now = QDateTime::currentDateTime()) const;
    FrameDesign sendToBack(const QString &id, const QDateTime &now = QDateTime::currentDateTime()) const;
    // These two leave modifiedAt alone.
    FrameDesign withSelection(const QString &id) const;
    FrameDesign clearSelection() const;

    // Paint order, lowest first; the design's own list stays as it is.
    QList<DesignerElement> elementsByZIndex() const;
    std::optional<DesignerElement> selectedElement() const;
    int countOfType(DesignerElementType type) const;
    const DesignerElement *findElement(const QString &id) const;

    friend bool operator==(const FrameDesign &, const FrameDesign &) = default;
    nlohmann::ordered_json toJson() const;

private:
    QString m_id;
    QString m_name;
    FrameTemplate m_template;
    QList<DesignerElement> m_elements;
    QDateTime m_createdAt;
    QDateTime m_modifiedAt;
};

// Local date and time as ISO 8601 with milliseconds, no zone.
QString designerTimeText(const QDateTime &time);

size_t qHash(const FrameTemplate &value, size_t seed = 0);
size_t qHash(const DesignerTextStyle &value, size_t seed = 0);
size_t qHash(const DesignerElement &value, size_t seed = 0);
size_t qHash(const CatalogElement &value, size_t seed = 0);
size_t qHash(const FrameDesign &value, size_t seed = 0);

} // namespace tv
