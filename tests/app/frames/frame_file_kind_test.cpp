/*
 * Checks how a picture file is judged to be a frame and which kind it is. The tests paint small
 * PNGs into temporary folders, hand their paths to asynchronous functions and wait for the
 * answers. Inference goes by the file name first, then by the shape, then by the box around the
 * visible pixels, and ends at an unsure portrait. That box and the test for transparency are also
 * checked alone, with pixels placed on and between the sampled positions. Files that are missing
 * or do not decode must give a plain answer too.
 */
#include "app/frames/frame_file_kind.h"

#include "app/core/texts.h"
#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <functional>

using namespace Qt::StringLiterals;
using tv::FrameBox;
using tv::FrameTypeGuess;
using tv::InferredFrameType;

namespace {

const QColor kArt(200, 40, 40, 255);

// A transparent canvas with opaque artwork where `visible` says so.
QString writeFrame(const QString &name, int w, int h, const std::function<bool(int, int)> &visible)
{
    // A new QImage holds undefined pixels, so the loops set each one, the transparent ones
    // included.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, visible(x, y) ? kArt.rgba() : qRgba(0, 0, 0, 0));
    }
    const QString path = QString::fromStdString(tv::testing::makeTempDir("frame")) + u"/"_s + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The format decides whether the file has an alpha channel at all. The fill is opaque in either
// case.
QString writeOpaque(const QString &name, int w, int h, QImage::Format format)
{
    QImage image(w, h, format);
    image.fill(QColor(30, 90, 160));
    const QString path = QString::fromStdString(tv::testing::makeTempDir("opaque")) + u"/"_s + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// The extension passes for a picture and the content does not, so the failure comes from decoding.
QString writeJunk()
{
    const QString path = QString::fromStdString(tv::testing::makeTempDir("junk")) + u"/broken.png"_s;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("definitely not a picture");
    return path;
}

// The name is passed apart from the path, so one file can be judged under many names. A task that
// yields no result becomes a default guess.
FrameTypeGuess infer(const QString &path, const QString &name)
{
    return tv::testing::awaitTask(tv::inferFrameType(path, name)).value_or(FrameTypeGuess {});
}

const FrameTypeGuess kPortraitCertain {InferredFrameType::portrait, false};
const FrameTypeGuess kLandscapeCertain {InferredFrameType::landscape, false};
const FrameTypeGuess kPolaroidCertain {InferredFrameType::polaroid, false};
// Differs from the certain portrait in the flag alone, so a comparison also catches an answer that
// is right in kind but wrong in certainty.
const FrameTypeGuess kUnsure {InferredFrameType::portrait, true};

auto all = [](int, int) { return true; };

} // namespace

TEST(InferFrameType, TheNameDecidesFirst)
{
    // The file's shape says landscape; every name below overrules it.
    const QString wide = writeFrame(u"wide.png"_s, 60, 30, all);
    struct Row
    {
        const char16_t *name;
        FrameTypeGuess guess;
    };
    const Row rows[] = {
        {u"Polaroid_Frame.png", kPolaroidCertain},
        {u"portrait landscape.png", kPortraitCertain}, // portrait words are tested first
        {u"VERTICAL-gold.png", kPortraitCertain},
        {u"island.png", kLandscapeCertain}, // "land" anywhere
        {u"Horizontal.PNG", kLandscapeCertain},
        {u"מסגרת פולארויד.png", kPolaroidCertain},
        {u"מסגרת לאורך.png", kPortraitCertain},
        {u"רוחב זהב.png", kLandscapeCertain},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.name).toStdString());
        EXPECT_EQ(infer(wide, QString::fromUtf16(row.name)), row.guess);
    }
    // Names alone need no readable file.
    EXPECT_EQ(infer(u"/nowhere/x.png"_s, u"polaroid.png"_s), kPolaroidCertain);
}

TEST(InferFrameType, HebrewNamesStillCountInEnglish)
{
    // A square, fully visible picture says nothing about its kind, so a certain answer can come
    // from the name alone.
    const QString square = writeFrame(u"sq.png"_s, 40, 40, all);
    tv::isEnglishNotifier().setValue(true);
    EXPECT_EQ(infer(square, u"מסגרת לאורך.png"_s), kPortraitCertain);
    EXPECT_EQ(infer(square, u"רוחב.png"_s), kLandscapeCertain);
    EXPECT_EQ(infer(square, u"פולארויד.png"_s), kPolaroidCertain);
    // The language is shared by the whole process, so it is set back for the tests that follow.
    tv::isEnglishNotifier().setValue(false);
}

TEST(InferFrameType, ThenTheShapeThenTheVisibleArtwork)
{
    struct Row
    {
        const char *tag;
        int w, h;
        std::function<bool(int, int)> visible;
        FrameTypeGuess guess;
    };
    // A clear ratio decides at once: 300/200 = 1.5 is landscape. For a square the visible box is
    // measured: columns 40 to 159 of 200 make it taller than wide. A transparent centre changes
    // nothing, because the border still stretches the box over the whole picture.
    const Row rows[] = {
        {"3:2 picture", 300, 200, all, kLandscapeCertain},
        {"2:3 picture", 200, 300, all, kPortraitCertain},
        // |1000/1060 - 1| = 0.057: near square, and fully opaque, so the box
        // is near square as well.
        {"near square, opaque", 100, 106, all, kUnsure},
        {"square with a tall artwork", 200, 200, [](int x, int) { return x >= 40 && x < 160; }, kPortraitCertain},
        {"square with a wide artwork", 200, 200, [](int, int y) { return y >= 50 && y < 150; }, kLandscapeCertain},
        {"full-bleed square with a transparent centre", 200, 200,
         [](int x, int y) { return x < 20 || x >= 180 || y < 20 || y >= 180; }, kUnsure},
        {"nothing visible", 100, 100, [](int, int) { return false; }, kUnsure},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The name a.png contains none of the known words, so the decision passes on to the
        // picture.
        EXPECT_EQ(infer(writeFrame(u"a.png"_s, row.w, row.h, row.visible), u"a.png"_s), row.guess);
    }
    EXPECT_EQ(infer(writeJunk(), u"broken.png"_s), kUnsure);
    EXPECT_EQ(infer(u"/nowhere/x.png"_s, u"x.png"_s), kUnsure);
}

TEST(TransparentWindowBox, BoundsTheVisibleSamples)
{
    // 100 x 100 samples every second pixel: the box ends on the last sample
    // inside the artwork.
    const QString tall = writeFrame(u"tall.png"_s, 100, 100, [](int x, int) { return x >= 20 && x < 60; });
    const auto box = tv::testing::awaitTask(tv::transparentWindowBox(tall));
    // The outer optional says that the task finished, the inner one that a box was found. Both are
    // checked before the double dereference below.
    ASSERT_TRUE(box.has_value() && box->has_value());
    // The bounds are inclusive sample positions. The artwork covers columns 20 to 59, and the last
    // even one is 58; the rows run from 0 to 98.
    EXPECT_EQ(**box, (FrameBox {20, 0, 58, 98}));

    // Alpha 10 is not visible, 11 is.
    QImage faint(50, 50, QImage::Format_ARGB32);
    faint.fill(qRgba(255, 255, 255, 10));
    faint.setPixel(10, 30, qRgba(255, 255, 255, 11));
    const QString faintPath = QString::fromStdString(tv::testing::makeTempDir("faint")) + u"/f.png"_s;
    ASSERT_TRUE(faint.save(faintPath, "PNG"));
    const auto one = tv::testing::awaitTask(tv::transparentWindowBox(faintPath));
    ASSERT_TRUE(one.has_value() && one->has_value());
    // A single visible sample gives a box whose two corners are the same point.
    EXPECT_EQ(**one, (FrameBox {10, 30, 10, 30}));

    // Three ways to have no box: a file that does not decode, a picture one pixel wide although it
    // is fully visible, and one with nothing visible. The task still finishes; its answer is just
    // empty.
    for (const QString &path : {writeJunk(), writeFrame(u"line.png"_s, 1, 50, all),
                                writeFrame(u"empty.png"_s, 40, 40, [](int, int) { return false; })}) {
        SCOPED_TRACE(path.toStdString());
        const auto none = tv::testing::awaitTask(tv::transparentWindowBox(path));
        ASSERT_TRUE(none.has_value());
        EXPECT_FALSE(none->has_value());
    }
}

TEST(LooksLikeFrameImage, TrueOnlyForSampledTransparency)
{
    auto looks
        = [](const QString &path) { return tv::testing::awaitTask(tv::looksLikeFrameImage(path)).value_or(false); };
    EXPECT_FALSE(looks(writeOpaque(u"rgb.png"_s, 40, 30, QImage::Format_RGB32)));
    // This file can hold transparency but has none, so an alpha channel by itself does not make a
    // frame.
    EXPECT_FALSE(looks(writeOpaque(u"rgba.png"_s, 40, 30, QImage::Format_ARGB32)));
    EXPECT_FALSE(looks(writeJunk()));
    EXPECT_FALSE(looks(u"/nowhere/x.png"_s));
    EXPECT_TRUE(looks(writeFrame(u"window.png"_s, 40, 30, [](int x, int) { return x < 10; })));

    // 500 x 500 pixels are sampled every 5th pixel in reading order: a
    // transparent pixel between samples is not seen, one on a sample is.
    auto single = [](int index) { return [index](int x, int y) { return y * 500 + x != index; }; };
    // Index 7 is column 7 of the first row, between the samples at 5 and 10, so the hole goes
    // unseen. Index 10 falls on a sample and is enough on its own.
    EXPECT_FALSE(looks(writeFrame(u"hidden.png"_s, 500, 500, single(7))));
    EXPECT_TRUE(looks(writeFrame(u"seen.png"_s, 500, 500, single(10))));
}
