/*
 * Checks which changes to the photos and the page setup give a new render key and which leave it
 * as it was. The two table tests work alike: every row starts from a fresh base state, changes one
 * thing and compares the result with a base key computed once at the start. The other tests look
 * at what the key is made from: the readable description, the stamp of a frame file and the fixed
 * list of effects.
 */
#include "app/printprep/render_key.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using tv::RenderKeyPhoto;
using tv::RenderKeySetup;

namespace {

// Holds both arguments of renderKey together, so that a table row can change either of them
// through one reference.
struct PageState
{
    std::vector<RenderKeyPhoto> photos;
    RenderKeySetup setup;

    QString key() const { return tv::renderKey(photos, setup); }
};

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed when this function returns, which writes out what is still buffered. A
    // caller can therefore take a stamp of the path straight away.
    file.write(bytes);
    return path;
}

// Two framed photos on a 2x2 A4 page of 7.5x10 magnets.
PageState baseState(const QString &framePath)
{
    PageState state;
    RenderKeyPhoto first;
    first.id = u"img-1"_s;
    first.path = u"/photos/a.jpg"_s;
    // Only this photo is marked as framed. The second is left without a frame, and the test for
    // unchanged keys relies on that when it fills in frame data there.
    first.hasFrame = true;
    first.frameFileKey = u"polaroid"_s;
    first.frame.filePath = framePath;
    // The stamp is read from disk here, so the frame file must be written before this is called.
    // An empty path is allowed too and gives a stamp that does not exist.
    first.frame.stamp = tv::FileStamp::of(framePath);
    first.zoom = 1.2;
    first.cropFrameSize = QSizeF(300, 400);
    RenderKeyPhoto second;
    second.id = u"img-2"_s;
    second.path = u"/photos/b.jpg"_s;
    second.frameFileKey = u"none"_s;
    second.duplicateCount = 3;
    state.photos = {first, second};
    state.setup.page.paper = tv::PaperSize {u"A4"_s, u"A4"_s, 210, 297, false, std::nullopt};
    state.setup.magnet = tv::builtInMagnetSizes()[0];
    return state;
}

} // namespace

TEST(RenderKey, EveryPixelChangingInputChangesTheKey)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("frames"));
    const QString frameA = writeFile(dir + u"/a.png"_s, "frame a");
    const QString frameB = writeFile(dir + u"/b.png"_s, "frame b");
    // Taken once, after both frame files are written. Each row rebuilds its state from the same
    // untouched file, so a key that differs can come only from the row's change.
    const QString base = baseState(frameA).key();

    using Change = std::function<void(PageState &)>;
    // Rows include the smallest steps that must count: zoom at the fourth decimal, 1.2 to 1.2001,
    // and a margin at the second, 1.5 to 1.51. Paper and magnet are also changed in size under the
    // same or a custom id, so a key built from ids alone would fail. A new input that alters the
    // printed page needs a row here.
    const std::pair<const char *, Change> changes[] = {
        {"copies 1 -> 2", [](PageState &s) { s.photos[0].duplicateCount = 2; }},
        {"photo order", [](PageState &s) { std::swap(s.photos[0], s.photos[1]); }},
        {"path", [](PageState &s) { s.photos[0].path = u"/photos/a-baked.jpg"_s; }},
        {"frame type key", [](PageState &s) { s.photos[0].frameFileKey = u"strips"_s; }},
        {"zoom 1.2 -> 1.2001", [](PageState &s) { s.photos[0].zoom = 1.2001; }},
        {"pan x", [](PageState &s) { s.photos[0].panX = 0.002; }},
        {"pan y", [](PageState &s) { s.photos[0].panY = -4; }},
        {"rotation", [](PageState &s) { s.photos[0].rotation = 0.5; }},
        {"orientation", [](PageState &s) { s.photos[0].orientation = u"landscape"_s; }},
        {"crop frame size", [](PageState &s) { s.photos[0].cropFrameSize = QSizeF(300, 400.2); }},
        {"no crop frame size", [](PageState &s) { s.photos[0].cropFrameSize.reset(); }},
        {"crop locked", [](PageState &s) { s.photos[0].cropLocked = true; }},
        {"stale look", [](PageState &s) { s.photos[0].staleLookSignature = u"abc"_s; }},
        {"frame brightness tweak", [](PageState &s) { s.photos[0].frame.brightness = 0.25; }},
        {"frame saturation tweak", [](PageState &s) { s.photos[0].frame.saturation = -0.1; }},
        {"frame temperature tweak", [](PageState &s) { s.photos[0].frame.temperature = 0.002; }},
        {"another frame file",
         [&](PageState &s) {
             // Path and stamp are changed together so that they describe the same file. Both frame
             // files are 7 bytes long, so their size alone would not tell them apart.
             s.photos[0].frame.filePath = frameB;
             s.photos[0].frame.stamp = tv::FileStamp::of(frameB);
         }},
        {"frame file replaced in place", [](PageState &s) { s.photos[0].frame.stamp.mtimeNs += 1; }},
        {"exposure", [](PageState &s) { s.photos[0].setEffect(u"exposure"_s, 10); }},
        {"hue", [](PageState &s) { s.photos[1].setEffect(u"hue"_s, 0.2); }},
        {"brightness", [](PageState &s) { s.photos[1].setEffect(u"brightness"_s, 0.6); }},
        {"stroke colour", [](PageState &s) { s.photos[1].setEffect(u"strokeColor"_s, 0xFF000000u); }},
        {"vignette", [](PageState &s) { s.photos[1].setEffect(u"vignette"_s, 0.3); }},
        {"style preset", [](PageState &s) { s.photos[1].stylePreset = u"anime"_s; }},
        {"rows", [](PageState &s) { s.setup.page.rows = 4; }},
        {"columns", [](PageState &s) { s.setup.page.columns = 1; }},
        {"margin 1.5 -> 1.51", [](PageState &s) { s.setup.page.marginLeftMm = 1.51; }},
        {"top margin", [](PageState &s) { s.setup.page.marginTopMm = 1.4; }},
        {"dpi", [](PageState &s) { s.setup.page.dpi = 600; }},
        {"jpeg quality", [](PageState &s) { s.setup.page.jpegQuality = 90; }},
        {"cut grid", [](PageState &s) { s.setup.page.showCutGrid = true; }},
        {"cut grid colour", [](PageState &s) { s.setup.page.cutGridColor = u"black"_s; }},
        {"gamma", [](PageState &s) { s.setup.page.gamma = 1.1; }},
        {"stroke fit", [](PageState &s) { s.setup.strokeFit = false; }},
        {"paper id", [](PageState &s) { s.setup.page.paper->id = u"Letter"_s; }},
        {"paper size under the same id", [](PageState &s) { s.setup.page.paper->height = 290; }},
        {"paper turned", [](PageState &s) { s.setup.page.paper = s.setup.page.paper->turned(); }},
        {"no paper", [](PageState &s) { s.setup.page.paper.reset(); }},
        {"magnet 7.5x10 -> 10x15", [](PageState &s) { s.setup.magnet = tv::builtInMagnetSizes()[1]; }},
        {"custom magnet of other dimensions",
         [](PageState &s) { s.setup.magnet = tv::MagnetSize::custom(u"c"_s, 7.5, 10.5, 1).value(); }},
        {"magnet turned",
         [](PageState &s) { s.setup.magnet = s.setup.magnet->oriented(tv::MagnetOrientation::Landscape); }},
    };
    for (const auto &[tag, change] : changes) {
        SCOPED_TRACE(tag);
        // A new state for every row keeps the changes from adding up; with a shared one, the first
        // change would hide a later one that has no effect.
        PageState state = baseState(frameA);
        change(state);
        EXPECT_NE(state.key(), base);
    }
}

TEST(RenderKey, InputsThatCannotChangeThePagesKeepTheKey)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("frames"));
    const QString frame = writeFile(dir + u"/a.png"_s, "frame");
    const QString base = baseState(frame).key();

    using Change = std::function<void(PageState &)>;
    // These rows guard against needless new keys. Values are compared after rounding or against a
    // neutral value: a margin of 1.5001 is still 1.50, and a saturation of 0.5008 is less than
    // 0.001 from the neutral 0.5. A key that took in the raw numbers would fail here.
    const std::pair<const char *, Change> changes[] = {
        {"a photo without copies",
         [](PageState &s) {
             // A photo with zero copies puts nothing on the page, so it must be left out of the
             // key completely, its id included.
             RenderKeyPhoto extra;
             extra.id = u"img-3"_s;
             extra.duplicateCount = 0;
             s.photos.push_back(extra);
         }},
        {"gamma 1.0 -> 1.0004", [](PageState &s) { s.setup.page.gamma = 1.0004; }},
        {"effect within 0.001 of neutral", [](PageState &s) { s.photos[0].setEffect(u"saturation"_s, 0.5008); }},
        {"stroke external at its neutral", [](PageState &s) { s.photos[0].setEffect(u"strokeExternal"_s, 1); }},
        {"style preset none", [](PageState &s) { s.photos[0].stylePreset = u"none"_s; }},
        {"frame data of an unframed photo",
         [](PageState &s) {
             // The second photo has no frame, so a path or tweak left over in its frame data must
             // not count. The same kind of brightness tweak on the framed photo does change the
             // key in the test above.
             s.photos[1].frame.filePath = u"/elsewhere.png"_s;
             s.photos[1].frame.brightness = 0.5;
         }},
        {"margin rounding at two decimals", [](PageState &s) { s.setup.page.marginRightMm = 1.5001; }},
    };
    for (const auto &[tag, change] : changes) {
        SCOPED_TRACE(tag);
        PageState state = baseState(frame);
        change(state);
        EXPECT_EQ(state.key(), base);
    }
    // Deterministic within a run: the same state twice gives the same key.
    EXPECT_EQ(baseState(frame).key(), base);
}

TEST(RenderKey, StaleLookCarriesItsSignature)
{
    // No frame file is needed, because this test reads only the part of the description around the
    // photo paths.
    PageState state = baseState(QString());
    state.photos[1].staleLookSignature = u"9f3c2a"_s;
    const QString description = tv::renderKeyDescription(state.photos, state.setup);
    // The signature stands between the path and the orientation with lr in front of it. A photo
    // without one keeps the empty place, so the fields after it do not shift.
    EXPECT_TRUE(description.contains(u"/photos/b.jpg:lr9f3c2a:portrait:"_s)) << description.toStdString();
    // The look service's stub answers no stale look: nothing between the colons.
    EXPECT_TRUE(description.contains(u"/photos/a.jpg::portrait:"_s)) << description.toStdString();
}

TEST(RenderKey, FileStampFollowsTheFileOnDisk)
{
    const QString dir = QString::fromStdString(tv::testing::makeTempDir("stamps"));
    const QString path = writeFile(dir + u"/frame.png"_s, "one");
    const tv::FileStamp first = tv::FileStamp::of(path);
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(tv::FileStamp::of(path), first);

    // Rewritten in place under the same name, with the same size.
    {
        // Opened without truncating, so the same file is overwritten in place. The new text is
        // also 3 bytes long, which leaves the size equal and makes the time the telling
        // difference. The inner block closes the file before the next stamp is taken.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("two");
        // The time is set 5 seconds ahead because two writes in quick succession could get the
        // same time on a file system with coarse clocks.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    EXPECT_NE(tv::FileStamp::of(path), first);

    // A missing file and an empty path both give a stamp marked as not existing, so callers can
    // take stamps without checking the path first.
    EXPECT_FALSE(tv::FileStamp::of(dir + u"/missing.png"_s).exists);
    EXPECT_FALSE(tv::FileStamp::of(QString()).exists);
}

TEST(RenderKey, EffectNamesInTheirFixedOrder)
{
    QStringList names;
    for (const auto &effect : tv::renderKeyEffects())
        names << QString::fromLatin1(effect.name);
    // The lists are compared in order, so moving, renaming or adding an effect fails this test
    // even if no effect is lost.
    EXPECT_EQ(names,
              (QStringList {u"exposure"_s, u"brightness"_s, u"contrast"_s, u"grayscale"_s, u"saturation"_s, u"hue"_s,
                            u"sharpness"_s, u"blur"_s, u"shadow"_s, u"highlight"_s, u"stroke"_s, u"strokeColor"_s,
                            u"strokeExternal"_s, u"vignette"_s, u"temperature"_s, u"wbTint"_s}));
    RenderKeyPhoto photo;
    // An unknown name is refused with false, so a misspelt effect can be noticed by checking the
    // return value.
    EXPECT_FALSE(photo.setEffect(u"sparkle"_s, 1));
}
