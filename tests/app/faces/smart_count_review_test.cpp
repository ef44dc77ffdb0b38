// The smart count's dialog while a run goes on, and the review that pages
// through the photos the AI counted.

#include "app/ai/ai_client_fixture.h"
#include "app/core/preferences.h"
#include "app/faces/smart_count_dialog.h"
#include "app/faces/smart_count_review_dialog.h"
#include "app/faces/smart_count_runner.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/photos/image_store.h"
#include "faces_test_support.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::Literals::StringLiterals;

namespace tv {
namespace {

using testing::ScriptedReply;

SmartCountResult analysed(int copies, QString confidence, std::vector<SmartCountGroup> groups, int faces = 2)
{
    SmartCountResult result;
    result.copies = copies;
    result.single = false;
    result.confidence = std::move(confidence);
    result.groups = std::move(groups);
    for (int i = 0; i < faces; ++i)
        result.faces.push_back({0.1 + 0.2 * i, 0.3, 0.25 + 0.2 * i, 0.5});
    return result;
}

// Opens the review on real JPEG files and a real store, without a runner or a server. Tests add
// photos with ready-made results, open the dialog on their ids, click its buttons through their
// object names, and then compare the texts, the store and the recorded count changes.
class SmartCountReview : public ::testing::Test
{
protected:
    // The initialisers depend on the order in which the members are declared: the preferences need
    // the folder, and the settings need the preferences.
    SmartCountReview()
        : folder(QString::fromStdString(testing::makeTempDir("review")))
        , prefs(folder + u"/preferences.json"_s)
        , settings(prefs)
    {
        // The language is global to the process, so it is set back to Hebrew here in case another
        // test left it changed.
        setAppLanguage(false);
        SmartCountSettings stored = SmartCountSettings::defaults();
        // A rule of the user's own beside the defaults, so the group tiles have a stored title to
        // look up.
        SmartCountRule couple {.id = u"couple"_s, .title = u"זוג"_s, .when = u"שניים יחד"_s};
        stored.rules << couple;
        settings.save(stored);
    }

    // A photo on disk in the store, with this result and these copies.
    QString addPhoto(const QString &name, std::optional<SmartCountResult> result, int copies)
    {
        const QString path = folder + u"/"_s + name + u".jpg"_s;
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // EXPECT and not ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_TRUE(image.save(path, "JPEG"));
        ImageItem::Fields fields;
        fields.path = path;
        const ImageItem added = store.addCopyOf(ImageItem(fields), copies);
        if (result) {
            // Stores the count, the number of faces and the record in one call. A photo without a
            // result skips this and keeps just its copies.
            EXPECT_TRUE(setSmartCountResult(store, added.id(), copies, int(result->faces.size()), result));
        }
        return added.id();
    }

    SmartCountReviewDialog *open(QStringList ids)
    {
        // The dialog deletes itself when closed, so the returned pointer is good only while it is
        // open; tests that outlast the closing hold it in a QPointer.
        auto *dialog = new SmartCountReviewDialog(
            store, &settings, std::move(ids),
            [this](const QString &id, int copies) {
                // Records the change before applying it to the store, so tests see both what the
                // dialog asked for and what the store made of it.
                setCopies << qMakePair(id, copies);
                (void)store.setDuplicateCount(id, copies);
            },
            &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }

    template<typename T = QLabel> T *part(QWidget *dialog, const char *name)
    {
        // Gives null for an unknown name or a different widget type, and most callers use the
        // result directly, so a renamed object crashes the test.
        return dialog->findChild<T *>(QString::fromLatin1(name));
    }

    QString folder;
    Preferences prefs;
    SmartCountSettingsStore settings;
    ImageStore store;
    // Parent of the dialogs. Being declared after the store and the settings, it is destroyed
    // before them, and takes down a dialog left open while both still exist.
    QWidget window;
    // The calls of the dialog's count callback in order, as photo id and new count.
    QList<QPair<QString, int>> setCopies;
};

// Moving on from a page is what confirms it. The photo in the middle has no result and gets no
// page, so the title counts two photos and not three.
TEST_F(SmartCountReview, PagesThroughThePhotosWithAResultAndMarksThemReviewed)
{
    const QString first = addPhoto(u"first"_s, analysed(2, u"low"_s, {}), 2);
    const QString without = addPhoto(u"without"_s, std::nullopt, 3);
    const QString last = addPhoto(u"last"_s, analysed(1, u"low"_s, {}), 1);
    QPointer<SmartCountReviewDialog> dialog = open({first, without, last});
    ASSERT_EQ(dialog->pages(), (QStringList {first, last}));
    EXPECT_EQ(part(dialog, "reviewTitle")->text(), u"בדיקת ספירה חכמה — 1 מתוך 2"_s);
    auto *next = part<QPushButton>(dialog, "reviewNext");
    EXPECT_EQ(next->text(), u"תקין, לתמונה הבאה"_s);
    // The button acts on the page being left: the first photo is marked as reviewed and the second
    // one is shown.
    next->click();
    EXPECT_FALSE(store.findById(first)->smartCount()->needsReview());
    EXPECT_EQ(part(dialog, "reviewTitle")->text(), u"בדיקת ספירה חכמה — 2 מתוך 2"_s);
    EXPECT_EQ(next->text(), u"סיום"_s);

    // A changed count drops the result in the store, so nothing is marked,
    // not even after changing it back.
    part<QPushButton>(dialog, "reviewPlus")->click();
    // The note compares the current count with the AI's 1, which the dialog still knows although
    // the store has dropped the record.
    EXPECT_EQ(part(dialog, "reviewCopiesNote")->text(), u"ה-AI הציע 1"_s);
    part<QPushButton>(dialog, "reviewMinus")->click();
    EXPECT_EQ(part(dialog, "reviewCopiesNote")->text(), u"לפי ה-AI"_s);
    // Both steps reach the callback, even though the second returns to the starting value.
    EXPECT_EQ(setCopies, (QList<QPair<QString, int>> {{last, 2}, {last, 1}}));
    next->click();
    // Finishing must not write the dialog's own copy of the result back to a photo whose record
    // was dropped.
    EXPECT_FALSE(store.findById(last)->smartCount());
    // A widget with WA_DeleteOnClose is deleted later by the event loop, so the loop has to run
    // before the pointer turns null.
    EXPECT_TRUE(testing::spinUntil([&] { return dialog.isNull(); })) << "the last page closes the dialog";
}

// The count stays within 0 to 99, so minus is off at 0 and plus is off at 99. With one page the
// title drops the page numbers and the button ends the review at once.
TEST_F(SmartCountReview, OnePageTitlesAndCopyLimits)
{
    struct Row
    {
        const char *tag;
        int copies;
        bool minus;
        bool plus;
    };
    const Row rows[] = {{"none", 0, false, true}, {"some", 5, true, true}, {"most", 99, true, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const QString id = addPhoto(QString::fromLatin1(row.tag), analysed(row.copies, u"medium"_s, {}), row.copies);
        SmartCountReviewDialog *dialog = open({id});
        EXPECT_EQ(part(dialog, "reviewTitle")->text(), u"איך ה-AI ספר את התמונה"_s);
        EXPECT_EQ(part<QPushButton>(dialog, "reviewNext")->text(), u"סיום"_s);
        EXPECT_EQ(part<QPushButton>(dialog, "reviewMinus")->isEnabled(), row.minus);
        EXPECT_EQ(part<QPushButton>(dialog, "reviewPlus")->isEnabled(), row.plus);
        EXPECT_EQ(part(dialog, "reviewHeading")->text(), u"2 פרצופים, 0 קבוצות:"_s);
        // Closed before the next row opens its own dialog; the photos of earlier rows stay in the
        // store but are not in the list of ids.
        dialog->close();
    }
}

// Pages are fixed when the dialog opens, so a photo removed later still has one, and each access
// to the store has to allow for the missing item.
TEST_F(SmartCountReview, ARemovedPhotoKeepsItsPageButChangesNothing)
{
    const QString first = addPhoto(u"first"_s, analysed(2, u"high"_s, {}), 2);
    const QString gone = addPhoto(u"gone"_s, analysed(2, u"low"_s, {}), 2);
    SmartCountReviewDialog *dialog = open({first, gone});
    // Removed while the first page is showing, so the dialog finds out when it turns to the
    // second.
    ASSERT_TRUE(store.removeById(gone));
    part<QPushButton>(dialog, "reviewNext")->click();
    QLabel *text = part(dialog, "reviewImageText");
    // Asks whether the label would show inside the dialog, whatever the state of the windows
    // around it.
    EXPECT_TRUE(text->isVisibleTo(dialog));
    EXPECT_EQ(text->text(), u"התמונה הוסרה מהנגלה"_s);
    EXPECT_FALSE(part<QPushButton>(dialog, "reviewMinus")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(dialog, "reviewPlus")->isEnabled());
    // The store has no count for this photo any more, so the number comes from the record the
    // dialog kept.
    EXPECT_EQ(part(dialog, "reviewCopies")->text(), u"2"_s) << "the result's copies";
    // Leaving the last page would mark the photo as reviewed; here there is nothing to mark, and
    // no count change may be reported.
    part<QPushButton>(dialog, "reviewNext")->click();
    EXPECT_TRUE(setCopies.isEmpty());
}

TEST_F(SmartCountReview, AnUnreadableFileSaysSo)
{
    const QString broken = addPhoto(u"broken"_s, analysed(2, u"high"_s, {}), 2);
    // Cut to 10 bytes after the photo was added, so the file still exists but no longer holds a
    // picture that can be decoded.
    QFile::resize(store.findById(broken)->path(), 10);
    SmartCountReviewDialog *dialog = open({broken});
    auto *image = dialog->findChild<SmartCountReviewImage *>();
    ASSERT_TRUE(image);
    // The picture loads while the event loop runs, so the failure is not known right after
    // opening.
    EXPECT_TRUE(testing::spinUntil([&] { return image->failed(); }));
    EXPECT_TRUE(part<QPushButton>(dialog, "reviewPlus")->isEnabled()) << "the rest of the page works";
}

// The four groups cover the ways a tile gets its name: fixed texts for \"other\" and \"unboxed\",
// the stored title for \"couple\", and the bare id for a rule that the settings do not have.
TEST_F(SmartCountReview, GroupTilesNameTheirRulesAndColourTheirFaces)
{
    const QString id = addPhoto(u"groups"_s,
                                analysed(3, u"low"_s,
                                         {{.faces = {1, 9}, .rule = u"other"_s, .why = u"<b>יחד</b>"_s, .copies = 1},
                                          {.faces = {}, .rule = u"unboxed"_s, .why = {}, .copies = 0},
                                          {.faces = {2}, .rule = u"couple"_s, .why = {}, .copies = 2},
                                          {.faces = {3}, .rule = u"gone_rule"_s, .why = {}, .copies = 1}},
                                         9),
                                3);
    SmartCountReviewDialog *dialog = open({id});
    QStringList labels;
    for (QLabel *label : dialog->findChildren<QLabel *>(u"reviewGroupLabel"_s))
        labels << label->text();
    // Labels are expected in the order of the groups in the record, not sorted by name or by
    // copies.
    EXPECT_EQ(labels, (QStringList {u"אחר"_s, u"אנשים שלא זוהו להם פנים"_s, u"זוג"_s, u"gone_rule"_s}));
    QStringList copies;
    for (QLabel *label : dialog->findChildren<QLabel *>(u"reviewGroupCopies"_s))
        copies << label->text();
    // The counts 1, 0, 2 and 1 show the three wordings: one copy, no copy, and a plural with the
    // number.
    EXPECT_EQ(copies, (QStringList {u"עותק 1"_s, u"בלי עותק"_s, u"2 עותקים"_s, u"עותק 1"_s}));
    QLabel *why = part(dialog, "reviewGroupWhy");
    ASSERT_TRUE(why);
    // The reason comes from the AI's reply. As plain text its tags are shown as characters instead
    // of being rendered by the label.
    EXPECT_EQ(why->textFormat(), Qt::PlainText);
    const QList<QLabel *> chips = dialog->findChildren<QLabel *>(u"faceChip"_s);
    ASSERT_GE(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), u"1"_s);
    EXPECT_EQ(chips[1]->text(), u"9"_s);
    // Colours repeat after eight faces: number 1 is index 0, and number 9 is index 8, which comes
    // back to the first colour.
    EXPECT_EQ(chips[0]->styleSheet(), chips[1]->styleSheet()) << "1 and 9 share the first colour";
    // The record is low in confidence and not yet reviewed, so the page shows its warning.
    EXPECT_TRUE(part<QWidget>(dialog, "reviewWarning")->isVisibleTo(dialog));

    // The group under the pointer shows its faces, the others dimmed.
    auto *image = dialog->findChild<SmartCountReviewImage *>();
    // Waits for the picture, so that the highlight is tried on a loaded image and the screenshot
    // below contains it.
    ASSERT_TRUE(testing::spinUntil([&] { return image->loaded(); }));
    const QList<QWidget *> tiles = dialog->findChildren<QWidget *>(u"reviewGroup"_s);
    ASSERT_EQ(tiles.size(), 4);
    // Events sent by hand stand in for the pointer, so the test does not depend on where the real
    // cursor is. sendEvent delivers before it returns, and the highlight can be read right after.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(tiles[0], &enter);
    EXPECT_EQ(image->highlighted(), (QSet<int> {1, 9}));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tiles[0], &leave);
    // Back to no set at all and not to an empty one: the overlay draws every face dimmed when the
    // set is empty.
    EXPECT_EQ(image->highlighted(), std::nullopt);

    // The environment variable chooses where the pictures go; without it they land in a folder
    // under the system's temporary path.
    const QString shots = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                         : QDir::tempPath() + u"/screenshots"_s;
    // Saving a picture does not create missing folders, so the path is made first.
    QDir().mkpath(shots);
    dialog->resize(880, 640);
    EXPECT_TRUE(dialog->grab().save(shots + u"/smart_count_review_he.png"_s));
    dialog->close();
    // Switched between the two dialogs, so the second one is built in English, with its layout
    // from left to right.
    setAppLanguage(true);
    SmartCountReviewDialog *english = open({id});
    EXPECT_EQ(english->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(part(english, "reviewTitle")->text(), u"How the AI counted the photo"_s);
    auto *englishImage = english->findChild<SmartCountReviewImage *>();
    testing::spinUntil([&] { return englishImage->loaded(); });
    english->resize(880, 640);
    EXPECT_TRUE(english->grab().save(shots + u"/smart_count_review_en.png"_s));
    std::cout << "screenshots: " << shots.toStdString() << std::endl;
    english->close();
    // Restores the global language for whatever test runs next in this process.
    setAppLanguage(false);
}

// Neither a photo without a result nor an id the store does not know gives a page. With nothing to
// show, the dialog closes and deletes itself without a click.
TEST_F(SmartCountReview, NoResultClosesAtOnce)
{
    const QString id = addPhoto(u"plain"_s, std::nullopt, 1);
    QPointer<SmartCountReviewDialog> dialog = open({id, u"unknown"_s});
    EXPECT_TRUE(testing::spinUntil([&] { return dialog.isNull(); }));
}

class SmartCountDialogRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.started);
        ImageStore::FaceDetection detection;
        // The lambda captures nothing and takes its arguments by value, so the coroutine it starts
        // does not depend on the lambda object or on the caller's strings.
        detection.detectFaces = [](QString id, QString) -> QCoro::Task<Result<FaceDetectionResult>> {
            FaceDetectionResult result;
            result.imageId = id;
            // Two boxes in pixels, at left edges 40 and 200, that fit the 320 by 240 picture
            // reported with them.
            for (double left : {40.0, 200.0})
                result.detectedFaces.push_back({.boundingBox = {left, 80, 40, 40},
                                                .confidence = 0.9,
                                                .isLookingAtCamera = true,
                                                .leftEyeOpenProbability = {},
                                                .rightEyeOpenProbability = {},
                                                .smilingProbability = {}});
            result.facesCount = 2;
            result.imageWidth = 320;
            result.imageHeight = 240;
            co_return ResultSuccess(result);
        };
        store.setFaceDetection(detection);
        const QString path = f.folder + u"/pair.jpg"_s;
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(path, "JPEG"));
        ImageItem::Fields fields;
        fields.path = path;
        // Six entries share one file, which gives the run enough work that a stop can arrive
        // before it is done.
        for (int i = 0; i < 6; ++i)
            photos << store.addCopyOf(ImageItem(fields), 5);
        window.show();
    }

    AiClientFixture f;
    // Built from the fixture's clock, so it has to be declared after the fixture; the loop in the
    // test then drives the store and the runner by the same time.
    ImageStore store {f.clock};
    QList<ImageItem> photos;
    QWidget window;
};

// Stopping is a request and not an immediate end: the dialog stays until the run has told the
// server that it is finished. The busy replies to the analyses keep the run from completing a
// photo before the stop.
TEST_F(SmartCountDialogRun, StopWaitsForTheRunAndThenCloses)
{
    f.server.script(apiPath("/smart-count/start"), ScriptedReply::json(200, R"({"ok": true, "session": "c-9"})"));
    f.server.script(apiPath("/smart-count/analyze"),
                    ScriptedReply::json(503, R"({"message": "עסוק", "code": "busy"})"));
    f.server.script(apiPath("/smart-count/finish"), ScriptedReply::json(200, R"({"ok": true})"));
    SmartCountRunner runner(f.service, store, SmartCountSettings::defaults(), f.clock, [] { return 0; });
    std::optional<SmartCountSummary> summary;
    // As the coroutine uses its captures through the lambda, the lambda is kept in a local for the
    // whole test.
    auto waiter = [&]() -> QCoro::Task<> { summary = co_await showSmartCountDialog(&window, runner, photos); };
    auto running = waiter();
    auto *dialog = testing::waitForWindow<SmartCountDialog>(u"SmartCountDialog"_s);
    ASSERT_TRUE(dialog);
    // The dialog may be gone once the run ends, so the checks after the loop go through this guard
    // and not through the raw pointer.
    QPointer<SmartCountDialog> guard(dialog);
    // The start accounts for one request, so with three on the server the run is already past it
    // when the dialog is asked to close.
    ASSERT_TRUE(f.server.waitForRequests(3));
    // What Escape does to a dialog. It must not close the window here, or the run would go on with
    // nothing on screen.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible()) << "only the run closes it";
    auto *stop = dialog->findChild<QPushButton *>(u"smartCountStop"_s);
    EXPECT_EQ(stop->text(), u"עצירה"_s);
    stop->click();
    EXPECT_EQ(stop->text(), u"עוצר…"_s);
    // Disabled at the first click, so a second stop cannot be asked for while the first is being
    // carried out.
    EXPECT_FALSE(stop->isEnabled());
    // A little real time per step, so the finish request reaches the
    // server before the fake clock passes its limits.
    for (int i = 0; !summary && i < 2000; ++i) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        f.clock.advance(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->stopped);
    // A stopped run still closes its session on the server, and does so once.
    EXPECT_EQ(f.server.requestsTo(apiPath("/smart-count/finish")).size(), 1);
    // Either outcome counts as closed, a deleted dialog or a hidden one, and both may need another
    // turn of the event loop.
    EXPECT_TRUE(testing::spinUntil([&] { return guard.isNull() || !guard->isVisible(); }));
}

} // namespace
} // namespace tv
