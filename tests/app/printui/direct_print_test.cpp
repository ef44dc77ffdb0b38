// The direct path against a printing channel the test answers: the
// composing job's arguments for each kind of photo and set-up, read as the
// host receives them, and what the path does when the job fails, when the
// host's own composer made the pages, when the user cancels before the
// hand-over or closes the preview, and after a print.

#include "app/adjust/photo_edit_store.h"
#include "app/ai/ondevice/style_preset_service.h"
#include "app/core/fake_clock.h"
#include "app/core/preferences.h"
#include "app/core/texts.h"
#include "app/frames/frame_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_service.h"
#include "app/printprep/print_source_cache.h"
#include "app/printui/direct_print.h"
#include "app/printui/printer_service.h"
#include "fake_printing_host.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/host_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// A null result means that the key was not sent, which several tests require. Otherwise the
// pointer leads into the map and is valid as long as the map is.
const EncodableValue *entry(const EncodableMap &map, const char *key)
{
    const auto it = map.find(EncodableValue(std::string(key)));
    return it == map.end() ? nullptr : &it->second;
}

// A missing key and an empty list both give an empty result. An element that is not a string
// throws from std::get.
QStringList texts(const EncodableMap &map, const char *key)
{
    QStringList out;
    if (const EncodableValue *list = entry(map, key)) {
        for (const EncodableValue &value : std::get<EncodableList>(*list))
            out << QString::fromStdString(std::get<std::string>(value));
    }
    return out;
}

// The key must be there, and its value must be a 32-bit integer: std::get throws on a 64-bit one,
// so the type sent is checked too.
int integer(const EncodableMap &map, const char *key)
{
    return std::get<int32_t>(*entry(map, key));
}

// One photo's effect map as the host reads it: key → value.
std::map<std::string, double> effectsOf(const EncodableMap &arguments, size_t index)
{
    // An empty result can mean that no effects were sent at all or that this photo has none. Tests
    // that need to tell the two apart look at the key itself.
    std::map<std::string, double> out;
    const EncodableValue *list = entry(arguments, "imageEffects");
    if (!list)
        return out;
    // The list is read by the position of the cell, and at() throws when it is shorter than that.
    const EncodableMap &map = std::get<EncodableMap>(std::get<EncodableList>(*list).at(index));
    for (const auto &[key, value] : map)
        out[std::get<std::string>(key)] = std::get<double>(value);
    return out;
}

// An id that matches no built-in size gives the default size and no error.
const MagnetSize &builtIn(const QString &id)
{
    for (const MagnetSize &size : builtInMagnetSizes()) {
        if (size.id == id)
            return size;
    }
    return defaultMagnetSize();
}

// The direct path with its services, the host's answers and what the
// test saw.
class DirectRig
{
public:
    // Connects real print services to a host whose answers the test sets, so a job can be read
    // exactly as it was sent. The answers set here make a run succeed; a test changes them
    // afterwards for its own case.
    DirectRig()
    {
        // The failure and notice texts are compared in Hebrew.
        isEnglishNotifier().setValue(false);
        // The host writes a small page for every output path it is given.
        host.answerWith("createGridImagesFastAsync", [this](const channels::MethodCall &call, channels::Reply reply) {
            const EncodableMap &arguments = std::get<EncodableMap>(call.arguments);
            // Recorded before any page is written, so a run that fails later can still be checked
            // by its arguments and its run folder.
            jobs.push_back(arguments);
            const QStringList outputs = texts(arguments, "outputPaths");
            // `skipPage` is a zero-based index. Its default of -1 matches no page, so nothing is
            // left out.
            for (int i = 0; i < outputs.size(); ++i) {
                if (i == skipPage)
                    continue;
                // The size is arbitrary and unrelated to the page size of the job; what the tests
                // need is that the file exists.
                QImage page(60, 90, QImage::Format_RGB32);
                page.fill(Qt::gray);
                page.save(outputs[i], "JPEG");
            }
            // The reply carries just a job number. Success or failure comes from the separate
            // status call answered by jobStatus().
            reply.success(EncodableValue(int32_t(7)));
        });
        // Sets a successful status, so a test that does not care about it need not call this.
        jobStatus(true);
        host.answer("printWithLayoutWindows", EncodableValue(true));
        PrintSourceCache::Options sourceOptions;
        sourceOptions.folder = QString::fromStdString(dir) + u"/sources"_s;
        sources = std::make_unique<PrintSourceCache>(sourceOptions);
        PageBuildingLinks links;
        // The service keeps pointers to members of this rig, which are declared before it and so
        // outlive it.
        links.frames = &frames;
        links.edits = &edits;
        links.printing = host.client();
        links.magnets = [this] { return &magnets; };
        service = std::make_unique<PrintService>(*sources, styles, links);
        printers = std::make_unique<PrinterService>(host.client(), &prefs);
        DirectPrintLinks direct;
        direct.service = service.get();
        direct.printers = printers.get();
        direct.clock = &clock;
        // Without a `previewAnswer` the user accepts the whole set of pages. An answer of nullopt
        // plays a closed preview.
        direct.showPreview = [this](PrintPreviewLook look) -> QCoro::Task<std::optional<QStringList>> {
            previews.push_back(look);
            // Listed during the preview, because the run folder is removed at the end of a run or
            // some time after it.
            runFolderAtPreview = QDir(QFileInfo(look.pagePaths.first()).path()).entryList(QDir::Files);
            co_return previewAnswer ? previewAnswer(look) : std::optional(look.pagePaths);
        };
        printer = std::make_unique<DirectPrinter>(direct);
    }

    // Replaces the answer to the status call. The job is reported as completed in each case, so a
    // failure is a completed job without success. The error text is added just when there is one.
    void jobStatus(bool success, const std::string &error = {}, bool degraded = false)
    {
        EncodableMap status {{EncodableValue("completed"), EncodableValue(true)},
                             {EncodableValue("success"), EncodableValue(success)},
                             {EncodableValue("degraded"), EncodableValue(degraded)}};
        if (!error.empty())
            status.emplace(EncodableValue("errorMessage"), EncodableValue(error));
        host.answer("checkGridJobStatus", EncodableValue(status));
    }

    // Writes a 300 x 400 JPEG named after the id. The same id writes the same file again, and
    // edits set under that id apply to it. `change` runs last and can override any field, as the
    // zoom, orientation and frame cases do.
    ImageItem photo(const QString &id, int copies = 1, std::function<void(ImageItem::Fields &)> change = {})
    {
        testing::JpegFixture recipe;
        recipe.width = 300;
        recipe.height = 400;
        recipe.solid = true;
        recipe.colour = {200, 120, 60};
        const std::string path = dir + "/" + id.toStdString() + ".jpg";
        EXPECT_TRUE(testing::writeJpegFixture(path, recipe));
        ImageItem::Fields f;
        f.id = id;
        f.path = QString::fromStdString(path);
        f.dimensions = QSizeF(300, 400);
        f.duplicateCount = copies;
        if (change)
            change(f);
        return ImageItem(std::move(f));
    }

    // A call for A4 with margins of 1.5 mm. Grid, resolution and gamma stay at the defaults of the
    // call; the jobs show these as 2 x 2 cells at 300 dpi. The callbacks write into this rig, so
    // it must outlive the run.
    DirectPrintCall a4Call(std::vector<ImageItem> photos)
    {
        DirectPrintCall call;
        call.photos = std::move(photos);
        call.printerName = u"TV_Photo"_s;
        call.paper = PaperSize {u"a4"_s, u"A4"_s, 210, 297, false, std::nullopt};
        call.marginsMm = {{u"top"_s, 1.5}, {u"right"_s, 1.5}, {u"bottom"_s, 1.5}, {u"left"_s, 1.5}};
        call.cutGridColor = u"darkGray"_s;
        call.onJobSubmitted = [this](int pages) { submitted.push_back(pages); };
        call.onNotice = [this](const QString &text) { notices << text; };
        return call;
    }

    // Turns a missing answer into a failure, so a hanging run fails the test's own checks after a
    // minute. That failure carries no GRID_ERROR code and cannot pass for an expected one.
    Result<PrintOutcome> print(DirectPrintCall call)
    {
        auto outcome = testing::awaitTask(printer->printDirect(std::move(call)), 60000);
        if (!outcome)
            return ResultFailure(GeneralFailure(u"no answer"_s));
        return *outcome;
    }

    // Derived from the first output path, so the job must have at least one page.
    QString runFolderOf(const EncodableMap &job) const { return QFileInfo(texts(job, "outputPaths").first()).path(); }

    std::string dir = testing::makeTempDir("direct");
    testing::FakePrintingHost host;
    std::unique_ptr<PrintSourceCache> sources;
    StylePresetService styles;
    FrameStore frames;
    PhotoEditStore edits;
    // Declared before the service, which reaches it through the link set in the constructor.
    MagnetSizeManager magnets {nullptr};
    std::unique_ptr<PrintService> service;
    Preferences prefs {QString::fromStdString(testing::makeTempDir("prefs") + "/prefs.json")};
    FakeClock clock;
    std::unique_ptr<PrinterService> printers;
    std::unique_ptr<DirectPrinter> printer;
    std::vector<EncodableMap> jobs;
    std::vector<PrintPreviewLook> previews;
    // Holds the listing of the latest preview; an earlier run's is overwritten.
    QStringList runFolderAtPreview;
    std::function<std::optional<QStringList>(const PrintPreviewLook &)> previewAnswer;
    // The page count of each submitted job. An empty list means that nothing was handed to the
    // printer.
    std::vector<int> submitted;
    QStringList notices;
    int skipPage = -1;
};

// Inherits the rig, so tests use its members directly, while the table rows can take any
// DirectRig. One test makes a new rig for each row instead of using its own.
class DirectPrintTest : public ::testing::Test, public DirectRig
{
};

TEST_F(DirectPrintTest, JobArgumentsForEachCase)
{
    // `arrange` prepares the rig and builds the call, and `check` reads the job that came of it.
    // The rig is passed in because the lambdas capture nothing.
    struct Row
    {
        const char *tag;
        std::function<DirectPrintCall(DirectRig &)> arrange;
        std::function<void(const EncodableMap &job)> check;
    };
    const std::vector<Row> rows {
        {"7 photos on an A4 2x2 at 300 dpi",
         [](DirectRig &t) {
             // Seven photos on four cells a page need two pages, the second with three cells
             // filled.
             std::vector<ImageItem> photos;
             for (int i = 0; i < 7; ++i)
                 photos.push_back(t.photo(u"p%1"_s.arg(i)));
             return t.a4Call(photos);
         },
         [](const EncodableMap &job) {
             QStringList names;
             for (const QString &path : texts(job, "outputPaths"))
                 names << QFileInfo(path).fileName();
             EXPECT_EQ(names, (QStringList {u"page_000.jpg"_s, u"page_001.jpg"_s}));
             EXPECT_EQ(texts(job, "imagePaths").size(), 7);
             // The list has an entry for each cell even when no photo has a frame, so it stays in
             // step with the image paths.
             EXPECT_EQ(texts(job, "framePaths"), QStringList(7, QString()));
             // A4 at 300 dpi: 210 / 25.4 x 300 is 2480.3 and 297 / 25.4 x 300 is 3507.9, rounded
             // to 2480 and 3508.
             EXPECT_EQ(integer(job, "pageWidth"), 2480);
             EXPECT_EQ(integer(job, "pageHeight"), 3508);
             // 1.5 / 25.4 x 300 is 17.7, rounded to 18.
             for (const char *side : {"marginLeft", "marginRight", "marginTop", "marginBottom"})
                 EXPECT_EQ(integer(job, side), 18) << side;
             EXPECT_EQ(integer(job, "rows"), 2);
             EXPECT_EQ(integer(job, "columns"), 2);
             EXPECT_EQ(integer(job, "dpi"), 300);
             EXPECT_EQ(integer(job, "jpegQuality"), 95);
             EXPECT_EQ(entry(job, "imageEffects"), nullptr) << "no photo has an effect";
             EXPECT_EQ(entry(job, "threads"), nullptr);
             // Between the margins a cell is (2480 - 36) / 2 = 1222 by (3508 - 36) / 2 = 1736
             // pixels, a ratio of 0.704. The magnet's 0.75 differs from it by 0.046, so no ratio
             // is sent.
             EXPECT_EQ(entry(job, "magnetAspectRatio"), nullptr) << "7.5 x 10 fits the cell within 0.05";
             EXPECT_TRUE(
                 QFileInfo(QFileInfo(texts(job, "outputPaths").first()).path()).fileName().startsWith(u"print_"_s));
         }},
        {"3 copies and 0 copies make 3 items",
         [](DirectRig &t) {
             // A count of 0 means that the photo takes no cell at all; it is not raised to 1.
             return t.a4Call({t.photo(u"three"_s, 3), t.photo(u"none"_s, 0)});
         },
         [](const EncodableMap &job) {
             EXPECT_EQ(texts(job, "imagePaths").size(), 3);
             EXPECT_EQ(texts(job, "outputPaths").size(), 1);
         }},
        {"exposure and a stroke colour go natively, a hue is pre-rendered",
         [](DirectRig &t) {
             t.edits.setEffect(u"bright"_s, EffectType::exposure, 50);
             // Below the range on purpose. The two expected values agree with 0.5 + value / 200
             // held at 0: 50 gives 0.75, while -150 would give -0.25.
             t.edits.setEffect(u"dark"_s, EffectType::exposure, -150);
             t.edits.setEffect(u"hue"_s, EffectType::hue, 0.3);
             // Too large for a signed 32-bit integer, but a double holds it exactly, so it can
             // travel among the other effects.
             t.edits.setEffect(u"coloured"_s, EffectType::strokeColor, 4278190335.0);
             return t.a4Call({t.photo(u"bright"_s), t.photo(u"dark"_s), t.photo(u"hue"_s), t.photo(u"coloured"_s)});
         },
         [](const EncodableMap &job) {
             EXPECT_DOUBLE_EQ(effectsOf(job, 0).at("exposure"), 0.75);
             EXPECT_DOUBLE_EQ(effectsOf(job, 1).at("exposure"), 0.0);
             // The hue is already in the pre-rendered file. The photo keeps an empty map in its
             // place, so the entry after it still belongs to the fourth photo.
             EXPECT_TRUE(effectsOf(job, 2).empty());
             EXPECT_EQ(QFileInfo(texts(job, "imagePaths")[2]).fileName(), u"prerender_0002.jpg"_s);
             const auto stroke = effectsOf(job, 3);
             // The edit set nothing but the colour, yet a stroke width of 0 and the external flag
             // go with it, while no fit is sent.
             EXPECT_DOUBLE_EQ(stroke.at("stroke"), 0.0);
             EXPECT_DOUBLE_EQ(stroke.at("strokeColor"), 4278190335.0);
             EXPECT_EQ(stroke.count("strokeFit"), 0u);
             EXPECT_DOUBLE_EQ(stroke.at("strokeExternal"), 1.0);
         }},
        {"a zoomed photo and one turned from its natural orientation are pre-rendered",
         [](DirectRig &t) {
             return t.a4Call(
                 {t.photo(u"zoomed"_s, 1, [](ImageItem::Fields &f) { f.zoom = 1.2; }),
                  t.photo(u"turned"_s, 1, [](ImageItem::Fields &f) { f.orientation = ImageOrientation::landscape; }),
                  t.photo(u"plain"_s)});
         },
         [](const EncodableMap &job) {
             const QStringList images = texts(job, "imagePaths");
             // The number in the name is the cell index, so it starts at 0.
             EXPECT_EQ(QFileInfo(images[0]).fileName(), u"prerender_0000.jpg"_s);
             EXPECT_EQ(QFileInfo(images[1]).fileName(), u"prerender_0001.jpg"_s);
             EXPECT_EQ(QFileInfo(images[2]).fileName(), u"plain.jpg"_s);
             // Zoom and turning are drawn into the pre-rendered files, so no effect is left for
             // the host to apply.
             EXPECT_EQ(entry(job, "imageEffects"), nullptr);
         }},
        {"gamma 1.2 reaches every native photo, even unedited ones",
         [](DirectRig &t) {
             t.edits.setEffect(u"edited"_s, EffectType::contrast, 0.2);
             DirectPrintCall call = t.a4Call({t.photo(u"edited"_s), t.photo(u"plain"_s)});
             call.gamma = 1.2;
             return call;
         },
         [](const EncodableMap &job) {
             EXPECT_DOUBLE_EQ(effectsOf(job, 0).at("gamma"), 1.2);
             EXPECT_DOUBLE_EQ(effectsOf(job, 0).at("contrast"), 0.2);
             // Compares the whole map: the unedited photo gets the gamma and no other effect with
             // a default value.
             EXPECT_EQ(effectsOf(job, 1), (std::map<std::string, double> {{"gamma", 1.2}}));
         }},
        {"gamma 1.0005 is no gamma",
         [](DirectRig &t) {
             DirectPrintCall call = t.a4Call({t.photo(u"plain"_s)});
             // So close to 1 that it counts as neutral; sending it would give an effect map to a
             // photo that needs none.
             call.gamma = 1.0005;
             return call;
         },
         [](const EncodableMap &job) { EXPECT_EQ(entry(job, "imageEffects"), nullptr); }},
        {"a square magnet narrows the cell",
         [](DirectRig &t) {
             // A ratio of 1.0 is far from the cell's 0.704, well beyond the 0.05 allowed, so this
             // time it is sent.
             t.magnets.setCurrentSize(builtIn(u"size_10x10"_s));
             return t.a4Call({t.photo(u"plain"_s)});
         },
         [](const EncodableMap &job) { EXPECT_DOUBLE_EQ(std::get<double>(*entry(job, "magnetAspectRatio")), 1.0); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The rows share one rig, so whatever a row sets must be undone before the next: recorded
        // jobs, edits and magnet size. This comes before arrange(), which sets its own.
        jobs.clear();
        edits.resetAll();
        magnets.setCurrentSize(defaultMagnetSize());
        const Result<PrintOutcome> outcome = print(row.arrange(*this));
        // A failed print ends the test here, since the rows' checks need a recorded job.
        ASSERT_TRUE(outcome.isSuccess()) << outcome.failure().message.toStdString();
        EXPECT_EQ(outcome.value(), PrintOutcome::printed);
        // A run of several pages is still one composing job.
        ASSERT_EQ(jobs.size(), 1u);
        row.check(jobs.front());
    }
}

TEST_F(DirectPrintTest, AFrameWithTweaksIsBakedIntoTheRunFolder)
{
    const QString framePath = QString::fromStdString(dir) + u"/frame.png"_s;
    QImage frame(300, 400, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    QPainter(&frame).fillRect(0, 0, 300, 30, QColor(90, 90, 200));
    ASSERT_TRUE(frame.save(framePath));
    ASSERT_TRUE(testing::awaitTask(frames.setFrameFile(FrameType::portrait, framePath))->isSuccess());
    // Shared by both prints, so they differ in the tweak and in the number of copies.
    const auto framed = [](ImageItem::Fields &f) { f.frameType = FrameType::portrait; };

    // Untweaked, the frame file itself goes with each framed photo.
    ASSERT_TRUE(print(a4Call({photo(u"a"_s, 1, framed), photo(u"b"_s)})).isSuccess());
    // The unframed photo keeps its place with an empty entry, so the paths still line up with the
    // photos.
    EXPECT_EQ(texts(jobs.back(), "framePaths"), (QStringList {framePath, QString()}));

    frames.setBrightness(0.5);
    ASSERT_TRUE(print(a4Call({photo(u"a"_s, 2, framed), photo(u"b"_s)})).isSuccess());
    // Taken from the latest job, as each print is looked up in its own run folder.
    const QString baked = runFolderOf(jobs.back()) + u"/frame_baked_portrait.png"_s;
    // Both copies of the framed photo name the same file, so one baked frame serves every cell
    // using that frame.
    EXPECT_EQ(texts(jobs.back(), "framePaths"), (QStringList {baked, baked, QString()}));
    EXPECT_TRUE(runFolderAtPreview.contains(u"frame_baked_portrait.png"_s));
}

TEST_F(DirectPrintTest, ThePreviewsPagesGoOutInOneJobAndTheRunFolderLaterGoes)
{
    // Answers with the second page alone, which tells the user's choice from the full set the
    // preview was given.
    previewAnswer = [](const PrintPreviewLook &look) { return QStringList {look.pagePaths[1]}; };
    // 5 and 2 copies make seven cells and so two pages.
    const Result<PrintOutcome> outcome = print(a4Call({photo(u"a"_s, 5), photo(u"b"_s, 2)}));
    ASSERT_TRUE(outcome.isSuccess());
    EXPECT_EQ(outcome.value(), PrintOutcome::printed);

    ASSERT_EQ(previews.size(), 1u);
    const PrintPreviewLook &look = previews.front();
    EXPECT_EQ(look.pagePaths.size(), 2);
    EXPECT_EQ(look.printerName, u"TV_Photo"_s);
    EXPECT_EQ(look.paperName, u"A4"_s);
    EXPECT_EQ(look.paperWidthMm, 210);
    EXPECT_EQ(look.paperHeightMm, 297);
    // The callback reports the pages chosen in the preview, one, and not the two that were
    // composed.
    EXPECT_EQ(submitted, std::vector<int> {1});

    ASSERT_EQ(host.callsOf("printWithLayoutWindows"), 1);
    // The result can be used without a check for the end, because the count just above made sure
    // that there is such a call.
    const auto call = std::find_if(host.calls.begin(), host.calls.end(),
                                   [](const channels::MethodCall &c) { return c.method == "printWithLayoutWindows"; });
    const EncodableMap &arguments = std::get<EncodableMap>(call->arguments);
    EXPECT_EQ(texts(arguments, "imagePaths"), QStringList {look.pagePaths[1]});
    const EncodableMap &paper = std::get<EncodableMap>(*entry(arguments, "paperSize"));
    EXPECT_EQ(integer(paper, "width"), 210);
    EXPECT_EQ(integer(paper, "height"), 297);
    // The grid is already drawn into the page, so each page is printed as one picture on its
    // sheet.
    EXPECT_EQ(integer(arguments, "rows"), 1);
    // Gamma belongs to the composing job's effects. A second correction here would darken or
    // lighten finished pages again.
    EXPECT_EQ(std::get<double>(*entry(arguments, "gammaFactor")), 1.0);

    // The spooler may still read the pages for five minutes.
    const QString runFolder = runFolderOf(jobs.front());
    EXPECT_TRUE(QFileInfo::exists(runFolder));
    // The fake clock jumps ahead. The folder must be there before this and gone soon after.
    clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(testing::spinUntil([&] { return !QFileInfo::exists(runFolder); }, 5000));
}

TEST_F(DirectPrintTest, NoPrintAndNoRunFolderWhenTheRunEndsEarly)
{
    // A row without a failure text expects a successful outcome of `cancelled`. `previewed` tells
    // whether the run got as far as the preview.
    struct Row
    {
        const char *tag;
        std::function<void(DirectRig &, DirectPrintCall &)> arrange;
        std::optional<QString> failure; // none: success, cancelled
        bool previewed;
    };
    const std::vector<Row> rows {
        {"the host refuses the job",
         [](DirectRig &t, DirectPrintCall &) {
             // Replaces the answer that records jobs, so in this row no job and no run folder are
             // known to the test.
             t.host.fail("createGridImagesFastAsync", "INVALID_ARGUMENTS", "no pages");
         },
         u"כשל ביצירת דפי הדפסה: INVALID_ARGUMENTS: no pages"_s, false},
        {"the job fails", [](DirectRig &t, DirectPrintCall &) { t.jobStatus(false, "LoomCell: cannot read a.jpg"); },
         u"כשל ביצירת דפי הדפסה: Exception: LoomCell: cannot read a.jpg"_s, false},
        {"a page is missing", [](DirectRig &t, DirectPrintCall &) { t.skipPage = 1; },
         u"כשל ביצירת דפי הדפסה: דף 2 לא נוצר"_s, false},
        {"cancelled while the pages were made",
         [](DirectRig &, DirectPrintCall &call) {
             // Shared by the two callbacks, which run long after arrange() has returned; a plain
             // local would be gone by then.
             auto cancelled = std::make_shared<bool>(false);
             call.onProgress = [cancelled](int, int, const QString &label, const std::optional<QString> &) {
                 // The flag goes up at the last progress step of composing, so the pages are made
                 // but the preview must not open.
                 if (label == u"Complete"_s)
                     *cancelled = true;
             };
             call.isCancelled = [cancelled] { return *cancelled; };
         },
         std::nullopt, false},
        {"the preview is closed",
         [](DirectRig &t, DirectPrintCall &) {
             // Closing the preview counts as cancelling, not as a failure.
             t.previewAnswer = [](const PrintPreviewLook &) { return std::nullopt; };
         },
         std::nullopt, true},
        {"cancelled in the preview",
         [](DirectRig &t, DirectPrintCall &call) {
             auto cancelled = std::make_shared<bool>(false);
             // The answer accepts the pages although the cancel has already come. The run must
             // therefore ask isCancelled again after the preview, before it hands anything over.
             t.previewAnswer = [cancelled](const PrintPreviewLook &look) {
                 *cancelled = true;
                 return std::optional(look.pagePaths);
             };
             call.isCancelled = [cancelled] { return *cancelled; };
         },
         std::nullopt, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new rig for each row, because the changed host answers, `skipPage` and `previewAnswer`
        // would otherwise carry over.
        DirectRig t;
        // Five copies make two pages, which the row with a missing page needs: index 1 is left out
        // and the message names page 2.
        DirectPrintCall call = t.a4Call({t.photo(u"a"_s, 5)});
        row.arrange(t, call);
        const Result<PrintOutcome> outcome = t.print(std::move(call));
        if (row.failure) {
            ASSERT_FALSE(outcome.isSuccess());
            // The composing failures share one code, so the message is what tells them apart.
            EXPECT_EQ(outcome.failure().code, u"GRID_ERROR"_s);
            EXPECT_EQ(outcome.failure().message, *row.failure);
        } else {
            ASSERT_TRUE(outcome.isSuccess()) << outcome.failure().message.toStdString();
            EXPECT_EQ(outcome.value(), PrintOutcome::cancelled);
        }
        EXPECT_EQ(t.previews.size(), row.previewed ? 1u : 0u);
        EXPECT_EQ(t.host.callsOf("printWithLayoutWindows"), 0);
        EXPECT_TRUE(t.submitted.empty());
        // Skipped when the host refused the job, as there is then no path to look at. Otherwise
        // the folder must be gone at once, without moving the clock: nothing was printed, so no
        // spooler needs the pages.
        if (!t.jobs.empty()) {
            EXPECT_FALSE(QFileInfo::exists(t.runFolderOf(t.jobs.front()))) << "the run folder stays behind";
        }
    }
}

TEST_F(DirectPrintTest, PagesOfTheHostsOwnComposerAreReportedBeforeThePreview)
{
    // The job succeeds but is marked as degraded, so it is no failure and the user must be told.
    jobStatus(true, {}, true);
    previewAnswer = [this](const PrintPreviewLook &look) {
        // Checked inside the preview, because the count after the run could not show which came
        // first.
        EXPECT_EQ(notices.size(), 1) << "told before the preview";
        return std::optional(look.pagePaths);
    };
    const Result<PrintOutcome> outcome = print(a4Call({photo(u"a"_s)}));
    ASSERT_TRUE(outcome.isSuccess());
    EXPECT_EQ(notices, QStringList {u"הדפים נוצרו בלי אפקטי הצבע, המסגרות וקווי החיתוך"_s});
    EXPECT_EQ(previews.size(), 1u);
}

} // namespace
} // namespace tv
