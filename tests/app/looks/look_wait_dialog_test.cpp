// The wait before print, export and the collage, against the real host's
// bakes: when it shows a dialog, what the dialog says while batches run and
// bakes finish, cancel, a closed screen, and the notice of failed bakes.
// Screenshots in Hebrew and English go to TV_SCREENSHOT_DIR.

#include "app/core/texts.h"
#include "app/looks/look_wait_dialog.h"
#include "app/shell/app_dialogs.h"
#include "look_service_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <iostream>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using testing::awaitTask;
using testing::spinUntil;

// Used by the tests that leave the strip gate open, where the look just has to be stale.
const LrValues kGrey {{u"Saturation"_s, -100}};
// Rendered on the workers, so the strip gate can hold the bake.
const LrValues kLocalTone {{u"Whites2012"_s, 10}};
// The Hebrew source text. The English row sends the same constant through tv::tr and expects the
// window title to match.
const QString kPrintTitle = u"ההדפסה תתחיל כשהעיבוד יסתיים"_s;
// The label the dialog shows while looks are baked. A running batch shows its own label instead,
// so this text also tells the two phases apart.
const QString kFinishing = u"מסיים לעבד את עריכת התמונות"_s;
const QString kAsShotPreset
    = u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:Exposure2012=\"+0.50\" "
      "crs:WhiteBalance=\"As Shot\"/></rdf:RDF></x:xmpmeta>"_s;

// The folder is created first, because saving an image into a missing folder fails.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// The wait hands back a task and not its dialog, so the dialog is looked up among the top-level
// widgets. A hidden one that is not yet deleted does not count, which lets a null result mean
// "closed".
LookWaitDialog *shownWaitDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<LookWaitDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The notice has no class of its own to cast to here, so it is recognised by its object name.
QDialog *shownNotice()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == u"lookFailedNotice"_s && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    return nullptr;
}

// Members are destroyed in reverse order: the fixture, whose destructor spins until bakes and
// previews are done, goes while the screen still exists.
struct Wait
{
    QWidget screen;
    testing::LookServiceFixture looks;
    std::vector<LookWaitProgress> shown;

    explicit Wait(LrLookService::Links links = {})
        : looks(false, std::move(links))
    {
        screen.resize(900, 600);
        screen.show();
    }
    // The language is shared by the whole process. Resetting it here also covers a test that
    // leaves early on a failed ASSERT, so the next one again finds Hebrew texts.
    ~Wait() { isEnglishNotifier().setValue(false); }
    LrLookService &service() { return *looks.service; }
    // Every progress the dialog shows from now on.
    LookWaitDialog *follow()
    {
        // Call this after the wait has started. It returns null when no dialog is up, and the
        // callers assert on that.
        LookWaitDialog *dialog = shownWaitDialog();
        if (!dialog)
            return nullptr;
        // The dialog already shows its first progress by now and no signal will repeat it, so that
        // one is stored by hand.
        shown.push_back(dialog->progress());
        // With the dialog as context the connection ends when the dialog is destroyed. The lambda
        // writes into this struct, which therefore has to outlive the dialog's signals.
        QObject::connect(dialog, &LookWaitDialog::progressShown, dialog,
                         [this, dialog] { shown.push_back(dialog->progress()); });
        return dialog;
    }
};

// A preset look on a developed RAW copy, the kind no print source renders.
LrLookService::Links rawCopies()
{
    LrLookService::Links links;
    // The file name decides: a photo added as "developed.jpg" has a RAW source, while "plain.jpg"
    // and the others have none.
    links.rawSourceOf = [](const QString &path) -> std::optional<QString> {
        return path.contains(u"developed"_s) ? std::optional<QString>(u"/raw/shot.dng"_s) : std::nullopt;
    };
    return links;
}

// The rows separate two questions: is there something to wait for, and is there a screen to show
// it on. With nothing pending the answer is true even without a screen; with a pending look and no
// screen it is false.
TEST(LookWait, NothingToWaitForAnswersAtOnceWithoutADialog)
{
    struct Row
    {
        const char *tag;
        bool staleOrdinaryLook; // stale, but a print source renders it
        bool rawOnly;
        bool screenShown;
        bool answer;
    };
    // The last two rows have the same stale look. With rawOnly it is passed over, since plain.jpg
    // has no RAW source, and the answer is true. Without rawOnly it counts, and the missing screen
    // makes the answer false.
    const Row rows[] = {
        {"no look at all", false, false, true, true},
        {"no look, the screen already gone", false, false, false, true},
        {"a print with stale looks on ordinary files", true, true, true, true},
        {"an export of the same photos waits: no screen to show it on", true, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        Wait t(rawCopies());
        const ImageItem photo = t.looks.addPhoto(u"plain.jpg"_s);
        if (row.staleOrdinaryLook)
            t.service().applyValues({photo, t.looks.addPhoto(u"other.jpg"_s)}, kGrey, {.preview = false});
        auto waiting = awaitLookProcessing(t.service(), row.screenShown ? &t.screen : nullptr, kPrintTitle,
                                           {.rawOnly = row.rawOnly, .photoIds = QStringList {photo.id()}});
        // Checked before the task is awaited, because a dialog that opened and closed again during
        // the await would go unnoticed afterwards.
        EXPECT_EQ(shownWaitDialog(), nullptr);
        EXPECT_EQ(awaitTask(std::move(waiting), 1000), std::optional<bool>(row.answer));
        EXPECT_EQ(t.service().bakesRunning(), 0) << "nothing baked for the answer";
    }
}

// The closed gate holds the bake at 0 of 1 while texts and screenshot are checked. Opening it lets
// the bake finish, which must give 1 of 1, close the dialog and answer true.
TEST(LookWait, ARawPresetLookIsBakedBehindTheDialog)
{
    struct Row
    {
        const char *tag;
        bool english;
        QString label;
        QString screenshot;
    };
    const Row rows[] = {
        {"Hebrew", false, kFinishing, u"look_wait_he.png"_s},
        {"English", true, u"Finishing the photo edits"_s, u"look_wait_en.png"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        isEnglishNotifier().setValue(row.english);
        Wait t(rawCopies());
        t.service().setPresets({std::make_shared<const LrPreset>(u"p"_s, u"P"_s, kAsShotPreset)});
        const ImageItem raw = t.looks.addPhoto(u"developed.jpg"_s);
        const ImageItem plain = t.looks.addPhoto(u"plain.jpg"_s);
        t.service().applyValues({raw, plain}, kLocalTone, {.preview = false});
        // Both photos got the same values above. The preset id, known to the service through
        // setPresets, makes this one a preset look on a photo with a RAW source, the kind rawOnly
        // waits for.
        t.service().ensureLook(raw).presetId = u"p"_s;
        // Closed before the wait starts, otherwise the bake could finish before the checks of 0/1.
        t.looks.gate.close();

        // Both ids are passed on purpose: the total of 1 below shows that rawOnly drops the plain
        // photo.
        auto waiting = awaitLookProcessing(t.service(), &t.screen, tv::tr(kPrintTitle),
                                           {.rawOnly = true, .photoIds = QStringList {plain.id(), raw.id()}});
        LookWaitDialog *dialog = t.follow();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), tv::tr(kPrintTitle));
        EXPECT_EQ(dialog->progress(), (LookWaitProgress {row.label, 0, 1})) << "only the RAW look counts";
        EXPECT_EQ(dialog->countText(), u"0/1"_s);
        EXPECT_EQ(dialog->barValue(), std::optional<double>(0.0));
        EXPECT_EQ(dialog->cancelButton()->text(), row.english ? u"Cancel"_s : u"ביטול"_s);
        // A worker standing at the gate proves that the bake has really begun, so the screenshot
        // shows a wait in progress.
        ASSERT_TRUE(spinUntil([&] { return t.looks.gate.waitingCount() > 0; }, 60000));
        const QImage shot = dialog->grab().toImage();
        EXPECT_TRUE(shot.save(screenshotPath(row.screenshot)));
        std::cout << "screenshot: " << screenshotPath(row.screenshot).toStdString() << std::endl;

        t.looks.gate.open();
        EXPECT_EQ(awaitTask(std::move(waiting), 60000), std::optional<bool>(true));
        ASSERT_FALSE(t.shown.empty());
        // The full count has to be shown before the dialog closes; the progress recorded by
        // follow() still holds it afterwards.
        EXPECT_EQ(t.shown.back(), (LookWaitProgress {row.label, 1, 1}));
        EXPECT_EQ(shownWaitDialog(), nullptr) << "closed";
        EXPECT_FALSE(t.service().lookForId(raw.id())->isStale());
        EXPECT_TRUE(t.service().lookForId(plain.id())->isStale()) << "the print renders that one itself";
    }
}

// One dialog passes through two phases. It mirrors the batch at 2/5 and 3/5, and after
// endProcessing it changes its label and counts the bakes of the two looks from 0/2 to 2/2.
TEST(LookWait, ARunningBatchIsShownFirstThenWhatIsStillStale)
{
    Wait t;
    const ImageItem a = t.looks.addPhoto(u"a.jpg"_s);
    const ImageItem b = t.looks.addPhoto(u"b.jpg"_s);
    // The batch is opened before the values are applied, and no bake may run until it ends, as
    // checked further down.
    t.service().beginProcessing(u"Preset on 5 photos"_s);
    t.service().applyValues({a, b}, kGrey, {.preview = false});
    t.service().reportProgress(2, 5);

    auto waiting = awaitLookProcessing(t.service(), &t.screen, u"הקולאז׳ ייפתח כשהעיבוד יסתיים"_s);
    LookWaitDialog *dialog = t.follow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->progress(), (LookWaitProgress {u"Preset on 5 photos"_s, 2, 5}));
    // The count is read straight after the report without spinning the event loop, so the dialog
    // has to follow within the call.
    t.service().reportProgress(3, 5);
    EXPECT_EQ(dialog->countText(), u"3/5"_s);
    EXPECT_EQ(t.service().bakesRunning(), 0);
    t.service().endProcessing();
    EXPECT_EQ(awaitTask(std::move(waiting), 60000), std::optional<bool>(true));

    // The batch's steps, then the bakes of the two looks it left stale.
    std::vector<LookWaitProgress> after;
    for (const LookWaitProgress &step : t.shown)
        if (step.label == kFinishing)
            after.push_back(step);
    ASSERT_FALSE(after.empty());
    // Just the first and last steps are fixed; what is shown between them is left open.
    EXPECT_EQ(after.front(), (LookWaitProgress {kFinishing, 0, 2}));
    EXPECT_EQ(after.back(), (LookWaitProgress {kFinishing, 2, 2}));
    EXPECT_EQ(t.shown.front().label, u"Preset on 5 photos"_s);
    EXPECT_FALSE(t.service().hasAnyStale());
}

// The order of the passes matters: the first destroys the service in mid-wait and puts a new one
// in its place, the second shows that a wait on the new one still works.
TEST(LookWait, TheServiceGoingAwayEndsTheWaitAndTheNextWaitRuns)
{
    Wait t;
    // The replacement shares the fixture's store, pool, clock and support folder. They are set
    // again here because the fixture moved its own links into the first service.
    LrLookService::Links links;
    links.images = &t.looks.images;
    links.workers = &t.looks.pool;
    links.clock = &t.looks.clock;
    links.supportFolder = t.looks.dir.filePath(u"support"_s);
    for (const bool serviceGoes : {true, false}) {
        SCOPED_TRACE(serviceGoes ? "the service is destroyed during the wait" : "the next service's batch ends");
        t.service().beginProcessing(u"Preset on 5 photos"_s);
        auto waiting = awaitLookProcessing(t.service(), &t.screen, kPrintTitle);
        ASSERT_NE(t.follow(), nullptr);
        if (serviceGoes) {
            t.looks.service.reset();
            EXPECT_EQ(awaitTask(std::move(waiting), 5000), std::optional<bool>(false));
            // The fixture's destructor calls the service, so the pointer must not stay null after
            // this pass.
            t.looks.service = std::make_unique<LrLookService>(links);
        } else {
            t.service().endProcessing();
            EXPECT_EQ(awaitTask(std::move(waiting), 5000), std::optional<bool>(true));
        }
        EXPECT_EQ(shownWaitDialog(), nullptr) << "closed";
    }
}

// Cancel ends the wait but not the work: the answer is false while the worker is still held, and
// once the gate opens the bake completes.
TEST(LookWait, CancelAnswersFalseAtOnceAndTheBakesGoOn)
{
    Wait t;
    const ImageItem photo = t.looks.addPhoto(u"a.jpg"_s);
    t.service().applyValues({photo, t.looks.addPhoto(u"b.jpg"_s)}, kLocalTone, {.preview = false});
    t.looks.gate.close();
    // Two photos are stale but one id is passed, hence a total of 1.
    auto waiting = awaitLookProcessing(t.service(), &t.screen, kPrintTitle, {.photoIds = QStringList {photo.id()}});
    LookWaitDialog *dialog = t.follow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->progress(), (LookWaitProgress {kFinishing, 0, 1}));
    ASSERT_TRUE(spinUntil([&] { return t.looks.gate.waitingCount() > 0; }, 60000));
    dialog->cancelButton()->click();
    // The gate is still closed, so this answer can come from the click alone and not from a
    // finished bake.
    EXPECT_EQ(awaitTask(std::move(waiting), 1000), std::optional<bool>(false));
    EXPECT_EQ(shownWaitDialog(), nullptr);
    EXPECT_TRUE(t.service().lookForId(photo.id())->isStale()) << "still baking";

    t.looks.gate.open();
    EXPECT_TRUE(spinUntil([&] { return !t.service().lookForId(photo.id())->isStale(); }, 60000));
    // The local copy keeps the path from before the bake, while the store now gives the photo a
    // different one.
    EXPECT_NE(t.looks.current(photo).path(), photo.path());
}

TEST(LookWait, PhotosWhoseBakeFailedAreNamedBeforeTheActionGoesOn)
{
    Wait t;
    const ImageItem photo = t.looks.addPhoto(u"a.jpg"_s);
    // The photo is damaged after it was added, so the store accepted it and the failure comes
    // later, in the bake.
    QFile damaged(photo.path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("no longer a photo");
    damaged.close();
    t.service().applyValues({photo}, kGrey, {.preview = false});

    // First the wait bakes it and the bake fails; then, with nothing
    // pending, the notice alone.
    for (const bool pendingAtFirst : {true, false}) {
        SCOPED_TRACE(pendingAtFirst ? "the bake fails during the wait" : "it failed earlier");
        bool answered = false;
        // The lambda is a coroutine that reads its captures after it has been suspended. It is
        // kept in a named variable because a temporary would be gone by then.
        auto waiting = [&]() -> QCoro::Task<bool> {
            const bool ready = co_await awaitLookProcessing(t.service(), &t.screen, kPrintTitle);
            answered = true;
            co_return ready;
        };
        QCoro::Task<bool> running = waiting();
        ASSERT_TRUE(spinUntil([] { return shownNotice() != nullptr; }, 60000));
        QDialog *notice = shownNotice();
        const QLabel *text = notice->findChild<QLabel *>(u"lookFailedText"_s);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), u"לא ניתן היה להחיל את העריכה על 1 תמונות. הן ימשיכו בלי העריכה."_s);
        EXPECT_FALSE(answered) << "the action waits for the notice";
        notice->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
        // The answer is still true: a failed edit is reported, but it does not stop the action.
        EXPECT_EQ(awaitTask(std::move(running), 5000), std::optional<bool>(true));
        // A failed bake is no longer stale, so the second pass finds nothing pending and goes
        // straight to the notice.
        EXPECT_FALSE(t.service().hasAnyStale());
    }
}

} // namespace
} // namespace tv
