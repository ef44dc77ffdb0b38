#include "app/photos/photo_damage.h"

#include "support/await_task.h"
#include "support/damaged_jpegs.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// The photos a print must stop for, and only those: a readable header with
// pixels that do not decode, or no file at all. A JPEG with only a warning
// prints as it shows.
TEST(PhotoDamage, NamesThePhotosWhosePixelsDoNotDecode)
{
    const std::string dir = testing::makeTempDir("damage");
    auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
        EXPECT_TRUE(testing::writeFile(dir + "/" + name, bytes));
        return QString::fromStdString(dir + "/" + name);
    };
    const QString good = write("good.jpg", testing::undamagedJpeg());
    const QString broken = write("broken.jpg", testing::brokenPixelsJpeg());
    QStringList paths {good, broken};
    for (const testing::DamagedJpeg &row : testing::warningJpegs())
        paths << write("warning" + std::to_string(paths.size()) + ".jpg", row.bytes);
    const QString missing = QString::fromStdString(dir) + u"/missing.jpg"_s;
    paths << missing << broken;

    std::optional<QStringList> damaged = testing::awaitTask(photosThatDoNotDecode(paths));
    ASSERT_TRUE(damaged);
    EXPECT_EQ(*damaged, (QStringList {broken, missing}));

    // The answer belongs to that version of the file.
    write("broken.jpg", testing::undamagedJpeg());
    EXPECT_TRUE(photoPixelsDecode(broken));
    write("good.jpg", testing::brokenPixelsJpeg());
    EXPECT_FALSE(photoPixelsDecode(good));
}

} // namespace
} // namespace tv
