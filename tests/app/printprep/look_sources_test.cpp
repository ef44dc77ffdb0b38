/*
 * Checks how applyLooksToSources swaps the photos of a print for files that carry their pending
 * looks. runLooks feeds it a list of photos, an in-memory look service and a store lookup made
 * from a map, then gathers the resulting paths and the progress calls into an Outcome. The table
 * test compares both for each row. A look with a print source gives its path directly; one without
 * is baked in full, and the new path is then read back through the lookup.
 */
#include "app/printprep/print_look_sources.h"
#include "support/await_task.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

ImageItem photo(const QString &id, int copies)
{
    ImageItem::Fields f;
    f.id = id;
    f.path = u"/photos/"_s + id + u".jpg"_s;
    f.duplicateCount = copies;
    return ImageItem(std::move(f));
}

// A look service with pending looks: some give a print source, the rest
// only bake in full (pointing the store at the baked file), one may fail.
class FakeLooks : public PrintLookSources
{
public:
    std::set<QString> pending;
    // An id missing here makes printSourceFor succeed with an empty optional, which sends the code
    // under test on to the full bake and the store.
    std::map<QString, QString> printSources;
    std::map<QString, QString> bakedPaths; // what the store holds after a full bake
    std::optional<QString> failing;
    QStringList fullBakes;

    bool hasPendingBakes(const QStringList &ids) const override
    {
        for (const QString &id : ids) {
            if (pending.contains(id))
                return true;
        }
        return false;
    }
    std::optional<QString> staleLookSignature(const QString &) const override { return std::nullopt; }
    QCoro::Task<Result<std::optional<QString>>> printSourceFor(ImageItem item, int edge) override
    {
        EXPECT_EQ(edge, 3000);
        // An unset failing compares unequal to every id, so rows without one go on to the print
        // sources.
        if (failing == item.id())
            co_return ResultFailure(GeneralFailure(u"look failed"_s));
        if (auto found = printSources.find(item.id()); found != printSources.end())
            co_return ResultSuccess(std::optional(found->second));
        co_return ResultSuccess(std::optional<QString>());
    }
    QCoro::Task<Result<>> bakePendingLooks(QStringList ids) override
    {
        fullBakes += ids;
        // A baked id is no longer pending, so hasPendingBakes answers false for it from here on.
        for (const QString &id : ids)
            pending.erase(id);
        co_return ResultSuccess();
    }
    int runningBatchCount() const override { return 0; }
    bool hasPendingRawLooks(const QStringList &) const override { return false; }
    void bakePendingRawLooks(const QStringList &) override { }
};

struct Outcome
{
    std::optional<std::vector<QString>> paths; // none: failed
    std::vector<std::pair<int, int>> progress;
};

Outcome runLooks(FakeLooks &looks, const std::vector<ImageItem> &photos, const std::map<QString, QString> &store)
{
    Outcome out;
    PrepareProgress progress = [&](int done, int total, const QString &label, const std::optional<QString> &) {
        EXPECT_EQ(label, u"Applying edits"_s);
        out.progress.emplace_back(done, total);
    };
    // The map is filled before the run and holds the state after the bake; an id missing from it
    // is a photo removed meanwhile.
    PhotoLookup find = [&](const QString &id) -> std::optional<ImageItem> {
        auto found = store.find(id);
        if (found == store.end())
            return std::nullopt;
        ImageItem::Changes changes;
        changes.path = found->second;
        return photo(id, 1).copyWith(changes);
    };
    // No answer at all fails the test here, while a failure that the task reports only leaves
    // paths unset, for the row to judge.
    auto result = testing::awaitTask(applyLooksToSources(photos, 3000, progress, looks, find));
    EXPECT_TRUE(result);
    if (result && result->isSuccess()) {
        std::vector<QString> paths;
        for (const ImageItem &item : result->value())
            paths.push_back(item.path());
        out.paths = paths;
    }
    return out;
}

// The total counts pending photos that have copies, not the copies: a has two and still gives {0,
// 1}, {1, 1}. A failing look does not stop the others: with a failing and b working, the count
// still reaches {2, 2} before the call fails.
TEST(LooksIntoPrintSources, EachPendingLookGivesAFileWithTheLook)
{
    struct Row
    {
        const char *tag;
        std::set<QString> pending;
        std::map<QString, QString> printSources;
        std::map<QString, QString> store;
        std::optional<QString> failing;
        std::optional<std::vector<QString>> paths;
        std::vector<std::pair<int, int>> progress;
    } rows[] = {
        {"nothing pending", {}, {}, {}, {}, std::vector<QString> {u"/photos/a.jpg"_s, u"/photos/b.jpg"_s}, {}},
        {"a print source",
         {u"a"_s},
         {{u"a"_s, u"/lp/a.jpg"_s}},
         {},
         {},
         std::vector<QString> {u"/lp/a.jpg"_s, u"/photos/b.jpg"_s},
         {{0, 1}, {1, 1}}},
        {"only a full bake: the store's new path",
         {u"a"_s},
         {},
         {{u"a"_s, u"/baked/a.jpg"_s}},
         {},
         std::vector<QString> {u"/baked/a.jpg"_s, u"/photos/b.jpg"_s},
         {{0, 1}, {1, 1}}},
        {"removed from the store while baking: its old path",
         {u"a"_s},
         {},
         {},
         {},
         std::vector<QString> {u"/photos/a.jpg"_s, u"/photos/b.jpg"_s},
         {{0, 1}, {1, 1}}},
        {"a pending look without copies is not counted",
         {u"z"_s},
         {{u"z"_s, u"/lp/z.jpg"_s}},
         {},
         {},
         std::vector<QString> {u"/photos/a.jpg"_s, u"/photos/b.jpg"_s},
         {}},
        {"a failing look fails after its count",
         {u"a"_s, u"b"_s},
         {{u"b"_s, u"/lp/b.jpg"_s}},
         {},
         u"a"_s,
         std::nullopt,
         {{0, 2}, {1, 2}, {2, 2}}},
    };
    // z has no copies but stays in the list, in its place and with its own path.
    const std::vector<ImageItem> photos {photo(u"a"_s, 2), photo(u"b"_s, 1), photo(u"z"_s, 0)};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tag);
        FakeLooks looks;
        looks.pending = row.pending;
        looks.printSources = row.printSources;
        looks.failing = row.failing;
        Outcome out = runLooks(looks, photos, row.store);
        if (row.paths) {
            ASSERT_TRUE(out.paths);
            std::vector<QString> expected = *row.paths;
            // The rows name only the paths of a and b; z is added here because it keeps its path
            // even when its look is pending.
            expected.push_back(u"/photos/z.jpg"_s);
            EXPECT_EQ(*out.paths, expected);
        } else {
            EXPECT_FALSE(out.paths);
        }
        EXPECT_EQ(out.progress, row.progress);
    }
}

} // namespace
} // namespace tv
