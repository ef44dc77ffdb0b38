// The installed fonts: names from file names, one scan per run over the
// folders it is given, and registration that draws with the very file.

#include "app/collage/system_fonts_service.h"
#include "app/core/log.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// These tests copy and read fonts from fixed system paths, so the machine must have the DejaVu
// fonts installed there.
const QString kDejaVu = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s;
const QString kDejaVuBold = u"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"_s;

// Collects log lines while it lives and then puts the earlier sink back. The sink points at this
// very object, so it must stay where it was made.
struct Lines
{
    QStringList lines;
    // Comes after lines, so the list already exists when the sink can first be called.
    LogSink previous = setLogSink([this](const QString &line) { lines << line; });
    ~Lines() { setLogSink(std::move(previous)); }
};

void copyFont(const QString &from, const QString &to)
{
    // QFile::copy does not create folders, so the path is made first; nested targets such as
    // deep/er depend on it.
    QDir().mkpath(QFileInfo(to).path());
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

QStringList list(SystemFontsService &fonts, QSet<QString> exclude = {})
{
    // A timeout turns into a marker entry, so it cannot pass for an empty list in a comparison.
    return tv::testing::awaitTask(fonts.listFamilies(std::move(exclude))).value_or(QStringList {u"(timed out)"_s});
}

bool load(SystemFontsService &fonts, const QString &family)
{
    // A timeout reads as false here, the same as a font that failed to load.
    return tv::testing::awaitTask(fonts.ensureLoaded(family)).value_or(false);
}

QImage drawn(const QFont &font, const QString &text)
{
    QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

} // namespace

TEST(SystemFonts, FamilyNamesComeFromFileNames)
{
    struct Row
    {
        const char *file;
        const char *family;
    };
    // Runs of underscores and hyphens become one space and the ends are trimmed, so "_-" leaves
    // nothing. The extension is matched in any case, while the case of the name is kept. An empty
    // result marks a file that is not offered as a font.
    const Row rows[] = {
        {"arial.ttf", "arial"},
        {"arial_bold-italic.ttf", "arial bold italic"},
        {"My__Font--Name.OTF", "My Font Name"},
        {"Open_Sans-Bold.ttf", "Open Sans Bold"},
        {"_-.ttf", ""},
        {"collection.ttc", ""},
        {"bitmap.fon", ""},
        {"web.woff", ""},
        {"no_extension", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(fontFamilyFromFileName(QString::fromUtf8(row.file)), QString::fromUtf8(row.family));
    }
}

TEST(SystemFonts, OneScanOfTheFoldersInOrder)
{
    QTemporaryDir root;
    const QString system = root.filePath(u"system"_s);
    const QString user = root.filePath(u"user"_s);
    copyFont(kDejaVu, system + u"/arial.ttf"_s);
    copyFont(kDejaVu, system + u"/deep/er/calibri.ttf"_s);
    copyFont(kDejaVu, system + u"/Bahnschrift.otf"_s);
    copyFont(kDejaVu, system + u"/rubik.ttf"_s);
    copyFont(kDejaVu, system + u"/skip.woff"_s);
    // The link points to a good font with a usable name, yet "linked" is in none of the lists
    // below: links are passed over.
    ASSERT_TRUE(QFile::link(system + u"/arial.ttf"_s, system + u"/linked.ttf"_s));
    // The same name with bold contents, so that the style can later show which of the two files
    // was chosen.
    copyFont(kDejaVuBold, user + u"/arial.ttf"_s);
    copyFont(kDejaVu, user + u"/RUBIK.otf"_s);

    const QStringList folders {root.filePath(u"missing"_s), system, user};
    {
        SCOPED_TRACE("the first call's exclusions hold for the run");
        SystemFontsService fonts(folders);
        // The exclusion ignores case, so "Rubik" removes both rubik.ttf and RUBIK.otf. The sorting
        // ignores case too, which puts Bahnschrift between arial and calibri.
        EXPECT_EQ(list(fonts, {u"Rubik"_s}), (QStringList {u"arial"_s, u"Bahnschrift"_s, u"calibri"_s}));
        EXPECT_EQ(list(fonts), (QStringList {u"arial"_s, u"Bahnschrift"_s, u"calibri"_s}));
    }
    {
        SCOPED_TRACE("without exclusions first, a later one changes nothing");
        SystemFontsService fonts(folders);
        // The two arial files merge into one entry because their names are identical; rubik and
        // RUBIK differ in case and both stay.
        const QStringList all {u"arial"_s, u"Bahnschrift"_s, u"calibri"_s, u"rubik"_s, u"RUBIK"_s};
        EXPECT_EQ(list(fonts), all);
        EXPECT_EQ(list(fonts, {u"rubik"_s}), all);
        // The name in the first folder wins: arial is the regular file.
        ASSERT_TRUE(load(fonts, u"arial"_s));
        EXPECT_EQ(QFontInfo(fonts.font(u"arial"_s, 20)).styleName(), QRawFont(kDejaVu, 20).styleName());
    }
    {
        SCOPED_TRACE("two callers in one turn share the scan");
        SystemFontsService fonts(folders);
        std::optional<QStringList> a;
        std::optional<QStringList> b;
        auto first = [&]() -> QCoro::Task<> { a = co_await fonts.listFamilies(); };
        // Made outside: GCC 12 cannot take a string literal inside a
        // coroutine lambda.
        const QSet<QString> arialOnly {u"arial"_s};
        auto second = [&]() -> QCoro::Task<> { b = co_await fonts.listFamilies(arialOnly); };
        // A QCoro task starts running when it is called, so both requests are made before the
        // event loop turns again.
        auto runA = first();
        auto runB = second();
        EXPECT_TRUE(tv::testing::awaitTask(fonts.listFamilies()).has_value());
        // The listing awaited above may finish before the other two have resumed, so they get a
        // few more turns of the loop.
        for (int i = 0; i < 20 && !(a && b); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(a && b);
        // The second caller excluded arial and still gets the first caller's list, arial included.
        EXPECT_EQ(*a, *b);
        EXPECT_TRUE(a->contains(u"arial"_s));
    }
}

TEST(SystemFonts, LoadingReadsAFileOnceAndReportsADamagedOne)
{
    QTemporaryDir root;
    copyFont(kDejaVu, root.filePath(u"Plain_Sans.ttf"_s));
    QFile broken(root.filePath(u"broken.ttf"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The name is a proper font name, so the scan lists the file; the damage shows only when it is
    // loaded.
    broken.write(QByteArray(4096, 'x'));
    broken.close();

    SystemFontsService fonts({root.path()});
    Lines log;
    EXPECT_FALSE(load(fonts, u"Nothing Like It"_s));
    EXPECT_TRUE(log.lines.isEmpty()) << "an unknown family logs nothing";

    EXPECT_TRUE(load(fonts, u"Plain Sans"_s));
    // With the file gone, the second load can succeed only from what is already registered.
    ASSERT_TRUE(QFile::remove(root.filePath(u"Plain_Sans.ttf"_s)));
    EXPECT_TRUE(load(fonts, u"Plain Sans"_s)) << "loaded once, not read again";

    EXPECT_FALSE(load(fonts, u"broken"_s));
    // A failure is not remembered: the second call tries the file again and logs again, hence two
    // lines below.
    EXPECT_FALSE(load(fonts, u"broken"_s));
    // Only the start of the line is compared, since the reason after the colon is left open.
    const QString line
        = u"SystemFontsService: failed to load \"broken\" from "_s + root.filePath(u"broken.ttf"_s) + u": "_s;
    ASSERT_EQ(log.lines.size(), 2) << log.lines.join(u'\n').toStdString();
    EXPECT_TRUE(log.lines[0].startsWith(line)) << log.lines[0].toStdString();
    EXPECT_TRUE(log.lines[1].startsWith(line));
}

TEST(SystemFonts, TheInstalledFontsAreFoundAndDrawWithTheirOwnFile)
{
    SystemFontsService fonts;
    const QStringList all = list(fonts);
    for (const QString &family : {u"DavidCLM Bold"_s, u"NotoSansHebrew Regular"_s, u"DejaVuSans"_s})
        EXPECT_TRUE(all.contains(family)) << family.toStdString();

    // Qt knows the file as "David CLM", style "Bold"; the name we show is
    // ours, and a caption naming it must draw with that file.
    ASSERT_TRUE(load(fonts, u"DavidCLM Bold"_s));
    const QString hebrew = u"שלום עולם"_s;
    const QImage ours = drawn(fonts.font(u"DavidCLM Bold"_s, 40), hebrew);
    // Reads the names straight from the file, so the font built from them owes nothing to the
    // service under test.
    const QRawFont file(u"/usr/share/fonts/truetype/culmus/DavidCLM-Bold.otf"_s, 40);
    ASSERT_TRUE(file.isValid());
    QFont own(file.familyName());
    own.setStyleName(file.styleName());
    own.setPixelSize(40);
    EXPECT_EQ(ours, drawn(own, hebrew));
    QFont fallback = QGuiApplication::font();
    fallback.setPixelSize(40);
    // Guards the equality above: if both fonts had fallen back to the default, the two pictures
    // would match for the wrong reason.
    EXPECT_NE(ours, drawn(fallback, hebrew));
    // A family that was not loaded gives the application's font at the requested pixel size, and
    // no error.
    EXPECT_EQ(fonts.font(u"never loaded"_s, 40), fallback);
}
