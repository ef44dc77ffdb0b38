// The queue of AI creations against a test server: five at a time, the
// sixth waiting its turn, post-processing one at a time, and each road from
// the server's picture to a creation beside its source in the event.

#include "ai_client_fixture.h"

#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/ondevice/ai_photo_refiner.h"
#include "app/ai/ondevice/background_composite_service.h"
#include "app/photos/image_store.h"
#include "ondevice_test_support.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>

#include <qcorotimer.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

// The tests need this file on the machine. Its 512 by 600 pixels lie behind the crop in
// restyled(), the face box and the sizes expected in the tables, so another picture means new
// numbers in all of them.
const QString kPortrait = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;

// Works wholly in memory. PNG hands the pixels over unchanged; the JPEG callers check no more than
// broad colours or which files appear.
QByteArray encodedImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The JSON is joined by hand, which works because base64 has no character that JSON would need
// escaped.
QByteArray pictureReply(const QByteArray &picture)
{
    return R"({"ok": true, "image_base64": ")" + picture.toBase64() + "\"}";
}

// The base is built first, so the server, folder, clock and service it holds are ready when the
// members below take them.
struct JobsFixture : AiClientFixture
{
    // An empty creationsFolder means the fixture's own folder. The compositor is only pointed to,
    // so a test must declare its owner before the fixture to have it destroyed after.
    explicit JobsFixture(FaceDetectionPort faces = {}, QString creationsFolder = {},
                         BackgroundCompositeService *compositor = nullptr)
        : creations(std::make_shared<AiCreationsStore>(preferences,
                                                       creationsFolder.isEmpty() ? folder : creationsFolder, clock))
        , jobs(AiJobsService::Links {.credits = &service,
                                     .refiner = std::make_shared<AiPhotoRefiner>(std::move(faces)),
                                     .compositor = compositor,
                                     .creations = creations,
                                     .images = &images,
                                     .clock = &clock})
    {
    }

    // A photo of the event, from a file copied into the test's folder.
    ImageItem addPhoto(const QString &from, const QString &name)
    {
        const QString path = folder + u'/' + name;
        // QFile::copy refuses to overwrite, so a name can be used once per fixture.
        EXPECT_TRUE(QFile::copy(from, path)) << name.toStdString();
        auto added = run(images.addImageFile(path));
        EXPECT_TRUE(added && added->isSuccess());
        return added ? added->value() : ImageItem();
    }

    // Looks the job up by id on each poll, because an AiJob is a snapshot that does not follow the
    // queue. Queued and running both keep it waiting. A timeout is reported without ending the
    // test, so callers still check the status themselves.
    AiJob finished(const AiJob &job)
    {
        EXPECT_TRUE(waitUntil([&] {
            const std::optional<AiJob> now = jobs.job(job.id);
            return now && (now->status == AiJobStatus::done || now->status == AiJobStatus::failed);
        })) << "the job never ended";
        return jobs.job(job.id).value_or(job);
    }

    // The order of these members matters: jobs holds the address of images and shares creations,
    // so it has to be built last and destroyed first.
    ImageStore images {clock};
    std::shared_ptr<AiCreationsStore> creations;
    AiJobsService jobs;
};

// The source, original and thumbnail all name the same file. A request carries a style or a
// prompt, not both, and a fix made without a style therefore has a prompt too.
AiJobRequest requestFor(const ImageItem &photo, bool isFix = false, std::optional<AiStyle> style = {})
{
    AiJobRequest request;
    request.imageId = photo.id();
    request.sourcePath = photo.path();
    request.originalPath = photo.path();
    request.thumbPath = photo.path();
    request.sourceName = photo.displayName();
    request.title = u"בדיקה"_s;
    request.isFix = isFix;
    request.style = std::move(style);
    // Asks request.style and not the parameter, which was moved from on the line above.
    request.prompt = request.style ? std::nullopt : std::optional(u"ים"_s);
    // Every job reserves this amount, which is where the 12 credits for six jobs come from in the
    // queue test.
    request.cost = 2;
    return request;
}

// The held replies keep five jobs running for as long as the test needs, so the state of the full
// queue can be read at leisure. Only moving the clock lets the sixth go.
TEST(AiJobsQueue, FiveRunTheSixthWaitsOldestFirst)
{
    JobsFixture f;
    ASSERT_TRUE(f.started);
    const ImageItem photo = f.addPhoto(kPortrait, u"beach.jpg"_s);
    for (int i = 0; i < 5; ++i)
        f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    // Scripted after the five held replies, so it is left for the sixth request, the one that must
    // wait.
    f.server.script(apiPath("/transform"),
                    ScriptedReply::json(200, pictureReply(encodedImage(QImage(kPortrait), "PNG"))));
    QSignalSpy changes(&f.jobs, &AiJobsService::changed);

    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        AiJobRequest request = requestFor(photo, /*isFix=*/true);
        request.title = u"job "_s + QString::number(i);
        ids << f.jobs.submit(request).id;
    }
    // Requests reach the server while events are processed, so their number means nothing until
    // this wait is over.
    ASSERT_TRUE(f.server.waitForRequests(5));
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 6) << "the same millisecond, six ids";
    QList<AiJob> jobs = f.jobs.jobs();
    // With the newest first, index 0 is "job 5", still queued, and indexes 1 to 5 are "job 4" down
    // to "job 0", all running.
    ASSERT_EQ(jobs.size(), 6);
    EXPECT_EQ(jobs.front().id, ids.back()) << "newest first";
    EXPECT_EQ(jobs.front().status, AiJobStatus::queued);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(jobs[i].status, AiJobStatus::running) << i;
    EXPECT_EQ(f.jobs.activeCount(), 6);
    // The waiting job is counted as well: 6 jobs at 2 credits make 12, although only 5 requests
    // have gone out.
    EXPECT_EQ(f.jobs.reservedCredits(), 12);
    EXPECT_EQ(f.server.requestsTo(apiPath("/transform")).size(), 5);

    // Nothing may take a running job away.
    f.jobs.dismiss(ids[0]);
    EXPECT_EQ(f.jobs.jobs().size(), 6);

    // The held ones reach their time limit; the waiting one goes next.
    f.clock.advance(201s);
    // Nothing was submitted after the sixth job, so it is still at the front. Its success shows
    // that a job which times out gives its place to the next one.
    const AiJob last = f.finished(f.jobs.jobs().front());
    EXPECT_EQ(last.status, AiJobStatus::done) << (last.error ? last.error->toStdString() : "");
    // The result of job() is dereferenced unchecked, which relies on failed jobs staying in the
    // list until they are cleared.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.jobs.job(ids[i])->status, AiJobStatus::failed);
    EXPECT_EQ(f.jobs.activeCount(), 0);
    // A failed job must give back its reservation just as a finished one does, or the 10 credits
    // of the five would stay blocked.
    EXPECT_EQ(f.jobs.reservedCredits(), 0);

    // Taken before the retry and the clearing, so the last check asks for at least one signal
    // across both.
    const qsizetype before = changes.size();
    f.jobs.retry(last.id);
    EXPECT_EQ(f.jobs.jobs().size(), 6) << "retry on a done job changes nothing";
    f.jobs.clearFinished();
    EXPECT_TRUE(f.jobs.jobs().isEmpty());
    EXPECT_GT(changes.size(), before);
}

// Steps recorded by the exclusive tasks below (no string literals inside
// coroutine lambdas: GCC 12 miscompiles them).
enum Step { slowStarts, slowFails, secondRuns };

// Both tasks are handed over before either is awaited, so they would overlap if the queue let
// them. The recorded order shows whether it did.
TEST(AiJobsQueue, PostProcessingRunsOneAtATimeInOrderAndSurvivesAFailure)
{
    JobsFixture f;
    std::vector<Step> order;
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine's frame,
    // so the function has to stay alive until its task ends.
    std::function<QCoro::Task<Result<int>>()> first = [&order]() -> QCoro::Task<Result<int>> {
        order.push_back(slowStarts);
        // A real suspension: during these 50 ms control is back with the caller, and a second task
        // that was not held back would record its step before slowFails.
        co_await QCoro::sleepFor(50ms);
        order.push_back(slowFails);
        co_return ResultFailure(AppFailure {});
    };
    std::function<QCoro::Task<Result<int>>()> second = [&order]() -> QCoro::Task<Result<int>> {
        order.push_back(secondRuns);
        co_return ResultSuccess(2);
    };
    auto a = f.jobs.runExclusive(std::move(first));
    auto b = f.jobs.runExclusive(std::move(second));
    // No event loop has run yet. The first task starts at once inside runExclusive and goes as far
    // as its sleep.
    EXPECT_EQ(order, std::vector<Step> {slowStarts}) << "the second waits for the first";
    auto failed = testing::awaitTask(std::move(a));
    auto two = testing::awaitTask(std::move(b));
    ASSERT_TRUE(failed && two);
    EXPECT_FALSE(failed->isSuccess()) << "the caller gets the task's own failure";
    ASSERT_TRUE(two->isSuccess());
    EXPECT_EQ(two->value(), 2);
    // secondRuns comes after slowFails, so the failure freed the turn and did not stop those
    // waiting behind it.
    EXPECT_EQ(order, (std::vector<Step> {slowStarts, slowFails, secondRuns}));
}

// The face detector as the root binds it: the source photo's one face where
// the portrait has it, nothing in what the AI made.
const RefinerFaceBox kPortraitFace {180, 130, 160, 200};

// Decides by file name and never opens the picture. crowd.jpg therefore has no face although its
// pixels are the same portrait. The path is taken by value so that the coroutine's frame owns a
// copy.
QCoro::Task<Result<FaceDetectionResult>> facesIn(QString path)
{
    FaceDetectionResult found;
    if (QFileInfo(path).fileName() == QStringLiteral("beach.jpg")) {
        DetectedFace face;
        face.boundingBox = FaceBox {kPortraitFace.x, kPortraitFace.y, kPortraitFace.width, kPortraitFace.height};
        found.detectedFaces.push_back(face);
    }
    co_return ResultSuccess(found);
}

FaceDetectionPort portraitFaces()
{
    FaceDetectionPort port;
    // A plain lambda that only passes the path on. The coroutine is the free function, so nothing
    // depends on how long this lambda lives.
    port.detectFaces = [](QString, QString path) { return facesIn(path); };
    return port;
}

// The portrait as a restyle brings it back: shifted, halved, posterised.
QImage restyled()
{
    // Cuts 20 columns off the left and 10 rows off the top of 512 by 600, leaving 492 by 590.
    QImage cut = QImage(kPortrait).convertToFormat(QImage::Format_RGB32).copy(20, 10, 492, 590);
    // Exactly half of the crop. This makes the roads easy to tell apart by size: 246 by 295 is the
    // reply as it came, 492 by 590 is the refined picture.
    cut = cut.scaled(246, 295, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < cut.height(); ++y) {
        for (int x = 0; x < cut.width(); ++x) {
            const QRgb c = cut.pixel(x, y);
            // Integer division puts each value into one of four bands and returns the middle of
            // it: 100 / 64 is 1, giving 96, and 255 / 64 is 3, giving 224.
            auto level = [](int v) { return (v / 64) * 64 + 32; };
            cut.setPixel(x, y, qRgb(level(qRed(c)), level(qGreen(c)), level(qBlue(c))));
        }
    }
    return cut;
}

// The restyle with heavy grain: the face is still there, but only as
// likely as a style's road accepts, not a free prompt's.
QImage grained()
{
    QImage image = restyled();
    // A fixed seed gives the same grain on every run. The likeness has to fall between two
    // acceptance levels, and random noise could land on either side.
    uint32_t state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Unsigned arithmetic wraps on overflow by definition, so the sequence is the same on
            // every platform.
            state = state * 1664525u + 1013904223u;
            // The remainder is 0 to 120, so d runs from -60 to 60. One d serves all three
            // channels, which makes the grain a change of brightness more than of colour.
            const int d = int((state >> 16) % 121) - 60;
            const QRgb c = image.pixel(x, y);
            // qRgb keeps only the low eight bits of a channel. Without the clamp, 250 + 60 = 310
            // would come out as a dark 54 and not as 255.
            image.setPixel(x, y,
                           qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                                std::clamp(qBlue(c) + d, 0, 255)));
        }
    }
    return image;
}

// The portrait as a fix brings it back: the same, with one patch painted.
QImage fixed()
{
    // In RGB32 setPixel takes a colour; in an indexed format it would take a position in the
    // colour table.
    QImage image = QImage(kPortrait).convertToFormat(QImage::Format_RGB32);
    // The patch is 100 by 70 pixels and starts at row 450, well below the face box, which ends at
    // row 329. The change and the face do not touch.
    for (int y = 450; y < 520; ++y) {
        for (int x = 300; x < 400; ++x)
            image.setPixel(x, y, qRgb(250, 10, 250));
    }
    return image;
}

// The art flag picks the road: in the table below, a style without it gets the original faces
// back, while one with it keeps the picture as it came.
AiStyle styleOf(const QString &id, bool art)
{
    AiStyle style;
    style.id = id;
    style.name = id;
    style.art = art;
    return style;
}

// Each row runs one job through the whole service and then checks the same outcome in four places:
// the job, the download folder, the creations store and the event's images.
TEST(AiJobsRoads, EachRoadFromTheServersPictureToThePhotoBesideItsSource)
{
    struct Row
    {
        const char *tag;
        bool isFix;
        std::optional<AiStyle> style;
        QImage reply;
        bool refined; // a "_r.jpg" beside the download
        QSize result;
        QString kind;
        QString name;
        QString lastStatus; // the status text the job ran with last
        QString file = u"beach.jpg"_s; // the source photo's name; only beach.jpg has a face
    };
    // The last two rows send the same grainy reply and differ only in having a style or a free
    // prompt, so they pin down the two acceptance levels. The crowd row shows that the status
    // about faces appears even when none is found to put back.
    const Row rows[] = {
        {"style: the faces come back", false, styleOf(u"oil"_s, false), restyled(), true, QSize(492, 590), u"style"_s,
         u"beach_AI_oil.jpg"_s, u"מחזיר את הפנים המקוריים…"_s},
        {"art style: the picture as it came", false, styleOf(u"anime"_s, true), restyled(), false, QSize(246, 295),
         u"style"_s, u"beach_AI_anime.jpg"_s, u"ה-AI יוצר את התמונה…"_s},
        {"fix: the rest of the photo kept", true, std::nullopt, fixed(), true, QSize(512, 600), u"fix"_s,
         u"beach_AI_fix.jpg"_s, u"משאיר את שאר התמונה כמו המקור…"_s},
        {"style, no face in the source: the picture as it came", false, styleOf(u"oil"_s, false), restyled(), false,
         QSize(246, 295), u"style"_s, u"crowd_AI_oil.jpg"_s, u"מחזיר את הפנים המקוריים…"_s, u"crowd.jpg"_s},
        {"style, a grainy likeness: the faces come back", false, styleOf(u"oil"_s, false), grained(), true,
         QSize(492, 590), u"style"_s, u"beach_AI_oil.jpg"_s, u"מחזיר את הפנים המקוריים…"_s},
        {"free prompt, the same likeness: not enough", false, std::nullopt, grained(), false, QSize(246, 295),
         u"style"_s, u"beach_AI_custom.jpg"_s, u"מחזיר את הפנים המקוריים…"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new fixture for each row gives it an empty folder, store and event, so the counts of
        // one creation and two images hold every time.
        JobsFixture f(portraitFaces());
        ASSERT_TRUE(f.started);
        const ImageItem photo = f.addPhoto(kPortrait, row.file);
        f.server.script(apiPath("/transform"), ScriptedReply::json(200, pictureReply(encodedImage(row.reply, "PNG"))));
        QStringList statuses;
        // Collects the text at every change, since the intermediate ones are gone once the job has
        // ended. With a single job, the front is the right one.
        QObject::connect(&f.jobs, &AiJobsService::changed, [&] {
            if (!f.jobs.jobs().isEmpty())
                statuses << f.jobs.jobs().front().statusText;
        });

        const AiJob job = f.finished(f.jobs.submit(requestFor(photo, row.isFix, row.style)));
        ASSERT_EQ(job.status, AiJobStatus::done) << (job.error ? job.error->toStdString() : "");
        EXPECT_EQ(statuses.last(), tv::tr(row.lastStatus));
        ASSERT_TRUE(job.creationPath);
        EXPECT_EQ(QImage(*job.creationPath).size(), row.result);
        const QStringList downloads = QDir(f.folder + u"/ai_photos"_s).entryList(QDir::Files);
        // Compares two truths, so a row that should not be refined fails if an "_r.jpg" does turn
        // up.
        EXPECT_EQ(!downloads.filter(u"_r.jpg"_s).isEmpty(), row.refined) << downloads.join(u' ').toStdString();
        EXPECT_TRUE(downloads.filter(u".tmp"_s).isEmpty()) << "no file left under its temporary name";

        const QList<AiCreation> creations = f.creations->load();
        ASSERT_EQ(creations.size(), 1);
        EXPECT_EQ(creations[0].kind, row.kind);
        EXPECT_EQ(creations[0].path, *job.creationPath);

        EXPECT_TRUE(job.addedToEvent);
        const QList<ImageItem> images = f.images.images();
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(images[0].id(), photo.id());
        // The name is the source's stem, "_AI_", and then the style, "fix" or "custom": beach.jpg
        // with oil gives beach_AI_oil.jpg.
        EXPECT_EQ(images[1].displayName(), row.name);
        EXPECT_EQ(images[1].path(), *job.creationPath);
        EXPECT_EQ(images[1].dimensions(), QSizeF(row.result));
    }
}

// Without its source there is no place in the event to put the result beside. The paid picture
// must still reach the creations store, and the job counts as done.
TEST(AiJobsRoads, ASourceThatLeftTheEventStillGivesACreation)
{
    JobsFixture f;
    ASSERT_TRUE(f.started);
    const ImageItem photo = f.addPhoto(kPortrait, u"beach.jpg"_s);
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, pictureReply(encodedImage(fixed(), "PNG"))));
    const AiJob submitted = f.jobs.submit(requestFor(photo, false, styleOf(u"anime"_s, true)));
    // Has to stand between submit and finished: the job already holds its request, but its reply
    // has not yet been processed.
    ASSERT_TRUE(f.images.removeById(photo.id()));
    const AiJob job = f.finished(submitted);
    EXPECT_EQ(job.status, AiJobStatus::done);
    EXPECT_FALSE(job.addedToEvent);
    EXPECT_TRUE(f.images.images().isEmpty());
    EXPECT_EQ(f.creations->load().size(), 1);
}

// The server part succeeds and only the copy into the creations folder fails. The retry must pick
// up from the downloaded picture and not buy a new one.
TEST(AiJobsRoads, ALocalFaultKeepsThePaidPictureForTheRetry)
{
    // A folder apart from the fixture's own, so that the blocker hits the creations alone and the
    // download can still be written.
    const QString support = QString::fromStdString(testing::makeTempDir("ai_support"));
    // A file where the creations folder should be: the copy cannot be made.
    const QString blocker = support + u"/ai_creations"_s;
    {
        QFile file(blocker);
        // Opening for writing is enough to create the empty file, and the end of the scope closes
        // it before the fixture starts.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    JobsFixture f({}, support);
    ASSERT_TRUE(f.started);
    const ImageItem photo = f.addPhoto(kPortrait, u"beach.jpg"_s);
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, pictureReply(encodedImage(fixed(), "PNG"))));
    const AiJob failed = f.finished(f.jobs.submit(requestFor(photo, false, styleOf(u"anime"_s, true))));
    ASSERT_EQ(failed.status, AiJobStatus::failed);
    EXPECT_EQ(failed.error, tv::tr(u"משהו השתבש. נסו שוב."_s));
    EXPECT_FALSE(f.logLineWith(u"AiJobsService: job "_s + failed.id + u" failed: "_s).isEmpty());
    EXPECT_EQ(f.jobs.reservedCredits(), 0);

    // With the obstacle gone, the folder can be made and the same work can succeed.
    ASSERT_TRUE(QFile::remove(blocker));
    f.jobs.retry(failed.id);
    const QList<AiJob> jobs = f.jobs.jobs();
    // A retry replaces the failed job with one under a new id, so the list stays at one and the
    // old id must not be used to follow it.
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_NE(jobs[0].id, failed.id);
    // Read before the event loop runs again, so the retry is still unfinished here and yet
    // reserves nothing.
    EXPECT_EQ(f.jobs.reservedCredits(), 0) << "nothing more to pay";
    const AiJob again = f.finished(jobs[0]);
    EXPECT_EQ(again.status, AiJobStatus::done) << (again.error ? again.error->toStdString() : "");
    EXPECT_TRUE(again.addedToEvent);
    EXPECT_EQ(f.server.requestsTo(apiPath("/transform")).size(), 1) << "no second credit";
}

// The compositor over the tiny matting model (bright pixels are the
// person), and the photos it is given.
struct CompositingJobs
{
    // The matting service is a member and thus built before this body writes its model. That works
    // only as long as the model is not needed until the first use.
    CompositingJobs()
    {
        testing::writeModel(models.path(), QString::fromLatin1(PersonMattingService::kMainModelFile), u"matte"_s);
    }
    // The body covers x 100 to 199 and y 30 to 179. Later samples depend on this: (150, 100) is on
    // the person and (20, 20) is off it.
    static QImage photo(bool person)
    {
        const QRect body(100, 30, 100, 150);
        return testing::drawn(300, 200, [&](int x, int y) {
            return person && body.contains(x, y) ? qRgb(250, 200, 120) : qRgb(25, 30, 35);
        });
    }

    // Declared in order of need: the folder has to outlive the matting service, and that service
    // the compositor which refers to it.
    QTemporaryDir models;
    PersonMattingService matting {models.path()};
    BackgroundCompositeService compositor {matting};
};

// The landscape orientation matches the 300 by 200 photo, which is what lets the new picture keep
// its frame.
AiJobRequest backgroundRequest(const ImageItem &photo)
{
    AiJobRequest request = requestFor(photo, false, styleOf(u"forest"_s, false));
    request.isBackground = true;
    request.orientation = AiOrientation::landscape;
    return request;
}

// Both rows pay for a background that is kept. They part at the compositing step, which fails when
// there is nobody to put on it.
TEST(AiJobsRoads, BackgroundPutsThePeopleOnANewReadyBackground)
{
    struct Row
    {
        const char *tag;
        bool person;
    };
    for (const Row row : {Row {"a person in the photo", true}, Row {"nobody in the photo", false}}) {
        SCOPED_TRACE(row.tag);
        // Declared before the fixture so that it is destroyed after it; the jobs service keeps a
        // bare pointer to this compositor.
        CompositingJobs on;
        const QString support = QString::fromStdString(testing::makeTempDir("ai_support"));
        JobsFixture f({}, support, &on.compositor);
        ASSERT_TRUE(f.started);
        const QString file = f.folder + u"/party_source.jpg"_s;
        ASSERT_TRUE(CompositingJobs::photo(row.person).save(file, "JPEG", 95));
        // A name without extension: the whole name is the stem.
        const ImageItem photo = f.addPhoto(file, u"event_photo"_s);
        // Changes the event's copy only. The local photo still has its old frame, but its id and
        // path stay good for the checks below.
        f.images.replaceImage(photo.copyWith({.frameType = FrameType::landscape}));
        // Green above and blue below, in the same 3:2 shape as the photo. Both have little red,
        // which sets them apart from the bright person.
        f.server.script(apiPath("/generate"),
                        ScriptedReply::json(200,
                                            pictureReply(encodedImage(testing::drawn(450, 300,
                                                                                     [](int, int y) {
                                                                                         return y < 150
                                                                                             ? qRgb(20, 160, 40)
                                                                                             : qRgb(30, 60, 200);
                                                                                     }),
                                                                      "JPEG"))));
        QStringList statuses;
        QObject::connect(&f.jobs, &AiJobsService::changed, [&] {
            if (!f.jobs.jobs().isEmpty())
                statuses << f.jobs.jobs().front().statusText;
        });
        const AiJob job = f.finished(f.jobs.submit(backgroundRequest(photo)));
        EXPECT_TRUE(statuses.contains(tv::tr(u"מניח את האנשים ברקע החדש…"_s)));
        // A background job asks for a new scene through the other endpoint and does not send its
        // photo to be transformed.
        EXPECT_TRUE(f.server.requestsTo(apiPath("/transform")).isEmpty());
        ASSERT_EQ(f.server.requestsTo(apiPath("/generate")).size(), 1);

        // Made and paid for: the background is ready for the next photo
        // either way.
        const QList<AiBackground> ready = f.backgrounds.load();
        ASSERT_EQ(ready.size(), 1);
        EXPECT_TRUE(QFileInfo(ready[0].path).isFile());
        if (!row.person) {
            EXPECT_EQ(job.status, AiJobStatus::failed);
            EXPECT_EQ(job.error, tv::tr(u"הרקע נוצר ונשמר ב\"רקעים מוכנים\", אבל לא זוהו אנשים בתמונה."_s));
            EXPECT_TRUE(f.creations->load().isEmpty());
            ASSERT_EQ(f.images.images().size(), 1);
            EXPECT_EQ(f.images.images()[0].path(), photo.path()) << "the photo keeps its background";
            // Its retry composites again and asks the server for nothing.
            f.jobs.retry(job.id);
            const AiJob again = f.finished(f.jobs.jobs().front());
            EXPECT_EQ(again.status, AiJobStatus::failed);
            EXPECT_EQ(f.server.requestsTo(apiPath("/generate")).size(), 1) << "no second credit";
            EXPECT_EQ(f.backgrounds.load().size(), 1);
            // What follows needs a creation, which the row without a person does not have.
            continue;
        }
        ASSERT_EQ(job.status, AiJobStatus::done) << (job.error ? job.error->toStdString() : "");
        ASSERT_TRUE(job.creationPath);
        const QList<AiCreation> creations = f.creations->load();
        ASSERT_EQ(creations.size(), 1);
        EXPECT_EQ(creations[0].kind, u"background"_s);
        EXPECT_EQ(creations[0].path, *job.creationPath);
        // The composite: the person kept, the new background around it.
        const QImage composite(*job.creationPath);
        // The composite takes the size of the photo, not the 450 by 300 of the background.
        ASSERT_EQ(composite.size(), QSize(300, 200));
        // The source has red 250 here and the background at most 30, so a value above 200 can only
        // be the person. The limits leave room for JPEG's small shifts.
        const QColor person = composite.pixelColor(150, 100);
        // The source was a dark (25, 30, 35) at this point, so green above 120 shows that the new
        // background replaced it.
        const QColor around = composite.pixelColor(20, 20);
        EXPECT_GT(person.red(), 200);
        EXPECT_GT(around.green(), 120);
        EXPECT_LT(around.red(), 80);

        EXPECT_TRUE(job.addedToEvent);
        const QList<ImageItem> images = f.images.images();
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(images[0].id(), photo.id());
        EXPECT_EQ(images[0].path(), photo.path()) << "the source stays as it was";
        EXPECT_EQ(images[1].displayName(), u"event_photo_AI_forest.jpg"_s);
        EXPECT_EQ(images[1].path(), *job.creationPath);
        EXPECT_EQ(images[1].frameType(), FrameType::landscape) << "the same orientation keeps the frame";
        EXPECT_EQ(images[1].capturedAt(), images[0].capturedAt());
    }
}

// An art style is used so that the reply keeps its own shape. A portrait frame would not suit the
// wide result, so the frame goes while the capture time stays.
TEST(AiJobsRoads, AResultTurnedTheOtherWayDropsTheFrame)
{
    JobsFixture f;
    ASSERT_TRUE(f.started);
    const ImageItem photo = f.addPhoto(kPortrait, u"beach.jpg"_s);
    f.images.replaceImage(photo.copyWith({.frameType = FrameType::portrait}));
    // scaled() ignores the proportions by default, so the upright portrait really becomes 600 by
    // 400.
    const QImage wide = QImage(kPortrait).scaled(600, 400);
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, pictureReply(encodedImage(wide, "PNG"))));
    const AiJob job = f.finished(f.jobs.submit(requestFor(photo, false, styleOf(u"anime"_s, true))));
    ASSERT_EQ(job.status, AiJobStatus::done);
    const QList<ImageItem> images = f.images.images();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[1].orientation(), ImageOrientation::landscape);
    EXPECT_EQ(images[1].frameType(), FrameType::none);
    EXPECT_EQ(images[1].capturedAt(), images[0].capturedAt());
}

// What the kernel saw happen to the files in the folders: every file closed
// after writing, and every name something was renamed to.
class FolderWatch
{
public:
    // Non-blocking, so that drain() gets an error and stops once the queue is empty; otherwise its
    // last read would wait for an event that may never come.
    explicit FolderWatch(const QStringList &folders)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &folder : folders) {
            // The folder must exist before it can be watched, and the service may not have made it
            // yet.
            QDir().mkpath(folder);
            const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                             IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
            EXPECT_GE(wd, 0) << folder.toStdString();
        }
    }
    // Closing the descriptor also removes the watches that belong to it.
    ~FolderWatch() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // The kernel queues events from the moment the watch is set, so one call after the work is
    // enough. Repeated calls add to the lists.
    void drain()
    {
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // the struct.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // len is 0 for an event on the folder itself, which has no name. Otherwise the
                // name is padded with zero bytes, and the conversion stops at the first.
                const QString name = event->len ? QString::fromLocal8Bit(event->name) : QString();
                if (event->mask & IN_CLOSE_WRITE)
                    writtenShut << name;
                if (event->mask & IN_MOVED_TO)
                    renamedTo << name;
                if (event->mask & IN_CREATE)
                    linked << name;
                // len counts the padding as well, so this lands exactly on the next event: a
                // 16-byte header and a name field of 16 move on by 32.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

    QStringList writtenShut;
    QStringList renamedTo;
    QStringList linked; // created: an in-place write also closes it under this name

private:
    int m_fd;
};

// One fix and one background job together write every kind of file. The kernel's events are then
// compared with what is left in the folders, since a finished file alone does not show how it was
// written.
TEST(AiJobsFiles, EveryFileIsWrittenUnderATemporaryNameAndRenamed)
{
    CompositingJobs on;
    JobsFixture f(portraitFaces(), {}, &on.compositor);
    ASSERT_TRUE(f.started);
    const ImageItem portrait = f.addPhoto(kPortrait, u"beach.jpg"_s);
    const QString file = f.folder + u"/party_source.jpg"_s;
    ASSERT_TRUE(CompositingJobs::photo(true).save(file, "JPEG", 95));
    const ImageItem party = f.addPhoto(file, u"party.jpg"_s);
    const QStringList folders {f.folder + u"/ai_photos"_s, f.creations->directory(), f.backgrounds.directory()};
    // Set up after the photos were added and before the first submit, so all that the jobs write
    // is seen.
    FolderWatch watch(folders);

    f.server.script(apiPath("/transform"), ScriptedReply::json(200, pictureReply(encodedImage(fixed(), "PNG"))));
    f.server.script(apiPath("/generate"),
                    ScriptedReply::json(200, pictureReply(encodedImage(QImage(kPortrait).scaled(450, 300), "JPEG"))));
    const AiJob fix = f.finished(f.jobs.submit(requestFor(portrait, /*isFix=*/true)));
    const AiJob background = f.finished(f.jobs.submit(backgroundRequest(party)));
    ASSERT_EQ(fix.status, AiJobStatus::done) << (fix.error ? fix.error->toStdString() : "");
    ASSERT_EQ(background.status, AiJobStatus::done) << (background.error ? background.error->toStdString() : "");
    // Only now are both jobs over, and the lists would otherwise lack the later files.
    watch.drain();

    // Written under a temporary name, or with no name at all (an unnamed
    // file, "#" and its inode to the kernel) that is linked into place.
    static const QRegularExpression temporary(u"(\\.tmp|^#[0-9]+)$"_s);
    for (const QString &name : watch.writtenShut)
        EXPECT_TRUE(temporary.match(name).hasMatch()) << "written in place: " << name.toStdString();
    QStringList finals;
    for (const QString &folder : folders)
        finals << QDir(folder).entryList(QDir::Files);
    // A minimum that keeps the loop below from passing on folders with little or nothing in them.
    EXPECT_GE(finals.size(), 5) << "the download, _r.jpg, the background and two creations: "
                                << finals.join(u' ').toStdString();
    EXPECT_FALSE(finals.filter(u"_r.jpg"_s).isEmpty());
    for (const QString &name : finals) {
        EXPECT_FALSE(name.endsWith(u".tmp"_s)) << name.toStdString();
        // A file written in place would also count as linked, because it too was created under its
        // name. The check of writtenShut above is what catches that case, so the two belong
        // together.
        EXPECT_TRUE(watch.renamedTo.contains(name) || watch.linked.contains(name))
            << "never put into place: " << name.toStdString();
    }
}

} // namespace
} // namespace tv
