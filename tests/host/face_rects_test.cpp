// face_rects_channel through the real host handlers: the argument rules,
// each entry's outcome, the reduction of large photos and the boxes scaled
// back to the photo's upright pixels.

#include "host/media/face_rects_channel.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using namespace tv;
using namespace tv::testing;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// Both pictures are read from where their system packages install them. On a machine without the
// files, the tests that look for faces fail; they are not skipped.
const std::string kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
const std::string kFacereg = "/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg";

struct Box
{
    double left, top, width, height;
};

struct Entry
{
    std::string imagePath;
    std::vector<Box> faces;
    std::string debugInfo;
};

// Looks a key up without inserting it. A missing key yields a null value, which is static because
// the result is a reference that has to stay valid after the return.
const EncodableValue &at(const EncodableMap &map, const char *key)
{
    static const EncodableValue none;
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? none : found->second;
}

// Unpacks the reply into plain structs. Each item is taken to be a map with these keys and exactly
// these kinds, so a change to the reply's format has to be made here too.
std::vector<Entry> entriesOf(const EncodableValue &value)
{
    std::vector<Entry> entries;
    const auto *list = value.getIf<EncodableList>();
    EXPECT_NE(list, nullptr);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // above and the empty result is returned by hand.
    if (!list)
        return entries;
    for (const EncodableValue &item : *list) {
        const auto &map = *item.getIf<EncodableMap>();
        Entry entry;
        entry.imagePath = *at(map, "imagePath").getIf<std::string>();
        entry.debugInfo = *at(map, "debugInfo").getIf<std::string>();
        for (const EncodableValue &face : *at(map, "faces").getIf<EncodableList>()) {
            const auto &f = *face.getIf<EncodableMap>();
            entry.faces.push_back({*at(f, "left").getIf<double>(), *at(f, "top").getIf<double>(),
                                   *at(f, "width").getIf<double>(), *at(f, "height").getIf<double>()});
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Takes values, not strings, so that a test can put something that is no path into the list.
EncodableValue pathsArg(const std::vector<EncodableValue> &paths)
{
    EncodableMap map;
    map[EncodableValue("imagePaths")] = EncodableValue(EncodableList(paths.begin(), paths.end()));
    return EncodableValue(std::move(map));
}

// Shared area divided by the area the two boxes cover together, from 0 to 1. Two 10x10 boxes
// shifted by 2 share 80 and cover 120, which gives 0.67; shifted by 5 they share 50 of 150, which
// gives 0.33.
double overlap(const Box &a, const Box &b)
{
    // Boxes that lie apart give a negative extent. Without the clamp, two negative extents would
    // multiply to a positive area.
    const double w = std::max(0.0, std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left));
    const double h = std::max(0.0, std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top));
    return w * h / (a.width * a.height + b.width * b.height - w * h);
}

// The "FD: " lines of the category, caught while a test asks for them.
struct CaughtFdLines
{
    CaughtFdLines()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("tessavora.host.faces.debug=true"));
        previous = qInstallMessageHandler(&CaughtFdLines::handle);
    }
    ~CaughtFdLines()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        // The category may be null, and building a string_view from null is undefined. Messages of
        // other categories are dropped while this handler is installed, not passed on to the
        // previous one.
        if (std::string_view(context.category ? context.category : "") != "tessavora.host.faces")
            return;
        std::lock_guard lock(mutex);
        lines << text;
    }
    static bool contains(const QString &prefix)
    {
        std::lock_guard lock(mutex);
        for (const QString &line : std::as_const(lines)) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }
    // Static, because a Qt message handler is a plain function pointer and gets no object to store
    // into. The mutex is needed because Qt calls the handler on whichever thread logs.
    inline static std::mutex mutex;
    inline static QStringList lines;
    QtMessageHandler previous;
};

class FaceRectsTest : public ::testing::Test
{
protected:
    std::vector<Entry> detect(const std::vector<EncodableValue> &paths)
    {
        const channels::ChannelReply reply
            = host.call("face_rects_channel", "detectFacesWindows", pathsArg(paths), 120000);
        EXPECT_TRUE(reply.isValue());
        return entriesOf(reply.value);
    }

    // Builds a path inside the temporary folder and creates nothing, so a name that was not
    // written stands for a missing file.
    std::string file(const char *name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

    // An upright canvas with the portrait pasted three times its size at
    // (x, y), written as stored pixels with that EXIF orientation (6 stores
    // it turned a quarter to the left).
    bool writeComposed(const std::string &path, int width, int height, int x, int y, int orientation,
                       bool withPortrait = true)
    {
        // The Mat constructor takes rows before columns, and the colour is in OpenCV's blue,
        // green, red order.
        cv::Mat canvas(height, width, CV_8UC3, cv::Scalar(150, 160, 170));
        if (withPortrait) {
            cv::Mat portrait = cv::imread(kPortrait);
            if (portrait.empty())
                return false;
            cv::resize(portrait, portrait, cv::Size(), 3, 3, cv::INTER_LINEAR);
            // The rectangle is a view into the canvas, so the copy lands in the canvas itself. It
            // must lie wholly inside the canvas, or OpenCV throws.
            portrait.copyTo(canvas(cv::Rect(x, y, portrait.cols, portrait.rows)));
        }
        cv::Mat stored = canvas;
        // Orientation 6 asks the viewer for a quarter turn to the right, so an upright 4000x6000
        // canvas is stored as 6000x4000.
        if (orientation == 6)
            cv::rotate(canvas, stored, cv::ROTATE_90_COUNTERCLOCKWISE);
        cv::cvtColor(stored, stored, cv::COLOR_BGR2RGB);
        // Reads the pixels as one run of three bytes each, which holds because these matrices have
        // no gaps between rows. A 6000x4000 photo makes 72,000,000 bytes.
        std::vector<uint8_t> rgb(stored.data, stored.data + stored.total() * 3);
        return writeRgbJpeg(path, rgb, stored.cols, stored.rows, orientation);
    }

    // The portrait's face as the channel finds it at its own size.
    Box portraitFace()
    {
        const std::vector<Entry> entries = detect({EncodableValue(kPortrait)});
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.empty() ? 0u : entries[0].faces.size(), 1u) << "grace_hopper.jpg has one face";
        return entries.empty() || entries[0].faces.empty() ? Box {} : entries[0].faces[0];
    }

    static bool hasFaceNear(const Entry &entry, const Box &expected)
    {
        for (const Box &face : entry.faces) {
            if (overlap(face, expected) > 0.6)
                return true;
        }
        return false;
    }

    QTemporaryDir dir;
    HostHarness host;
};

} // namespace

TEST_F(FaceRectsTest, ArgumentsThatAreNoList)
{
    EXPECT_TRUE(host.call("face_rects_channel", "detectFaces").isNotImplemented());
    // An argument that is no map is answered with a null value, while a map without a usable list
    // is answered with an empty list.
    const channels::ChannelReply notAMap = host.call("face_rects_channel", "detectFacesWindows", EncodableValue(3));
    ASSERT_TRUE(notAMap.isValue());
    EXPECT_TRUE(notAMap.value.isNull());
    const struct
    {
        const char *tag;
        EncodableValue arguments;
    } rows[] = {
        {"no imagePaths", EncodableValue(EncodableMap {})},
        {"imagePaths not a list",
         EncodableValue(EncodableMap {{EncodableValue("imagePaths"), EncodableValue(std::string("a.jpg"))}})},
        {"an empty list", pathsArg({})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const channels::ChannelReply reply = host.call("face_rects_channel", "detectFacesWindows", row.arguments);
        ASSERT_TRUE(reply.isValue());
        EXPECT_TRUE(entriesOf(reply.value).empty());
    }
}

// One entry per string path, in order; a file that is missing or no
// picture costs only its own entry.
TEST_F(FaceRectsTest, EachPathGetsItsOwnEntry)
{
    ASSERT_TRUE(writeJpegFixture(file("small.jpg"), 3000, 2000));
    std::ofstream(file("notes.jpg")) << "not a picture";
    // The integer is skipped without leaving an entry, so five values give four entries, and the
    // expected rows below follow the entries, not the arguments.
    const std::vector<Entry> entries
        = detect({EncodableValue(file("small.jpg")), EncodableValue(int32_t(7)), EncodableValue(file("gone.jpg")),
                  EncodableValue(file("notes.jpg")), EncodableValue(kFacereg)});
    ASSERT_EQ(entries.size(), 4u);
    const struct
    {
        std::string path;
        // Compared in full: an entry that was searched ends in a line break, a failed one does
        // not.
        std::string debugInfo;
        size_t faces;
    } expected[] = {
        {file("small.jpg"), "FD: ori=3000x2000 scaled=3000x2000 faces=0\n", 0},
        {file("gone.jpg"), "FD: file_open_failed", 0},
        {file("notes.jpg"), "FD: decode_failed", 0},
        {kFacereg, "FD: ori=200x200 scaled=200x200 faces=4\n", 4},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(entries[i].imagePath, expected[i].path);
        EXPECT_EQ(entries[i].debugInfo, expected[i].debugInfo);
        EXPECT_EQ(entries[i].faces.size(), expected[i].faces);
    }
}

TEST_F(FaceRectsTest, WithoutTheCascadeEveryEntrySaysSo)
{
    // Calls the detector directly, because the channel arguments used here carry no cascade path.
    const std::vector<Entry> entries = entriesOf(host::DetectFaceRects({kPortrait, kFacereg}, file("no-cascade.xml")));
    ASSERT_EQ(entries.size(), 2u);
    for (const Entry &entry : entries) {
        EXPECT_EQ(entry.debugInfo, "FD: detector_create_failed");
        EXPECT_TRUE(entry.faces.empty());
    }
}

// A 24-megapixel photo is searched at 4096 pixels and its boxes come back
// over the face in the photo's own upright pixels; a quarter-turned one is
// searched upright. The cascade may add a false hit, so the face is looked
// for, not the count.
TEST_F(FaceRectsTest, LargePhotosAreReducedAndTheirBoxesScaledBack)
{
    const Box face = portraitFace();
    ASSERT_GT(face.width, 0);
    const struct
    {
        const char *tag;
        int width, height, x, y, orientation;
        // The longer side becomes 4096 and the other follows: 4000 * 4096 / 6000 = 2730.67,
        // rounded to 2731. The text stops at "faces=" so that the count stays open.
        std::string summary;
    } rows[] = {
        {"landscape", 6000, 4000, 2000, 1000, 0, "FD: ori=6000x4000 scaled=4096x2731 faces="},
        {"orientation 6", 4000, 6000, 1000, 2000, 6, "FD: ori=4000x6000 scaled=2731x4096 faces="},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tag);
        const std::string path = file(row.tag);
        ASSERT_TRUE(writeComposed(path, row.width, row.height, row.x, row.y, row.orientation));
        const std::vector<Entry> entries = detect({EncodableValue(path)});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].debugInfo.rfind(row.summary, 0), 0u) << entries[0].debugInfo;
        // The portrait was enlarged three times and pasted at (x, y), so its face moves the same
        // way: a left edge of 100 is expected at 2000 + 300 = 2300 in the landscape photo.
        const Box expected {row.x + 3 * face.left, row.y + 3 * face.top, 3 * face.width, 3 * face.height};
        EXPECT_TRUE(hasFaceNear(entries[0], expected)) << entries[0].debugInfo;
    }
}

TEST_F(FaceRectsTest, AFacelessLargePhotoIsSearchedAgainAtFullSize)
{
    ASSERT_TRUE(writeComposed(file("plain.jpg"), 6000, 4000, 0, 0, 0, false));
    CaughtFdLines lines;
    const std::vector<Entry> entries = detect({EncodableValue(file("plain.jpg"))});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].debugInfo, "FD: ori=6000x4000 scaled=4096x2731 faces=0\n");
    // The second search shows up in the log alone; the entry's debugInfo still reports the reduced
    // 4096x2731.
    EXPECT_TRUE(CaughtFdLines::contains(QStringLiteral("FD: full-size detection done, count=0")));
    EXPECT_TRUE(CaughtFdLines::contains(QStringLiteral("FD: channel detectFacesWindows, paths=1 first=\"")));
}
