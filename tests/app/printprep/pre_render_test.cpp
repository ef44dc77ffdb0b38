/*
 * Tests how print cells are rendered ahead of a run: which cells share a cache key, what comes
 * back when a render works or fails, and how many tasks run at once. Tests build their inputs
 * through the fixture, which names the cache file with the same key function that drops duplicate
 * cells. They then drive the coroutine tasks to their end with awaitTask or spinUntil. The
 * concurrency test swaps real rendering for jobs that wait on gates it opens one by one, so the
 * number running is under its control.
 */
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/completion.h"
#include "app/core/log.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"

#include "gated_host.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <utime.h>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

ImageItem photoItem(const QString &id, const QString &path, double zoom = 1, double rotation = 0)
{
    ImageItem::Fields f;
    f.id = id;
    f.path = path;
    f.zoom = zoom;
    f.rotation = rotation;
    f.orientation = ImageOrientation::landscape;
    f.dimensions = QSizeF(320, 240);
    return ImageItem(std::move(f));
}

class PreRenderTest : public ::testing::Test
{
protected:
    PreRenderTest()
    {
        PrintSourceCache::Options options;
        options.messenger = &gate.front;
        options.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(options);
        service = std::make_unique<PrintService>(*sources, styles, CellRenderer(), 8);
    }

    QString photo(const std::string &name)
    {
        tv::testing::JpegFixture recipe;
        recipe.width = 320;
        recipe.height = 240;
        EXPECT_TRUE(tv::testing::writeJpegFixture(dir + "/" + name, recipe));
        return QString::fromStdString(dir + "/" + name);
    }

    // The 120 x 90 cell has the same 4:3 shape as the 320 x 240 photo. The cache file comes last
    // because its key reads the fields set before it. A test that changes a field afterwards keeps
    // the file name of the old key unless it sets cacheFile again.
    PreRenderInputs inputs(const ImageItem &item, int index)
    {
        PreRenderInputs in;
        in.item = item;
        in.index = index;
        in.cellWidth = 120;
        in.cellHeight = 90;
        in.runFolder = QString::fromStdString(dir);
        const QString folder = PrintService::preRenderCacheFolder();
        in.cacheFile = PrintService::preRenderCacheFile(folder, key(in));
        return in;
    }

    // The index, run folder and cache file are left out, so two cells that differ only in their
    // place on the page get the same key and can share one rendered file.
    static QString key(const PreRenderInputs &in)
    {
        return PrintService::preRenderKey(in.cellHeight, in.cellWidth, in.effects, in.framePath, in.item, in.gamma,
                                          in.jpegQuality, in.style, in.quarterTurn, in.strokeFit);
    }

    // Runs one job for each distinct key and returns the outcomes by cell index. The first cell
    // with a key lends its index: if cells 0 and 1 match and 2 differs, the result holds 0 and 2.
    // The total given to runBounded is the number of cells, 3 here, not the 2 jobs, and the
    // progress callback checks that this number arrives unchanged.
    std::map<int, PreRenderOutcome> runDistinct(const std::vector<PreRenderInputs> &cells, int &progressCalls)
    {
        std::vector<PrintService::PreRenderJob> jobs;
        std::vector<int> keys;
        std::set<QString> seen;
        for (const PreRenderInputs &in : cells) {
            if (!seen.insert(key(in)).second)
                continue;
            // The inputs are captured by value so that the job owns its copy for as long as
            // runBounded keeps it waiting.
            jobs.push_back([this, in] { return service->preRenderTask(in); });
            keys.push_back(in.index);
        }
        auto progress = [&](int, int total, const QString &label, const std::optional<QString> &) {
            ++progressCalls;
            EXPECT_EQ(total, int(cells.size()));
            EXPECT_EQ(label, u"Preparing images"_s);
        };
        auto out = tv::testing::awaitTask(
            service->runBounded(std::move(jobs), std::move(keys), progress, int(cells.size())));
        EXPECT_TRUE(out);
        // A run that did not finish has already been recorded as a failure; the empty map lets the
        // calling test go on to its own size check instead of throwing.
        return out.value_or(std::map<int, PreRenderOutcome> {});
    }

    // Members are destroyed from the bottom up: the service goes before the source cache it was
    // built on, and the cache before the host whose messenger it was given. Keep that order when
    // adding members.
    std::string dir = tv::testing::makeTempDir("prerender");
    tv::testing::GatedHost gate {{"thumbnail_channel", "lr_codec"}};
    StylePresetService styles;
    std::unique_ptr<PrintSourceCache> sources;
    std::unique_ptr<PrintService> service;
};

TEST_F(PreRenderTest, OneTaskPerDistinctCellAndASecondRunReusesEveryFile)
{
    const ImageItem zoomed = photoItem(u"a"_s, photo("a.jpg"), 1.2);
    const ImageItem turned = photoItem(u"b"_s, photo("b.jpg"), 1, 5);
    const std::vector<PreRenderInputs> cells {inputs(zoomed, 0), inputs(zoomed, 1), inputs(turned, 2)};

    int progress = 0;
    const std::map<int, PreRenderOutcome> first = runDistinct(cells, progress);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(progress, 2);
    std::vector<FileStamp> stamps;
    for (const auto &[index, outcome] : first) {
        SCOPED_TRACE(index);
        // A rendered cell counts as temporary even when it lies in the cache folder. The fallback
        // to the original photo reports false.
        EXPECT_TRUE(outcome.temporary);
        EXPECT_TRUE(outcome.framePath.isEmpty());
        EXPECT_TRUE(QFileInfo(outcome.imagePath).fileName().startsWith(u"pr_"_s));
        EXPECT_EQ(QImage(outcome.imagePath).size(), QSize(120, 90));
        stamps.push_back(FileStamp::of(outcome.imagePath));
    }

    // Progress is counted afresh, because a cell found in the cache must still report its step:
    // two jobs, two calls.
    progress = 0;
    const std::map<int, PreRenderOutcome> second = runDistinct(cells, progress);
    EXPECT_EQ(second, first);
    EXPECT_EQ(progress, 2);
    // The map iterates in index order, so the stamps line up with those of the first run. An equal
    // stamp shows that the file was reused and not written again with the same content.
    size_t i = 0;
    for (const auto &[index, outcome] : second)
        EXPECT_EQ(FileStamp::of(outcome.imagePath), stamps[i++]);
    // Hidden files are listed too, so a partial file with a leading dot would raise the count
    // above 2.
    const QStringList cached = QDir(PrintService::preRenderCacheFolder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(cached.size(), 2) << "no temporary or partial file: " << cached.join(u' ').toStdString();
}

TEST_F(PreRenderTest, AnUndecodablePhotoFallsBackToItsOwnFile)
{
    QStringList lines;
    LogSink previous = setLogSink([&](const QString &line) { lines << line; });
    const QString path = QString::fromStdString(dir + "/broken.jpg");
    ASSERT_TRUE(tv::testing::writeFile(dir + "/broken.jpg", {'b', 'a', 'd'}));
    PreRenderInputs in = inputs(photoItem(u"bad"_s, path, 1.5), 3);
    in.framePath = u"/frames/polaroid.png"_s;
    const auto outcome = tv::testing::awaitTask(service->preRenderTask(in));
    // The sink is put back before the assertions that follow, since a failed ASSERT leaves the
    // test at once and the sink refers to the local list.
    setLogSink(previous);
    ASSERT_TRUE(outcome);
    // The fallback hands back the frame path together with the original photo, so the frame is not
    // lost. It is not temporary, because the path is the photo itself and not a file made for the
    // run.
    EXPECT_EQ(*outcome, (PreRenderOutcome {path, u"/frames/polaroid.png"_s, false}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u"WARNING: Pre-render failed for image bad: "_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u", using original"_s));
    EXPECT_FALSE(QFileInfo::exists(*in.cacheFile));
}

TEST_F(PreRenderTest, WithoutTheCacheTheCellGoesToTheRunFolder)
{
    PreRenderInputs in = inputs(photoItem(u"a"_s, photo("a.jpg"), 1.3), 7);
    // Without a cache file the name comes from the cell index, padded to four digits: index 7
    // gives prerender_0007.jpg in the run folder.
    in.cacheFile.reset();
    const auto outcome = tv::testing::awaitTask(service->preRenderTask(in));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->imagePath, QString::fromStdString(dir) + u"/prerender_0007.jpg"_s);
    EXPECT_TRUE(outcome->temporary);
    EXPECT_EQ(QImage(outcome->imagePath).size(), QSize(120, 90));
}

TEST_F(PreRenderTest, TheKeyFollowsWhatChangesTheCell)
{
    const QString path = photo("k.jpg");
    const QString framePath = QString::fromStdString(dir + "/frame.png");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_ARGB32).save(framePath));
    PreRenderInputs base = inputs(photoItem(u"k"_s, path, 1.2), 0);
    base.framePath = framePath;
    const QString baseKey = key(base);
    EXPECT_EQ(baseKey.size() <= 16, true);

    // Removes the file, lets the callback write a new one, then puts back the old access and
    // modification times. The key must then notice the change without help from a newer date.
    auto replaceKeepingTime = [](const QString &file, const std::function<void()> &write) {
        struct stat before;
        ::stat(file.toUtf8().constData(), &before);
        QFile::remove(file);
        write();
        struct utimbuf times
        {
            before.st_atime, before.st_mtime
        };
        ::utime(file.toUtf8().constData(), &times);
    };
    // Zoom counts at the fourth decimal, so 1.2001 gives a new key and 1.20001 does not. The rows
    // that replace files come last because their change is on disk and outlives the copy of the
    // base inputs; a later row expecting the base key would fail.
    const struct
    {
        const char *tag;
        std::function<void(PreRenderInputs &)> change;
        bool sameKey;
    } rows[] = {
        {"nothing changed", [](PreRenderInputs &) {}, true},
        {"zoom 1.2001", [&](PreRenderInputs &in) { in.item = photoItem(u"k"_s, path, 1.2001); }, false},
        {"zoom 1.20001", [&](PreRenderInputs &in) { in.item = photoItem(u"k"_s, path, 1.20001); }, true},
        {"gamma 1.0004", [](PreRenderInputs &in) { in.gamma = 1.0004; }, true},
        {"border fit without a border", [](PreRenderInputs &in) { in.strokeFit = false; }, true},
        {"quarter turn", [](PreRenderInputs &in) { in.quarterTurn = true; }, false},
        {"a style", [](PreRenderInputs &in) { in.style = StylePreset::cartoon; }, false},
        {"an effect", [](PreRenderInputs &in) { in.effects = in.effects.withValue(EffectType::vignette, 0.3); }, false},
        {"the photo replaced with its old time",
         [&](PreRenderInputs &) {
             replaceKeepingTime(path, [&] {
                 tv::testing::JpegFixture recipe;
                 recipe.solid = true;
                 tv::testing::writeJpegFixture(path.toStdString(), recipe);
             });
         },
         false},
        {"the frame replaced with its old time",
         [&](PreRenderInputs &) {
             replaceKeepingTime(framePath, [&] { QImage(16, 16, QImage::Format_ARGB32).save(framePath); });
         },
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        PreRenderInputs changed = base;
        row.change(changed);
        EXPECT_EQ(key(changed) == baseKey, row.sameKey);
    }
}

// Tasks that wait until the test lets them finish, counting how many run
// at once.
struct GatedJobs
{
    std::vector<Completion<bool>> gates;
    int running = 0;
    int mostRunning = 0;
    int started = 0;

    // The gates are sized once, before any job exists, because each job waits on its own element
    // and a later resize could move it. The jobs capture this object, so it must outlive them.
    std::vector<PrintService::PreRenderJob> make(int count)
    {
        gates.resize(size_t(count));
        std::vector<PrintService::PreRenderJob> jobs;
        for (int i = 0; i < count; ++i) {
            // The captures of a coroutine lambda live in the lambda, not in the coroutine frame.
            // The job object must therefore stay alive until its task ends, as the index is read
            // again after the wait.
            jobs.push_back([this, i]() -> QCoro::Task<PreRenderOutcome> {
                ++started;
                mostRunning = std::max(mostRunning, ++running);
                co_await gates[size_t(i)];
                --running;
                co_return PreRenderOutcome {u"cell"_s + QString::number(i), QString(), true};
            });
        }
        return jobs;
    }
};

TEST_F(PreRenderTest, RunBoundedKeepsToItsConcurrencyAndStopsWhenCancelled)
{
    // The limits match half the processors with a floor of two: 2 and 4 give 2, 6 gives 3, 8 gives
    // 4. Three tasks on 8 processors can only reach 3. In the cancelled row two jobs start, a
    // finished one makes room for the third, and then cancelling stops new starts while the three
    // already begun still deliver.
    const struct
    {
        int processors;
        int tasks;
        bool cancelAfterThree;
        int mostRunning;
        size_t outcomes;
    } rows[] = {
        {2, 10, false, 2, 10}, {4, 10, false, 2, 10}, {6, 10, false, 3, 10},
        {8, 10, false, 4, 10}, {8, 3, false, 3, 3},   {4, 10, true, 2, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.processors << " processors, " << row.tasks << " tasks"
                                          << (row.cancelAfterThree ? ", cancelled" : ""));
        PrintService bounded(*sources, styles, CellRenderer(), row.processors);
        GatedJobs jobs;
        std::vector<int> keys;
        for (int i = 0; i < row.tasks; ++i)
            keys.push_back(100 + i);
        std::function<bool()> cancelled;
        if (row.cancelAfterThree)
            cancelled = [&jobs] { return jobs.started >= 3; };
        std::optional<std::map<int, PreRenderOutcome>> out;
        auto run = [&]() -> QCoro::Task<> {
            out = co_await bounded.runBounded(jobs.make(row.tasks), keys, {}, row.tasks, cancelled);
        };
        QCoro::Task<> running = run();
        // Opens the gates in job order, each only after its job has started. The loop also ends
        // once the result is there, because after a cancel the later jobs never start and waiting
        // for them would fail the test.
        for (size_t i = 0; i < jobs.gates.size() && !out; ++i) {
            ASSERT_TRUE(tv::testing::spinUntil([&] { return jobs.started > int(i) || out; }));
            jobs.gates[i].complete(true);
            tv::testing::spinUntil([&] { return jobs.running < row.mostRunning || out; });
        }
        ASSERT_TRUE(tv::testing::spinUntil([&] { return out.has_value(); }));
        EXPECT_EQ(jobs.mostRunning, row.mostRunning);
        ASSERT_EQ(out->size(), row.outcomes);
        EXPECT_EQ(out->at(100).imagePath, u"cell0"_s);
        // The keys start at 100 to show that outcomes are filed under the given keys and not under
        // job positions. Ten outcomes end at 109; the cancelled run ends at 102, with no gap among
        // the first three.
        EXPECT_EQ(out->rbegin()->first, 100 + int(row.outcomes) - 1);
    }
    // With no jobs the task must still finish, giving an empty map.
    EXPECT_TRUE(tv::testing::awaitTask(service->runBounded({}, {}, {}, 0))->empty());
}

} // namespace
