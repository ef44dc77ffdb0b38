/*
 * Checks the store that maps each frame type to a file and holds one set of colour tweaks for all
 * frames. Files go in through an asynchronous call that looks at their content first, and a
 * refused file must leave both the old registration and the revision untouched. The revision is
 * the signal that something may need preparing again: it rises by one on each accepted change,
 * even when the new value equals the old one. The fixture supplies a new store and a temporary
 * folder for each test.
 */
#include "app/frames/frame_store.h"

#include "support/await_task.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

using namespace Qt::StringLiterals;
using tv::FrameStore;
using tv::FrameTweak;
using tv::FrameType;

namespace {

struct FrameStoreFixture : ::testing::Test
{
    FrameStore store;
    QString dir = QString::fromStdString(tv::testing::makeTempDir("frames"));

    // The format argument decides the encoding, whatever extension the name has, which lets a test
    // write a JPEG under a .png name.
    QString writeImage(const QString &name, const char *format)
    {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(qRgba(10, 200, 30, 120));
        const QString path = dir + u"/"_s + name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Waits for the coroutine and flattens the outcome: a timeout is recorded as a test failure
    // and also returned as a failed Result, so callers only have to look at the Result.
    tv::Result<> set(FrameType type, const QString &path)
    {
        auto result = tv::testing::awaitTask(store.setFrameFile(type, path));
        EXPECT_TRUE(result.has_value()) << "setFrameFile did not finish";
        return result.value_or(tv::ResultFailure(tv::GeneralFailure(u"timeout"_s)));
    }
};

} // namespace

TEST_F(FrameStoreFixture, StartsWithoutFilesOrTweaksOrDesignedFrames)
{
    for (FrameType type :
         {FrameType::none, FrameType::portrait, FrameType::landscape, FrameType::polaroid, FrameType::strips}) {
        EXPECT_FALSE(store.hasFrameFile(type));
        EXPECT_FALSE(store.frameFileFor(type).has_value());
        EXPECT_EQ(store.temperatureFor(type), 0);
        EXPECT_EQ(store.saturationFor(type), 0);
        EXPECT_EQ(store.brightnessFor(type), 0);
    }
    EXPECT_TRUE(store.typesWithFrameFile().isEmpty());
    EXPECT_FALSE(store.firstAppliedFrameFor(tv::ImageOrientation::portrait).has_value());
    EXPECT_FALSE(store.firstAppliedFrameFor(tv::ImageOrientation::landscape).has_value());
    EXPECT_EQ(store.revision().value(), 0);
}

TEST_F(FrameStoreFixture, FrameFilesPerTypeRaiseTheRevision)
{
    const QString strips = writeImage(u"strips.png"_s, "PNG");
    const QString portrait = writeImage(u"portrait.png"_s, "PNG");
    ASSERT_TRUE(set(FrameType::strips, strips).isSuccess());
    EXPECT_EQ(store.revision().value(), 1);
    ASSERT_TRUE(set(FrameType::portrait, portrait).isSuccess());
    EXPECT_EQ(store.revision().value(), 2);

    EXPECT_EQ(store.frameFileFor(FrameType::strips), strips);
    // Strips was registered first, yet portrait is listed first, so the order does not follow
    // registration.
    EXPECT_EQ(store.typesWithFrameFile(), (QList<FrameType> {FrameType::portrait, FrameType::strips}));

    // The same path again still tells preparation: the file may have been
    // replaced under the same name.
    ASSERT_TRUE(set(FrameType::strips, strips).isSuccess());
    EXPECT_EQ(store.revision().value(), 3);

    store.clearFrameFile(FrameType::strips);
    EXPECT_FALSE(store.hasFrameFile(FrameType::strips));
    EXPECT_FALSE(store.frameFileFor(FrameType::strips).has_value());
    EXPECT_EQ(store.revision().value(), 4);
    EXPECT_TRUE(QFile::exists(strips)); // only its registration goes

    // Clearing a type without a file changes nothing.
    store.clearFrameFile(FrameType::strips);
    store.clearFrameFile(FrameType::none);
    EXPECT_EQ(store.revision().value(), 4);
    EXPECT_EQ(store.typesWithFrameFile(), (QList<FrameType> {FrameType::portrait}));
}

TEST_F(FrameStoreFixture, RejectedFilesLeaveTheStoreAsItWas)
{
    const QString good = writeImage(u"good.png"_s, "PNG");
    ASSERT_TRUE(set(FrameType::polaroid, good).isSuccess());
    // Every rejection below is compared with this number, taken after the good file went in.
    const qint64 revision = store.revision().value();

    QFile junk(dir + u"/junk.png"_s);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The content starts with the first four bytes of a PNG signature, so a glance at those alone
    // would accept it.
    junk.write("\x89PNG but not really");
    // Closing flushes the bytes, so the store reads the full content and not an empty file.
    junk.close();

    struct Row
    {
        const char *tag;
        QString path;
        tv::AppFailure failure;
    };
    const QString missing = dir + u"/missing.png"_s;
    const Row rows[] = {
        {"missing", missing, tv::FileMissingFailure(u"Frame file does not exist: "_s + missing)},
        {"a folder", dir, tv::FileMissingFailure(u"Frame file does not exist: "_s + dir)},
        {"not an image", junk.fileName(),
         tv::ImageDecodeFailure(u"Could not decode frame image: "_s + junk.fileName())},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // The type already holds a good file, so a rejection that cleared or replaced the
        // registration would show in the checks below.
        const tv::Result<> result = set(FrameType::polaroid, row.path);
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(result.failure(), row.failure);
        EXPECT_EQ(store.frameFileFor(FrameType::polaroid), good);
        EXPECT_EQ(store.revision().value(), revision);
    }
}

TEST_F(FrameStoreFixture, ContentDecidesNotTheExtension)
{
    const QString jpegNamedPng = writeImage(u"frame.png"_s, "JPEG");
    EXPECT_TRUE(set(FrameType::landscape, jpegNamedPng).isSuccess());
    EXPECT_EQ(store.frameFileFor(FrameType::landscape), jpegNamedPng);
}

TEST_F(FrameStoreFixture, TweaksAreOneSettingForAllFrames)
{
    struct Row
    {
        FrameTweak tweak;
        double given;
        double stored;
    };
    // Values are limited to the range -1 to 1: 1.7 is stored as 1.0 and -1.4 as -1.0, while -0.25
    // lies inside and stays as given.
    const Row rows[] = {{FrameTweak::temperature, 1.7, 1.0},
                        {FrameTweak::saturation, -0.25, -0.25},
                        {FrameTweak::brightness, -1.4, -1.0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.tweak));
        const qint64 before = store.revision().value();
        store.setTweak(row.tweak, row.given);
        EXPECT_EQ(store.revision().value(), before + 1);
        for (FrameType type : FrameStore::frameFileTypes())
            EXPECT_EQ(store.tweakFor(row.tweak, type), row.stored);
        // A photo without a frame has nothing to adjust, so it reads 0 even while the shared tweak
        // is set.
        EXPECT_EQ(store.tweakFor(row.tweak, FrameType::none), 0);
    }
    // Read after all three rows have run, these show that setting one tweak leaves the other two
    // alone.
    EXPECT_EQ(store.temperatureFor(FrameType::polaroid), 1.0);
    EXPECT_EQ(store.saturationFor(FrameType::strips), -0.25);
    EXPECT_EQ(store.brightnessFor(FrameType::portrait), -1.0);

    // The same value again still counts as a change.
    const qint64 before = store.revision().value();
    store.setSaturation(-0.25);
    EXPECT_EQ(store.revision().value(), before + 1);

    // The reset clears three values but counts as a single change: one step for setSaturation and
    // one for this make before + 2.
    store.resetTweaks();
    EXPECT_EQ(store.revision().value(), before + 2);
    for (FrameType type : FrameStore::frameFileTypes()) {
        EXPECT_EQ(store.temperatureFor(type), 0);
        EXPECT_EQ(store.saturationFor(type), 0);
        EXPECT_EQ(store.brightnessFor(type), 0);
    }
}
