// The paid smart count from the copy-count question on the home screen to
// the snack that ends it: the real face-detection plug-in on the photos
// Debian packages ship, a web server of the test answering the account
// status and the three smart-count requests, and a fake clock for the
// snack's time on screen.

#include "app/ai/ai_client_fixture.h"
#include "app/core/snack_bar.h"
#include "app/core/texts.h"
#include "app/faces/copies_mode_dialog.h"
#include "app/faces/face_detection_service.h"
#include "app/faces/smart_count_dialog.h"
#include "app/faces/smart_count_settings_store.h"
#include "app/faces/tflite_face_detector.h"
#include "app/faces/ultraface_detector.h"
#include "app/home/home_screen_state.h"
#include "app/shell/settings_row.h"
#include "home_test_support.h"
#include "platform/qt_plugins.h"
#include "test_paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tv {
namespace {

using testing::HomeServices;
using testing::ScriptedReply;

const QString kDoc = u"/usr/share/doc/opencv-doc/"_s;
const QString kFacereg = kDoc + u"opencv4/html/facereg.jpg"_s; // 4 faces
const QString kTemplate = kDoc + u"opencv4/html/Template_Matching_Original_Image.jpg"_s; // 2
const QString kGrace = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s; // 1
const QString kBaboon = kDoc + u"examples/data/baboon.jpg"_s; // 0

// Runs the event loop until the predicate holds or the bound passes. The bound is measured in real
// time, so advancing the fake clock does not use it up. The predicate is called once more at the
// end, even after success, so it must be repeatable; it may store what it found, as the window
// lookups below do.
bool spinUntil(const std::function<bool()> &done, int boundMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < boundMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Finds a dialog the flow opened by itself, which the test has no pointer to. Null means not shown
// yet, or a window of that name with another type, so callers poll it through spinUntil.
template<typename T> T *shownWindow(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return qobject_cast<T *>(w);
    }
    return nullptr;
}

QWidget *shownSnack(QWidget *window)
{
    for (QWidget *w : window->findChildren<QWidget *>(u"appSnackBar"_s)) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

// Keys come out in the order the JSON object iterates them, and the lists are compared in order.
// The request checks therefore pin the order of the fields as well as their presence.
QStringList keysOf(const AiJson &body)
{
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// The user's rules as they are stored: one built-in rule renamed, one
// switched off, an own rule at the end, and extra instructions.
SmartCountSettings storedSettings()
{
    SmartCountSettings settings = SmartCountSettings::defaults();
    QList<SmartCountRule> rules = settings.rules;
    rules[0] = rules[0].copyWith({.title = u"זוגות בחתונה"_s});
    rules[1] = rules[1].copyWith({.enabled = false});
    rules << SmartCountRule {
        .id = u"u-17"_s, .title = u"צוות המטבח"_s, .when = u"אנשים בסינר לבן"_s, .copies = SmartCountCopies::person};
    return settings.copyWith({.rules = rules, .extra = u"הכלה תמיד בצד ימין"_s});
}

// One run of the flow: the photos in the event, what the server answers, and what the user should
// read at the end. The unsure count also picks which snack behaviour is checked: above zero
// expects a review button, zero expects the snack to time out.
struct Row
{
    const char *tag;
    QStringList photos;
    // The replies of the analyses in the order the server receives them;
    // none: no photo goes to the AI.
    QList<QByteArray> analyses;
    int unsure;
    QString summary;
};

// Joins real detection, store and settings to a local server and a fake clock. The plug-in is
// loaded once for the suite and shared by its runs; everything else is built anew for each run.
// The state is given pointers to the service, settings and window, so these must outlive it.
class HomeSmartCountEndToEnd : public ::testing::TestWithParam<Row>
{
protected:
    // release() hands ownership to the static raw pointer, which TearDownTestSuite deletes.
    static void SetUpTestSuite() { plugIn = platform::loadFaceDetector(QStringLiteral(TV_BIN_DIR)).release(); }
    static void TearDownTestSuite()
    {
        delete plugIn;
        plugIn = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(plugIn) << "libtessavora_faces.so in " TV_BIN_DIR;
        ASSERT_TRUE(f.started);
        // False selects Hebrew, the language of every text compared below.
        setAppLanguage(false);
        // The fixture writes no model at this path inside its fresh temporary folder; the detector
        // that should answer is the plug-in one.
        const QString model = dir.filePath(u"version-RFB-320.onnx"_s);
        platform::FaceDetector *component = plugIn;
        faces = std::make_unique<FaceDetectionService>(
            [component] { return std::make_unique<TFLiteFaceDetector>(component); },
            [model] { return std::make_unique<UltraFaceDetector>(model); });
        // The store's callbacks hold this raw pointer, so they may be called only while the faces
        // member is alive.
        FaceDetectionService *service = faces.get();
        services.imageStore->setFaceDetection(ImageStore::FaceDetection {
            .detectFaces = [service](QString id, QString path) { return service->detectFaces(id, path); },
            .detectBatch = [service](QStringList ids, QStringList paths) { return service->detectBatch(ids, paths); },
        });
        rules = std::make_unique<SmartCountSettingsStore>(*services.preferences);
        // Saved before the state exists, so the run starts with the custom rules in the store it
        // is handed.
        rules->save(storedSettings());

        window.resize(1280, 720);
        window.show();
        HomeScreenServices links = services.screenServices();
        // Puts the fixture's service in the links, so the status and the balances come from the
        // scripted server.
        links.aiCredits = &f.service;
        links.smartCountSettings = rules.get();
        HomeScreenState::View view;
        view.widget = [this] { return &window; };
        view.rebuild = [this] { ++rebuilds; };
        // The view's own snack hook does nothing. The test looks for the appSnackBar widget under
        // the window and reads lastSnack() instead.
        view.showSnack = [](const QString &) {};
        // Passing the fake clock lets the test move the snack's time forward without waiting.
        state = std::make_unique<HomeScreenState>(std::move(view), links, f.clock);
    }
    void TearDown() override
    {
        // Drops the state while the services, settings and window it points to still exist.
        state.reset();
        setAppLanguage(false);
    }

    ImageItem add(const QString &path)
    {
        // EXPECT is used because ASSERT returns without a value, which a function returning
        // ImageItem cannot do. On failure an empty item is returned and the test goes on.
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        auto added = ::tv::testing::awaitTask(services.imageStore->addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess()) << path.toStdString();
        return added && added->isSuccess() ? added->value() : ImageItem {};
    }
    // Reads the photo from the store afresh. Items taken before the run are copies and would still
    // show the old counts.
    ImageItem now(const QString &path) const
    {
        for (const ImageItem &photo : services.imageStore->images()) {
            if (photo.path() == path)
                return photo;
        }
        ADD_FAILURE() << "not in the event: " << path.toStdString();
        return {};
    }

    static platform::FaceDetector *plugIn;
    AiClientFixture f;
    QTemporaryDir dir;
    HomeServices services;
    std::unique_ptr<FaceDetectionService> faces;
    std::unique_ptr<SmartCountSettingsStore> rules;
    QWidget window;
    int rebuilds = 0;
    std::unique_ptr<HomeScreenState> state;
};

platform::FaceDetector *HomeSmartCountEndToEnd::plugIn = nullptr;

// Scripts the server, starts countCopies() as a coroutine and plays the user by clicking in the
// dialogs it opens. Once the coroutine ends, the checks go from the outside in: the requests
// received, the results on the photos, the balances and the snack. Two analyses may arrive in
// either order, so replies are matched to photos by face count, which differs between the photos
// sent.
TEST_P(HomeSmartCountEndToEnd, FromTheQuestionToTheSnack)
{
    const Row &row = GetParam();
    for (const QString &path : row.photos)
        add(path);
    // Copies set by hand before: the count replaces them on every photo.
    const QList<ImageItem> before = services.imageStore->images();
    // Three differs from the one copy expected for photos with fewer than two faces, so a photo
    // the run skipped would be noticed.
    for (const ImageItem &photo : before)
        services.imageStore->replaceImage(photo.copyWith({.duplicateCount = 3}));
    f.server.script(
        apiPath("/status"),
        ScriptedReply::json(
            200, R"({"ok": true, "balance": 30, "count_available": true, "cost_count": 2, "count_max": 120})"));
    f.server.script(apiPath("/smart-count/start"),
                    ScriptedReply::json(200, R"({"ok": true, "session": "e2e-7", "balance": 26})"));
    // Replies to one path are queued and handed out in order of arrival, not tied to a photo.
    for (const QByteArray &reply : row.analyses)
        f.server.script(apiPath("/smart-count/analyze"), ScriptedReply::json(200, reply));
    f.server.script(apiPath("/smart-count/finish"), ScriptedReply::json(200, R"({"ok": true, "balance": 24})"));
    QList<int> balances;
    // The signal can fire without a new balance, so repeats in a row are dropped. A normal paid
    // run leaves 30, 26, 24. Connected before the flow starts, so the first status is recorded
    // too.
    QObject::connect(&f.service, &AiCreditsService::changed, [&] {
        if (f.service.status() && (balances.isEmpty() || balances.last() != f.service.status()->balance))
            balances << f.service.status()->balance;
    });

    bool done = false;
    auto flow = state->countCopies();
    // QCoro tasks start at once, so calling the waiter runs it up to its first suspension. It
    // refers to flow and done by reference; the lambda and both locals must stay alive until it
    // finishes.
    auto waiter = [&]() -> QCoro::Task<> {
        co_await flow;
        done = true;
    };
    auto running = waiter();

    // The question: the smart option opens once the status has come.
    CopiesModeDialog *question = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (question = shownWindow<CopiesModeDialog>(u"copiesModeDialog"_s)); }));
    auto *smart = question->findChild<SettingsRow *>(u"smartOption"_s);
    // The dialog may open before the status arrives. The click has to wait for both the value and
    // the end of loading, and the events processed next let the dialog react before it is pressed.
    ASSERT_TRUE(spinUntil([&] { return f.service.status().has_value() && !f.service.isLoading(); }));
    QApplication::processEvents();
    QTest::mouseClick(smart, Qt::LeftButton);

    // The run's dialog: what its AI row says while photos are scanned and
    // as the run ends.
    SmartCountDialog *dialog = nullptr;
    // Also stops when the flow ends, so a run that skips the dialog fails at the next assertion
    // instead of waiting out the minute.
    ASSERT_TRUE(spinUntil([&] { return done || (dialog = shownWindow<SmartCountDialog>(u"SmartCountDialog"_s)); }));
    ASSERT_TRUE(dialog) << "the smart count never showed its dialog";
    QLabel *aiRow = dialog->findChild<QLabel *>(u"smartCountAiCount"_s);
    const QString first = aiRow->text();
    QString last;
    // The final text is copied as the dialog finishes, since the label may be gone by the time the
    // flow is done.
    QObject::connect(dialog, &QDialog::finished, [&] { last = aiRow->text(); });
    // A QPointer turns null if the dialog is deleted, so the later wait can accept either hidden
    // or deleted.
    QPointer<SmartCountDialog> guard(dialog);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(spinUntil([&] { return guard.isNull() || !guard->isVisible(); })) << "the dialog closes with the run";
    EXPECT_EQ(first, u"מחכה לתמונה עם כמה אנשים…"_s);
    const int queued = int(row.analyses.size());
    // arg() replaces both %1 markers, so two queued photos give "2 / 2".
    EXPECT_EQ(last, queued == 0 ? u"אין תמונות עם כמה אנשים"_s : u"%1 / %1"_s.arg(queued));

    // What the server received.
    const auto starts = f.server.requestsTo(apiPath("/smart-count/start"));
    const auto analyses = f.server.requestsTo(apiPath("/smart-count/analyze"));
    const auto finishes = f.server.requestsTo(apiPath("/smart-count/finish"));
    ASSERT_EQ(analyses.size(), queued);
    if (queued == 0) {
        EXPECT_TRUE(starts.isEmpty()) << "a run with nobody to send is not charged";
        EXPECT_TRUE(finishes.isEmpty());
    } else {
        ASSERT_EQ(starts.size(), 1);
        const AiJson start = bodyOf(starts[0]);
        EXPECT_EQ(keysOf(start), (QStringList {u"account_key"_s, u"device_id"_s, u"photos"_s, u"count"_s}));
        // Both numbers cover the whole event, four photos here, although just the two with several
        // faces are sent for analysis.
        EXPECT_EQ(start["photos"], row.photos.size());
        EXPECT_EQ(start["count"], row.photos.size());
        ASSERT_EQ(finishes.size(), 1);
        EXPECT_EQ(bodyOf(finishes[0])["session"], "e2e-7");
    }
    // Built from the settings function rather than read from the store: the disabled second rule
    // is absent, the renamed one comes first and u-17 last.
    const QList<SmartCountRule> enabled = storedSettings().enabledRules();
    QHash<int, int> replyForFaces; // faces sent → the reply's place
    for (int i = 0; i < analyses.size(); ++i) {
        SCOPED_TRACE(i);
        const AiJson body = bodyOf(analyses[i]);
        EXPECT_EQ(keysOf(body),
                  (QStringList {u"account_key"_s, u"device_id"_s, u"session"_s, u"image_base64"_s, u"faces"_s,
                                u"rules"_s, u"extra"_s, u"unsure"_s, u"pair_adults"_s}));
        EXPECT_EQ(body["session"], "e2e-7");
        const AiJson &sent = body["faces"];
        // Four faces identify facereg and two identify Template_Matching, so this records which
        // scripted reply each photo got.
        replyForFaces[int(sent.size())] = i;
        for (size_t k = 0; k < sent.size(); ++k) {
            EXPECT_EQ(keysOf(sent[k]), (QStringList {u"x"_s, u"y"_s, u"w"_s, u"h"_s})) << "the plug-in gives no scores";
            if (k > 0) {
                // Order is judged by the horizontal centre of each box, not its left edge. A wide
                // face at x 10 with w 40 has centre 30 and comes after one at x 15 with w 20,
                // centre 25.
                EXPECT_LE(sent[k - 1]["x"].get<double>() + sent[k - 1]["w"].get<double>() / 2,
                          sent[k]["x"].get<double>() + sent[k]["w"].get<double>() / 2)
                    << "left to right";
            }
        }
        ASSERT_EQ(body["rules"].size(), size_t(enabled.size()));
        for (qsizetype r = 0; r < enabled.size(); ++r) {
            const AiJson &rule = body["rules"][r];
            EXPECT_EQ(QString::fromStdString(rule["id"].get<std::string>()), enabled[r].id);
            EXPECT_EQ(QString::fromStdString(rule["title"].get<std::string>()), enabled[r].title);
            EXPECT_EQ(QString::fromStdString(rule["when"].get<std::string>()), enabled[r].when);
            EXPECT_EQ(QString::fromStdString(rule["copies"].get<std::string>()),
                      smartCountCopiesName(enabled[r].copies));
        }
        EXPECT_EQ(QString::fromStdString(body["extra"].get<std::string>()), u"הכלה תמיד בצד ימין"_s);
        const QImage image = QImage::fromData(
            QByteArray::fromBase64(QByteArray::fromStdString(body["image_base64"].get<std::string>())), "JPEG");
        ASSERT_FALSE(image.isNull());
        // Both photos are below the long side: never enlarged.
        EXPECT_EQ(image.size(), sent.size() == 4 ? QSize(200, 200) : QSize(300, 240));
    }
    if (queued > 0) {
        // Two distinct keys show that each photo was sent once; the same photo twice would leave
        // one.
        EXPECT_EQ(replyForFaces.keys().size(), 2) << "facereg and Template_Matching, 4 and 2 faces";
    }

    // What the photos carry now.
    const QHash<QString, int> facesOf {{kFacereg, 4}, {kTemplate, 2}, {kGrace, 1}, {kBaboon, 0}};
    for (const QString &path : row.photos) {
        SCOPED_TRACE(path.toStdString());
        const ImageItem photo = now(path);
        const int n = facesOf.value(path);
        EXPECT_EQ(photo.faceCount(), std::optional(n));
        EXPECT_TRUE(photo.facesCounted());
        ASSERT_TRUE(photo.smartCount());
        // Photos with no face or one face get a single copy locally with high confidence. They
        // have no reply to compare with, so the loop moves on before looking one up.
        if (n < 2) {
            EXPECT_EQ(photo.duplicateCount(), 1);
            EXPECT_TRUE(photo.smartCount()->single);
            EXPECT_EQ(photo.smartCount()->confidence, u"high"_s);
            EXPECT_EQ(photo.smartCount()->faces.size(), size_t(n));
            continue;
        }
        const AiJson reply = AiJson::parse(row.analyses[replyForFaces.value(n)].toStdString());
        EXPECT_EQ(photo.duplicateCount(), reply["copies"].get<int>());
        EXPECT_FALSE(photo.smartCount()->single);
        EXPECT_EQ(photo.smartCount()->confidence, QString::fromStdString(reply["confidence"].get<std::string>()));
        EXPECT_EQ(photo.smartCount()->faces.size(), size_t(n));
        // A reply may leave out groups, as kHighTwo does; the photo should then carry none, so the
        // default is an empty array.
        EXPECT_EQ(photo.smartCount()->groups.size(), reply.value("groups", AiJson::array()).size());
    }
    EXPECT_GE(rebuilds, 1) << "the home screen shows what the run set";

    // The balances reached the service: the status, then what the start
    // and the finish reported.
    EXPECT_EQ(balances, queued == 0 ? QList<int> {30} : (QList<int> {30, 26, 24}));

    // The snack: with photos to check it offers the review and outlasts
    // its twelve seconds; else it goes after six.
    QWidget *snack = shownSnack(&window);
    ASSERT_TRUE(snack);
    QPointer<QWidget> snackGuard(snack);
    QStringList texts;
    for (QLabel *label : snack->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_EQ(state->lastSnack(), row.summary);
    EXPECT_TRUE(texts.contains(row.summary)) << texts.join(u'\n').toStdString();
    auto *action = snack->findChild<QAbstractButton *>(u"appSnackBarAction"_s);
    // A photo with a low-confidence reply is what needs checking. In the first row that is one
    // photo, so the button must end in (1).
    if (row.unsure > 0) {
        ASSERT_TRUE(action);
        EXPECT_EQ(action->text(), u"לבדיקה (%1)"_s.arg(row.unsure));
        f.clock.advance(13s);
        QApplication::processEvents();
        // Deferred deletions are not delivered by a plain processEvents() here, so they are sent
        // by hand. Otherwise a snack already marked for deletion could still pass as visible.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(snackGuard && snackGuard->isVisible()) << "offered until used";
    } else {
        EXPECT_TRUE(!action || !action->isVisible());
        // Five seconds is short of the six-second limit, so the snack must still be there; the 1.5
        // seconds added next bring it to 6.5 and past the limit.
        f.clock.advance(5s);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(snackGuard && snackGuard->isVisible());
        // Well before the real clock could reach six seconds.
        f.clock.advance(1500ms);
        // Closing may take a few turns of the event loop, so the end is polled, with deferred
        // deletions sent on each try.
        EXPECT_TRUE(spinUntil(
            [&] {
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return snackGuard.isNull() || !snackGuard->isVisible();
            },
            2000));
    }
}

// The summaries follow from these copies. The two sent photos have 4 + 2 = 6 faces: replies of 3
// and 2 save one copy, replies of 2 and 1 save three. The sums hold whichever photo gets which
// reply.
const QByteArray kLowThree
    = R"({"ok": true, "copies": 3, "confidence": "low", "groups": [{"faces": [1, 2], "rule": "couple", "why": "זוג", "copies": 1}, {"faces": [3], "rule": "other", "copies": 1}, {"faces": [4], "rule": "other", "copies": 1}]})";
const QByteArray kHighTwo = R"({"ok": true, "copies": 2, "confidence": "high"})";
const QByteArray kHighOne = R"({"ok": true, "copies": 1, "confidence": "high", "groups": [{"faces": [1, 2]}]})";

INSTANTIATE_TEST_SUITE_P(
    Runs, HomeSmartCountEndToEnd,
    ::testing::Values(
        Row {"one unsure reply",
             {kFacereg, kTemplate, kGrace, kBaboon},
             {kLowThree, kHighTwo},
             1,
             u"הספירה החכמה הושלמה · 2 תמונות עם כמה אנשים נותחו ב-AI · 1 עותקים פחות מספירה לפי פרצופים"_s},
        Row {"all sure",
             {kFacereg, kTemplate, kGrace, kBaboon},
             {kHighTwo, kHighOne},
             0,
             u"הספירה החכמה הושלמה · 2 תמונות עם כמה אנשים נותחו ב-AI · 3 עותקים פחות מספירה לפי פרצופים"_s},
        Row {"nobody to send",
             {kGrace, kBaboon},
             {},
             0,
             u"הספירה החכמה הושלמה · לא נמצאו תמונות עם כמה אנשים — לא חויבתם"_s}),
    [](const ::testing::TestParamInfo<Row> &info) {
        // GoogleTest does not accept spaces in parameter names, so "all sure" becomes all_sure.
        return QString::fromLatin1(info.param.tag).replace(u' ', u'_').toStdString();
    });

} // namespace
} // namespace tv
