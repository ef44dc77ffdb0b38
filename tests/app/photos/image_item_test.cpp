/*
 * Pins down how a photo record is saved, read, copied and described, and how capture times are
 * parsed from text. A record filled well beyond its saved fields serves both the JSON test, which
 * shows what is dropped on the way through text, and the copy test, which shows what a change
 * leaves alone. The remaining tests feed tables of paths, sizes and date texts to the derived
 * values and to the parser.
 */
#include "app/model/image_item.h"
#include "app/photos/capture_time.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace tv;
using Json = nlohmann::ordered_json;

namespace {

// Fills the fields that JSON leaves out as well as those it writes. Without values in the former,
// the round trip could not show that they are dropped.
ImageItem fullItem()
{
    ImageItem::Fields f;
    f.id = QStringLiteral("id-1");
    f.path = QStringLiteral("/event/IMG_1.jpg");
    f.name = QStringLiteral("IMG_1.jpg");
    f.thumbnailPath = QStringLiteral("/cache/t.jpg");
    f.orientation = ImageOrientation::landscape;
    f.dimensions = QSizeF(4000, 3000);
    f.originalBackgroundPath = QStringLiteral("/event/orig.jpg");
    f.appliedFrame = AppliedFrame {QStringLiteral("f1"), QStringLiteral("Gold"), QStringLiteral("/frames/gold.png"),
                                   FrameOrientation::portrait, QSizeF(1200, 1800)};
    f.frameType = FrameType::polaroid;
    f.panOffset = QPointF(0.25, -0.5);
    f.zoom = 1.5;
    f.rotation = 90;
    f.cellEditing = true;
    f.duplicateCount = 3;
    f.faceCount = 4;
    f.facesCounted = true;
    // An empty result still counts as present, which is enough to see later whether a copy cleared
    // it.
    f.smartCount = SmartCountResult {};
    f.cropFrameSize = QSizeF(300, 200);
    // These milliseconds stand for 2023-06-14 18:05:09 when read as UTC.
    f.capturedAt = captureTimeFromMillis(1686765909000);
    f.starred = true;
    f.cropLocked = true;
    return ImageItem(f);
}

} // namespace

// The key order is part of what is tested. It can be checked because ordered_json keeps keys as
// they were inserted, whereas the plain json type sorts them.
TEST(ImageItemJson, WritesNineKeysInOrderAndReadsBackOnlyThose)
{
    const ImageItem item = fullItem();
    const Json json = item.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string> {"id", "path", "name", "orientation", "originalBackgroundPath", "dimensions",
                                         "appliedFrame", "frameType", "duplicateCount"}));
    // Sizes are doubles and keep their decimal part in the text, as in 4000.0, while the copy
    // count is an integer and is written as 3.
    EXPECT_EQ(json.dump(),
              R"({"id":"id-1","path":"/event/IMG_1.jpg","name":"IMG_1.jpg","orientation":"landscape",)"
              R"("originalBackgroundPath":"/event/orig.jpg","dimensions":{"width":4000.0,"height":3000.0},)"
              R"("appliedFrame":{"id":"f1","name":"Gold","path":"/frames/gold.png","orientation":"portrait",)"
              R"("originalSize":{"width":1200.0,"height":1800.0}},"frameType":"polaroid","duplicateCount":3})");

    // Goes through the dumped text and not the object in memory, so the reader meets what a saved
    // file would hold.
    const Result<ImageItem> back = ImageItem::fromJson(Json::parse(json.dump()));
    ASSERT_TRUE(back.isSuccess()) << back.failure().message.toStdString();
    // Takes over just the nine saved fields and leaves the others at their defaults. Comparing the
    // record read with this one shows both that the nine survive and that nothing else does.
    ImageItem::Fields expected;
    expected.id = item.id();
    expected.path = item.path();
    expected.name = item.name();
    expected.orientation = item.orientation();
    expected.dimensions = item.dimensions();
    expected.originalBackgroundPath = item.originalBackgroundPath();
    expected.appliedFrame = item.appliedFrame();
    expected.frameType = item.frameType();
    expected.duplicateCount = item.duplicateCount();
    EXPECT_EQ(back.value(), ImageItem(expected));
    // Both were set in fullItem, so their absence here comes from the JSON and not from the source
    // record.
    EXPECT_FALSE(back.value().starred());
    EXPECT_FALSE(back.value().capturedAt().has_value());
}

// Shows where the reader is lenient and where it refuses. An unknown frame type falls back to none
// and a missing or null count to 1, but a missing or unknown orientation, a size given as text or
// a count given as text fails the whole record, as does a bad orientation inside the applied
// frame.
TEST(ImageItemJson, ReadsTheVariantsAndRefusesBrokenOnes)
{
    struct Row
    {
        const char *tag;
        const char *json;
        bool ok;
        // The defaults below are what a row expects when it names no other value; refused rows
        // never get as far as using them.
        int copies = 1;
        FrameType type = FrameType::none;
        // Zero means that the row does not check the width.
        double width = 0;
    };
    const Row rows[] = {
        {"no count reads as one copy",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2}})", true, 1},
        {"zero copies stay zero",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2},"duplicateCount":0})",
         true, 0},
        {"null count reads as one",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2},"duplicateCount":null})",
         true, 1},
        {"unknown frame type reads as none",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2},"frameType":"gold"})",
         true, 1, FrameType::none},
        {"known frame type",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2},"frameType":"strips"})",
         true, 1, FrameType::strips},
        {"integer sizes become doubles",
         R"({"id":"a","path":"/p","orientation":"landscape","dimensions":{"width":4000,"height":3000}})", true, 1,
         FrameType::none, 4000.0},
        {"square orientation", R"({"id":"a","path":"/p","orientation":"square","dimensions":{"width":1,"height":2}})",
         false},
        {"missing orientation", R"({"id":"a","path":"/p","dimensions":{"width":1,"height":2}})", false},
        {"id not a text", R"({"id":5,"path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2}})",
         false},
        {"size not a number",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":"1","height":2}})", false},
        {"frame with a bad orientation",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2},"appliedFrame":{"id":"f","name":"n","path":"/f.png","orientation":"up","originalSize":{"width":1,"height":1}}})",
         false},
        {"count not an integer",
         R"({"id":"a","path":"/p","orientation":"portrait","dimensions":{"width":1,"height":2},"duplicateCount":"2"})",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        const Result<ImageItem> item = ImageItem::fromJson(Json::parse(row.json));
        // Has to be fatal: after a mismatch the code below would ask a failed result for its
        // value.
        ASSERT_EQ(item.isSuccess(), row.ok);
        if (!row.ok)
            continue;
        EXPECT_EQ(item.value().duplicateCount(), row.copies);
        EXPECT_EQ(item.value().frameType(), row.type);
        // None of the accepted rows has a name, and its absence must stay visible instead of
        // turning into an empty text.
        EXPECT_FALSE(item.value().name().has_value());
        if (row.width > 0) {
            EXPECT_EQ(item.value().dimensions().width(), row.width);
        }
    }
}

TEST(ImageItemCopy, ClearFlagsWinAndOmittedFieldsStay)
{
    const ImageItem item = fullItem();
    // A copy without arguments and one with an empty set of changes must both equal the source.
    EXPECT_EQ(item.copyWith(), item);
    EXPECT_EQ(item.copyWith(ImageItem::Changes {}), item);

    const AppliedFrame other {QStringLiteral("f2"), QStringLiteral("Blue"), QStringLiteral("/b.png"),
                              FrameOrientation::landscape, QSizeF(10, 5)};
    // Gives a new value and a clear flag for the same three fields at once, and the flag must win.
    // Designated initialisers have to follow the order in which the members are declared, so these
    // lines cannot be rearranged freely.
    const ImageItem cleared = item.copyWith({.originalBackgroundPath = QStringLiteral("/x.jpg"),
                                             .appliedFrame = other,
                                             .smartCount = SmartCountResult {},
                                             .clearOriginalBackgroundPath = true,
                                             .clearAppliedFrame = true,
                                             .clearSmartCount = true});
    EXPECT_FALSE(cleared.originalBackgroundPath().has_value());
    EXPECT_FALSE(cleared.appliedFrame().has_value());
    EXPECT_FALSE(cleared.smartCount().has_value());
    // Neither field is named in the changes, so both must keep the source's values.
    EXPECT_EQ(cleared.zoom(), item.zoom());
    EXPECT_EQ(cleared.capturedAt(), item.capturedAt());

    const ImageItem zoomed = item.copyWith({.zoom = 2.0});
    // Shows that equality takes the zoom into account, without which the comparison after setting
    // it back would prove nothing.
    EXPECT_NE(zoomed, item);
    EXPECT_EQ(zoomed.copyWith({.zoom = item.zoom()}), item);
}

TEST(ImageItemNames, DisplayNameAndOrientation)
{
    const struct
    {
        const char *path;
        // Only the forward slash separates folders here, so a path with backslashes comes back
        // whole.
        const char *displayName;
    } rows[] = {{"C:\\photos\\a.jpg", "C:\\photos\\a.jpg"}, {"/photos/a.jpg", "a.jpg"}, {"a.jpg", "a.jpg"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        ImageItem::Fields f;
        f.path = QString::fromUtf8(row.path);
        EXPECT_EQ(ImageItem(f).displayName(), QString::fromUtf8(row.displayName));
    }

    // Equal sides count as portrait. A 3000 by 3000 photo marked landscape therefore differs from
    // its natural orientation and is reported as rotated.
    ImageItem::Fields square;
    square.dimensions = QSizeF(3000, 3000);
    square.orientation = ImageOrientation::landscape;
    EXPECT_EQ(ImageItem(square).naturalOrientation(), ImageOrientation::portrait);
    EXPECT_TRUE(ImageItem(square).isRotated());
    ImageItem::Fields unknown;
    // Comparisons of size with NaN are false, and a photo with such a width must still get an
    // orientation, namely portrait.
    unknown.dimensions = QSizeF(std::nan(""), 10);
    EXPECT_EQ(ImageItem(unknown).naturalOrientation(), ImageOrientation::portrait);
}

// Accepts colons or dashes in the date, blanks around the text and a fraction of a second, which
// does not appear in the expected fields. Month 13 gives no date instead of rolling over into the
// next year.
TEST(CaptureTime, ExifAndIsoTextsGiveTheWallFields)
{
    const struct
    {
        const char *text;
        const char *wall; // empty: no date
    } rows[] = {
        {"2023:06:14 18:05:09", "2023-06-14T18:05:09"},
        {"  2023:06:14 18:05:09.120 ", "2023-06-14T18:05:09"},
        {"2023-06-14T18:05:09", "2023-06-14T18:05:09"},
        {"2023:13:14 18:05:09", ""},
        {"", ""},
        {"yesterday", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parseExifCaptureText(QString::fromUtf8(row.text));
        if (!*row.wall) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        // The date and time down to the second take 19 characters; cutting there ignores any
        // fraction or zone suffix.
        EXPECT_EQ(parsed->toString(Qt::ISODate).left(19), QString::fromUtf8(row.wall));
    }
    // The host encodes the same fields as if UTC: 2023-07-14 18:30:05.
    EXPECT_EQ(captureTimeMillis(*parseExifCaptureText(QStringLiteral("2023:07:14 18:30:05"))), 1689359405000);
}
