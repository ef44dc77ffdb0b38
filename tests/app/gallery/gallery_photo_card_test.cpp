// The gallery photo card's layouts and buttons, the border drawn over a
// photo, the magnet-shaped box and the cell photo view.

#include "app/adjust/photo_edit_store.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/ui_image_cache.h"
#include "app/faces/copies_stepper.h"
#include "app/gallery/cell_stroke_preview.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/gallery/magnet_aspect_box.h"
#include "app/photos/photo_thumbnails.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/material_icons.h"
#include "support/damaged_jpegs.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// The fields these tests vary; designated initialisers of ImageItem's own
// fields would have to name every optional one.
struct PhotoSpec
{
    // The stroke preview tests write their effects under this default id, so changing it breaks
    // the link between their photo and the edit store.
    QString id {u"p1"_s};
    QString path {};
    ImageOrientation orientation {ImageOrientation::portrait};
    QSizeF dimensions {};
    bool cellEditing {false};
    int duplicateCount {1};
    std::optional<SmartCountResult> smartCount {};
    bool starred {false};
};

// Copies the varied fields and leaves the rest of the item at its defaults. Callers use designated
// initialisers, which C++ requires in declaration order, so reordering the struct's fields breaks
// calls that name several.
ImageItem photo(const PhotoSpec &spec)
{
    ImageItem::Fields f;
    f.id = spec.id;
    f.path = spec.path;
    f.orientation = spec.orientation;
    f.dimensions = spec.dimensions;
    f.cellEditing = spec.cellEditing;
    f.duplicateCount = spec.duplicateCount;
    f.smartCount = spec.smartCount;
    f.starred = spec.starred;
    return ImageItem(std::move(f));
}

// A button without this property yields an invalid colour, which equals none of the constants
// below, so a renamed property fails the comparisons with an expected fill.
QColor fillOf(const QWidget *button)
{
    return button->property("fill").value<QColor>();
}

// Amber marks a button whose state is on, as for a starred or rotated photo; the translucent black
// is the idle fill, and green belongs to the edit button of a selected card.
const QColor kAmber(0xFF, 0xB3, 0x00);
const QColor kDark(0, 0, 0, 115);
const QColor kGreen(0x2E, 0x7D, 0x32);

// Counts the paints a widget gets, to tell a redraw from none.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints as usual while
        // being counted.
        return false;
    }
};

// Handling one batch of events can post further ones, such as a paint after an update, hence
// several rounds. It waits for no condition, which suits checks that nothing happened.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

// Every row builds a fresh card from its look and compares visibility, geometry and fills with the
// expected columns, so one row covers one combination of photo, flags and actions.
TEST(GalleryPhotoCard, LayoutFollowsThePhotoTheFlagsAndTheGivenActions)
{
    const QSizeF square {1000, 1000};
    struct Row
    {
        const char *tag;
        ImageItem item;
        // Sets both the face counting and the rotating ability; the star and edit buttons do not
        // depend on it.
        bool withOptionalActions;
        bool selected;
        bool highlighted;
        // expected
        bool buttons;
        bool rotateAndFaces;
        bool outline;
        bool copies;
        QColor rotateFill;
        QColor starFill;
        char32_t starGlyph;
        bool greenEdit;
    };
    // Rotation is judged by the set orientation against the photo's shape. A 3000 x 2000 photo is
    // rotated when set to portrait but not when set to landscape, while a square one is rotated
    // when set to landscape and not in the default portrait.
    const Row rows[] = {
        {"plain photo", photo({.path = u"/a.jpg"_s, .dimensions = square}), true, false, false, true, true, false, true,
         kDark, kDark, 0xE5FA, false},
        {"edited in its cell: the cell view alone",
         photo({.path = u"/a.jpg"_s, .dimensions = square, .cellEditing = true}), true, true, true, false, false, false,
         false, kDark, kDark, 0xE5FA, true},
        {"empty path: buttons, no copies", photo({.dimensions = square}), true, false, false, true, true, false, false,
         kDark, kDark, 0xE5FA, false},
        {"no optional actions: star and edit only", photo({.path = u"/a.jpg"_s, .dimensions = square}), false, false,
         false, true, false, false, true, kDark, kDark, 0xE5FA, false},
        {"square photo set to landscape is rotated",
         photo({.path = u"/a.jpg"_s, .orientation = ImageOrientation::landscape, .dimensions = square}), true, false,
         false, true, true, false, true, kAmber, kDark, 0xE5FA, false},
        {"wide photo set to landscape is not rotated",
         photo({.path = u"/a.jpg"_s, .orientation = ImageOrientation::landscape, .dimensions = {3000, 2000}}), true,
         false, false, true, true, false, true, kDark, kDark, 0xE5FA, false},
        {"wide photo set to portrait is rotated",
         photo({.path = u"/a.jpg"_s, .orientation = ImageOrientation::portrait, .dimensions = {3000, 2000}}), true,
         false, false, true, true, false, true, kAmber, kDark, 0xE5FA, false},
        {"starred", photo({.path = u"/a.jpg"_s, .dimensions = square, .starred = true}), true, false, false, true, true,
         false, true, kDark, kAmber, 0xE5F9, false},
        {"selected and highlighted: green edit and outline", photo({.path = u"/a.jpg"_s, .dimensions = square}), true,
         true, true, true, true, true, true, kDark, kDark, 0xE5FA, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        GalleryPhotoCardLook in;
        in.item = row.item;
        in.canCountFaces = in.canRotate = row.withOptionalActions;
        in.isSelected = row.selected;
        in.isHighlighted = row.highlighted;
        GalleryPhotoCard card(in);
        // The extra 50 pixels are given just to cards with a copies row, so the photo area comes
        // out 200 high in every row and one expected rectangle serves them all.
        card.resize(200, GalleryPhotoCard::showsCopiesRow(row.item) ? 250 : 200);
        card.show();

        // The lookup also finds hidden children. All the parts must therefore exist in every row,
        // and whether they show is tested separately.
        auto *star = card.findChild<QWidget *>(u"starButton"_s);
        auto *rotate = card.findChild<QWidget *>(u"rotateButton"_s);
        auto *faces = card.findChild<QWidget *>(u"faceCountButton"_s);
        auto *edit = card.findChild<QWidget *>(u"editButton"_s);
        auto *outline = card.findChild<QWidget *>(u"highlightOutline"_s);
        auto *copies = card.findChild<CopiesStepper *>();
        auto *cell = card.findChild<GridCellPhotoView *>();
        ASSERT_TRUE(star && rotate && faces && edit && outline && copies && cell);

        EXPECT_TRUE(cell->isVisibleTo(&card));
        EXPECT_EQ(star->isVisibleTo(&card), row.buttons);
        EXPECT_EQ(edit->isVisibleTo(&card), row.buttons);
        EXPECT_EQ(rotate->isVisibleTo(&card), row.rotateAndFaces);
        EXPECT_EQ(faces->isVisibleTo(&card), row.rotateAndFaces);
        EXPECT_EQ(outline->isVisibleTo(&card), row.outline);
        EXPECT_EQ(copies->isVisibleTo(&card), row.copies);
        EXPECT_EQ(GalleryPhotoCard::showsCopiesRow(row.item), row.copies);

        const int imageHeight = 200; // the copies row adds its 50 below
        EXPECT_EQ(cell->geometry(), QRect(0, 0, 200, imageHeight));
        if (row.outline) {
            EXPECT_EQ(outline->geometry(), cell->geometry()) << "the outline covers the image area";
        }
        if (row.copies) {
            EXPECT_GE(copies->geometry().top(), imageHeight) << "the copies row is under the photo";
        }

        // The action row hugs the top-right corner, the face count left of
        // the edit button; star and rotate start at the top-left.
        EXPECT_EQ(edit->geometry().topRight(), QPoint(200 - 8 - 1, 8));
        // QRect's right edge is left + width - 1, which explains the extra 1 in these sums: the
        // edit button ends at pixel 191 of 200, and the face button stops 4 pixels short of it.
        if (row.rotateAndFaces) {
            EXPECT_EQ(faces->geometry().right(), edit->geometry().left() - 4 - 1);
        }
        EXPECT_EQ(star->pos(), QPoint(6, 6));
        EXPECT_EQ(rotate->pos(), QPoint(34, 6));

        EXPECT_EQ(rotate->property("glyph").toUInt(), 0xE1ADu);
        EXPECT_EQ(fillOf(rotate), row.rotateFill);
        EXPECT_EQ(fillOf(star), row.starFill);
        EXPECT_EQ(star->property("glyph").toUInt(), uint(row.starGlyph));
        // Compares two truth values, so a row that expects no green also fails if the button is
        // green.
        EXPECT_EQ(fillOf(edit) == kGreen, row.greenEdit);
    }
}

TEST(GalleryPhotoCard, ButtonsCallTheirActionsWithTheCardsPhoto)
{
    const ImageItem item = photo({.id = u"p7"_s, .path = u"/p7.jpg"_s, .duplicateCount = 3});
    QStringList calls;
    GalleryPhotoCardLook in;
    in.item = item;
    in.canCountFaces = in.canRotate = in.hasSmartCountDetails = true;
    // Makes one slot per signal that notes the action's name and the id of the photo it carried. A
    // single list then proves the order, the photo and that no further signal came.
    auto record = [&calls](const char *name) {
        return [&calls, name](const ImageItem &got) { calls << QString::fromLatin1(name) + u':' + got.id(); };
    };
    GalleryPhotoCard card(in);
    QObject::connect(&card, &GalleryPhotoCard::editRequested, record("edit"));
    QObject::connect(&card, &GalleryPhotoCard::starToggled, record("star"));
    QObject::connect(&card, &GalleryPhotoCard::rotateRequested, record("rotate"));
    QObject::connect(&card, &GalleryPhotoCard::countFacesRequested, record("faces"));
    QObject::connect(&card, &GalleryPhotoCard::smartCountDetailsRequested, record("smart"));
    QObject::connect(&card, &GalleryPhotoCard::copiesChanged,
                     [&calls](int copies) { calls << u"copies:"_s + QString::number(copies); });
    card.resize(200, 250);

    for (const char *name : {"starButton", "rotateButton", "faceCountButton", "editButton"})
        card.findChild<QAbstractButton *>(QString::fromLatin1(name))->click();
    auto *copies = card.findChild<CopiesStepper *>();
    copies->plusButton()->click();
    // The exact list also rules out stray signals: the smart count slot is connected but must stay
    // silent. The copies entry is 4 because the photo starts with 3 and plus was clicked once.
    EXPECT_EQ(calls, (QStringList {u"star:p7"_s, u"rotate:p7"_s, u"faces:p7"_s, u"edit:p7"_s, u"copies:4"_s}));

    // A rebuild hands the buttons the new photo.
    GalleryPhotoCardLook next = in;
    next.item = photo({.id = u"p8"_s, .path = u"/p8.jpg"_s});
    card.setLook(next);
    calls.clear();
    card.findChild<QAbstractButton *>(u"editButton"_s)->click();
    EXPECT_EQ(calls, QStringList {u"edit:p8"_s});
}

TEST(GalleryPhotoCard, AButtonsSignalMayRebuildTheCard)
{
    int stars = 0;
    GalleryPhotoCardLook in;
    in.item = photo({.path = u"/a.jpg"_s});
    GalleryPhotoCard built(in);
    // The slot replaces the card's look while the signal is still being delivered. The photo
    // received by reference has to survive that, which the id check after the rebuild confirms.
    QObject::connect(&built, &GalleryPhotoCard::starToggled, [&](const ImageItem &got) {
        ++stars;
        // The home screen rebuilds from inside the signal; the photo it
        // carries stays the one clicked.
        GalleryPhotoCardLook next = built.look();
        next.item = got.copyWith({.starred = !got.starred()});
        built.setLook(next);
        EXPECT_TRUE(got.id() == u"p1"_s);
    });
    built.findChild<QAbstractButton *>(u"starButton"_s)->click();
    // A single count shows that rebuilding with the changed star does not raise the signal again,
    // which would otherwise recurse.
    EXPECT_EQ(stars, 1);
    EXPECT_EQ(fillOf(built.findChild<QWidget *>(u"starButton"_s)), kAmber);
}

TEST(CopiesStepper, StaysWithinItsRange)
{
    struct Row
    {
        int shown;
        int delta;
        // An empty value means the callback must not be called at all, as at both ends of the
        // range: 99 cannot go up and 0 cannot go down, while 1 may still drop to 0.
        std::optional<int> reported;
    };
    const Row rows[] = {{5, +1, 6}, {5, -1, 4}, {99, +1, std::nullopt}, {0, -1, std::nullopt}, {1, -1, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown * 10 + row.delta);
        std::optional<int> reported;
        CopiesStepper stepper(photo({.duplicateCount = row.shown}), [&](int n) { reported = n; }, {});
        EXPECT_EQ(stepper.countLabel()->text(), QString::number(row.shown));
        (row.delta > 0 ? stepper.plusButton() : stepper.minusButton())->click();
        EXPECT_EQ(reported, row.reported);
        // The stepper changes its own label without being given a new photo: from 5, plus shows 6.
        // At a limit nothing is reported and the label keeps the number it had.
        EXPECT_EQ(stepper.countLabel()->text(), QString::number(row.reported.value_or(row.shown)));
    }
}

TEST(CopiesStepper, BadgeOnlyForASmartCountAndActiveOnlyWithAnAction)
{
    int badgeTaps = 0;
    // An action alone does not bring up the badge; the photo must carry a smart count, even an
    // empty one as in the next case.
    CopiesStepper plain(photo({}), {}, [&] { ++badgeTaps; });
    EXPECT_FALSE(plain.badgeButton()->isVisibleTo(&plain));

    CopiesStepper counted(photo({.smartCount = SmartCountResult {}}), {}, [&] { ++badgeTaps; });
    EXPECT_TRUE(counted.badgeButton()->isVisibleTo(&counted));
    counted.badgeButton()->click();
    EXPECT_EQ(badgeTaps, 1);

    // With an empty function in place of the action, the badge still shows but is disabled, so it
    // informs without offering a click.
    CopiesStepper silent(photo({.smartCount = SmartCountResult {}}), {}, {});
    EXPECT_TRUE(silent.badgeButton()->isVisibleTo(&silent));
    EXPECT_FALSE(silent.badgeButton()->isEnabled());
}

TEST(StrokeRules, ColourFromItsArgbWord)
{
    struct Row
    {
        const char *tag;
        double value;
        QColor expected;
    };
    // A double holds every 32-bit word exactly, so the colour survives being stored as an effect
    // value: 0x80FF0000 gives alpha 128 and red 255. Exactly 0 stands for an untouched colour and
    // becomes white, whereas 0x0000FF00 keeps its zero alpha. NaN needs its own case, since
    // converting it to an integer is undefined.
    const Row rows[] = {
        {"zero is opaque white, not transparent", 0, QColor(255, 255, 255, 255)},
        {"opaque black", double(0xFF000000u), QColor(0, 0, 0, 255)},
        {"half-transparent red", double(0x80FF0000u), QColor(255, 0, 0, 128)},
        {"bytes in ARGB order", double(0xFF123456u), QColor(0x12, 0x34, 0x56, 0xFF)},
        {"no alpha byte is transparent", double(0x0000FF00u), QColor(0, 255, 0, 0)},
        {"not a number is white", std::nan(""), QColor(255, 255, 255, 255)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(strokeColorFromValue(row.value), row.expected);
    }
}

TEST(StrokeRules, BorderWidthsOfEachSide)
{
    struct Row
    {
        const char *tag;
        QSizeF space;
        double stroke;
        bool fit;
        QMarginsF expected;
    };
    // The border fraction is a tenth of the stroke, at most 0.45. With fit, stroke 1 on 200 x 100
    // takes 20 at left and right and 10 at top and bottom; without it the shorter side decides, so
    // 300 x 400 at 0.5 gives 300 x 0.05 = 15 all round. Stroke 9 would be 0.9 and is capped to 90
    // and 45, which leaves a tenth of each dimension for the picture.
    const Row rows[] = {
        {"no stroke", {200, 100}, 0, true, {0, 0, 0, 0}},
        {"negative stroke", {200, 100}, -1, false, {0, 0, 0, 0}},
        {"fit: each side by its own length", {200, 100}, 1, true, {20, 10, 20, 10}},
        {"no fit: the same width all round", {200, 100}, 1, false, {10, 10, 10, 10}},
        {"fraction capped at 0.45", {200, 100}, 9, true, {90, 45, 90, 45}},
        {"half stroke, no fit", {300, 400}, 0.5, false, {15, 15, 15, 15}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QMarginsF got = strokeBorderWidths(row.space, row.stroke, row.fit);
        EXPECT_NEAR(got.left(), row.expected.left(), 1e-9);
        EXPECT_NEAR(got.top(), row.expected.top(), 1e-9);
        EXPECT_NEAR(got.right(), row.expected.right(), 1e-9);
        EXPECT_NEAR(got.bottom(), row.expected.bottom(), 1e-9);
    }
}

// A registered edit store, removed again so that no other test sees it.
class WithEditStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString dir = QString::fromStdString(tv::testing::makeTempDir("stroke-preview"));
        m_prefs = std::make_unique<Preferences>(dir + u"/preferences.json"_s);
        auto store = std::make_unique<PhotoEditStore>(m_prefs.get());
        // The plain pointer is taken before the store is moved into the locator, which owns it
        // from then on.
        m_store = store.get();
        serviceLocator().registerSingleton(std::move(store));
    }
    void TearDown() override
    {
        // The locator is reset before the preferences go, because the registered store was built
        // on a plain pointer to them. The fixture's store pointer must not be used after this.
        serviceLocator().resetForTesting();
        m_prefs.reset();
    }

    std::unique_ptr<Preferences> m_prefs;
    PhotoEditStore *m_store = nullptr;
};

TEST(CellStrokePreview, WithoutAnEditStoreDrawsNothing)
{
    // Guards the precondition: a store left registered by an earlier test would make the null
    // passed below a different case from the one meant here.
    ASSERT_EQ(serviceLocator().find<PhotoEditStore>(), nullptr);
    CellStrokePreview preview(photo({}), nullptr);
    EXPECT_FALSE(preview.hasStroke());
    EXPECT_TRUE(preview.isHidden());
}

TEST_F(WithEditStore, StrokePreviewRedrawsForBorderChangesOnly)
{
    QWidget host;
    host.resize(120, 90);
    auto *preview = new CellStrokePreview(photo({}), m_store, &host);
    preview->setGeometry(host.rect());
    EXPECT_TRUE(preview->isHidden()) << "no stroke, no element";

    // The preview reacts inside the call, with no event processing in between: it listens to the
    // store for its photo's id and shows itself once the stroke is above 0.
    m_store->setEffect(u"p1"_s, EffectType::stroke, 0.5);
    EXPECT_FALSE(preview->isHidden());
    EXPECT_DOUBLE_EQ(preview->stroke(), 0.5);
    EXPECT_EQ(preview->color(), QColor(Qt::white)) << "an untouched colour is white";

    host.show();
    // Lets the first paints after showing pass before counting starts; otherwise they would be
    // taken for redraws caused by the effects.
    settle();
    PaintCounter counter;
    preview->installEventFilter(&counter);

    m_store->setEffect(u"p1"_s, EffectType::brightness, 30);
    m_store->setEffect(u"other"_s, EffectType::stroke, 1);
    settle();
    EXPECT_EQ(counter.paints, 0) << "another effect or another photo leaves the border alone";

    m_store->setEffect(u"p1"_s, EffectType::strokeColor, double(0xFF0000FFu));
    settle();
    // At least one, not exactly one, since Qt decides how many paint events an update leads to.
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(preview->color(), QColor(0, 0, 255));

    // A 0.5 stroke with fit on takes 5 % of each side: 6 px left and right,
    // 4.5 px top and bottom of this 120 x 90 cell.
    const QImage shot = preview->grab().toImage();
    // Samples sit on either side of the border's edge: x = 3 is inside the 6 pixel left band and y
    // = 2 inside the 4.5 pixel top band, while x = 8 and the centre must stay free of the border
    // colour.
    EXPECT_EQ(shot.pixelColor(3, 45), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(60, 2), QColor(0, 0, 255));
    EXPECT_NE(shot.pixelColor(8, 45), QColor(0, 0, 255));
    EXPECT_NE(shot.pixelColor(60, 45), QColor(0, 0, 255));

    m_store->setEffect(u"p1"_s, EffectType::stroke, 0);
    EXPECT_TRUE(preview->isHidden());
}

TEST(MagnetAspectBox, ContentTakesTheCellShapeAndFollowsTheManager)
{
    // The largest rectangle of the given shape, centred. In 300 x 100 at 1.5 the height limits it:
    // 150 wide, with (300 - 150) / 2 = 75 at the left. In 100 x 300 at 0.5 the width limits it:
    // 200 high, with 50 above.
    EXPECT_EQ(MagnetAspectBox::contentRect({300, 100}, 1.5), QRect(75, 0, 150, 100));
    EXPECT_EQ(MagnetAspectBox::contentRect({100, 300}, 0.5), QRect(0, 50, 100, 200));

    {
        MagnetAspectBox box(new QWidget, false);
        EXPECT_NEAR(box.aspect(), 0.75, 1e-9) << "the default 7.5 x 10 magnet, upright";
    }

    const QString dir = QString::fromStdString(tv::testing::makeTempDir("aspect-box"));
    Preferences prefs(dir + u"/preferences.json"_s);
    MagnetSizeManager manager(&prefs);
    auto *content = new QWidget;
    MagnetAspectBox box(content, true, &manager);
    box.resize(300, 300);
    box.show();
    settle();
    // Landscape turns the default size into 10 / 7.5, so a width of 300 gives a height of 225. The
    // margin of 37.5 above it lands on pixel 37.
    EXPECT_EQ(content->geometry(), QRect(0, 37, 300, 225));

    // The published aspect describes the landscape cell: 2.0 gives 300 x 150 here, and the upright
    // box after the switch uses its inverse, 150 x 300. Neither step waits for events.
    manager.publishCellAspect(2.0);
    EXPECT_EQ(content->geometry(), QRect(0, 75, 300, 150)) << "reshaped by the notification alone";
    box.setLandscape(false);
    EXPECT_EQ(content->geometry(), QRect(75, 0, 150, 300));
}

// A photo whose file is there but whose pixels do not decode says so on its
// card; a missing file keeps the plain broken box, and a JPEG with only a
// warning shows as a photo.
TEST(GridCellPhotoView, ADamagedPhotoIsMarkedInWords)
{
    const std::string dir = tv::testing::makeTempDir("cards");
    ASSERT_TRUE(tv::testing::writeFile(dir + "/damaged.jpg", tv::testing::brokenPixelsJpeg()));
    ASSERT_TRUE(tv::testing::writeFile(dir + "/warning.jpg", tv::testing::warningJpegs().front().bytes));
    struct Row
    {
        const char *file;
        bool broken;
        QString text;
    };
    const Row rows[] = {
        {"damaged.jpg", true, u"התמונה פגומה ולא ניתן להדפיס אותה"_s},
        {"missing.jpg", true, QString()},
        {"warning.jpg", false, QString()},
    };
    // Cache and thumbnails are declared outside the loop and before the views, so they outlive
    // every view that holds a pointer to them.
    UiImageCache cache;
    PhotoThumbnails thumbnails(cache);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        GridCellPhotoView view(
            photo({.path = QString::fromStdString(dir + "/" + row.file)}), {}, [] {},
            CellSources {.thumbnails = &thumbnails});
        view.resize(200, 200);
        view.show();
        // Waits for either outcome, so a photo that ends up in the wrong state fails at the
        // comparison that names it and not as a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsBrokenImage() || view.showsDecodedPhoto(); }));
        EXPECT_EQ(view.showsBrokenImage(), row.broken);
        EXPECT_EQ(view.damagedText(), row.text);
    }
}

TEST(GridCellPhotoView, CoverKeepsTheMiddleAndALeftClickIsATap)
{
    // The source rectangle is what remains of the photo when it fills the cell. For 400 x 200 on
    // 100 x 100 the scale is 0.5, so 200 x 200 is used, starting at (400 - 200) / 2 = 100. For 200
    // x 400 on 200 x 100 the scale is 1, leaving 200 x 100 from y = 150.
    EXPECT_EQ(GridCellPhotoView::coverSource({400, 200}, {100, 100}), QRectF(100, 0, 200, 200));
    EXPECT_EQ(GridCellPhotoView::coverSource({200, 400}, {200, 100}), QRectF(0, 150, 200, 100));

    int taps = 0;
    UiImageCache cache;
    PhotoThumbnails thumbnails(cache);
    GridCellPhotoView view(
        photo({.path = u"/missing.jpg"_s}), {}, [&] { ++taps; }, CellSources {.thumbnails = &thumbnails});
    view.resize(100, 100);
    view.show();
    settle();
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(taps, 0) << "other buttons are left to the card's owner";
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(QTest::qWaitFor([&] { return taps == 1; })) << "a tap once the double-click time has passed";
    // The load must have failed before the grab, or the sampled pixel could still show the state
    // before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.showsBrokenImage(); }));
    const QImage shot = view.cellArea()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(0xE0, 0xE0, 0xE0)) << "a file that does not decode: the broken box";

    // The picture is painted by the cell's surface, under the border.
    QWidget *surface = view.aspectBox()->content();
    PaintCounter counter;
    // The filter goes on the content widget and not on the view, because paint events reach the
    // widget that draws, and a count on the view would miss them.
    surface->installEventFilter(&counter);
    // The test raises the signal itself, so nothing needs to be loaded: the view has to compare
    // the path with its own photo's and ignore this one.
    emit thumbnails.ready(u"/other.jpg"_s, false);
    settle();
    EXPECT_EQ(counter.paints, 0) << "another photo's thumbnail";
    emit thumbnails.ready(u"/missing.jpg"_s, false);
    settle();
    EXPECT_GE(counter.paints, 1) << "its own thumbnail is drawn when it arrives";
}
