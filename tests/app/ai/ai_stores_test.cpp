#include "ai_client_fixture.h"

#include "app/ai/jobs/ai_backgrounds_store.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/service/ai_upload.h"
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace tv {
namespace {

using namespace Qt::StringLiterals;

// A support folder with its preferences file; restart() reads both again
// the way the next run of the application would.
class StoreFixture
{
public:
    StoreFixture()
        : folder(QString::fromStdString(testing::makeTempDir("stores")))
    {
        restart();
        previousSink = setLogSink([this](const QString &line) { log << line; });
    }
    ~StoreFixture() { setLogSink(std::move(previousSink)); }

    void restart()
    {
        if (preferences)
            preferences->flush();
        creations.reset();
        backgrounds.reset();
        users.reset();
        preferences = std::make_unique<Preferences>(folder + u"/preferences.json"_s);
        creations = std::make_unique<AiCreationsStore>(*preferences, folder, clock);
        backgrounds = std::make_unique<AiBackgroundsStore>(*preferences, folder, clock);
        users = std::make_unique<UserBackgroundsStore>(*preferences);
    }

    QString photo(const char *name, int width, int height, testing::FixtureFormat format = testing::FixtureFormat::Jpeg)
    {
        const QString path = folder + u'/' + QString::fromLatin1(name);
        testing::ImageFixture recipe;
        recipe.format = format;
        recipe.width = width;
        recipe.height = height;
        EXPECT_TRUE(testing::writeImageFixture(path.toStdString(), recipe));
        return path;
    }

    AiCreation add(const QString &result, const QString &before, const char *title)
    {
        auto added
            = testing::awaitTask(creations->add(result, before, u"style"_s, u"IMG_1.jpg"_s, QString::fromUtf8(title)));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : AiCreation {};
    }

    QString stored(const char *key) const
    {
        return preferences->getString(QString::fromLatin1(key)).value_or(QString());
    }

    QString folder;
    FakeClock clock;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<AiCreationsStore> creations;
    std::unique_ptr<AiBackgroundsStore> backgrounds;
    std::unique_ptr<UserBackgroundsStore> users;
    QStringList log;

private:
    LogSink previousSink;
};

TEST(AiCreationsStore, KeepsCreationsAcrossARestartAndDropsThoseWhoseFileIsGone)
{
    StoreFixture f;
    const AiCreation large
        = f.add(f.photo("result.PNG", 64, 48, testing::FixtureFormat::Png), f.photo("big.jpg", 4000, 3000), "ים");
    const AiCreation small = f.add(f.photo("result.jpg", 64, 48), f.photo("small.jpg", 800, 600), "יער");

    // The same millisecond for both: the counter after it keeps them apart.
    const QRegularExpression name(u"^c1767225600000(_[0-9]+)?\\.(png|jpg)$"_s);
    EXPECT_TRUE(name.match(QFileInfo(large.path).fileName()).hasMatch()) << large.path.toStdString();
    EXPECT_TRUE(large.path.endsWith(u".png"_s)) << "the test is on the lower-cased name";
    EXPECT_TRUE(small.path.endsWith(u".jpg"_s));
    EXPECT_NE(large.id, small.id);
    EXPECT_EQ(QFileInfo(large.path).absolutePath(), f.folder + u"/ai_creations"_s);
    ASSERT_TRUE(large.before && small.before);
    EXPECT_EQ(imageSizeOfFile(*large.before), QSizeF(1600, 1200));
    EXPECT_EQ(imageSizeOfFile(*small.before), QSizeF(800, 600)) << "never enlarged";
    EXPECT_EQ(large.source, u"IMG_1.jpg"_s);

    f.restart();
    EXPECT_EQ(f.creations->load(), (QList<AiCreation> {small, large})) << "newest first, as stored";

    ASSERT_TRUE(QFile::remove(small.path));
    f.restart();
    EXPECT_EQ(f.creations->load(), (QList<AiCreation> {large}));
    EXPECT_FALSE(f.stored(AiCreationsStore::kPreferencesKey).contains(small.id)) << "the list was saved without it";
}

TEST(AiCreationsStore, DefaultsOfAStoredEntry)
{
    const auto read = AiCreation::fromJson({{"path", "/x/a.jpg"}, {"created", 1767225600999.7}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, u"/x/a.jpg"_s);
    EXPECT_EQ(read->kind, u"style"_s);
    EXPECT_EQ(read->title, QString());
    EXPECT_EQ(read->created.toMSecsSinceEpoch(), 1767225600999);
    EXPECT_FALSE(read->source);
    EXPECT_FALSE(AiCreation::fromJson({{"path", ""}}));
    EXPECT_FALSE(AiCreation::fromJson({{"id", "c1"}}));
    const nlohmann::json written = read->toJson();
    EXPECT_FALSE(written.contains("source"));
    EXPECT_FALSE(written.contains("before"));
}

TEST(AiCreationsStore, AnUnreadableListIsKeptAsideBeforeItIsReplaced)
{
    StoreFixture f;
    const QString key = QString::fromLatin1(AiCreationsStore::kPreferencesKey);
    for (const char *text : {"[{\"path\": 1", "{\"path\": \"a\"}", "[{\"path\": \"a\", \"created\": 9e18}]"}) {
        SCOPED_TRACE(text);
        f.preferences->setString(key, QString::fromUtf8(text));
        f.log.clear();
        EXPECT_TRUE(f.creations->load().isEmpty());
        EXPECT_TRUE(f.log.value(0).startsWith(u"AiCreationsStore: load failed: "_s)) << f.log.join(u'\n').toStdString();
        EXPECT_EQ(f.stored(AiCreationsStore::kPreferencesKey), QString::fromUtf8(text)) << "a load saves nothing then";
    }
    f.preferences->setString(key, u"[{\"path\": 1"_s);
    EXPECT_TRUE(f.creations->load().isEmpty());
    const AiCreation added = f.add(f.photo("result.jpg", 64, 48), f.photo("before.jpg", 64, 48), "ים");
    EXPECT_EQ(f.creations->load(), (QList<AiCreation> {added}));
    EXPECT_EQ(f.preferences->getString(key + u".unreadable"_s), u"[{\"path\": 1"_s);
}

TEST(AiCreationsStore, RemovesOnlyFilesOfItsOwnFolder)
{
    StoreFixture f;
    const AiCreation own = f.add(f.photo("result.jpg", 64, 48), f.photo("before.jpg", 64, 48), "ים");
    const QString outside = f.photo("someone_elses.jpg", 8, 8);
    const QString link = f.folder + u"/ai_creations/link.jpg"_s;
    ASSERT_TRUE(QFile::link(outside, link));
    AiCreation pointsOut = own;
    pointsOut.id = u"c-out"_s;
    pointsOut.path = outside;
    pointsOut.before = std::nullopt;
    AiCreation throughLink = pointsOut;
    throughLink.id = u"c-link"_s;
    throughLink.path = link;
    f.creations->save({pointsOut, throughLink, own});

    f.creations->remove(own.id);
    EXPECT_FALSE(QFileInfo::exists(own.path));
    EXPECT_FALSE(QFileInfo::exists(*own.before));
    f.creations->remove(u"c-out"_s);
    f.creations->remove(u"c-link"_s);
    EXPECT_TRUE(f.creations->load().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a file elsewhere stays";
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "a link is not followed";
}

TEST(AiBackgroundsStore, NamesTheFileByTheTypeAndRemovesItsOwnFile)
{
    StoreFixture f;
    struct Row
    {
        const char *mime;
        const char *extension;
    };
    QList<AiBackground> added;
    for (const Row &row : std::vector<Row> {{"image/png", ".png"}, {"image/webp", ".webp"}, {"", ".jpg"}}) {
        SCOPED_TRACE(row.mime);
        Result<AiBackground> background = f.backgrounds->add("bytes", QString::fromLatin1(row.mime), u"חוף"_s);
        ASSERT_TRUE(background.isSuccess());
        EXPECT_TRUE(background.value().path.endsWith(QString::fromLatin1(row.extension)));
        EXPECT_TRUE(background.value().path.startsWith(f.folder + u"/ai_backgrounds/ai_1767225600000"_s));
        added.prepend(background.value());
    }
    f.restart();
    EXPECT_EQ(f.backgrounds->load(), added);
    f.backgrounds->remove(added[1].id);
    EXPECT_FALSE(QFileInfo::exists(added[1].path));
    EXPECT_EQ(f.backgrounds->load(), (QList<AiBackground> {added[0], added[2]}));
}

TEST(UserBackgroundsStore, ThePickedFileOnceAndNeverDeleted)
{
    StoreFixture f;
    const QString picked = f.photo("beach.day.jpg", 8, 8);
    const std::optional<AiBackground> first = f.users->add(picked);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, u"beach.day"_s);
    EXPECT_TRUE(first->id.startsWith(u"user_"_s));
    EXPECT_EQ(first->category, BackgroundCategory::other);
    EXPECT_FALSE(f.users->add(picked)) << "the same file twice";
    f.restart();
    EXPECT_EQ(f.users->load(), (QList<AiBackground> {*first}));
    f.users->remove(first->id);
    EXPECT_TRUE(f.users->load().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(picked));
}

TEST(AiBackground, TheSixBuiltInsShipWithTheApplication)
{
    const QList<AiBackground> builtIns = AiBackground::builtIns();
    ASSERT_EQ(builtIns.size(), 6);
    EXPECT_TRUE(builtIns[0].blackAndWhite);
    for (const AiBackground &background : builtIns) {
        SCOPED_TRACE(background.id.toStdString());
        EXPECT_TRUE(background.isAsset);
        const std::optional<QByteArray> bytes = background.loadBytes(QString::fromLatin1(TV_DATA_DIR));
        ASSERT_TRUE(bytes);
        QString why;
        EXPECT_TRUE(isDecodableImage(*bytes, &why)) << why.toStdString();
    }
}

} // namespace
} // namespace tv
