// The jobs strip over a page, driven by the real queue against a test
// server whose transforms hang until their time limit, with a fake clock
// for the ticker and the elapsed seconds.

#include "ai_client_fixture.h"

#include "app/ai/ai_jobs_indicator.h"
#include "app/ai/ai_studio_dialog.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/jobs/ai_jobs_service.h"
#include "app/photos/image_store.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <iostream>

namespace tv {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ScriptedReply;

// A real job queue and its strip over an 800 x 600 page. page is declared after jobs and so is
// destroyed first, taking the strip with it while the queue the strip refers to still exists.
struct StripFixture : AiClientFixture
{
    StripFixture()
        : jobs(AiJobsService::Links {.credits = &service,
                                     .refiner = {},
                                     .compositor = nullptr,
                                     .creations = std::make_shared<AiCreationsStore>(preferences, folder, clock),
                                     .images = &images,
                                     .clock = &clock})
        , strip(new AiJobsIndicator(
              jobs, clock, [this] { return &page; }, &page))
    {
        page.resize(800, 600);
        page.show();
    }

    // Children are looked up by object name at each call, so these helpers keep working after a
    // test replaces the strip.
    QString chipText() const { return strip->findChild<QPushButton *>(u"aiJobsChip"_s)->text(); }
    QString titleText() const { return strip->findChild<QLabel *>(u"aiJobsTitle"_s)->text(); }
    // isVisibleTo(strip) ignores whether the strip itself is hidden, so this tells the chip state
    // apart from the strip's own visibility.
    bool chipShown() const { return strip->findChild<QPushButton *>(u"aiJobsChip"_s)->isVisibleTo(strip); }
    // The visible tiles' status lines, top to bottom.
    // New tiles show on the next turn of the event loop.
    QStringList statuses() const
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (QLabel *label : strip->findChildren<QLabel *>(u"aiJobStatus"_s)) {
            if (label->isVisibleTo(strip))
                out << label->text();
        }
        return out;
    }

    ImageStore images {clock};
    AiJobsService jobs;
    QWidget page;
    AiJobsIndicator *strip;
};

// The thumbnail path is a placeholder; tests that look at the picture put a real file there.
AiJobRequest request(const QString &title)
{
    AiJobRequest r;
    r.title = title;
    r.prompt = u"ים"_s;
    r.sourcePath = u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s;
    r.thumbPath = u"/nowhere/beach_thumb.jpg"_s;
    r.cost = 1;
    return r;
}

TEST(AiJobsStrip, ShowsTheQueueTicksWhileActiveAndHidesUnderTheStudio)
{
    StripFixture f;
    ASSERT_TRUE(f.started);
    EXPECT_TRUE(f.strip->isHidden()) << "no jobs";
    EXPECT_FALSE(f.strip->isTicking());

    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    f.jobs.submit(request(u"one"_s));
    f.jobs.submit(request(u"two"_s));
    // Two requests on the wire at once show that the second job does not wait for the first.
    ASSERT_TRUE(f.server.waitForRequests(2));
    EXPECT_FALSE(f.strip->isHidden());
    EXPECT_EQ(f.strip->geometry().left(), 16);
    // QRect::bottom() is one less than top plus height, hence the + 1: on a page 600 high the
    // strip ends at 584, with bottom() at 583.
    EXPECT_EQ(f.strip->geometry().bottom() + 1, f.page.height() - 16);
    EXPECT_EQ(f.titleText(), tv::tr(u"יצירות AI · {0} בתהליך"_s, {u"2"_s}));
    EXPECT_TRUE(f.strip->isTicking());
    ASSERT_EQ(f.statuses().size(), 2);
    EXPECT_TRUE(f.statuses()[0].endsWith(u" · 0 "_s + tv::tr(u"שנ׳"_s))) << f.statuses()[0].toStdString();
    f.clock.advance(3s);
    ASSERT_EQ(f.statuses().size(), 2);
    EXPECT_TRUE(f.statuses()[0].endsWith(u" · 3 "_s + tv::tr(u"שנ׳"_s))) << f.statuses()[0].toStdString();

    f.strip->findChild<QPushButton *>(u"aiJobsCollapse"_s)->click();
    EXPECT_TRUE(f.chipShown());
    EXPECT_TRUE(f.chipText().endsWith(tv::tr(u"AI · {0} בתהליך"_s, {u"2"_s}))) << f.chipText().toStdString();

    // The count is shared by the whole program, so it must be back at 0 before the test ends or
    // later strips would stay hidden.
    AiStudioDialog::openCount().increment();
    EXPECT_TRUE(f.strip->isHidden()) << "a studio is open";
    AiStudioDialog::openCount().setValue(0);
    EXPECT_FALSE(f.strip->isHidden());
    EXPECT_TRUE(f.chipShown()) << "back as it was";

    // Moves the fake clock past the transforms' time limit, so both held jobs fail. The chip then
    // reports 0 ready, as failed jobs are not counted as results.
    f.clock.advance(201s);
    ASSERT_TRUE(waitUntil([&] { return f.jobs.activeCount() == 0; }));
    EXPECT_FALSE(f.strip->isTicking());
    EXPECT_TRUE(f.chipText().endsWith(tv::tr(u"AI · {0} מוכנות"_s, {u"0"_s}))) << f.chipText().toStdString();

    // Retry from the failed tile: a new queued tile on top.
    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    // Whether the strip is open as a panel is kept by the jobs service, so it can be changed there
    // and not just with a click.
    f.jobs.setExpanded(true);
    const QString oldTop = f.jobs.jobs().front().id;
    f.strip->findChildren<QPushButton *>(u"aiJobRetry"_s).front()->click();
    QCoreApplication::processEvents();
    const QList<AiJob> jobs = f.jobs.jobs();
    // The total stays at 2: the retry puts a new job with its own id at the front and the failed
    // one it came from goes.
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_NE(jobs.front().id, oldTop);
    EXPECT_NE(jobs.front().status, AiJobStatus::failed);
    EXPECT_EQ(f.titleText(), tv::tr(u"יצירות AI · {0} בתהליך"_s, {u"1"_s}));
}

QByteArray pictureReply(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Base64 has no quotes or backslashes, so the picture can go into the JSON string without
    // escaping. PNG keeps the colour exact for the later comparison.
    return R"({"ok": true, "image_base64": ")" + bytes.toBase64() + "\"}";
}

QImage filled(QColor colour)
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The visible tile's thumbnail, once it is of that file; none when it
// never is.
QLabel *thumbnailOf(AiJobsIndicator *strip, const QString &path)
{
    QLabel *found = nullptr;
    // Thumbnails load through the event loop, so this polls until a visible one carries the wanted
    // path. Matching the path keeps the source picture from being taken for the result.
    waitUntil([&] {
        for (QLabel *thumb : strip->findChildren<QLabel *>(u"aiJobThumb"_s)) {
            if (thumb->isVisibleTo(strip) && thumb->property("thumbPath").toString() == path)
                found = thumb;
        }
        return found != nullptr;
    });
    return found;
}

// The colour in the middle of the thumbnail; invalid when there is no
// picture.
QColor thumbnailColour(AiJobsIndicator *strip, const QString &path)
{
    QLabel *thumb = thumbnailOf(strip, path);
    const QImage image = thumb ? thumb->pixmap().toImage() : QImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(AiJobsStrip, TheThumbnailTurnsFromTheSourceToTheResult)
{
    StripFixture f;
    ASSERT_TRUE(f.started);
    const QString thumb = f.folder + u"/beach_thumb.png"_s;
    ASSERT_TRUE(filled(QColor(220, 20, 20)).save(thumb));
    // The source is red and the result blue, so a single pixel tells which of them the tile shows.
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, pictureReply(filled(QColor(20, 20, 220)))));
    AiJobRequest r = request(u"ים"_s);
    r.thumbPath = thumb;
    const AiJob job = f.jobs.submit(r);

    const QColor before = thumbnailColour(f.strip, thumb);
    ASSERT_TRUE(before.isValid());
    // The limits are loose on purpose: 220 has to stay above 180 and 20 below 60, which leaves
    // room for small shifts from scaling or compression.
    EXPECT_GT(before.red(), 180) << "the source while the AI works";
    EXPECT_LT(before.blue(), 60);
    ASSERT_TRUE(waitUntil([&] { return f.jobs.job(job.id)->status == AiJobStatus::done; }));
    const QColor after = thumbnailColour(f.strip, f.jobs.job(job.id)->creationPath.value_or(QString()));
    ASSERT_TRUE(after.isValid());
    EXPECT_GT(after.blue(), 180) << "the result once it is there";
    EXPECT_LT(after.red(), 60);
}

class AiJobsStripScreens : public ::testing::TestWithParam<bool>
{
protected:
    // Language and direction belong to the whole application, so they are put back here. TearDown
    // also runs when a failed ASSERT has left the test early.
    void TearDown() override
    {
        setAppLanguage(false);
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
};

// Creates the folder on the way. An empty name gives the folder itself, which the test prints at
// its end.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariableIsSet("TV_SCREENSHOT_DIR") ? qEnvironmentVariable("TV_SCREENSHOT_DIR")
                                                                       : QDir::tempPath() + u"/screenshots"_s;
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

// A ready, a failed and a running job over a page, expanded and as a chip,
// in the language's direction, 16 px from the page's left and bottom.
TEST_P(AiJobsStripScreens, PanelAndChipOverAPage)
{
    const bool english = GetParam();
    StripFixture f;
    ASSERT_TRUE(f.started);
    // As the root does when the language is chosen: the whole application
    // reads in its direction, and the strip is made in that language.
    setAppLanguage(english);
    QApplication::setLayoutDirection(appTextDirection());
    f.page.setLayoutDirection(appTextDirection());
    // The fixture made its strip before the language was set, so it is replaced by one built
    // afterwards. Without the delete, two strips would lie on the page.
    delete f.strip;
    f.strip = new AiJobsIndicator(
        f.jobs, f.clock, [&f] { return &f.page; }, &f.page);
    const QString thumb = f.folder + u"/beach_thumb.png"_s;
    ASSERT_TRUE(filled(QColor(220, 140, 40)).save(thumb));
    // The transforms are answered in this order: a picture, a refusal for lack of credits, and a
    // request held open.
    f.server.script(apiPath("/transform"), ScriptedReply::json(200, pictureReply(filled(QColor(40, 120, 220)))));
    f.server.script(apiPath("/transform"),
                    ScriptedReply::json(402, R"({"ok": false, "message": "אין מספיק קרדיטים", "code": "credits"})"));
    f.server.script(apiPath("/transform"), ScriptedReply {.hold = true});
    const QString longTitle = u"חוף בשקיעה עם שמיים כתומים וסירות מפרש רחוקות באופק"_s;
    for (const QString &title : {u"צבעי מים"_s, u"קומיקס"_s, longTitle}) {
        AiJobRequest r = request(title);
        r.thumbPath = thumb;
        const AiJob job = f.jobs.submit(r);
        if (title != longTitle) {
            // The next job is submitted after this one has ended, so that each gets the answer
            // meant for it. The comparison relies on the enum's order, with done and failed after
            // the unfinished states.
            ASSERT_TRUE(waitUntil([&] { return f.jobs.job(job.id)->status >= AiJobStatus::done; }));
        }
    }
    ASSERT_TRUE(f.server.waitForRequests(3));
    f.clock.advance(std::chrono::seconds(7));
    QCoreApplication::processEvents();

    EXPECT_EQ(f.strip->layoutDirection(), english ? Qt::LeftToRight : Qt::RightToLeft);
    EXPECT_EQ(f.titleText(), english ? u"AI creations · 1 in progress"_s : u"יצירות AI · 1 בתהליך"_s);
    // Newest first: the running job, then the failed one, then the ready one, the reverse of the
    // order of submission.
    const QStringList lines = f.statuses();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(english ? u" · 7 sec."_s : u" · 7 שנ׳"_s)) << lines[0].toStdString();
    EXPECT_EQ(lines[1], u"אין מספיק קרדיטים"_s) << "the server's message as it came";
    EXPECT_TRUE(lines[2].endsWith(english ? u"Ready · click to view"_s : u"מוכנה · לחצו לצפייה"_s))
        << lines[2].toStdString();
    auto *title = f.strip->findChild<QLabel *>(u"aiJobsTitle"_s);
    auto *collapse = f.strip->findChild<QPushButton *>(u"aiJobsCollapse"_s);
    const int titleX = title->mapTo(f.strip, QPoint(0, 0)).x();
    const int collapseX = collapse->mapTo(f.strip, QPoint(0, 0)).x();
    // In English the collapse button must be to the right of the title, in Hebrew to the left, so
    // the comparison has to equal the language flag.
    EXPECT_EQ(collapseX > titleX, english) << "the header reads in the language's direction";
    // Every tile shows whole inside the list, the long title cut rather
    // than widening the panel.
    auto *list = f.strip->findChild<QScrollArea *>(u"aiJobsList"_s);
    int tiles = 0;
    for (QWidget *tile : f.strip->findChildren<QWidget *>(u"aiJobTile"_s)) {
        if (!tile->isVisibleTo(f.strip))
            continue;
        ++tiles;
        // Tile positions are moved into the viewport's coordinates, so a tile that is cut off or
        // scrolled out of view fails the check.
        const QRect placedIn(tile->mapTo(list->viewport(), QPoint(0, 0)), tile->size());
        EXPECT_TRUE(list->viewport()->rect().contains(placedIn))
            << placedIn.x() << "," << placedIn.y() << " " << placedIn.width() << "x" << placedIn.height();
    }
    // Without this count the loop would also pass if no tile were visible.
    EXPECT_EQ(tiles, 3);
    EXPECT_EQ(f.strip->findChild<QWidget *>(u"aiJobsPanel"_s)->width(), 270);
    // Checked for the panel and again for the chip: the strip changes size but keeps its corner,
    // and the left margin is the same in Hebrew.
    const auto placed = [&] {
        EXPECT_EQ(f.strip->geometry().left(), 16);
        EXPECT_EQ(f.strip->geometry().bottom() + 1, f.page.height() - 16);
    };
    placed();
    const QString suffix = english ? u"_en.png"_s : u"_he.png"_s;
    EXPECT_TRUE(f.page.grab().save(screenshotPath(u"ai_jobs_strip_panel"_s + suffix)));

    collapse->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.chipText().endsWith(english ? u"AI · 1 in progress"_s : u"AI · 1 בתהליך"_s))
        << f.chipText().toStdString();
    placed();
    EXPECT_TRUE(f.page.grab().save(screenshotPath(u"ai_jobs_strip_chip"_s + suffix)));
    std::cout << "screenshots: " << screenshotPath({}).toStdString() << std::endl;
}

// false runs the test in Hebrew and true in English. The second argument turns the flag into a
// readable test name.
INSTANTIATE_TEST_SUITE_P(Languages, AiJobsStripScreens, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("English") : std::string("Hebrew");
                         });

} // namespace
} // namespace tv
