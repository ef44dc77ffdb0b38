// People put on another background with the tiny matting model (bright
// pixels are the person): progress and the kept matte, the cover fit, the
// grey studio, every error code from its input, and no stall of the GUI
// thread while it works.

#include "app/ai/ondevice/background_composite_service.h"
#include "app/core/log.h"
#include "app/core/ui_stall_monitor.h"
#include "ondevice_test_support.h"
#include "platform/app_folders.h"
#include "support/await_task.h"
#include "support/gui_busy_probe.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Covers x 100..199 and y 30..179, a quarter of the photo. The tests probe (150, 100) for the
// person and (20, 20) or (20, 190) for the background, so moving this rectangle means checking
// those points again.
const QRect kPerson(100, 30, 100, 150); // in the 300 x 200 photo
const QRgb kPersonColour = qRgb(250, 200, 120);

// The person is bright on a near-black ground because the matting model of these tests takes
// bright pixels for the person; the rectangle can be made smaller to get a photo with hardly any
// subject.
QImage personPhoto(const QRect &person = kPerson)
{
    return drawn(300, 200,
                 [&person](int x, int y) { return person.contains(x, y) ? kPersonColour : qRgb(25, 30, 35); });
}

// Red, green and blue bands of a third of the height each.
QImage bands(int width, int height)
{
    // Whole-number division sets the borders: a height of 300 gives red on rows 0..99, green on
    // 100..199 and blue on 200..299. The band colour found at a row of the output tells which part
    // of the background landed there.
    return drawn(width, height, [height](int, int y) {
        return y < height / 3 ? qRgb(220, 0, 0) : y < 2 * height / 3 ? qRgb(0, 220, 0) : qRgb(0, 0, 220);
    });
}

// GoogleTest builds this fixture anew for each test. The two services are members and so exist
// before SetUp writes the model file; the tests therefore rely on the model being read later than
// construction.
class Composite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeModel(models.path(), QString::fromLatin1(PersonMattingService::kMainModelFile), u"matte"_s);
        // The sink goes in before the stall monitor starts, so that a stall reported early also
        // lands in lines. It captures this, which is why TearDown must put the earlier sink back
        // before the fixture is destroyed.
        previousSink = setLogSink([this](const QString &line) { lines << line; });
        stalls.start();
        busy.start();
        photoPath = files.filePath(u"event_photo"_s); // no dot: the whole name is the stem
        ASSERT_TRUE(writeFile(photoPath, encoded(personPhoto(), "JPEG", 95)));
        ASSERT_TRUE(writeFile(files.filePath(u"forest.jpg"_s), encoded(bands(450, 300), "JPEG", 95)));
        ASSERT_TRUE(writeFile(files.filePath(u"white.jpg"_s),
                              encoded(drawn(400, 300, [](int, int) { return qRgb(255, 255, 255); }), "JPEG", 95)));
    }

    // Both probes stop and the earlier sink returns before lines is read, so the loop below walks
    // a list that this fixture's sink no longer adds to.
    void TearDown() override
    {
        stalls.stop();
        busy.stop();
        setLogSink(previousSink);
        // A stall line only counts when the GUI thread itself ran that long;
        // under other builds' load it may just have waited for a core.
        if (busy.longestBusy() > UiStallMonitor::kStallThreshold) {
            for (const QString &line : std::as_const(lines))
                EXPECT_FALSE(line.contains(u"[UI_STALL]"_s)) << line.toStdString();
        }
    }

    // The last field is the studio flag: false keeps the person's colours, true turns the person
    // grey as well. The id in the first field reappears in the name of the output file.
    CompositeBackground forest() const { return {u"forest_path"_s, files.filePath(u"forest.jpg"_s), false}; }
    CompositeBackground studio() const { return {u"studio_white"_s, files.filePath(u"white.jpg"_s), true}; }

    // Runs one replacement and waits up to 60 seconds. A timeout is recorded as a failure and
    // gives a default result, so the caller goes on with an ordinary value. With fractions left
    // null the progress is dropped; otherwise the fractions are kept in the order they were
    // reported.
    BackgroundReplaceResult replace(BackgroundCompositeService &service, const CompositeBackground &background,
                                    const QString &source, std::vector<double> *fractions = nullptr)
    {
        auto progress = [fractions](double fraction, const QString &) {
            if (fractions)
                fractions->push_back(fraction);
        };
        auto result = awaitTask(service.replaceBackground(background, source, progress), 60000);
        EXPECT_TRUE(result.has_value()) << "did not finish";
        return result ? *result : BackgroundReplaceResult {};
    }

    // Searches the lines logged since SetUp, not just those of the latest replacement, so a check
    // that something was not logged has to come before the run that logs it.
    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&part](const QString &l) { return l.contains(part); });
    }

    // Declaration order matters from here down: matting takes its folder from models, and service
    // takes matting. Destruction runs in reverse, so service goes first and the temporary folders
    // go after both services.
    QTemporaryDir models;
    QTemporaryDir files;
    QString photoPath;
    QStringList lines;
    LogSink previousSink;
    UiStallMonitor stalls;
    GuiBusyProbe busy;
    PersonMattingService matting {models.path()};
    BackgroundCompositeService service {matting};
};

// Three runs with one service: the first computes the matte, the second changes just the
// background and reuses it, and the third follows a change of the photo's file time and computes
// it again. The second progress value tells the two cases apart: 0.2 when the matte is computed,
// 0.6 when it is kept.
TEST_F(Composite, SecondBackgroundReusesTheMatteUntilThePhotoChanges)
{
    std::vector<double> first;
    const BackgroundReplaceResult made = replace(service, forest(), photoPath, &first);
    ASSERT_TRUE(made.path) << made.error.value_or(QString()).toStdString();
    EXPECT_EQ(first, (std::vector<double> {0.05, 0.2, 0.65, 0.92, 1.0}));
    EXPECT_FALSE(logged(u"matte=CACHED  "_s));

    // Into a private job folder, never the shared temporary folder.
    const QFileInfo out(*made.path);
    EXPECT_TRUE(out.path().startsWith(platform::appFolderPath(platform::AppFolder::Temporary) + u"/bg_"_s));
    EXPECT_TRUE(out.fileName().startsWith(u"event_photo_bg_forest_path_"_s));
    EXPECT_TRUE(out.fileName().endsWith(u".jpg"_s));
    const QImage composite(*made.path);
    // The output takes the photo's size, not the 450 x 300 of the forest. Both have sides of 3 to
    // 2, so the forest is scaled by 2/3 with nothing cut, and its red band covers about rows 0..66
    // and its blue one the rows from about 134.
    ASSERT_EQ(composite.size(), QSize(300, 200));
    // Row 100 lies in the forest's green band, where green is 220. The person's green is 200, so a
    // tolerance of 6 still tells person from background.
    EXPECT_NEAR(qGreen(composite.pixel(150, 100)), qGreen(kPersonColour), 6); // the person
    EXPECT_NEAR(qRed(composite.pixel(20, 20)), 220, 10); // the forest's red band
    EXPECT_NEAR(qBlue(composite.pixel(20, 190)), 220, 10); // its blue band

    std::vector<double> second;
    ASSERT_TRUE(replace(service, studio(), photoPath, &second).path);
    EXPECT_EQ(second, (std::vector<double> {0.05, 0.6, 0.65, 0.92, 1.0}));
    EXPECT_TRUE(logged(u"BackgroundComposite: 300x200  matte=CACHED  decode="_s));

    // ReadWrite opens the file without truncating it, so the photo's bytes stay as they are and
    // just its modification time moves. A full minute ahead differs from the time of writing even
    // where file times are coarse.
    QFile touched(photoPath);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    std::vector<double> third;
    ASSERT_TRUE(replace(service, forest(), photoPath, &third).path);
    // The same fractions as the first run, 0.2 included, show that the matte was computed again
    // although the picture itself had not changed.
    EXPECT_EQ(third, first);
}

TEST_F(Composite, WhiteStudioGreysThePersonToo)
{
    const BackgroundReplaceResult made = replace(service, studio(), photoPath);
    ASSERT_TRUE(made.path);
    const QImage composite(*made.path);
    // (250 * 2126 + 200 * 7152 + 120 * 722) / 10000 = 204.
    const QRgb person = composite.pixel(150, 100);
    // Red and blue prove the greying, as they were 250 and 120 in the photo. Green was 200 and
    // would pass within 4 of 204 even in colour.
    EXPECT_NEAR(qRed(person), 204, 4);
    EXPECT_NEAR(qGreen(person), 204, 4);
    EXPECT_NEAR(qBlue(person), 204, 4);
    EXPECT_NEAR(qGreen(composite.pixel(20, 20)), 255, 3);
}

// Each row spoils one input and leaves the others good, so the expected code does not depend on
// the order in which the service checks them.
TEST_F(Composite, EveryErrorFromItsInput)
{
    const QString garbage = files.filePath(u"garbage.jpg"_s);
    ASSERT_TRUE(writeFile(garbage, "not a picture"));
    const QString strip = files.filePath(u"strip.png"_s);
    // To cover a photo 300 wide, a strip one pixel wide must grow 300 times, which makes it
    // 1,500,000 rows tall. The file itself decodes, so this row tests the size limit and not the
    // decoder.
    ASSERT_TRUE(writeFile(strip, encoded(drawn(1, 5000, [](int, int) { return qRgb(9, 9, 9); }))));
    // One per cent of the photo is person.
    const QString tiny = files.filePath(u"tiny.jpg"_s);
    ASSERT_TRUE(writeFile(tiny, encoded(personPhoto(QRect(100, 100, 30, 20)), "JPEG", 95)));
    QTemporaryDir noModels;
    PersonMattingService noMatting(noModels.path());
    // A second service over an empty model folder, so that the fixture's own service keeps its
    // working model for the other rows.
    BackgroundCompositeService unmatted(noMatting);

    struct Row
    {
        const char *tag;
        BackgroundCompositeService *service;
        QString source;
        CompositeBackground background;
        const char *error;
    };
    const Row rows[] = {
        {"no photo file", &service, files.filePath(u"gone.jpg"_s), forest(), "missing-source"},
        {"photo unreadable", &service, garbage, forest(), "decode-failed"},
        {"no background file",
         &service,
         photoPath,
         {u"x"_s, files.filePath(u"gone.jpg"_s), false},
         "missing-background"},
        {"background unreadable", &service, photoPath, {u"x"_s, garbage, false}, "missing-background"},
        {"strip past the size cap", &service, photoPath, {u"x"_s, strip, false}, "missing-background"},
        {"no matting model", &unmatted, photoPath, forest(), "matting-failed"},
        {"one per cent person", &service, tiny, forest(), "no-subject"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const BackgroundReplaceResult result = replace(*row.service, row.background, row.source);
        EXPECT_FALSE(result.path);
        // Comparing with an optional makes a result without an error fail too, rather than reading
        // a value that is not there.
        EXPECT_EQ(result.error, std::optional<QString>(QString::fromLatin1(row.error)));
    }
}

// The same photo runs before and after one that ends in no-subject. If the failed run had replaced
// or dropped the kept matte, the last run would have to compute it again.
TEST_F(Composite, PhotoWithoutSubjectLeavesTheKeptMatte)
{
    ASSERT_TRUE(replace(service, forest(), photoPath).path);
    const QString tiny = files.filePath(u"tiny.jpg"_s);
    ASSERT_TRUE(writeFile(tiny, encoded(personPhoto(QRect(100, 100, 30, 20)), "JPEG", 95)));
    EXPECT_EQ(replace(service, forest(), tiny).error, std::optional<QString>(u"no-subject"_s));
    std::vector<double> again;
    ASSERT_TRUE(replace(service, forest(), photoPath, &again).path);
    // The second fraction is 0.6 for a kept matte and 0.2 for a computed one. A list that is too
    // short makes at() throw, which fails the test instead of reading past the end.
    EXPECT_EQ(again.at(1), 0.6);
}

TEST(CompositeFit, CoverDecodesLargeEnoughAndCutsCentred)
{
    // Channels 0, 1 and 2 are red, green and blue, in the order of the bands from top to bottom.
    // The other two channels are 0 in a band, so a value near 220 names the band.
    struct Probe
    {
        int row;
        int channel; // the one at 220
    };
    struct Row
    {
        const char *tag;
        QSize background, photo;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        // Scaled by 3.75 to 3000 x 2250, 125 rows cut from the top, so the
        // red band (rows 0..749) ends at row 624 and the green one
        // (750..1499) at 1374. Little is cut: the whole cover is scaled.
        {"800 x 600 for 3000 x 2000",
         {800, 600},
         {3000, 2000},
         {{0, 0}, {620, 0}, {629, 1}, {1370, 1}, {1379, 2}, {1999, 2}}},
        // Scaled by 2 to 1200 x 1800, 300 rows cut from the top: red to
        // row 299, green to 899. A third is cut: only the cut is scaled.
        {"600 x 900 for 1200 x 1200",
         {600, 900},
         {1200, 1200},
         {{0, 0}, {295, 0}, {304, 1}, {895, 1}, {904, 2}, {1199, 2}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const int width = row.photo.width();
        const std::optional<std::vector<uint8_t>> fitted = BackgroundCompositeService::fitBackground(
            encoded(bands(row.background.width(), row.background.height())), width, row.photo.height());
        ASSERT_TRUE(fitted);
        ASSERT_EQ(fitted->size(), size_t(width) * row.photo.height() * 4);
        // Four bytes a pixel, rows without padding, as the size check above requires. The cast to
        // size_t comes before the multiplication so that the offset is not computed in int.
        auto pixel = [&](int x, int y) { return fitted->data() + (size_t(y) * width + x) * 4; };
        for (const Probe &p : row.probes) {
            SCOPED_TRACE(p.row);
            // The probes keep four or more rows away from a band border, where scaling blends two
            // colours, so a tolerance of 2 is enough and a cut that is off by several rows still
            // fails.
            EXPECT_NEAR(pixel(width / 2, p.row)[p.channel], 220, 2);
        }
    }
}

} // namespace
