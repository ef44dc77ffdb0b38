// Files dropped from the desktop onto the canvas, decoded for real and
// developed by the real host: where they land, which files a drop takes,
// and what the message says.

#include "app/collage/collage_image_cache.h"
#include "app/core/host_link.h"
#include "app/photos/raw_develop_service.h"
#include "collage_canvas_fixture.h"
#include "support/dng_writer.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QFile>
#include <QUrl>

using namespace tv;
using namespace tv::testing;
using namespace Qt::StringLiterals;

namespace {

// Writes files to a temporary folder, drops them on the canvas as the desktop would and checks
// where the photos land. The fixture builds the controller with the real decoder, and the
// constructor connects a host that develops raw files. Most tests lay out cells, write files and
// call dropOn. Decoding ends after the drop event has returned, so dropOn waits until the project
// changes or a message arrives; the test then compares cells, overflow, library and messages.
class DropTest : public CanvasFixture
{
protected:
    DropTest()
        : CanvasFixture(decodeImageFile)
        , dir(QString::fromStdString(makeTempDir("drops")))
    {
        // The base class has already built controller and canvas here, and host is a member, so
        // its messenger exists before the body hands it out.
        setHostLink({host.messenger(), nullptr, {}});
        RawDevelopService::resetForTesting();
        QObject::connect(canvas.get(), &CollageCanvas::message, [this](const QString &m) { messages << m; });
    }
    ~DropTest() override
    {
        // The message connection writes to messages, a member of this class, which would die
        // before the base's canvas; so the canvas goes first.
        canvas.reset();
        RawDevelopService::resetForTesting();
        // Clears the link while host, whose messenger it held, still exists.
        setHostLink({});
    }

    QString jpeg(const QString &name)
    {
        const QString path = dir + u'/' + name;
        EXPECT_TRUE(writeJpegFixture(path.toStdString(), JpegFixture {}));
        return path;
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir + u'/' + name;
        // The file closes when the function returns, so the bytes are written before the path
        // reaches a drop. The content need not match the extension, which lets a test make a
        // broken photo.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    // Drops the files on the cell and waits until the controller or the
    // message bar has heard of them.
    void dropOn(int cellIndex, const QStringList &paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        const ProjectPtr before = controller->project();
        // Counted before the drop, so a message sent while the event is still being handled is
        // heard too.
        const int heard = int(messages.size());
        // The hover must be accepted even for files the drop will refuse: what the extension rules
        // out shows in the message afterwards.
        EXPECT_TRUE(dragOver(mime, cell(cellIndex).center(), true));
        EXPECT_FALSE(surface().fileDropHover());
        // The first sign ends the wait. A test that checks both project and messages needs both to
        // be there by then.
        EXPECT_TRUE(spinUntil([&] { return controller->project() != before || messages.size() > heard; }, 60000));
    }

    HostHarness host;
    QString dir;
    QStringList messages;
};

TEST_F(DropTest, FivePhotosOnCellOneFillOnAndOverflow)
{
    setCells(LayoutSplit::grid(2, 2), {photo(0), photo(1)});
    QStringList five;
    for (int i = 0; i < 5; ++i)
        five << jpeg(u"d%1.jpg"_s.arg(i));
    dropOn(1, five);
    // The first file takes cell 1 from p1, the next two fill the empty cells 2 and 3, and cell 0,
    // before the target, keeps its photo. That leaves d3 and d4 without a cell.
    EXPECT_EQ(cellPaths(), (QStringList {u"p0.jpg"_s, u"d0.jpg"_s, u"d1.jpg"_s, u"d2.jpg"_s}));
    ASSERT_EQ(project().overflow().size(), 2);
    EXPECT_EQ(project().overflow().at(0).path, five.at(3));
    EXPECT_EQ(messages, QStringList {u"2 תמונות לא נכנסו לפריסה — אפשר להתאים פריסה לכל התמונות"_s});
    for (const QString &path : five)
        EXPECT_TRUE(project().library().contains(path));
}

TEST_F(DropTest, OnlyImageFilesAreTaken)
{
    setCells(LayoutSplit::grid(2, 2), {photo(0)});
    const ProjectPtr before = controller->project();
    dropOn(2, {file(u"notes.txt"_s, "hello"), file(u"list.csv"_s, "a,b")});
    EXPECT_EQ(messages, QStringList {u"אפשר לגרור לכאן רק קבצי תמונה"_s});
    // Compares the pointer, not the content: a refused drop sets no new project.
    EXPECT_EQ(controller->project(), before);

    // Upper and mixed case are images too; the text file is skipped quietly.
    messages.clear();
    dropOn(2, {jpeg(u"UPPER.JPG"_s), file(u"notes.txt"_s, "hello")});
    EXPECT_EQ(cellPaths(), (QStringList {u"p0.jpg"_s, u"-"_s, u"UPPER.JPG"_s, u"-"_s}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DropTest, ARawFileIsDevelopedByTheHost)
{
    setCells(LayoutSplit::grid(2, 2), {});
    const QString raw = dir + u"/shot.DNG"_s;
    ASSERT_TRUE(writeDngFixture(raw.toStdString(), DngFixture {}));
    dropOn(3, {raw});
    const auto &landed = project().cellSlots()[3];
    ASSERT_TRUE(landed);
    // The slot's path need not be the DNG itself, so the service is asked which raw file it came
    // from.
    EXPECT_EQ(RawDevelopService::rawSourceOf(landed->path), raw);
    EXPECT_GT(landed->w, 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DropTest, FilesThatCannotBeOpenedAreCounted)
{
    setCells(LayoutSplit::grid(2, 2), {});
    const QString broken = file(u"broken.Cr3"_s, "not a raw file at all");
    const QString damaged = file(u"damaged.jpg"_s, "not a jpeg");
    const QString good = jpeg(u"good.jpg"_s);
    // The first two have photo extensions, so they pass the filter and fail on opening; one
    // message counts both. Neither uses up a cell, so the third file still lands in the target.
    dropOn(0, {broken, damaged, good});
    EXPECT_EQ(messages, QStringList {u"2 קבצים לא נפתחו"_s});
    EXPECT_EQ(cellPaths(), (QStringList {u"good.jpg"_s, u"-"_s, u"-"_s, u"-"_s}));
}

TEST_F(DropTest, TheHighlightFollowsTheNearestCell)
{
    setCells(LayoutSplit::grid(2, 2), {});
    QMimeData mime;
    // No a.jpg is written; the highlight has to work from the URL alone.
    mime.setUrls({QUrl::fromLocalFile(dir + u"/a.jpg"_s)});
    // In the margin beside cell 3, the nearest.
    const QPointF beside = cell(3).bottomRight() + QPointF(5, 5);
    const QPoint local = surface().toWidget(beside);
    QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&surface(), &enter);
    EXPECT_TRUE(surface().fileDropHover());
    EXPECT_EQ(surface().fileDropTarget(), 3);
    QDragMoveEvent move(surface().toWidget(cell(0).center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&surface(), &move);
    EXPECT_EQ(surface().fileDropTarget(), 0);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&surface(), &leave);
    EXPECT_FALSE(surface().fileDropHover());
    // The target is an optional, so no target differs from cell 0.
    EXPECT_FALSE(surface().fileDropTarget());
}

} // namespace
