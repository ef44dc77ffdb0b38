// The uploaded elements through a restart: a second store over the same
// preferences file sees what the first one kept.

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/frames/designer/custom_elements_store.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Each test gets its own temporary folder with uploads, Documents and the preferences file side by
// side. The Documents folder is not created here; the store has to make it on the first add.
class StoreTest : public ::testing::Test
{
protected:
    QString documents() const { return dir.filePath(u"Documents"_s); }
    QString prefsFile() const { return dir.filePath(u"prefs.json"_s); }

    QString source(const QString &name, const QByteArray &bytes = "<svg/>")
    {
        const QString path = dir.filePath(u"upload/"_s + name);
        QDir().mkpath(QFileInfo(path).path());
        // Opening for writing empties an existing file, so the same name can be used again with
        // other bytes. The file is closed when the function returns, before a store copies it.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A store as the next start makes it: new preferences over the file.
    std::unique_ptr<CustomElementsStore> restart()
    {
        // The store refers to the preferences, so it goes first. Both are gone before the file is
        // read again, so what the new store knows can only come from disk.
        store.reset();
        prefs.reset();
        prefs = std::make_unique<Preferences>(prefsFile());
        store = std::make_unique<CustomElementsStore>(*prefs, [this] { return documents(); });
        // Waits for the load to finish, so tests may read elements() right after restart().
        EXPECT_TRUE(tv::testing::awaitTask(loadTask()).has_value());
        return nullptr;
    }

    // Gives load() a value to return, so that the wait can tell a finished load from one that
    // timed out.
    QCoro::Task<bool> loadTask()
    {
        co_await store->load();
        co_return true;
    }

    // A timeout is turned into an ordinary failure, so callers check a single result instead of an
    // optional around it.
    Result<CatalogElement> add(const QString &path, const QString &name, QSizeF size = {120, 80})
    {
        return tv::testing::awaitTask(store->add(path, name, size))
            .value_or(ResultFailure(GeneralFailure(u"timed out"_s)));
    }

    QTemporaryDir dir;
    // Declared before the store so that it is destroyed after it.
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<CustomElementsStore> store;
};

// Catches log lines for the length of a scope. The sink points at this object, so the destructor
// puts the previous one back; keep it in a block that ends before the log is used for something
// else.
struct Lines
{
    QStringList lines;
    LogSink previous = setLogSink([this](const QString &line) { lines << line; });
    ~Lines() { setLogSink(std::move(previous)); }
};

} // namespace

TEST_F(StoreTest, KeepsUploadsNewestFirstAcrossARestart)
{
    restart();
    const Result<CatalogElement> heart = add(source(u"heart.png"_s), u"heart.png"_s);
    ASSERT_TRUE(heart.isSuccess()) << heart.failure().message.toStdString();
    // The upper-case ending stays in the shown name and also in the name of the copied file.
    const Result<CatalogElement> star = add(source(u"Star.SVG"_s), u"Star.SVG"_s, {40, 40});
    ASSERT_TRUE(star.isSuccess());

    EXPECT_EQ(star.value().name, u"Star.SVG"_s) << "only lower-case endings are cut";
    EXPECT_EQ(heart.value().name, u"heart"_s);
    EXPECT_TRUE(star.value().assetPath.endsWith(u".SVG"_s));
    EXPECT_TRUE(QFileInfo(star.value().assetPath).fileName().startsWith(u"el_"_s));
    EXPECT_EQ(QFileInfo(star.value().assetPath).path(), documents() + u"/custom_elements"_s);
    EXPECT_TRUE(star.value().id.startsWith(u"custom_"_s));
    EXPECT_EQ(star.value().category, ElementCategoryType::wedding);
    EXPECT_EQ(star.value().tags, (QStringList {u"custom"_s, u"uploaded"_s}));
    EXPECT_EQ(star.value().defaultSize, QSizeF(40, 40));

    restart();
    ASSERT_EQ(store->elements().size(), 2);
    // Whole elements are compared, so each field taken into the comparison has to survive the trip
    // through the preferences file.
    EXPECT_EQ(store->elements()[0], star.value());
    EXPECT_EQ(store->elements()[1], heart.value());

    // A deleted copy leaves the list at the next load; the preference keeps
    // the entry until the next change.
    ASSERT_TRUE(QFile::remove(heart.value().assetPath));
    restart();
    ASSERT_EQ(store->elements().size(), 1);
    // Looks at the stored text, not the list: loading hides an element whose file is gone but does
    // not rewrite the preference.
    EXPECT_TRUE(prefs->getString(u"frame_designer_custom_elements"_s)->contains(heart.value().id));

    // Removing keeps the copied file.
    ASSERT_TRUE(tv::testing::awaitTask(store->remove(star.value().id))->isSuccess());
    restart();
    EXPECT_TRUE(store->elements().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(star.value().assetPath));
    // The list is stored empty, not removed. The entry of the deleted heart file is gone as well,
    // because this change wrote the list as it stood after loading.
    EXPECT_EQ(*prefs->getString(u"frame_designer_custom_elements"_s), u"[]"_s);
}

TEST_F(StoreTest, CopyNamesAreTheStoresOwnAndNeverCollide)
{
    struct Row
    {
        const char *uploaded;
        const char *extension;
    };
    // The extension is what follows the last dot, cut to eight characters and with its case kept.
    // A missing, empty or Hebrew one becomes png, and "odd.p/../x" yields a plain x, so no slash
    // gets into the file name.
    const Row rows[] = {
        {"photo.jpeg", "jpeg"}, {"noextension", "png"}, {"odd.p/../x", "x"}, {"long.abcdefghijk", "abcdefgh"},
        {"dots.", "png"},       {"heb.שלום", "png"},    {"a.SVG", "SVG"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.uploaded);
        EXPECT_EQ(customElementFileName(7, QString::fromUtf8(row.uploaded)),
                  u"el_7."_s + QString::fromUtf8(row.extension));
    }

    restart();
    // Many uploads in a row, several inside one millisecond.
    QSet<QString> files;
    QSet<QString> ids;
    for (int i = 0; i < 12; ++i) {
        // The same upload name each time, but other bytes. A name made from the upload or from the
        // time alone would make two of these copies collide.
        const Result<CatalogElement> e = add(source(u"same.png"_s, QByteArray::number(i)), u"same.png"_s);
        ASSERT_TRUE(e.isSuccess());
        files.insert(e.value().assetPath);
        ids.insert(e.value().id);
    }
    EXPECT_EQ(files.size(), 12);
    EXPECT_EQ(ids.size(), 12);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would raise the
    // count above 12.
    EXPECT_EQ(QDir(documents() + u"/custom_elements"_s).entryList(QDir::Files | QDir::Hidden).size(), 12)
        << "no temporary file is left";
}

TEST_F(StoreTest, FailuresReachTheCaller)
{
    restart();
    EXPECT_FALSE(add(dir.filePath(u"missing.png"_s), u"missing.png"_s).isSuccess());
    // The failed copy must not leave an entry in the list.
    EXPECT_TRUE(store->elements().isEmpty());

    // No Documents folder at all.
    CustomElementsStore homeless(*prefs, [] { return QString(); });
    const auto none = tv::testing::awaitTask(homeless.add(source(u"a.png"_s), u"a.png"_s, {1, 1}));
    // These stores are awaited directly, so a timeout shows as an empty optional; it is ruled out
    // first, or it could pass for the expected failure.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->isSuccess());

    // A Documents path that is a file: the folder cannot be made.
    QFile blocker(dir.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CustomElementsStore blocked(*prefs, [this] { return dir.filePath(u"blocked"_s); });
    const auto failed = tv::testing::awaitTask(blocked.add(source(u"b.png"_s), u"b.png"_s, {1, 1}));
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->isSuccess());
}

TEST_F(StoreTest, EntriesOutsideTheFolderAndUnreadableListsAreNotTrusted)
{
    restart();
    const Result<CatalogElement> kept = add(source(u"kept.png"_s), u"kept.png"_s);
    ASSERT_TRUE(kept.isSuccess());
    // An edited preference pointing elsewhere, directly and through a link
    // inside the folder.
    const QString outside = source(u"secret.png"_s);
    const QString link = documents() + u"/custom_elements/el_1.png"_s;
    // The link's own path lies inside the folder, so comparing path text would accept it; only
    // following the link shows that it leads out.
    ASSERT_TRUE(QFile::link(outside, link));
    nlohmann::json list = nlohmann::json::parse(prefs->getString(u"frame_designer_custom_elements"_s)->toStdString());
    for (const QString &path : {outside, link}) {
        // Copied from the valid entry, so apart from the id nothing but the path differs.
        nlohmann::json entry = list[0];
        entry["id"] = "custom_x";
        entry["assetPath"] = path.toStdString();
        list.push_back(entry);
    }
    prefs->setString(u"frame_designer_custom_elements"_s, QString::fromStdString(list.dump()));
    {
        Lines log;
        restart();
        ASSERT_EQ(store->elements().size(), 1);
        EXPECT_EQ(store->elements()[0], kept.value());
        // One line for each of the two entries. An entry with a bad path is dropped alone, and the
        // good one beside it still loads.
        EXPECT_EQ(log.lines.filter(u"outside its folder"_s).size(), 2);
    }

    // Relative paths name files of the folder, whatever the working
    // directory holds; one that climbs out of it stays out.
    {
        const QString name = QFileInfo(kept.value().assetPath).fileName();
        QTemporaryDir elsewhere;
        ASSERT_TRUE(elsewhere.isValid());
        QFile decoy(elsewhere.filePath(u"decoy.png"_s));
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.close();
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        nlohmann::json relative = nlohmann::json::array();
        // The empty string stands for the bare file name of the kept copy, the one entry that
        // should load. decoy.png exists only in the working directory, and the third path climbs
        // from Documents/custom_elements to the real secret.png.
        for (const char *path : {"", "decoy.png", "../../upload/secret.png"}) {
            nlohmann::json entry = list[0];
            entry["id"] = std::string("custom_") + path;
            entry["assetPath"] = *path ? std::string(path) : name.toStdString();
            relative.push_back(entry);
        }
        prefs->setString(u"frame_designer_custom_elements"_s, QString::fromStdString(relative.dump()));
        restart();
        // Restored before the checks, because a failing ASSERT leaves the function at once and the
        // temporary working directory is then deleted.
        QDir::setCurrent(previous);
        ASSERT_EQ(store->elements().size(), 1);
        // The entry held only a file name, yet the loaded path is the full one inside the store's
        // folder.
        EXPECT_EQ(store->elements()[0].assetPath, kept.value().assetPath);
    }

    // One bad entry: nothing loads, and the text is kept aside before the
    // next add writes a new list.
    const QString damaged = uR"([{"id":"custom_1","name":3}])"_s;
    prefs->setString(u"frame_designer_custom_elements"_s, damaged);
    {
        Lines log;
        restart();
        EXPECT_TRUE(store->elements().isEmpty());
        EXPECT_EQ(log.lines.filter(u"CustomElementsStore: load failed: "_s).size(), 1);
    }
    ASSERT_TRUE(add(source(u"new.png"_s), u"new.png"_s).isSuccess());
    // The old text must be kept exactly as it was, under a key of its own, since the add has just
    // replaced the list.
    EXPECT_EQ(prefs->getString(u"frame_designer_custom_elements_unreadable"_s), damaged);
    restart();
    // Only the new upload is there: the list starts afresh, and nothing from the damaged text is
    // merged into it.
    EXPECT_EQ(store->elements().size(), 1);
}
