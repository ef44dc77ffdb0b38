// The designer's values: design operations, their JSON forms, catalogue
// entries as stored, and the built-in templates.

#include "app/core/texts.h"
#include "app/frames/designer/frame_design.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The 42 milliseconds make the JSON test show zero padding (".042"), and the fixed stamp lets a
// test see an operation by modifiedAt() moving away from it.
const QDateTime kMade(QDate(2026, 12, 17), QTime(9, 5, 7, 42));

// Position and size are the same for each element built here, so rows differ by id, zIndex and
// selection alone. The (100, 100) corner is what a duplicate's offset is measured from.
DesignerElement element(const QString &id, int z, bool selected = false)
{
    DesignerElement e;
    e.id = id;
    e.type = DesignerElementType::shape;
    e.position = {100, 100};
    e.size = {50, 50};
    e.zIndex = z;
    e.isSelected = selected;
    return e;
}

// Index 2 is the polaroid template. Both stamps start as kMade, so a design whose modifiedAt()
// differs has been through an operation that stamps it.
FrameDesign design(QList<DesignerElement> elements)
{
    return FrameDesign(u"d1"_s, u"Project"_s, builtInFrameTemplates().at(2), std::move(elements), kMade, kMade);
}

// Keeps the order of the list it is given and does not sort, which lets a test tell list order
// from paint order.
QList<int> zOf(const QList<DesignerElement> &elements)
{
    QList<int> z;
    for (const DesignerElement &e : elements)
        z.append(e.zIndex);
    return z;
}

} // namespace

TEST(FrameDesign, OperationsAsATable)
{
    // The zIndex values start at 3 rather than 0 so that the results show they are worked out from
    // the neighbours: front of {3, 4} is 4 + 1 = 5 and back is 3 - 1 = 2.
    const FrameDesign base = design({element(u"a"_s, 3, true), element(u"b"_s, 4)});
    const FrameDesign single = design({element(u"a"_s, 0)});
    struct Row
    {
        const char *tag;
        FrameDesign result;
        QStringList ids;
        QList<int> zIndex;
        bool modified;
    };
    // Every row starts from base or single, since the operations return a new design and leave
    // their own alone. A duplicate takes the source's zIndex plus one, so the copy of 3 ties with
    // the element at 4. A lone element still moves past its own value, from 0 to 1 or to -1.
    // Changing the selection, or naming an id that is not there, must leave the stamp as it was.
    const Row rows[] = {
        {"add", base.addElement(element(u"c"_s, 9)), {u"a"_s, u"b"_s, u"c"_s}, {3, 4, 9}, true},
        {"remove", base.removeElement(u"a"_s), {u"b"_s}, {4}, true},
        {"update", base.updateElement(element(u"b"_s, 7)), {u"a"_s, u"b"_s}, {3, 7}, true},
        {"duplicate of 3 beside 4 is 4 too", base.duplicateElement(u"a"_s), {u"a"_s, u"b"_s, {}}, {3, 4, 4}, true},
        {"front", base.bringToFront(u"a"_s), {u"a"_s, u"b"_s}, {5, 4}, true},
        {"back", base.sendToBack(u"b"_s), {u"a"_s, u"b"_s}, {3, 2}, true},
        {"the only one to the front", single.bringToFront(u"a"_s), {u"a"_s}, {1}, true},
        {"the only one to the back", single.sendToBack(u"a"_s), {u"a"_s}, {-1}, true},
        {"select", base.withSelection(u"b"_s), {u"a"_s, u"b"_s}, {3, 4}, false},
        {"clear selection", base.clearSelection(), {u"a"_s, u"b"_s}, {3, 4}, false},
        {"duplicate of nobody", base.duplicateElement(u"x"_s), {u"a"_s, u"b"_s}, {3, 4}, false},
        {"front of nobody", base.bringToFront(u"x"_s), {u"a"_s, u"b"_s}, {3, 4}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const auto &elements = row.result.elements();
        ASSERT_EQ(elements.size(), row.ids.size());
        for (qsizetype i = 0; i < row.ids.size(); ++i) {
            // An empty id in a row stands for one generated during the operation, which the table
            // cannot know beforehand; its prefix is checked after the loop.
            if (!row.ids[i].isEmpty()) {
                EXPECT_EQ(elements[i].id, row.ids[i]);
            }
        }
        EXPECT_EQ(zOf(elements), row.zIndex);
        EXPECT_EQ(row.result.modifiedAt() != kMade, row.modified);
        EXPECT_EQ(row.result.createdAt(), kMade);
        EXPECT_EQ(row.result.id(), base.id());
    }

    // The copy goes to the end of the list, hence index 2, and is shifted by 20 both ways: (100,
    // 100) becomes (120, 120).
    const FrameDesign duplicated = base.duplicateElement(u"a"_s);
    const DesignerElement &copy = duplicated.elements()[2];
    EXPECT_TRUE(copy.id.startsWith(u"a_copy_"_s));
    EXPECT_EQ(copy.position, QPointF(120, 120));
    EXPECT_FALSE(copy.isSelected);
    EXPECT_TRUE(duplicated.elements()[0].isSelected) << "the source keeps its selection";
    // Copies made in one millisecond still get ids of their own.
    const FrameDesign twice = duplicated.duplicateElement(u"a"_s).duplicateElement(u"a"_s);
    // A set drops repeats, so equal sizes prove the ids distinct. There are five elements here: a,
    // b and three copies of a.
    QSet<QString> ids;
    for (const DesignerElement &e : twice.elements())
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), twice.elements().size());

    // Base has a selected, so getting b back shows that selecting one element also takes the flag
    // off the other; selectedElement() reads those flags.
    EXPECT_EQ(base.withSelection(u"b"_s).selectedElement()->id, u"b"_s);
    EXPECT_FALSE(base.clearSelection().selectedElement());
    EXPECT_EQ(base.countOfType(DesignerElementType::shape), 2);
    EXPECT_EQ(base.countOfType(DesignerElementType::text), 0);
}

TEST(FrameDesign, PaintOrderLeavesTheListAlone)
{
    // The list is deliberately out of paint order and holds a negative zIndex, which has to sort
    // below zero: lowest first, highest painted last.
    const FrameDesign d = design({element(u"a"_s, 5), element(u"b"_s, -2), element(u"c"_s, 1)});
    EXPECT_EQ(zOf(d.elementsByZIndex()), (QList<int> {-2, 1, 5}));
    EXPECT_EQ(zOf(d.elements()), (QList<int> {5, -2, 1}));
}

TEST(FrameDesign, EqualityAndHashSeeSelectionAndTextStyle)
{
    const DesignerElement a = element(u"a"_s, 1);
    DesignerElement selected = a;
    selected.isSelected = true;
    DesignerElement styled = a;
    styled.textStyle = DesignerTextStyle {.fontFamily = u"DejaVuSans"_s};
    EXPECT_EQ(a, element(u"a"_s, 1));
    EXPECT_EQ(qHash(a), qHash(element(u"a"_s, 1)));
    // Unequal values may in general share a hash, but for these two the hashes must differ, which
    // holds only while both the selection flag and the text style go into qHash. A field dropped
    // from the hash or from the comparison shows up here.
    for (const DesignerElement &other : {selected, styled}) {
        EXPECT_NE(a, other);
        EXPECT_NE(qHash(a), qHash(other));
    }
    // Comparing designs goes down to the elements, so two designs that differ by a selection flag
    // alone are unequal.
    EXPECT_NE(design({a}), design({selected}));
}

TEST(FrameDesign, JsonFormsInTheirKeyOrder)
{
    // The style is set here, yet the expected JSON has no key for it, nor one for the selection.
    // The colours left at their defaults are written as unsigned decimal ARGB: 4278190080 is
    // 0xFF000000, opaque black, and 4294967295 is 0xFFFFFFFF, opaque white.
    DesignerElement text;
    text.id = u"e1"_s;
    text.type = DesignerElementType::text;
    text.position = {10, 20.5};
    text.size = {800, 120};
    text.rotation = 0.5;
    text.textStyle = DesignerTextStyle {};
    text.zIndex = 3;
    // The dumped string is compared, not a parsed object, so the order of keys counts, and so does
    // the form of numbers: a whole double is written as 10.0.
    EXPECT_EQ(text.toJson().dump(),
              R"({"id":"e1","type":"text","position":{"dx":10.0,"dy":20.5},"size":{"width":800.0,"height":120.0},)"
              R"("rotation":0.5,"svgPath":null,"imagePath":null,"text":null,"color":4278190080,"zIndex":3,)"
              R"("strokeWidth":0.0,"strokeColor":4294967295})");

    // The template's name is taken from the language in force when the list is built, so the
    // language has to be set before builtInFrameTemplates() is called.
    setAppLanguage(false);
    const FrameTemplate polaroid = builtInFrameTemplates().at(2);
    const std::string polaroidText
        = R"({"id":"polaroid_default","type":"polaroid","name":"פולארויד","size":{"width":400.0,"height":500.0},)"
          R"("backgroundColor":4294967295,"borderWidth":0.0,"borderColor":4278190080,"cornerRadius":0.0,)"
          R"("padding":{"left":60.0,"top":60.0,"right":60.0,"bottom":220.0},)"
          R"("svgTemplatePath":"assets/images/frame_polaroid.png","customImagePath":null,"hasTransparentInterior":true})";
    EXPECT_EQ(polaroid.toJson().dump(), polaroidText);

    // One millisecond between the stamps, .042 against .043, makes it visible if the two were
    // written under each other's key.
    const FrameDesign d(u"d1"_s, u"P"_s, polaroid, {text}, kMade, kMade.addMSecs(1));
    EXPECT_EQ(d.toJson().dump(),
              R"({"id":"d1","name":"P","template":)" + polaroidText + R"(,"elements":[)" + text.toJson().dump()
                  + R"(],"createdAt":"2026-12-17T09:05:07.042","modifiedAt":"2026-12-17T09:05:07.043"})");

    // Category and description are left unset to pin their defaults: the category is written as
    // "wedding" and the description as null.
    CatalogElement heart;
    heart.id = u"custom_1"_s;
    heart.name = u"heart"_s;
    heart.assetPath = u"/d/custom_elements/el_1.svg"_s;
    heart.defaultSize = {120, 80};
    heart.tags = {u"custom"_s, u"uploaded"_s};
    EXPECT_EQ(heart.toJson().dump(),
              R"({"id":"custom_1","name":"heart","assetPath":"/d/custom_elements/el_1.svg","category":"wedding",)"
              R"("description":null,"defaultSize":{"width":120.0,"height":80.0},"tags":["custom","uploaded"]})");
    // The way back goes through text, as a stored entry would, and the comparison then covers the
    // value as a whole.
    const Result<CatalogElement> back = CatalogElement::fromJson(nlohmann::json::parse(heart.toJson().dump()));
    ASSERT_TRUE(back.isSuccess());
    EXPECT_EQ(back.value(), heart);
}

TEST(CatalogElement, StoredEntriesGoodAndBad)
{
    // size and tags are looked at for readable rows only; the rows that must be refused leave them
    // empty.
    struct Row
    {
        const char *tag;
        std::string text;
        bool readable;
        QSizeF size;
        QStringList tags;
    };
    // The three keys shared by most rows, without braces, so that each row can add its own keys
    // and close the object.
    const std::string h = R"("id":"custom_1","name":"n","assetPath":"/a.png")";
    // A side that is absent or null becomes 50, so {"width":10} reads as 10 x 50, but the
    // defaultSize object itself must be there. Absent or null tags give an empty list. A value of
    // the wrong type, or a category that is not known, refuses the whole entry instead of falling
    // back to a default.
    const Row rows[] = {
        {"no tags", "{" + h + R"(,"category":"brit","defaultSize":{"width":10,"height":20}})", true, {10, 20}, {}},
        {"no height", "{" + h + R"(,"category":"brit","defaultSize":{"width":10}})", true, {10, 50}, {}},
        {"null sides and tags",
         "{" + h + R"(,"category":"britah","defaultSize":{"width":null},"tags":null})",
         true,
         {50, 50},
         {}},
        {"tags",
         "{" + h + R"(,"category":"wedding","defaultSize":{},"tags":["a","b"]})",
         true,
         {50, 50},
         {u"a"_s, u"b"_s}},
        {"unknown category", "{" + h + R"(,"category":"party","defaultSize":{}})", false, {}, {}},
        {"a number as name",
         R"({"id":"c","name":7,"assetPath":"/a","category":"brit","defaultSize":{}})",
         false,
         {},
         {}},
        {"no size", "{" + h + R"(,"category":"brit"})", false, {}, {}},
        {"a tag that is a number", "{" + h + R"(,"category":"brit","defaultSize":{},"tags":[1]})", false, {}, {}},
        {"a description that is a number",
         "{" + h + R"(,"category":"brit","defaultSize":{},"description":2})",
         false,
         {},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const Result<CatalogElement> e = CatalogElement::fromJson(nlohmann::json::parse(row.text));
        // An ASSERT, because value() below may be read only when the entry was accepted.
        ASSERT_EQ(e.isSuccess(), row.readable);
        if (row.readable) {
            EXPECT_EQ(e.value().defaultSize, row.size);
            EXPECT_EQ(e.value().tags, row.tags);
        }
    }
}

TEST(FrameTemplate, TheThreeBuiltInTemplatesInBothLanguages)
{
    struct Row
    {
        const char *id;
        FrameTemplateType type;
        const char *hebrew;
        const char *english;
        QSizeF size;
        FramePadding padding;
        const char *image;
    };
    // The rows stand in the order of the built-in list, which other tests rely on when they take
    // at(0) for portrait or at(2) for polaroid. Padding is left, top, right, bottom, so the
    // polaroid's 220 is its wide lower edge.
    const Row rows[] = {
        {"portrait_default",
         FrameTemplateType::portrait,
         "מסגרת אורך",
         "Portrait frame",
         {1875, 2500},
         {188, 188, 188, 188},
         "assets/images/frame_portrait.png"},
        {"landscape_default",
         FrameTemplateType::landscape,
         "מסגרת רוחב",
         "Landscape frame",
         {2500, 1875},
         {188, 188, 188, 188},
         "assets/images/frame_landscape.png"},
        {"polaroid_default",
         FrameTemplateType::polaroid,
         "פולארויד",
         "Polaroid",
         {400, 500},
         {60, 60, 60, 220},
         "assets/images/frame_polaroid.png"},
    };
    // The list is fetched again after each switch, since the names belong to the language at that
    // moment while ids, sizes and image paths stay the same in both.
    for (bool english : {false, true}) {
        setAppLanguage(english);
        const QList<FrameTemplate> templates = builtInFrameTemplates();
        ASSERT_EQ(templates.size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            const Row &row = rows[i];
            const FrameTemplate &t = templates[i];
            SCOPED_TRACE(row.id);
            EXPECT_EQ(t.id, QString::fromUtf8(row.id));
            EXPECT_EQ(t.type, row.type);
            EXPECT_EQ(t.name, QString::fromUtf8(english ? row.english : row.hebrew));
            EXPECT_EQ(t.size, row.size);
            EXPECT_EQ(t.padding, row.padding);
            EXPECT_EQ(t.svgTemplatePath, QString::fromUtf8(row.image));
            EXPECT_FALSE(t.customImagePath);
            EXPECT_TRUE(t.hasTransparentInterior);
            EXPECT_EQ(t.backgroundColor, 0xFFFFFFFFu);
        }
    }
    // The language is one setting for the whole process, so it is put back to Hebrew for the tests
    // that run afterwards.
    setAppLanguage(false);
}
