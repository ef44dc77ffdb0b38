// The creations viewer on creations written into a test folder: moves and
// keys, the date labels, a missing before photo, an unreadable image and the
// action it reports.

#include "studio_test_support.h"

#include "app/ai/studio/ai_creations_viewer.h"
#include "app/ai/studio/before_after_slider.h"

#include <QFile>
#include <QKeyEvent>
#include <QTimeZone>
#include <QToolButton>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// QImage picks the file format from the suffix, so the same helper writes PNG and JPEG. A failed
// save is only an EXPECT, since a fatal ASSERT cannot be used in a function that returns a value.
QString writePicture(const QString &path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Holds three creations with both their files on disk. The viewer is made only in open, so a test
// can change the list or the files first and have the viewer start from that.
struct ViewerFixture
{
    ViewerFixture()
        : folder(QString::fromStdString(testing::makeTempDir("viewer")))
    {
        // The app language is shared by all tests in the process. It is set to Hebrew here and
        // again in the destructor, so a test that switches to English leaves nothing behind.
        setAppLanguage(false);
        page.resize(1300, 900);
        page.show();
        // The ids c0 to c2 match the list positions, and each picture is 400 by 200, which gives
        // the aspect ratio 2.0 checked later.
        for (int i = 0; i < 3; ++i) {
            AiCreation c;
            c.id = u"c"_s + QString::number(i);
            c.path = writePicture(folder + u"/c%1.png"_s.arg(i), QSize(400, 200), Qt::blue);
            c.before = writePicture(folder + u"/c%1_before.jpg"_s.arg(i), QSize(400, 200), Qt::red);
            c.title = u"יצירה %1"_s.arg(i);
            c.created = QDateTime::currentDateTime();
            creations << c;
        }
    }
    // The viewer is deleted before the members go, while its parent page and the list still exist.
    // Tests that use showCreationViewer never set the pointer, and deleting null does nothing.
    ~ViewerFixture()
    {
        delete viewer;
        setAppLanguage(false);
    }
    // Meant for one call per fixture, because a second would overwrite the pointer that the
    // destructor deletes. The dialog's open returns at once, and the round of events lets it
    // settle before the checks.
    AiCreationsGallery *open(int index)
    {
        viewer = new AiCreationsGallery(&page, creations, index);
        viewer->open();
        QCoreApplication::processEvents();
        return viewer;
    }
    // Sends the press straight to the viewer, so it does not depend on keyboard focus, and can
    // mark it as a repeat. sendEvent returns only after the event is handled, so callers can check
    // at once.
    void key(int key, bool autoRepeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(viewer, &press);
    }

    QString folder;
    QWidget page;
    QList<AiCreation> creations;
    AiCreationsGallery *viewer = nullptr;
};

// Goes from the first creation to the last and tries to pass both ends.
TEST(AiCreationsViewer, MovesStopAtBothEnds)
{
    ViewerFixture f;
    f.open(0);
    auto *previous = child<QPushButton>(f.viewer, u"creationViewerPrevious"_s);
    auto *next = child<QPushButton>(f.viewer, u"creationViewerNext"_s);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // Called directly because a disabled button ignores clicks. navigate has to respect the limit
    // by itself.
    f.viewer->navigate(-1);
    EXPECT_EQ(f.viewer->state().index, 0);
    next->click();
    next->click();
    EXPECT_EQ(f.viewer->state().index, 2);
    EXPECT_FALSE(next->isEnabled());
    f.viewer->navigate(1);
    EXPECT_EQ(f.viewer->state().index, 2);
    // The footer counts from 1, so index 2 of three creations reads as 3 of 3.
    EXPECT_EQ(textOf(f.viewer, u"creationViewerFooterText"_s), u"גררו את החץ כדי להשוות · 3 מתוך 3"_s);
}

TEST(AiCreationsViewer, ArrowKeysFollowTheReadingDirection)
{
    struct Row
    {
        const char *tag;
        bool english;
        int key;
        bool autoRepeat;
        int index; // from 1
    };
    // The viewer opens at index 1, the middle of three, so a move either way shows up as 0 or 2
    // and an ignored key leaves 1.
    const Row rows[] = {
        {"Hebrew: left is next", false, Qt::Key_Left, false, 2},
        {"Hebrew: right is previous", false, Qt::Key_Right, false, 0},
        {"English: left is previous", true, Qt::Key_Left, false, 0},
        {"English: right is next", true, Qt::Key_Right, false, 2},
        {"a held key moves once", false, Qt::Key_Left, true, 1},
        {"other keys pass", false, Qt::Key_Up, false, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        ViewerFixture f;
        // Comes after the fixture, whose constructor sets Hebrew, and before open, so the viewer
        // is built in the row's language.
        setAppLanguage(row.english);
        f.open(1);
        f.key(row.key, row.autoRepeat);
        EXPECT_EQ(f.viewer->state().index, row.index);
    }
    // Holding: the first press moves, its repeats do not.
    ViewerFixture f;
    // Starts at 0 to leave room for two moves. If repeats counted, the five of them would carry on
    // to index 2.
    f.open(0);
    f.key(Qt::Key_Left);
    for (int i = 0; i < 5; ++i)
        f.key(Qt::Key_Left, true);
    EXPECT_EQ(f.viewer->state().index, 1);
}

// The current time is passed in, so the labels do not depend on the day the test runs.
TEST(AiCreationsViewer, DateLabels)
{
    const QDateTime now(QDate(2026, 12, 17), QTime(14, 30));
    struct Row
    {
        const char *tag;
        QDateTime time;
        QString label;
    };
    // The calendar day decides, not the hours passed: 23:59 on the 16th is less than 15 hours
    // before `now` and still reads as yesterday. The last row needs a local zone two hours ahead
    // of UTC, where 22:30 on the 16th becomes 00:30 on the 17th.
    const Row rows[] = {
        {"today", QDateTime(QDate(2026, 12, 17), QTime(9, 5)), u"היום · 09:05"_s},
        {"just after midnight today", QDateTime(QDate(2026, 12, 17), QTime(0, 1)), u"היום · 00:01"_s},
        {"yesterday", QDateTime(QDate(2026, 12, 16), QTime(23, 59)), u"אתמול · 23:59"_s},
        {"an earlier date", QDateTime(QDate(2025, 3, 5), QTime(18, 0)), u"05/03/2025"_s},
        {"kept in UTC, labelled by the local date", QDateTime(QDate(2026, 12, 16), QTime(22, 30), Qt::UTC),
         u"היום · 00:30"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(formatCreationDate(row.time, now), row.label);
    }
}

// A creation can lack its before photo in two ways: no path was kept, or the path is there but the
// file is gone. Both must look the same, so the viewer cannot rely on the path alone.
TEST(AiCreationsViewer, WithoutABeforePhotoThereIsNoSwitch)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "before file deleted" : "no before photo kept");
        ViewerFixture f;
        // Done before open, so the viewer meets the missing photo when it first shows this
        // creation.
        if (deleted)
            QFile::remove(*f.creations[1].before);
        else
            f.creations[1].before.reset();
        f.open(1);
        EXPECT_FALSE(hasBeforePhoto(f.creations[1]));
        EXPECT_FALSE(shown(f.viewer->findChild<QWidget *>(u"creationViewerModes"_s), f.viewer));
        EXPECT_EQ(textOf(f.viewer, u"creationViewerFooterText"_s), u"תמונת המקור לא נשמרה ליצירה הזו · 2 מתוך 3"_s);
        EXPECT_FALSE(f.viewer->findChild<BeforeAfterSlider *>());
        EXPECT_TRUE(f.viewer->findChild<QWidget *>(u"creationViewerImage"_s));
        // Moving to one with its before photo brings the switch and compare.
        f.viewer->navigate(1);
        EXPECT_TRUE(shown(f.viewer->findChild<QWidget *>(u"creationViewerModes"_s), f.viewer));
        EXPECT_TRUE(f.viewer->findChild<BeforeAfterSlider *>());
    }
}

TEST(AiCreationsViewer, UnreadableImageLeavesCompareEmpty)
{
    ViewerFixture f;
    QFile broken(f.creations[0].path);
    // Overwrites the finished picture with text. The file still exists, so only reading it can
    // show that it is no image.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    f.open(0);
    // No ratio is stored for an image that cannot be read, and compare mode then shows neither the
    // slider nor a single image.
    EXPECT_FALSE(f.viewer->state().aspectRatios.contains(u"c0"_s));
    EXPECT_FALSE(f.viewer->findChild<BeforeAfterSlider *>());
    EXPECT_FALSE(f.viewer->findChild<QWidget *>(u"creationViewerImage"_s));
    // The single modes do not need the ratio. The image widget is there in both, even for the
    // after picture, whose file is the broken one.
    for (auto mode : {AiCreationsGalleryState::Mode::before, AiCreationsGalleryState::Mode::after}) {
        f.viewer->setMode(mode);
        EXPECT_TRUE(f.viewer->findChild<QWidget *>(u"creationViewerImage"_s));
    }
    // The next creation reads and compares.
    f.viewer->navigate(1);
    // The mode was last set to `after`, so moving on also brings the viewer back to compare. The
    // ratio is 400 / 200 = 2.0.
    EXPECT_EQ(f.viewer->state().mode, AiCreationsGalleryState::Mode::compare);
    EXPECT_DOUBLE_EQ(f.viewer->state().aspectRatios.value(u"c1"_s), 2.0);
    EXPECT_TRUE(f.viewer->findChild<BeforeAfterSlider *>());
}

TEST(AiCreationsViewer, ReportsTheActionWithTheCreationShown)
{
    struct Row
    {
        const char *button;
        AiCreationAction action;
    };
    const Row rows[] = {
        {"creationViewerDelete", AiCreationAction::remove},
        {"creationViewerReveal", AiCreationAction::reveal},
        {"creationViewerSave", AiCreationAction::save},
        {"creationViewerAdd", AiCreationAction::add},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.button);
        ViewerFixture f;
        // The outer optional tells that the viewer has finished, the inner one whether an action
        // was chosen. Without the two levels, a viewer still open would look like one closed
        // without a choice.
        std::optional<std::optional<CreationViewerChoice>> outcome;
        // The coroutine works on references to the fixture and `outcome`, so both the lambda and
        // the task are named locals that last until the outcome is in.
        auto show = [&]() -> QCoro::Task<> { outcome = co_await showCreationViewer(&f.page, 0, f.creations); };
        QCoro::Task<> running = show();
        ASSERT_TRUE(waitUntil([] { return shownTopLevel<AiCreationsGallery>() != nullptr; }, 5000));
        auto *viewer = shownTopLevel<AiCreationsGallery>();
        // Moves away from the starting index 0, so the reported creation has to be the one on show
        // and not the one the viewer was opened with.
        viewer->navigate(1);
        child<QAbstractButton>(viewer, QString::fromLatin1(row.button))->click();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 5000));
        ASSERT_TRUE(outcome->has_value());
        EXPECT_EQ((*outcome)->action, row.action);
        EXPECT_EQ((*outcome)->creation.id, u"c1"_s);
    }
}

// Both ways of closing must still finish the awaiting coroutine, with an outcome that holds no
// choice.
TEST(AiCreationsViewer, ClosingWithoutAnActionReportsNone)
{
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "click outside" : "close button");
        ViewerFixture f;
        std::optional<std::optional<CreationViewerChoice>> outcome;
        auto show = [&]() -> QCoro::Task<> { outcome = co_await showCreationViewer(&f.page, 2, f.creations); };
        QCoro::Task<> running = show();
        ASSERT_TRUE(waitUntil([] { return shownTopLevel<AiCreationsGallery>() != nullptr; }, 5000));
        auto *viewer = shownTopLevel<AiCreationsGallery>();
        // The point is in the viewer's own coordinates, so the dialog's widget also receives
        // clicks beside its visible panel, and one near the corner counts as outside.
        if (outside)
            QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(5, 5));
        else
            child<QToolButton>(viewer, u"creationViewerClose"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 5000));
        EXPECT_FALSE(outcome->has_value());
    }
}

TEST(AiCreationsViewer, SizeFollowsTheWindow)
{
    struct Row
    {
        QSize window;
        QSize viewer;
    };
    // The panel is 56 pixels smaller than the window each way: 1300 by 900 gives 1244 by 844.
    // Windows of 56 or less give 0 and never a negative size, and large ones stop at 2800 by 2000.
    const Row rows[] = {
        {{1300, 900}, {1244, 844}},
        {{40, 30}, {0, 0}},
        {{56, 56}, {0, 0}},
        {{4000, 3000}, {2800, 2000}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.window.width());
        EXPECT_EQ(creationViewerSize(row.window), row.viewer);
    }
}

TEST(AiCreationsViewer, KindLabels)
{
    EXPECT_EQ(creationKindLabel(u"fix"_s), u"תיקון"_s);
    EXPECT_EQ(creationKindLabel(u"background"_s), u"רקע"_s);
    EXPECT_EQ(creationKindLabel(u"style"_s), u"סגנון"_s);
    // An unknown kind falls back to the style label, so a creation of a new kind still gets a
    // caption.
    EXPECT_EQ(creationKindLabel(u"something new"_s), u"סגנון"_s);
}

} // namespace
} // namespace tv
