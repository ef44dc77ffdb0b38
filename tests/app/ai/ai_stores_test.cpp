/*
 * Checks the three stores that keep AI creations, AI backgrounds and the user's own backgrounds as
 * JSON lists in the preferences. One group of tests adds entries through a store, restarts the
 * fixture so that new objects read the saved file, and compares what loads. Another writes broken
 * lists straight into the preferences and checks that the text is kept aside and that unreadable
 * entries survive later saves. The rest look at the files on disk: how they are named, and which
 * of them a removal may delete.
 */
#include "ai_client_fixture.h"

#include "app/ai/jobs/ai_backgrounds_store.h"
#include "app/ai/jobs/ai_creations_store.h"
#include "app/ai/service/ai_upload.h"
#include "app/core/fake_clock.h"
#include "app/core/log.h"
#include "app/core/preferences.h"
#include "support/await_task.h"
#include "support/fixtures.h"
#include "support/json_mutations.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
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
        // Set after restart(), so whatever is logged while the first stores are built is not in
        // the log.
        previousSink = setLogSink([this](const QString &line) { log << line; });
    }
    // The sink writes into this object's log. It has to be replaced here, before the members are
    // destroyed, or a later line would be written into a dead list.
    ~StoreFixture() { setLogSink(std::move(previousSink)); }

    void restart()
    {
        // Null on the first call, from the constructor. Later the pending values have to reach the
        // file before a new object reads it.
        if (preferences)
            preferences->flush();
        // The stores were built on the old preferences object, so they go before it is replaced.
        creations.reset();
        backgrounds.reset();
        users.reset();
        preferences = std::make_unique<Preferences>(folder + u"/preferences.json"_s);
        creations = std::make_unique<AiCreationsStore>(*preferences, folder, clock);
        backgrounds = std::make_unique<AiBackgroundsStore>(*preferences, folder, clock);
        users = std::make_unique<UserBackgroundsStore>(*preferences);
    }

    // Writes a small test picture into the folder and returns its path. The format comes from the
    // argument and not from the name, so a .png name needs Png passed with it.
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

    // Adds a creation with a fixed kind and source name and waits for the task to end. A timeout
    // or a failed result is recorded and gives a blank creation, so the test goes on without
    // reading a value that is not there.
    AiCreation add(const QString &result, const QString &before, const char *title)
    {
        auto added
            = testing::awaitTask(creations->add(result, before, u"style"_s, u"IMG_1.jpg"_s, QString::fromUtf8(title)));
        EXPECT_TRUE(added && added->isSuccess());
        return added && added->isSuccess() ? added->value() : AiCreation {};
    }

    // A missing key reads as empty text, so this cannot tell one from the other.
    QString stored(const char *key) const
    {
        return preferences->getString(QString::fromLatin1(key)).value_or(QString());
    }

    // The order matters on destruction, which runs backwards: the stores go first, then the
    // preferences, and the clock and folder they were built with go last.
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
    // The extension is in capitals and the before picture is larger than the store keeps, to test
    // both the file name and the scaling.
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
    // 4000 x 3000 is scaled by 0.4 so that its longer side becomes 1600, which leaves 1200 for the
    // other. The 800 x 600 picture is under that limit and keeps its size.
    EXPECT_EQ(imageSizeOfFile(*large.before), QSizeF(1600, 1200));
    EXPECT_EQ(imageSizeOfFile(*small.before), QSizeF(800, 600)) << "never enlarged";
    EXPECT_EQ(large.source, u"IMG_1.jpg"_s);

    f.restart();
    EXPECT_EQ(f.creations->load(), (QList<AiCreation> {small, large})) << "newest first, as stored";

    ASSERT_TRUE(QFile::remove(small.path));
    f.restart();
    // No save is called here: load() itself writes the shortened list back once it finds a file
    // missing.
    EXPECT_EQ(f.creations->load(), (QList<AiCreation> {large}));
    EXPECT_FALSE(f.stored(AiCreationsStore::kPreferencesKey).contains(small.id)) << "the list was saved without it";
}

TEST(AiCreationsStore, DefaultsOfAStoredEntry)
{
    // Just a path and a time. The id falls back to the path and the kind to "style", and the
    // fraction of a millisecond is cut off, so 999.7 becomes 999.
    const auto read = AiCreation::fromJson({{"path", "/x/a.jpg"}, {"created", 1767225600999.7}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, u"/x/a.jpg"_s);
    EXPECT_EQ(read->kind, u"style"_s);
    EXPECT_EQ(read->title, QString());
    EXPECT_EQ(read->created.toMSecsSinceEpoch(), 1767225600999);
    EXPECT_FALSE(read->source);
    // The path is the one value an entry cannot do without; empty or missing, there is no
    // creation.
    EXPECT_FALSE(AiCreation::fromJson({{"path", ""}}));
    EXPECT_FALSE(AiCreation::fromJson({{"id", "c1"}}));
    const nlohmann::json written = read->toJson();
    // Values that are not set are left out of the JSON, not written as null.
    EXPECT_FALSE(written.contains("source"));
    EXPECT_FALSE(written.contains("before"));
}

TEST(AiCreationsStore, AnUnreadableListIsKeptAsideBeforeItIsReplaced)
{
    StoreFixture f;
    const QString key = QString::fromLatin1(AiCreationsStore::kPreferencesKey);
    // Three ways to be unreadable: JSON that breaks off, valid JSON that is no list, and a list
    // whose single entry has a time the store refuses.
    for (const char *text : {"[{\"path\": 1", "{\"path\": \"a\"}", "[{\"path\": \"a\", \"created\": 9e18}]"}) {
        SCOPED_TRACE(text);
        f.preferences->setString(key, QString::fromUtf8(text));
        f.log.clear();
        EXPECT_TRUE(f.creations->load().isEmpty());
        EXPECT_TRUE(f.log.value(0).startsWith(u"AiCreationsStore: load failed: "_s)) << f.log.join(u'\n').toStdString();
        EXPECT_EQ(f.stored(AiCreationsStore::kPreferencesKey), QString::fromUtf8(text)) << "a load saves nothing then";
    }
    // This time a save follows the failed load. add() replaces the list, so the old text has to
    // turn up under the key with ".unreadable" after it.
    f.preferences->setString(key, u"[{\"path\": 1"_s);
    EXPECT_TRUE(f.creations->load().isEmpty());
    const AiCreation added = f.add(f.photo("result.jpg", 64, 48), f.photo("before.jpg", 64, 48), "ים");
    EXPECT_EQ(f.creations->load(), (QList<AiCreation> {added}));
    EXPECT_EQ(f.preferences->getString(key + u".unreadable"_s), u"[{\"path\": 1"_s);
}

// One stored value of the wrong kind must cost only its own entry: the
// others load, and no later save of any store writes the list without it.
TEST(AiStores, AnEntryOfTheWrongKindCostsOnlyItselfAndTravelsOnThroughEverySave)
{
    struct Row
    {
        const char *tag;
        const char *key;
        const char *prefix;
        std::vector<const char *> broken; // each entry as stored, %1 a file that is there
    };
    // The broken entries that hold a path as text name a file that exists. The rule that drops
    // entries with a missing file therefore cannot be what removes them.
    const std::vector<Row> rows = {
        {"creations",
         AiCreationsStore::kPreferencesKey,
         "AiCreationsStore: ",
         {R"({"path":"%1","title":5})", R"({"path":"%1","created":9e18})", R"("c1")", R"({"path":["%1"]})"}},
        {"AI backgrounds",
         AiBackgroundsStore::kPreferencesKey,
         "AiBackgroundsStore: ",
         {R"({"path":"%1","name":5})", R"({"id":true,"path":"%1"})", R"(7)"}},
        {"user backgrounds",
         UserBackgroundsStore::kPreferencesKey,
         "UserBackgroundsStore: ",
         {R"({"path":"%1","name":{}})", R"(null)"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        // A new fixture for each row, so the log and the text kept aside start out empty.
        StoreFixture f;
        const QString key = QString::fromLatin1(row.key);
        const QString there = f.photo("there.jpg", 8, 8);
        // Carries both a name and a title so that one text serves creations and backgrounds alike.
        const QString readable = uR"({"id":"kept","path":"%1","name":"ים","title":"ים"})"_s.arg(there);
        // Can be read, but its file is missing. Dropping it makes load() save the list, which is
        // the moment the broken entries could get lost.
        const QString gone = uR"({"id":"gone","path":"%1/gone.jpg"})"_s.arg(f.folder);
        QStringList entries {readable, gone};
        for (const char *broken : row.broken)
            entries << QString::fromUtf8(broken).arg(there);
        const QString text = u'[' + entries.join(u',') + u']';
        f.preferences->setString(key, text);

        // Loads the row's store and returns the ids. It goes through the fixture and holds no
        // store, because restart() replaces those objects. The keys are compared as string views,
        // since comparing the bare pointers would compare addresses.
        auto ids = [&f, &row]() {
            QStringList out;
            if (std::string_view(row.key) == AiCreationsStore::kPreferencesKey) {
                for (const AiCreation &creation : f.creations->load())
                    out << creation.id;
            } else {
                const auto list = std::string_view(row.key) == AiBackgroundsStore::kPreferencesKey
                    ? f.backgrounds->load()
                    : f.users->load();
                for (const AiBackground &background : list)
                    out << background.id;
            }
            return out;
        };
        f.log.clear();
        EXPECT_EQ(ids(), QStringList {u"kept"_s});
        EXPECT_TRUE(f.log.value(0).startsWith(QString::fromLatin1(row.prefix) + u"load failed: "_s))
            << f.log.join(u'\n').toStdString();
        EXPECT_EQ(f.preferences->getString(key + u".unreadable"_s), text) << "the text as it was, kept aside";

        auto storedEntries = [&f, &key] {
            return nlohmann::json::parse(f.preferences->getString(key).value_or(QString()).toStdString());
        };
        // The entry whose file is gone is dropped as always; the unread ones
        // stay, after those read.
        nlohmann::json expected = nlohmann::json::array();
        expected.push_back(nlohmann::json::parse(readable.toStdString()));
        for (const char *broken : row.broken)
            expected.push_back(nlohmann::json::parse(QString::fromUtf8(broken).arg(there).toStdString()));
        // For creations that is one entry read plus four broken ones, five in all, where the
        // stored text had six. The first entry is not compared, since it is written again with
        // defaults filled in and may differ from the text above.
        EXPECT_EQ(storedEntries().size(), expected.size());
        EXPECT_EQ(storedEntries().back(), expected.back());

        // Each add() saves the list once more, now with a new entry in it.
        QString added;
        if (std::string_view(row.key) == AiCreationsStore::kPreferencesKey)
            added = f.add(f.photo("result.jpg", 8, 8), there, "חדש").id;
        else if (std::string_view(row.key) == AiBackgroundsStore::kPreferencesKey)
            added = f.backgrounds->add("bytes", u"image/png"_s, u"חדש"_s).value().id;
        else
            added = f.users->add(f.photo("new.jpg", 8, 8))->id;
        f.restart();
        const QStringList after = ids();
        // The kept entry and the new one. The broken entries are still stored but still do not
        // load.
        EXPECT_EQ(after.size(), 2);
        EXPECT_TRUE(after.contains(added) && after.contains(u"kept"_s)) << after.join(u' ').toStdString();
        const nlohmann::json stored = storedEntries();
        // Looked up by JSON value, so neither their place in the list nor their spacing and key
        // order matters.
        for (const char *broken : row.broken)
            EXPECT_NE(std::find(stored.begin(), stored.end(),
                                nlohmann::json::parse(QString::fromUtf8(broken).arg(there).toStdString())),
                      stored.end())
                << broken;
        EXPECT_EQ(f.preferences->getString(key + u".unreadable"_s), text) << "never pushed out by a later list";
    }
}

// Damaged copies of lists the stores wrote themselves. Whatever the text,
// a load and the save after it never throw, and the stored list keeps every
// entry it held, but for those the stores drop by their own rule: no path,
// or a path whose file is gone.
TEST(AiStores, DamagedStoredListsLoseOnlyWhatTheStoresDropOnPurpose)
{
    // Two entries for each store, made by the stores themselves, so the damage starts from the
    // form they really write. The second creation is added with an empty before path, to have both
    // kinds in the list.
    StoreFixture f;
    f.add(f.photo("result.jpg", 8, 8), f.photo("before.jpg", 8, 8), "ים");
    f.add(f.photo("result.png", 8, 8, testing::FixtureFormat::Png), QString(), "יער");
    ASSERT_TRUE(f.backgrounds->add("bytes", u"image/png"_s, u"חוף"_s).isSuccess());
    ASSERT_TRUE(f.backgrounds->add("bytes", u"image/jpeg"_s, u"שקיעה"_s).isSuccess());
    ASSERT_TRUE(f.users->add(f.photo("mine.jpg", 8, 8)));
    ASSERT_TRUE(f.users->add(f.photo("yours.jpg", 8, 8)));

    // Each store's key with a load and a save. Removing an id that no seeded entry has is the way
    // to cause a save that is not meant to take anything out.
    const std::pair<const char *, std::function<void()>> stores[] = {
        {AiCreationsStore::kPreferencesKey,
         [&f] {
             f.creations->load();
             f.creations->remove(u"nobody"_s);
         }},
        {AiBackgroundsStore::kPreferencesKey,
         [&f] {
             f.backgrounds->load();
             f.backgrounds->remove(u"nobody"_s);
         }},
        {UserBackgroundsStore::kPreferencesKey,
         [&f] {
             f.users->load();
             f.users->remove(u"nobody"_s);
         }},
    };
    // What a store may drop: an entry of the list with no text path, or one
    // naming a file that is not there; every other entry must stay.
    auto droppable = [](const nlohmann::json &entry) {
        if (!entry.is_object())
            return false;
        const auto path = entry.find("path");
        if (path == entry.end() || path->is_null() || (path->is_string() && path->get<std::string>().empty()))
            return true;
        return path->is_string() && !QFileInfo::exists(QString::fromStdString(path->get<std::string>()));
    };
    for (const auto &[key, loadAndSave] : stores) {
        SCOPED_TRACE(key);
        const QString name = QString::fromLatin1(key);
        // Read once before the loop, which overwrites the key. Each damaged text comes from the
        // intact list and not from the one before it.
        const std::string seed = f.stored(key).toStdString();
        for (const std::string &mutated : testing::mutatedJsonTexts(seed, 500, 71)) {
            // As the preferences hold it: bytes that are no UTF-8 replaced.
            const std::string text = QString::fromStdString(mutated).toStdString();
            SCOPED_TRACE(text);
            f.preferences->setString(name, QString::fromStdString(text));
            // Cleared each round, or the check below could pass on text left by an earlier one.
            f.preferences->setString(name + u".unreadable"_s, QString());
            EXPECT_NO_THROW(loadAndSave());
            // With false as the last argument the parser does not throw on bad text but returns a
            // discarded value, which is tested next.
            const nlohmann::json before = nlohmann::json::parse(text, nullptr, false);
            if (before.is_discarded() || !before.is_array()) {
                EXPECT_EQ(f.preferences->getString(name + u".unreadable"_s), QString::fromStdString(text))
                    << "text that is no list is kept aside before it is replaced";
                // Without a list there are no entries to follow into the new one.
                continue;
            }
            const nlohmann::json after = nlohmann::json::parse(f.stored(key).toStdString(), nullptr, false);
            ASSERT_TRUE(after.is_array());
            // An entry read is written again with its defaults filled in;
            // one that cannot be read stays as it was stored.
            auto kept = [&after](const nlohmann::json &entry) {
                return std::any_of(after.begin(), after.end(), [&entry](const nlohmann::json &now) {
                    return now == entry
                        || (entry.is_object() && now.is_object() && entry.contains("path") && now.contains("path")
                            && now["path"] == entry["path"]);
                });
            };
            for (const nlohmann::json &entry : before)
                EXPECT_TRUE(droppable(entry) || kept(entry)) << entry.dump();
        }
    }
}

TEST(AiCreationsStore, RemovesOnlyFilesOfItsOwnFolder)
{
    StoreFixture f;
    const AiCreation own = f.add(f.photo("result.jpg", 64, 48), f.photo("before.jpg", 64, 48), "ים");
    const QString outside = f.photo("someone_elses.jpg", 8, 8);
    const QString link = f.folder + u"/ai_creations/link.jpg"_s;
    // The link lies in the store's own folder but leads out of it, so looking at the folder in its
    // path would not be enough to protect the target.
    ASSERT_TRUE(QFile::link(outside, link));
    AiCreation pointsOut = own;
    pointsOut.id = u"c-out"_s;
    pointsOut.path = outside;
    // The copy would otherwise share its before picture with the first creation.
    pointsOut.before = std::nullopt;
    AiCreation throughLink = pointsOut;
    throughLink.id = u"c-link"_s;
    throughLink.path = link;
    // Saved directly, because add() makes files of its own in the store's folder and could not
    // produce entries that point elsewhere.
    f.creations->save({pointsOut, throughLink, own});

    f.creations->remove(own.id);
    EXPECT_FALSE(QFileInfo::exists(own.path));
    EXPECT_FALSE(QFileInfo::exists(*own.before));
    f.creations->remove(u"c-out"_s);
    f.creations->remove(u"c-link"_s);
    // The entries are gone from the list even where their files were left alone.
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
    // The extension follows the given type and not the content, which is no picture at all here.
    // An empty type falls back to .jpg.
    for (const Row &row : std::vector<Row> {{"image/png", ".png"}, {"image/webp", ".webp"}, {"", ".jpg"}}) {
        SCOPED_TRACE(row.mime);
        Result<AiBackground> background = f.backgrounds->add("bytes", QString::fromLatin1(row.mime), u"חוף"_s);
        ASSERT_TRUE(background.isSuccess());
        EXPECT_TRUE(background.value().path.endsWith(QString::fromLatin1(row.extension)));
        EXPECT_TRUE(background.value().path.startsWith(f.folder + u"/ai_backgrounds/ai_1767225600000"_s));
        // The store lists the newest first, so the expected list is built from the front: .jpg,
        // .webp, .png.
        added.prepend(background.value());
    }
    f.restart();
    EXPECT_EQ(f.backgrounds->load(), added);
    // The middle one, .webp; its neighbours have to keep their order.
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
    // Only the last extension is cut off, so the dot inside the name stays.
    EXPECT_EQ(first->name, u"beach.day"_s);
    EXPECT_TRUE(first->id.startsWith(u"user_"_s));
    EXPECT_EQ(first->category, BackgroundCategory::other);
    EXPECT_FALSE(f.users->add(picked)) << "the same file twice";
    f.restart();
    EXPECT_EQ(f.users->load(), (QList<AiBackground> {*first}));
    // This store keeps a reference to a file the user picked and makes no copy, so a removal takes
    // away the entry and leaves the file.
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
        // Built-in backgrounds are found relative to the application's data folder, which is why
        // it is passed in.
        const std::optional<QByteArray> bytes = background.loadBytes(QString::fromLatin1(TV_DATA_DIR));
        ASSERT_TRUE(bytes);
        QString why;
        // Decoding also catches a file that is present but damaged, which a check for its
        // existence would miss.
        EXPECT_TRUE(isDecodableImage(*bytes, &why)) << why.toStdString();
    }
}

} // namespace
} // namespace tv
