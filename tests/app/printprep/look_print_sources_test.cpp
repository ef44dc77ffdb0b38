// Print sources of looks against the real host and the real print-size
// copies: the host's table bake and the workers' road, reuse and new files,
// the two print slots, RAW-sourced looks and the bakes printing waits for.

#include "../looks/look_service_fixture.h"
#include "app/core/core_test_support.h"
#include "app/core/fnv1a63_hex.h"
#include "app/looks/engine/develop_engine.h"
#include "app/looks/lr_look_service.h"
#include "app/printprep/print_source_cache.h"
#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::awaitTask;
using testing::spinUntil;

// Works on colour alone, so the host can bake it as one table; the tests count its bakeLut calls.
const LrValues kGrey {{u"Saturation"_s, -100}};
// Whites need the local tone passes: no pure table, so the workers render.
const LrValues kLocalTone {{u"Whites2012"_s, 10}};
// The RAW test gives this preset to two photos, so their different treatment comes from
// rawSourceOf and not from the look.
const QString kAsShotPreset
    = u"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:Exposure2012=\"+0.50\" "
      "crs:WhiteBalance=\"As Shot\"/></rdf:RDF></x:xmpmeta>"_s;

// One call of the registerPrintFile link, kept so that tests can check the path, the edge and the
// number of calls.
struct Registered
{
    QString path;
    int edge = 0;
};

// The look service with the real print-size copies of the host's resizer.
struct PrintLooks
{
    QTemporaryDir printDir;
    std::vector<Registered> registered;
    std::unique_ptr<PrintSourceCache> copies;
    std::unique_ptr<testing::LookServiceFixture> looks;

    // The links capture this object and look up copies only when they are called, which is why the
    // service can be built before copies exists. No print source may be asked for until the
    // constructor is done.
    explicit PrintLooks(LrLookService::Links links = {}, bool defaultFolder = false)
    {
        links.printSizeCopy = [this](QString path, int edge) { return copies->request(std::move(path), edge); };
        links.registerPrintFile = [this](const QString &path, int edge) { registered.push_back({path, edge}); };
        // With defaultFolder the link stays empty and the service picks its own folder, which is
        // what the private folder test looks at.
        if (!defaultFolder)
            links.printSourceFolder = printDir.filePath(u"print"_s);
        // Must come before the cache, whose messenger and folder are taken from this fixture.
        looks = std::make_unique<testing::LookServiceFixture>(false, std::move(links));
        PrintSourceCache::Options options;
        options.messenger = looks->codec.host.messenger();
        options.folder = looks->dir.filePath(u"copies"_s);
        copies = std::make_unique<PrintSourceCache>(options);
    }
    ~PrintLooks()
    {
        // The service first: its links lead here.
        looks.reset();
    }
    LrLookService &service() { return *looks->service; }
    QString folder() { return service().printSourceFolder(); }
    QStringList filesIn(const QString &pattern) { return QDir(folder()).entryList({pattern}, QDir::Files); }
    // Asks for the print source of the photo as the store holds it now. The outer optional of the
    // answer tells whether the task finished within 60 seconds, the inner one whether there is a
    // print source. A timeout is recorded as a failure and then returned as nullopt, so a test
    // that expects nullopt still fails on it.
    std::optional<QString> source(const ImageItem &photo, int edge)
    {
        auto answer = awaitTask(service().printSourceFor(looks->current(photo), edge), 60000);
        EXPECT_TRUE(answer) << "did not finish";
        return answer.value_or(std::nullopt);
    }
    ImageItem photo(const QString &name, int width = 600, int height = 400)
    {
        return looks->addPhoto(name, width, height);
    }
    // A stale look as a single edit leaves it before its timer fires.
    void edit(const ImageItem &photo, const LrValues &values)
    {
        service().applyValues({looks->current(photo)}, values, {.preview = false});
    }
};

// Looks for the end marker FF D9 in the last two bytes, which a file cut short has normally lost.
// Less than 4 bytes cannot hold both a start and an end marker.
bool endsLikeAJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4)
        return false;
    file.seek(file.size() - 2);
    return file.read(2) == QByteArray("\xFF\xD9", 2);
}

// Follows one photo through its states: no look, a stale look, the same look again, a changed look
// and a baked one. Only a stale look yields a print source, and the count of bakeLut calls tells a
// new file from a reused one.
TEST(LookPrintSources, APureTableLookIsMadeByTheHostAndReusedUntilItChanges)
{
    PrintLooks t;
    const ImageItem photo = t.photo(u"a.jpg"_s);
    EXPECT_EQ(t.source(photo, 300), std::nullopt) << "no look";
    t.edit(photo, kGrey);
    // Read after the edit, so that any later change of the number would come from making the print
    // source.
    const qint64 generation = t.service().lookForId(photo.id())->generation;

    const std::optional<QString> first = t.source(photo, 300);
    ASSERT_TRUE(first);
    // The name is the key of everything that decides its pixels.
    const QString copy = *awaitTask(t.copies->request(photo.path(), 300));
    // Guards the name check below: the key has to be built from a real copy, not from the photo's
    // own path.
    ASSERT_NE(copy, photo.path()) << "a print-size copy was made";
    // Copy path, its modification time in milliseconds, the edge and the look signature, joined by
    // bars. A change in one of them gives another key and so another file name, which is how an
    // outdated file is passed over without being deleted.
    const QString key = copy + u'|' + QString::number(QFileInfo(copy).lastModified().toMSecsSinceEpoch()) + u"|300|"_s
        + t.service().lookSignature(*t.service().lookForId(photo.id()));
    EXPECT_EQ(*first, t.folder() + u"/lp_"_s + fnv1a63Hex(key) + u".jpg"_s);
    EXPECT_EQ(t.looks->codec.calls["bakeLut"], 1);
    EXPECT_EQ(t.looks->opCount(u"first"_s), 0) << "no strip render for a pure table";
    const QImage image(*first);
    // The edge is the longer side: 600 x 400 at edge 300 becomes 300 x 200.
    EXPECT_EQ(image.size(), QSize(300, 200));
    // A quarter of the way in on both axes, the middle of the top left quadrant and well away from
    // the fixture's hard edges.
    const QColor centre = image.pixelColor(75, 50);
    EXPECT_LE(std::abs(centre.red() - centre.green()), 3) << "the look is applied";
    ASSERT_EQ(t.registered.size(), 1u);
    EXPECT_EQ(t.registered[0].path, *first);
    EXPECT_EQ(t.registered[0].edge, 300);
    // The photo and its look are left as they were.
    EXPECT_EQ(t.looks->current(photo).path(), photo.path());
    EXPECT_EQ(t.service().lookForId(photo.id())->generation, generation);
    // Still stale, so the ordinary bake remains due after printing.
    EXPECT_TRUE(t.service().lookForId(photo.id())->isStale());

    EXPECT_EQ(t.source(photo, 300), first) << "the same look again";
    // Still one call: the second request found the finished file by its name.
    EXPECT_EQ(t.looks->codec.calls["bakeLut"], 1);
    EXPECT_EQ(t.registered.size(), 2u) << "a reused file is registered again";

    t.edit(photo, {{u"Saturation"_s, -50}});
    const std::optional<QString> changed = t.source(photo, 300);
    ASSERT_TRUE(changed);
    // The new saturation changes the signature and with it the name, so the first file is not
    // overwritten.
    EXPECT_NE(changed, first);
    EXPECT_EQ(t.looks->codec.calls["bakeLut"], 2);
    EXPECT_TRUE(QFile::exists(*first)) << "print sources are left to the start-up trim";
    EXPECT_EQ(t.filesIn(u"lp_*"_s).size(), 2);
    // No unfinished file may stay behind under a part_ name.
    EXPECT_TRUE(t.filesIn(u"part_*"_s).isEmpty());

    // Once baked, the photo's own file shows the look.
    ASSERT_TRUE(t.looks->bake(photo));
    EXPECT_EQ(t.source(photo, 300), std::nullopt);
}

// Compares a print source made in strips on the workers with a render of the whole image on one
// thread. Both start from the same print-size copy, so any difference comes from the strips and
// from saving as JPEG.
TEST(LookPrintSources, ALocalToneLookIsRenderedOnTheWorkersLikeTheWholeImage)
{
    PrintLooks t;
    const ImageItem photo = t.photo(u"a.jpg"_s, 800, 600);
    t.edit(photo, kLocalTone);
    const std::optional<QString> made = t.source(photo, 400);
    ASSERT_TRUE(made);
    EXPECT_TRUE(QFileInfo(*made).fileName().startsWith(u"lp_"_s));
    EXPECT_EQ(t.looks->codec.calls["bakeLut"], 0);
    // At least one strip was sent to the workers, and with no bakeLut call the host's table had no
    // part in it.
    EXPECT_GE(t.looks->opCount(u"first"_s), 1);

    // The oracle: the one-thread render of the look on the print-size copy.
    const QString copy = *awaitTask(t.copies->request(photo.path(), 400));
    // The engine works in place on four bytes per pixel, so the copy is converted first.
    QImage expected = QImage(copy).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(expected.size(), QSize(400, 300));
    const DevelopSettings::Overrides overrides(kLocalTone.begin(), kLocalTone.end());
    Result<DevelopSettings> settings = DevelopSettings::parse(QString(), overrides);
    ASSERT_TRUE(settings.isSuccess());
    develop::DevelopEngine engine(settings.value(), develop::builtInModel());
    engine.renderWhole(expected.bits(), expected.width(), expected.height());
    // The same byte layout as the expected image, so equal offsets in a row mean the same pixel
    // and channel.
    const QImage got = QImage(*made).convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(got.size(), expected.size());
    // JPEG at quality 95 (4:4:4) on the fixture's hard quadrant edges moves
    // single pixels by a few levels and the mean by well under one; strips
    // against the whole image add at most one level.
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < got.height(); ++y) {
        const uchar *a = got.constScanLine(y);
        const uchar *b = expected.constScanLine(y);
        for (int x = 0; x < got.width() * 4; ++x) {
            // Every fourth byte is alpha; counting it would only pull the mean down.
            if (x % 4 == 3)
                continue;
            const int d = std::abs(int(a[x]) - int(b[x]));
            sum += d;
            worst = std::max(worst, d);
        }
    }
    // Averages over the three colour channels: 400 x 300 x 3 makes 360000 samples.
    const double mean = sum / (got.width() * got.height() * 3.0);
    EXPECT_LE(mean, 1.0);
    // The mean alone could hide a visible seam between strips, so the largest single difference is
    // bounded too.
    EXPECT_LE(worst, 16);
}

// Writes down its index once it holds a slot, so the list shows the order in which slots were
// granted. It does not release the slot; the test does that.
QCoro::Task<> takeSlot(LrLookService *service, int index, std::vector<int> *order)
{
    co_await service->acquirePrintSlot();
    order->push_back(index);
}

// First checks the slots by themselves with bare coroutines, then with real renders held at a
// closed gate so that the counts stand still while they are read.
TEST(LookPrintSources, TwoWorkerRoadRendersRunAndTheRestWaitInArrivalOrder)
{
    PrintLooks t;
    std::vector<int> order;
    // Keeps the waiting tasks alive until their slots come.
    std::vector<QCoro::Task<>> takers;
    for (int i = 0; i < 5; ++i)
        takers.push_back(takeSlot(&t.service(), i, &order));
    // The tasks start running when called, so 0 and 1 pass straight through while 2, 3 and 4 are
    // suspended.
    EXPECT_EQ(order, (std::vector<int> {0, 1}));
    EXPECT_EQ(t.service().printBakesRunning(), 2);
    EXPECT_EQ(t.service().printSlotWaiterCount(), 3u);
    for (int expected = 2; expected < 5; ++expected) {
        // A release resumes the longest waiter before it returns, which is why the order can be
        // checked at once. The slot passes from one to the other and the count stays at 2.
        t.service().releasePrintSlot();
        EXPECT_EQ(order.back(), expected);
        EXPECT_EQ(t.service().printBakesRunning(), 2);
    }
    // Five slots were taken and three released in the loop; these two bring the count to 0 before
    // the second half starts.
    t.service().releasePrintSlot();
    t.service().releasePrintSlot();
    EXPECT_EQ(t.service().printBakesRunning(), 0);

    // Five photos at once: two render, three wait for a slot.
    std::vector<ImageItem> photos;
    for (int i = 0; i < 5; ++i) {
        photos.push_back(t.photo(u"p%1.jpg"_s.arg(i), 160, 120));
        // Whites from 10 to 14 need the local tone passes, so these photos take the workers' road,
        // where the slots apply.
        t.edit(photos.back(), {{u"Whites2012"_s, 10.0 + i}});
    }
    // Closed before the requests start, otherwise early renders could finish and free their slots
    // before the counts are read.
    t.looks->gate.close();
    std::vector<QCoro::Task<std::optional<QString>>> sources;
    for (const ImageItem &photo : photos)
        sources.push_back(t.service().printSourceFor(t.looks->current(photo), 120));
    ASSERT_TRUE(spinUntil([&] { return t.service().printSlotWaiterCount() == 3u; }, 60000));
    EXPECT_EQ(t.service().printBakesRunning(), 2);
    // The two slot holders have reached the gate; the other three have sent nothing to the workers
    // yet.
    EXPECT_TRUE(spinUntil([&] { return t.looks->gate.waitingCount() == 2; }, 60000));
    t.looks->gate.open();
    QSet<QString> made;
    for (auto &task : sources) {
        std::optional<std::optional<QString>> path = awaitTask(std::move(task), 60000);
        // Checks both layers: the task finished in time, and it returned a path.
        ASSERT_TRUE(path && *path);
        EXPECT_TRUE(endsLikeAJpeg(**path));
        made.insert(**path);
    }
    // A set, so five entries mean that no two photos were given the same file.
    EXPECT_EQ(made.size(), 5);
    EXPECT_EQ(t.service().printBakesRunning(), 0);
}

// Gives a RAW-sourced and an ordinary photo the same stale preset. The RAW one gets no print
// source and has to be baked before printing, while the ordinary one can be printed from a print
// source and be baked later.
TEST(LookPrintSources, ARawSourcedLookGetsNoPrintSourceAndIsBakedFirst)
{
    LrLookService::Links links;
    // Developed RAW copies are named so here; the real service reads the
    // folder's source.txt.
    links.rawSourceOf = [](const QString &path) -> std::optional<QString> {
        if (!path.contains(u"developed"_s))
            return std::nullopt;
        return u"/raw/shot.dng"_s;
    };
    PrintLooks t(links);
    // The preset has to be known to the service before the looks below refer to it by id.
    t.service().setPresets({std::make_shared<const LrPreset>(u"p"_s, u"P"_s, kAsShotPreset)});
    const ImageItem raw = t.photo(u"developed.jpg"_s, 160, 120);
    const ImageItem plain = t.photo(u"plain.jpg"_s, 160, 120);
    for (const ImageItem &photo : {raw, plain}) {
        // A reference into the service's own look, so setting the preset id changes the assignment
        // that is then scheduled.
        LookAssignment &look = t.service().ensureLook(photo);
        look.presetId = u"p"_s;
        // As a preset batch leaves it: stale, no timer.
        t.service().scheduleBake(photo.id(), look, 0ms, true, std::nullopt);
    }
    const QStringList ids {plain.id(), raw.id()};
    // The list is filtered down to stale looks with a RAW source; plain is stale as well but has
    // none.
    EXPECT_EQ(t.service().rawStaleIds(ids), QStringList {raw.id()});
    EXPECT_EQ(t.source(raw, 120), std::nullopt);
    EXPECT_TRUE(t.source(plain, 120)) << "an ordinary file gets one";
    // One RAW look in the list is enough; the list with only the ordinary photo gives false.
    EXPECT_TRUE(t.service().hasPendingRawLooks(ids));
    EXPECT_FALSE(t.service().hasPendingRawLooks({plain.id()}));

    // The gate starts the RAW look's bake only.
    t.service().bakePendingRawLooks(ids);
    // One bake for two stale looks, so the ordinary one was passed over.
    EXPECT_EQ(t.service().bakesRunning(), 1);
    ASSERT_TRUE(spinUntil([&] { return !t.service().lookForId(raw.id())->isStale(); }, 60000));
    // The finished bake switched the photo to another file, unlike a print source, which leaves
    // the path alone.
    EXPECT_NE(t.looks->current(raw).path(), raw.path());
    EXPECT_TRUE(t.service().lookForId(plain.id())->isStale());
    EXPECT_FALSE(t.service().hasPendingRawLooks(ids));

    // What print preparation then waits for: the bake and the switch.
    std::vector<std::pair<int, int>> progress;
    ASSERT_TRUE(testing::awaitVoidTask(
        t.service().bakePendingLooks(QStringList {plain.id()},
                                     [&](int done, int total) { progress.emplace_back(done, total); }),
        60000));
    // One report at the start and one when the single look is done, counted over the given ids
    // only.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> {{0, 1}, {1, 1}}));
    EXPECT_NE(t.looks->current(plain).path(), plain.path());
    EXPECT_TRUE(t.looks->current(plain).path().startsWith(t.looks->looksFolder()));
}

// A wait for pending bakes that begins during a batch first passes on the batch's progress, and
// bakes the stale looks only after the batch has ended. The recorded steps show both phases in
// order.
TEST(LookPrintSources, BakingWhatIsPendingWaitsForTheRunningBatch)
{
    PrintLooks t;
    std::vector<std::pair<int, int>> progress;
    auto record = [&](int done, int total) { progress.emplace_back(done, total); };
    // Nothing stale: at once, and no progress.
    EXPECT_TRUE(testing::awaitVoidTask(t.service().bakePendingLooks(std::nullopt, record), 1000));
    EXPECT_TRUE(progress.empty());

    const ImageItem a = t.photo(u"a.jpg"_s, 160, 120);
    const ImageItem b = t.photo(u"b.jpg"_s, 160, 120);
    // Opened before the values are applied, so the looks become stale inside the batch and are not
    // baked yet.
    t.service().beginProcessing(u"Preset"_s);
    t.service().applyValues({a, b}, kGrey, {.preview = false});
    // Reported before the wait starts, so that the waiter has a step to pass on: 1 of 4.
    t.service().reportProgress(1, 4);
    bool done = false;
    // The coroutine reads its captures through this lambda object, so the lambda has to be a named
    // variable that outlives the task. Calling a temporary here would leave the captures dangling
    // after the first suspension.
    auto waiting = [&]() -> QCoro::Task<> {
        co_await t.service().bakePendingLooks(std::nullopt, record);
        done = true;
    };
    QCoro::Task<> running = waiting();
    ASSERT_TRUE(spinUntil([&] { return !progress.empty(); }, 60000));
    // One more turn of the event loop, so that a bake started too early would show in the checks
    // below.
    QCoreApplication::processEvents();
    for (const auto &step : progress)
        EXPECT_EQ(step, std::make_pair(1, 4)) << "only the batch's progress while it runs";
    EXPECT_EQ(t.service().bakesRunning(), 0) << "nothing is baked while the batch runs";
    t.service().reportProgress(2, 4);
    // A report reaches the waiter during the call itself, without another turn of the event loop.
    EXPECT_EQ(progress.back(), std::make_pair(2, 4));
    t.service().endProcessing();
    ASSERT_TRUE(spinUntil([&] { return done; }, 60000));
    EXPECT_EQ(progress.back(), std::make_pair(2, 2));
    // The last three steps belong to the bakes of a and b: 0 of 2 at the start, one step between,
    // and 2 of 2 at the end. The total changes from the batch's 4 to the 2 stale looks.
    EXPECT_EQ(progress[progress.size() - 3], std::make_pair(0, 2));
    EXPECT_FALSE(t.service().hasAnyStale());
}

// Uses the service's default folder. It checks who may read that folder, that a damaged print
// source is made again instead of reused, and that a failed render leaves no file behind.
TEST(LookPrintSources, OnlyFinishedFilesInThePrivateFolderArePrinted)
{
    PrintLooks t({}, true);
    const QString folder = t.folder();
    EXPECT_EQ(folder, platform::appFolderPath(platform::AppFolder::Temporary) + u"/tessavora_lr_print"_s);
    // None of the three bits may be set: neither group nor others can read the folder, and others
    // cannot write to it.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    // The folder is the process's own and outlives one test.
    const qsizetype earlier = t.filesIn(u"lp_*"_s).size();
    // Counting the files already there lets the last checks work with the difference instead of a
    // fixed number.
    const ImageItem photo = t.photo(u"a.jpg"_s);
    t.edit(photo, kGrey);
    const std::optional<QString> made = t.source(photo, 300);
    ASSERT_TRUE(made);
    ASSERT_TRUE(endsLikeAJpeg(*made));
    // A file cut short (by a writer of old, a full disk) is made again.
    QFile file(*made);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Half the file is gone and with it the end marker, though the name still fits the look.
    ASSERT_TRUE(file.resize(file.size() / 2));
    // Closed first, so that the service finds the shortened file on disk.
    file.close();
    // Copy, edge and look are unchanged, so the same name comes out; only the second bakeLut call
    // shows that the file was made anew.
    EXPECT_EQ(t.source(photo, 300), made);
    EXPECT_EQ(t.looks->codec.calls["bakeLut"], 2);
    EXPECT_TRUE(endsLikeAJpeg(*made));

    // A failing render: logged, nothing left behind, the photo's own file.
    const ImageItem broken = t.photo(u"broken.jpg"_s);
    t.edit(broken, kLocalTone);
    // Overwritten after the look was set but before a print-size copy was asked for, so the
    // failure happens while the print source is being made.
    QFile damaged(broken.path());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("no longer a photo");
    damaged.close();
    // A failure ends in the same answer as having no look, so the caller does not need to handle
    // an error.
    EXPECT_EQ(t.source(broken, 300), std::nullopt);
    EXPECT_EQ(t.looks->logLines.filter(u"Lightroom print source failed for "_s + broken.path() + u": "_s).size(), 1)
        << t.looks->logLines.join(u'\n').toStdString();
    // Only the good photo added a file: the remade one replaced itself under the same name, and
    // the broken one left none.
    EXPECT_EQ(t.filesIn(u"lp_*"_s).size(), earlier + 1);
    EXPECT_TRUE(t.filesIn(u"part_*"_s).isEmpty());
}

} // namespace
} // namespace tv
