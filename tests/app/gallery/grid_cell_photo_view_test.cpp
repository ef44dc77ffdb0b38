// The photo in its cell: gestures and the record they write, the crop lock
// and resizes, decode sizes, placeholders, the print-size copy while
// editing, and the cell on screen against the rendered print cell.

#include "app/adjust/photo_edit_store.h"
#include "app/core/notifiers.h"
#include "app/core/preferences.h"
#include "app/frames/frame_store.h"
#include "app/gallery/grid_cell_photo_view.h"
#include "app/gallery/rotation_ruler.h"
#include "app/printprep/cell_image_cache.h"
#include "app/printprep/cell_renderer.h"
#include "app/printprep/frame_tweak_matrix.h"
#include "app/printprep/print_source_cache.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGestureEvent>
#include <QLinearGradient>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// These tests feed a cell view synthetic mouse, wheel, pinch and ruler input and compare the last
// record it reports, or grab its pixels and compare those with files, placeholders and the print
// renderer. A PhotoSpec becomes an ImageItem, make() mounts it, and the view's callbacks fill the
// fixture's list of changes and its tap count. make() empties both after the first layout, so
// later entries come from the test's own steps. Decoding runs off the GUI thread, so checks of
// pictures wait with events running, while gestures are checked at once.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The condition is checked on the GUI thread between rounds of events, so it may grab widgets. Ten
// seconds is only the upper limit.
bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 10000);
}

// The defaults give an unlocked 400 x 300 photo in edit mode with no file behind it, which is
// enough for gestures. Designated initialisers must follow the order of these fields, so moving
// one breaks the callers.
struct PhotoSpec
{
    QString path {};
    std::optional<QString> thumbnailPath {};
    QSizeF dimensions {400, 300};
    QPointF panOffset {};
    double zoom = 1;
    double rotation = 0;
    bool cellEditing = true;
    bool cropLocked = false;
    std::optional<QSizeF> cropFrameSize {};
    FrameType frameType = FrameType::none;
};

// The id is p1 for every spec. Effects stored under p1 therefore reach the cell, and setPhoto()
// with another spec hands over a changed record of the same photo.
ImageItem photo(const PhotoSpec &spec)
{
    ImageItem::Fields f;
    f.id = u"p1"_s;
    f.path = spec.path;
    f.thumbnailPath = spec.thumbnailPath;
    // A square photo counts as landscape.
    f.orientation = spec.dimensions.width() >= spec.dimensions.height() ? ImageOrientation::landscape
                                                                        : ImageOrientation::portrait;
    f.dimensions = spec.dimensions;
    f.panOffset = spec.panOffset;
    f.zoom = spec.zoom;
    f.rotation = spec.rotation;
    f.cellEditing = spec.cellEditing;
    f.cropLocked = spec.cropLocked;
    f.cropFrameSize = spec.cropFrameSize;
    f.frameType = spec.frameType;
    return ImageItem(std::move(f));
}

// A smooth picture with detail in both directions, so a shift or a wrong
// scale shows as a colour difference.
QImage testPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Red climbs from left to right, 127 at the middle of a 400 pixel row. Green waves down and
    // blue across, between 38 and 218, with a period of about 42 pixels. One pixel of shift
    // changes a wave by up to about 13 levels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y, qRgb(x * 255 / width, 128 + int(90 * std::sin(y * 0.15)), 128 + int(90 * std::sin(x * 0.15))));
    return image;
}

// The suffix picks the format: .png keeps the pixels exactly, .jpg does not. A failed save is
// reported but the path is still returned.
QString writePicture(const QString &path, const QImage &image)
{
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

// A view of a 400 x 300 photo whose cell area is 200 x 150 (the default
// magnet, lying), with every change it reports kept.
class CellView : public ::testing::Test
{
protected:
    // A second call replaces the view, so pointers to the old one or its children are no longer
    // valid. What sources points to has to outlive the view's use of it.
    void make(const PhotoSpec &spec, QSize size = {200, 150}, CellSources sources = {})
    {
        m_view = std::make_unique<GridCellPhotoView>(
            photo(spec), [this](const ImageItem &item) { m_changes.push_back(item); }, [this] { ++m_taps; }, sources);
        m_view->resize(size);
        m_view->show();
        settle();
        // The first layout can itself report a record, so the list is emptied after settle(). From
        // here an empty list means the test's own steps changed nothing.
        m_changes.clear();
        m_taps = 0;
    }

    // Needs at least one change, since back() on an empty vector is undefined; expectRecord()
    // asserts that first.
    const ImageItem &last() const { return m_changes.back(); }

    void expectRecord(double zoom, QPointF offset, double rotation, bool editing)
    {
        ASSERT_FALSE(m_changes.empty());
        EXPECT_NEAR(last().zoom(), zoom, 1e-9);
        EXPECT_NEAR(last().panOffset().x(), offset.x(), 1e-9);
        EXPECT_NEAR(last().panOffset().y(), offset.y(), 1e-9);
        EXPECT_NEAR(last().rotation(), rotation, 1e-9);
        EXPECT_EQ(last().cellEditing(), editing);
        // The pan offset is in pixels of the cell, so a reported record must carry the cell size
        // it was measured in. A later resize scales the offset from that size.
        ASSERT_TRUE(last().cropFrameSize());
        EXPECT_EQ(*last().cropFrameSize(), QSizeF(m_view->cellArea()->size()));
    }

    // Positions are in the target's own coordinates, and the pointer covers the whole distance in
    // a single move.
    void drag(QWidget *target, QPoint from, QPoint to)
    {
        QTest::mousePress(target, Qt::LeftButton, {}, from);
        QTest::mouseMove(target, to);
        QTest::mouseRelease(target, Qt::LeftButton, {}, to);
    }

    void wheel(QWidget *target, int angle)
    {
        // The event needs its place both in the widget and on the screen; the centre is used for
        // both, so zooming there leaves the pan offset at 0.
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the window system, so an ignored wheel goes on to the
        // parents.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // notify() is called directly because sendEvent() would clear the spontaneous mark just
        // set.
        qApp->notify(target, &event);
    }

    std::unique_ptr<GridCellPhotoView> m_view;
    std::vector<ImageItem> m_changes;
    int m_taps = 0;
};

TEST_F(CellView, ADragFollowsThePointerWithinThePanLimits)
{
    // Unlocked, a fifth of the smaller of cell and photo stays inside:
    // (200 + 200) / 2 - 40 = 160 across, (150 + 150) / 2 - 30 = 120 down.
    struct Case
    {
        const char *name;
        bool locked;
        QPoint move;
        QPointF expected;
    };
    // The photo and the cell are both 4:3, so at zoom 1 the photo covers the cell exactly. Its
    // overhang is 0 and the lock permits no move, while the unlocked drag of 190, 140 is cut to
    // 160, 120.
    const Case cases[] = {
        {"follows the pointer", false, {30, -20}, {30, -20}},
        {"stops at the unlocked limits", false, {190, 140}, {160, 120}},
        {"locked at cover zoom: no white shows", true, {30, 20}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so every drag starts from an offset of 0.
        make({.cropLocked = c.locked});
        ASSERT_EQ(m_view->cellArea()->size(), QSize(200, 150));
        const QPoint start(100, 75);
        drag(m_view.get(), start, start + c.move);
        expectRecord(1, c.expected, 0, true);
    }

    // Zoomed in twice with the lock, the photo (400 x 300) may move half its
    // overhang: 100 across, 75 down.
    make({.zoom = 2, .cellEditing = true, .cropLocked = true});
    // The move is -95 across and -75 down: the first is inside the limit of 100, the second lies
    // exactly on its limit, so both pass whole.
    drag(m_view.get(), {100, 75}, {5, 0});
    expectRecord(2, {-95, -75}, 0, true);
    EXPECT_EQ(m_taps, 0) << "a drag is no tap";
}

TEST_F(CellView, TheWheelZoomsWithinItsRangeOnlyWhileEditing)
{
    make({});
    // One notch, an angle of 120, multiplies the zoom by exp(0.05), about 1.05. A turn away from
    // the user zooms in.
    wheel(m_view.get(), 120);
    expectRecord(std::exp(0.05), {0, 0}, 0, true);
    EXPECT_DOUBLE_EQ(GridCellPhotoView::scrollAmount(
                         QWheelEvent({}, {}, {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false)),
                     -100)
        << "one notch away from the user";

    struct Case
    {
        const char *name;
        bool locked;
        int angle;
        double bound;
    };
    const Case cases[] = {
        {"in to the maximum", false, 120, 3},
        {"out to the unlocked minimum", false, -120, 0.5},
        {"out to the locked minimum", true, -120, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make({.cropLocked = c.locked});
        // Forty notches would give exp(2), about 7.4, or exp(-2), about 0.14. Both lie well beyond
        // the bounds, so the result is the bound itself.
        for (int i = 0; i < 40; ++i)
            wheel(m_view.get(), c.angle);
        expectRecord(c.bound, {0, 0}, 0, true);
    }

    // Outside edit mode the grid scrolls.
    QScrollArea area;
    // The scroll area takes ownership of the content, and the content owns the view as its parent,
    // so both go with the area at the end of the test.
    auto *content = new QWidget;
    content->setFixedSize(220, 2000);
    auto *view = new GridCellPhotoView(
        photo({.cellEditing = false}), [this](const ImageItem &item) { m_changes.push_back(item); }, {}, {}, content);
    view->setGeometry(0, 0, 200, 150);
    area.setWidget(content);
    area.resize(240, 300);
    area.show();
    settle();
    m_changes.clear();
    // The wheel turns towards the user because the area starts at the top and can only scroll
    // down. The view has to leave the event unaccepted for it to reach the area.
    wheel(view, -120);
    EXPECT_TRUE(m_changes.empty());
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

TEST_F(CellView, PinchesZoomOnlyWhileEditing)
{
    // The touchpad: each event brings the change of scale since the last.
    make({});
    const auto touchpad = [this](double delta) {
        const QPointF at(100, 75);
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                  m_view->mapToGlobal(at), delta, QPointF());
        QApplication::sendEvent(m_view.get(), &event);
    };
    // Each delta d multiplies the zoom by 1 + d, so 0.25 and 0.2 give 1.5, not 1.45. Of the twenty
    // steps of 0.5 that follow, the second would already give 3.375, so the zoom is held at 3.
    touchpad(0.25);
    touchpad(0.2);
    expectRecord(1.25 * 1.2, {0, 0}, 0, true);
    for (int i = 0; i < 20; ++i)
        touchpad(0.5);
    expectRecord(3, {0, 0}, 0, true);

    // Qt's pinch: the scale from where it began, the centre's move pans.
    make({});
    QPinchGesture pinch;
    pinch.setTotalScaleFactor(2);
    pinch.setLastCenterPoint(QPointF(100, 75));
    // The centre moves from (100, 75) to (110, 70), which is the pan of 10, -5. At zoom 2 without
    // the lock this is far inside the pan limits.
    pinch.setCenterPoint(QPointF(110, 70));
    QGestureEvent gestures({&pinch});
    QApplication::sendEvent(m_view.get(), &gestures);
    expectRecord(2, {10, -5}, 0, true);

    // The same two kinds of gesture as above, now outside edit mode, must leave no record at all.
    make({.cellEditing = false});
    touchpad(0.5);
    QGestureEvent ignored({&pinch});
    QApplication::sendEvent(m_view.get(), &ignored);
    EXPECT_TRUE(m_changes.empty());
}

TEST_F(CellView, ADoubleClickTogglesEditingAndASingleClickTapsLater)
{
    make({.cellEditing = false});
    // The delay keeps this click apart from any earlier one.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(50, 50), 600);
    EXPECT_EQ(m_taps, 0) << "the tap waits for a possible second click";
    EXPECT_TRUE(waitFor([&] { return m_taps == 1; }));
    EXPECT_TRUE(m_changes.empty());

    make({.cellEditing = false});
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(50, 50), 600);
    expectRecord(1, {0, 0}, 0, true);
    // The 600 ms before it keep this double click apart from the one above; together they switch
    // editing on and off again.
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(50, 50), 600);
    expectRecord(1, {0, 0}, 0, false);
    // Waits past the tap delay, so a tap left over from the first press of either double click
    // would have been counted by now.
    QTest::qWait(GridCellPhotoView::kTapDelayMs + 150);
    EXPECT_EQ(m_taps, 0) << "a double click never taps";
}

TEST_F(CellView, TheRulerTurnsThePhotoAndSnapsNearStraight)
{
    // The view is larger than the usual 200 x 150, and all four views here have this size, so mid
    // fits each ruler. The ruler itself must be fetched anew after every make(), because the old
    // one went with its view.
    make({}, {300, 225});
    RotationRuler *ruler = m_view->ruler();
    ASSERT_TRUE(m_view->rotationStrip()->isVisible());
    const QPoint mid(ruler->width() / 2, 10);
    // Seven pixels are one degree, and dragging to the right turns the photo the negative way.
    drag(ruler, mid, mid + QPoint(7, 0));
    expectRecord(1, {0, 0}, -1, true);

    make({.rotation = 1}, {300, 225});
    drag(m_view->ruler(), mid, mid + QPoint(5, 0));
    expectRecord(1, {0, 0}, 0, true); // 1 - 5/7 is within the dead zone

    make({.rotation = 14}, {300, 225});
    // Seventy pixels to the left are 10 degrees: 14 + 10 = 24, which is held at 15.
    drag(m_view->ruler(), mid, mid - QPoint(70, 0));
    expectRecord(1, {0, 0}, 15, true); // the range ends at 15

    make({.rotation = 4}, {300, 225});
    QTest::mouseDClick(m_view->ruler(), Qt::LeftButton, {}, mid);
    expectRecord(1, {0, 0}, 0, true);
}

TEST_F(CellView, TheStripNeedsRoomAndResetClearsTheTransform)
{
    // 152 is the least width at which the strip appears and 151 is one short. The zoom chip stays
    // at both widths, so only the strip gives way.
    for (const auto &[width, shown] : {std::pair {152, true}, std::pair {151, false}}) {
        SCOPED_TRACE(width);
        make({}, {width, 300});
        EXPECT_EQ(m_view->rotationStrip()->isVisible(), shown);
        EXPECT_TRUE(m_view->zoomChip()->isVisible());
    }
    make({.cellEditing = false});
    EXPECT_FALSE(m_view->zoomChip()->isVisible());
    EXPECT_FALSE(m_view->rotationStrip()->isVisible());

    make({.panOffset = {20, 10}, .zoom = 1.5, .rotation = 3});
    // The button is found by its object name, so renaming it in the view breaks this lookup.
    auto *reset = m_view->zoomChip()->findChild<QAbstractButton *>(u"resetTransformButton"_s);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->toolTip(), u"איפוס תמונה"_s);
    reset->click();
    // Zoom, offset and rotation are cleared by one click, and the cell stays in edit mode.
    expectRecord(1, {0, 0}, 0, true);
}

TEST_F(CellView, SwitchingTheCropLockOnPullsTheTransformBack)
{
    // The crop frame equals the cell, so no rescaling of the offset takes part in the result.
    make({.panOffset = {150, 100}, .zoom = 0.6, .cropFrameSize = QSizeF(200, 150)});
    // The lock lifts the zoom from 0.6 to its minimum of 1. There the photo has no overhang, so
    // the offset of 150, 100 falls to 0, 0. The view reports this without any gesture.
    m_view->setPhoto(
        photo({.panOffset = {150, 100}, .zoom = 0.6, .cropLocked = true, .cropFrameSize = QSizeF(200, 150)}));
    settle();
    expectRecord(1, {0, 0}, 0, true);
    EXPECT_TRUE(last().cropLocked());
}

TEST_F(CellView, AResizeKeepsThePhotosPlaceInTheCell)
{
    make({.panOffset = {40, 30}, .cropFrameSize = QSizeF(200, 150)});
    EXPECT_TRUE(m_changes.empty());
    // The cell doubles from 200 x 150 to 400 x 300, so the offset of 40, 30 becomes 80, 60 and the
    // photo keeps its relative place.
    m_view->resize(400, 300);
    settle();
    expectRecord(1, {80, 60}, 0, true);

    // The saved frame differs from the cell by 0.5 across and 0.4 down, which must not count as a
    // change of size.
    make({.panOffset = {40, 30}, .cropFrameSize = QSizeF(200.5, 149.6)});
    m_view->resize(200, 150);
    settle();
    EXPECT_TRUE(m_changes.empty()) << "half a pixel is no resize";

    make({.panOffset = {40, 30}, .cropFrameSize = std::nullopt});
    settle();
    EXPECT_TRUE(m_changes.empty()) << "the first layout was reported when the view was made";
}

TEST(CellDecode, SizesStepBy128OnTheSideThatCovers)
{
    struct Case
    {
        QSizeF target;
        QSizeF photo;
        CellDecodeSize expected;
    };
    // True means the number is a width, false a height. The side is rounded up to a multiple of
    // 128: 300 gives 384, 1500 gives 1536 and 100 gives 128. For a square photo in a 300 x 100
    // target the width decides, since fitting the height would leave the sides uncovered.
    const Case cases[] = {
        {{300, 200}, {3000, 2000}, {true, 384}},
        {{1000, 1500}, {2000, 3000}, {false, 1536}},
        {{100, 100}, {500, 500}, {true, 128}},
        {{300, 100}, {2000, 2000}, {true, 384}}, // the photo is narrower than the target
        {{100, 300}, {2000, 2000}, {false, 384}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.target.width()).arg(c.target.height()).toStdString());
        EXPECT_EQ(GridCellPhotoView::decodeSize(c.target, c.photo), c.expected);
    }
    // Zoom decides how much larger, edit mode takes 3, the tier's edge caps.
    EXPECT_EQ(GridCellPhotoView::decodeTarget({200, 150}, 1, 1, 2048), QSizeF(200, 150));
    // The result is four times the cell, where a plain 2 x 1.2 would give 480 x 360, so the
    // factors are not simply multiplied as passed.
    EXPECT_EQ(GridCellPhotoView::decodeTarget({200, 150}, 2, 1.2, 2048), QSizeF(800, 600));
    // Three times the cell would be 3000 x 1500. The longer side is held at 2048 and the shorter
    // follows in proportion, to 1024.
    EXPECT_EQ(GridCellPhotoView::decodeTarget({1000, 500}, 1, 3, 2048), QSizeF(2048, 1024));
}

// Files in a folder of the test's own.
class CellFiles : public CellView
{
protected:
    void SetUp() override { m_dir = QString::fromStdString(tv::testing::makeTempDir("cell-view")); }
    QString m_dir;
};

TEST_F(CellFiles, PlaceholdersUntilThePhotoDecodesOffTheGuiThread)
{
    // A photo that never arrives: a pipe nobody writes yet.
    const QString pending = m_dir + u"/pending.jpg"_s;
    // Opening a pipe for reading blocks until someone opens it for writing, so the decode of this
    // path hangs and the placeholder stays up for as long as the test needs.
    ASSERT_EQ(::mkfifo(pending.toLocal8Bit().constData(), 0600), 0);
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString thumbnail = writePicture(m_dir + u"/thumb.png"_s, red);

    make({.path = pending, .thumbnailPath = thumbnail, .cellEditing = false});
    EXPECT_TRUE(waitFor([&] { return m_view->cellArea()->grab().toImage().pixelColor(100, 75) == QColor(Qt::red); }))
        << "the thumbnail file first";

    CellImageCache cells(PerformanceTier::medium, nullptr);
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    blue.save(&buffer, "PNG");
    // The cell finds these bytes only if it looks under the same key, so path, both sizes and the
    // last factor must match what the view asks for.
    cells.putBytes(CellImageCache::keyFor(pending, 512, 512, 1.0), png);
    make({.path = pending, .cellEditing = false}, {200, 150}, CellSources {.cellImages = &cells});
    EXPECT_TRUE(waitFor([&] { return m_view->cellArea()->grab().toImage().pixelColor(100, 75) == QColor(Qt::blue); }))
        << "else the cell image cache's thumbnail";
    // The view goes first because it was given a pointer to cells, a local of this test.
    m_view.reset();
    // Let the blocked decodes end.
    for (int i = 0; i < 2; ++i) {
        // Opening the pipe for writing and closing it gives a blocked reader the end of the file.
        // With O_NONBLOCK the open fails when no reader is there instead of hanging, hence the
        // check of fd.
        const int fd = ::open(pending.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }

    const QString file = writePicture(m_dir + u"/photo.png"_s, testPicture(400, 300));
    make({.path = file, .cellEditing = false});
    ASSERT_TRUE(waitFor([&] { return m_view->showsDecodedPhoto(); }));
    EXPECT_TRUE(m_view->decodedOffGuiThread());
    EXPECT_EQ(m_view->shownFile(), file);

    // The file exists and can be read but holds no picture, so it is the decoding that fails, and
    // that has to end in the grey card.
    QFile broken(m_dir + u"/broken.jpg"_s);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    make({.path = broken.fileName(), .cellEditing = false});
    ASSERT_TRUE(waitFor([&] { return m_view->showsBrokenImage(); }));
    EXPECT_EQ(m_view->cellArea()->grab().toImage().pixelColor(10, 10), QColor(0xE0, 0xE0, 0xE0));
}

// Qt reads no HEIC here: the program's own decoder shows it, not the
// damaged-photo card.
TEST_F(CellFiles, AFormatQtCannotReadStillShowsThePhoto)
{
    // Without an encoder the test fails rather than being skipped, since it has no other way to
    // make its file.
    ASSERT_TRUE(tv::testing::heicEncoderAvailable());
    tv::testing::ImageFixture recipe;
    recipe.format = tv::testing::FixtureFormat::Heic;
    recipe.width = 400;
    recipe.height = 300;
    // One flat colour, so the place of the sampled pixel does not matter and lossy compression
    // changes it little.
    recipe.solid = true;
    recipe.colour = {20, 20, 230};
    const QString file = m_dir + u"/phone.heic"_s;
    ASSERT_TRUE(tv::testing::writeImageFixture(file.toStdString(), recipe));
    make({.path = file, .cellEditing = false});
    // Waits for either outcome, so a wrongly shown damaged-photo card fails at the next check
    // instead of running out the time.
    ASSERT_TRUE(waitFor([&] { return m_view->showsDecodedPhoto() || m_view->showsBrokenImage(); }));
    EXPECT_FALSE(m_view->showsBrokenImage());
    EXPECT_TRUE(m_view->damagedText().isEmpty());
    const QColor centre = m_view->cellArea()->grab().toImage().pixelColor(100, 75);
    // The allowance of 40 is for red and blue together, not for each.
    EXPECT_LT(std::abs(centre.blue() - 230) + std::abs(centre.red() - 20), 40) << centre.name().toStdString();
}

TEST_F(CellFiles, EditingShowsThePrintSizeCopy)
{
    tv::testing::HostHarness host;
    PrintSourceCache::Options options;
    options.messenger = host.messenger();
    options.folder = m_dir + u"/sources"_s;
    PrintSourceCache sources(options);
    // The cache is set up before a view gets it, so it is ready when editing asks for the copy.
    sources.initialize();
    const QString file = writePicture(m_dir + u"/big.jpg"_s, testPicture(3000, 2250));

    make({.path = file, .dimensions = {3000, 2250}, .cellEditing = false}, {200, 150},
         CellSources {.printSources = &sources});
    ASSERT_TRUE(waitFor([&] { return m_view->showsDecodedPhoto(); }));
    EXPECT_EQ(m_view->shownFile(), file) << "no copy is made for a cell that is only looked at";

    // The double click switches edit mode on, and that is what makes the cell ask for the
    // print-size copy.
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(50, 50));
    // The file name must have changed and its pixels must be there; showsDecodedPhoto() alone was
    // already true for the original.
    ASSERT_TRUE(waitFor([&] { return m_view->shownFile() != file && m_view->showsDecodedPhoto(); }));
    EXPECT_TRUE(m_view->shownFile().startsWith(options.folder)) << m_view->shownFile().toStdString();
}

// The cell on screen and the print renderer's cell of the same record at
// the same size agree: zoomed, panned, turned, with a border (fit on and
// off), a vignette and a frame with tweaks.
TEST_F(CellFiles, TheScreenShowsWhatPrints)
{
    const QString file = writePicture(m_dir + u"/photo.png"_s, testPicture(800, 600));
    // The frame is clear in the middle with an opaque bar at the top and a partly transparent one
    // at the bottom, so both covering and blending over the photo are compared.
    QImage frame(400, 300, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    {
        QPainter p(&frame);
        p.fillRect(QRect(0, 0, 400, 30), QColor(200, 120, 60));
        p.fillRect(QRect(0, 270, 400, 30), QColor(60, 120, 200, 180));
    }
    const QString framePath = writePicture(m_dir + u"/frame.png"_s, frame);

    Preferences prefs(m_dir + u"/preferences.json"_s);
    PhotoEditStore edits(&prefs);
    FrameStore frames;
    const std::optional<Result<>> framed = tv::testing::awaitTask(frames.setFrameFile(FrameType::landscape, framePath));
    ASSERT_TRUE(framed && framed->isSuccess());
    frames.setBrightness(0.2);
    frames.setSaturation(-0.4);
    frames.setTemperature(0.5);
    edits.setEffect(u"p1"_s, EffectType::stroke, 2.5);
    // The colour travels as a double, which holds any 32-bit value exactly, so no channel is
    // rounded.
    edits.setEffect(u"p1"_s, EffectType::strokeColor, double(0xFF2040C0u));
    edits.setEffect(u"p1"_s, EffectType::vignette, 0.7);
    edits.setEffect(u"p1"_s, EffectType::contrast, 0.2);

    QImage bakedFrame = frame;
    {
        EffectPaint paint;
        // The renderer gets a frame with the tweaks already in its pixels, while the cell applies
        // them from the FrameStore. These three numbers must stay equal to the brightness,
        // saturation and temperature set above, or the two pictures differ for no fault of the
        // view.
        paint.colorFilter = frameTweakMatrix(0.2, -0.4, 0.5);
        bakedFrame = paint.apply(frame);
    }
    QByteArray frameBytes;
    QBuffer frameBuffer(&frameBytes);
    frameBuffer.open(QIODevice::WriteOnly);
    bakedFrame.save(&frameBuffer, "PNG");
    QFile photoFile(file);
    ASSERT_TRUE(photoFile.open(QIODevice::ReadOnly));
    const QByteArray photoBytes = photoFile.readAll();

    for (const bool fit : {true, false}) {
        SCOPED_TRACE(fit ? "strokeFit on" : "strokeFit off");
        edits.setStrokeFit(fit);
        // The crop frame equals the cell, so the offset of 18, -12 is used as it is on both sides.
        // Path and record are the same in both rounds; only strokeFit changes.
        const PhotoSpec spec {.path = file,
                              .dimensions = {800, 600},
                              .panOffset = {18, -12},
                              .zoom = 1.4,
                              .rotation = 12,
                              .cellEditing = false,
                              .cropFrameSize = QSizeF(240, 180),
                              .frameType = FrameType::landscape};
        // The counts are shared by all views and go on growing from test to test, so only the
        // difference from here says something about this cell.
        const CellDecodeCounts before = GridCellPhotoView::decodeCounts();
        make(spec, {240, 180}, CellSources {.edits = &edits, .frames = &frames});
        // The photo and the frame arrive separately; grabbing before both are there would compare
        // an unfinished cell.
        ASSERT_TRUE(waitFor([&] { return m_view->showsDecodedPhoto() && !m_view->framePending(); }));
        // The photo and the frame: neither decoded on the GUI thread.
        EXPECT_EQ(GridCellPhotoView::decodeCounts().onGuiThread, before.onGuiThread);
        EXPECT_GE(GridCellPhotoView::decodeCounts().offGuiThread, before.offGuiThread + 2);
        ASSERT_EQ(m_view->cellArea()->size(), QSize(240, 180));
        const QImage screen = m_view->cellArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);

        RenderCellRequest request;
        request.width = 240;
        request.height = 180;
        request.cropFrameSize = QSizeF(240, 180);
        // Read from the same store the cell uses, so both sides draw the same border, vignette and
        // contrast.
        request.effects = edits.effectsFor(u"p1"_s);
        request.format = OutputFormat::png;
        request.offset = spec.panOffset;
        request.rotation = spec.rotation;
        request.zoom = spec.zoom;
        request.photoBytes = photoBytes;
        request.frameBytes = frameBytes;
        request.strokeFit = fit;
        const std::optional<Result<QByteArray>> rendered = tv::testing::awaitTask(CellRenderer().renderCell(request));
        ASSERT_TRUE(rendered && rendered->isSuccess());
        const QImage print = QImage::fromData(rendered->value()).convertToFormat(QImage::Format_RGB32);
        // The pixels are compared one to one, so the grab must have exactly the renderer's size.
        ASSERT_EQ(print.size(), screen.size());

        // Corners are rounded on screen only; leave them out.
        double total = 0;
        int far = 0;
        int counted = 0;
        // Two pixels are left out on each side, which leaves 236 x 176 = 41536 to compare.
        for (int y = 2; y < 178; ++y) {
            for (int x = 2; x < 238; ++x) {
                const QColor a = screen.pixelColor(x, y);
                const QColor b = print.pixelColor(x, y);
                // The channel that differs most counts, so an error in one colour is not thinned
                // out by the other two.
                const int d = std::max(
                    {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                total += d;
                far += d > 40;
                ++counted;
            }
        }
        // The mean catches a slight difference spread over the whole cell, such as a wrong tint.
        // The next check catches a strong one in a small place, such as a shifted border: at most
        // 207 of the 41536 pixels may differ by more than 40.
        EXPECT_LT(total / counted, 3.0) << "mean difference " << total / counted;
        EXPECT_LT(double(far) / counted, 0.005) << "mean difference " << total / counted;
    }
}

} // namespace
