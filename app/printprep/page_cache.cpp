/*
 * Decides for each page of a print job whether its finished JPEG can be reused, and keeps the
 * cache folders from growing without bound. planPages turns the job setup into a settings text,
 * hashes it together with the cells of one page, and uses the hash as the file name, so equal
 * content leads to the same file. Nothing is rendered or written here: the plans only say what a
 * caller has to do. Trimming is a separate path, where printCacheTrimList builds the list of
 * folders and trimPrintCaches deletes by age first and by count second.
 */
#include "app/printprep/page_cache.h"

#include "app/core/fnv1a63_hex.h"
#include "app/printprep/render_key.h"
#include "common/numbers.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace tv {

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

QString fixed(double value, int decimals)
{
    return QString::fromStdString(num::formatFixed(value, decimals));
}

// The double's shortest text with ".0" on whole numbers ("0.04", "1.0"),
// the way the page keys were always written.
QString shortestWithFraction(double value)
{
    // Infinity and NaN have neither a dot nor an "e" in their text, so the finite check keeps ".0"
    // off them. Exponent forms are left as they are too.
    std::string text = num::formatShortest(value);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

bool isRunFolderFile(const QString &path)
{
    // The marker counts anywhere in the path, not just at its start.
    return path.contains(QLatin1StringView(kRunFolderMarker));
}

// Six hours: the age past which a cache file is no use to a print of the
// same event any more.
constexpr std::chrono::hours kTrimMaxAge {6};

// Works on the files directly inside one folder whose names end in entry.ending, compared byte for
// byte with case. File errors are swallowed, so a failed delete just leaves that file in place.
void trimFolder(const PrintCacheTrimEntry &entry, std::chrono::system_clock::time_point now)
{
    std::error_code ec;
    const fs::path folder(QFile::encodeName(entry.folder).toStdString());
    // symlink_status: a folder that is a link is not ours to empty.
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return;
    const std::string ending = QFile::encodeName(entry.ending).toStdString();
    // Holds the time already read, so sorting needs no second look at the disk.
    struct Candidate
    {
        int64_t mtimeNs;
        fs::path path;
    };
    std::vector<Candidate> candidates;
    const auto oldest = now - kTrimMaxAge;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &path = it->path();
        const std::string name = path.filename().string();
        if (name.size() < ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        struct stat st;
        // lstat does not follow links, so links and subfolders are neither counted nor deleted.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int64_t mtimeNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(mtimeNs)));
        if (modified < oldest) {
            std::error_code ignored;
            fs::remove(path, ignored);
            continue;
        }
        candidates.push_back({mtimeNs, path});
    }
    // After a listing error the count is incomplete, so the trim by number is skipped; files
    // deleted for age stay deleted. A negative keep counts as 0, since a direct cast to size_t
    // would make it huge.
    if (ec || candidates.size() <= size_t(std::max(entry.keep, 0)))
        return;
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate &a, const Candidate &b) { return a.mtimeNs < b.mtimeNs; });
    // With 6003 candidates and a keep of 6000, the three oldest go.
    const size_t excess = candidates.size() - size_t(std::max(entry.keep, 0));
    for (size_t i = 0; i < excess; ++i) {
        std::error_code ignored;
        fs::remove(candidates[i].path, ignored);
    }
}

} // namespace

// The tags, their order and the number formats are all part of the cache key. Changing any of them
// renames all pages, and files already in the cache are no longer found.
QString pageSettingsText(const PageJobSetup &s)
{
    return u"r"_s + QString::number(s.rows) + u"c"_s + QString::number(s.columns) + u"pw"_s
        + QString::number(s.pageWidth) + u"ph"_s + QString::number(s.pageHeight) + u"ml"_s
        + QString::number(s.marginLeft) + u"mr"_s + QString::number(s.marginRight) + u"mt"_s
        + QString::number(s.marginTop) + u"mb"_s + QString::number(s.marginBottom) + u"ecw"_s
        + QString::number(s.cellWidth) + u"ech"_s + QString::number(s.cellHeight) + u"ar"_s
        + fixed(s.magnetAspectRatio, 5) + u"dpi"_s + QString::number(s.dpi) + u"q"_s + QString::number(s.jpegQuality)
        + u"cg"_s + (s.showCutGrid ? u"true"_s : u"false"_s) + u"w"_s + shortestWithFraction(s.cutGridWidthMm)
        + s.cutGridColor;
}

QString pageContentHash(const QString &settingsText, std::span<const PageCell> pageCells)
{
    QString text = settingsText;
    for (const PageCell &cell : pageCells) {
        // The path alone would give the same key after an image was replaced under the same name,
        // so the file's stamp goes in beside it.
        text += u'|' + cell.imagePath + u'@' + FileStamp::of(cell.imagePath).text() + u'#' + cell.framePath;
        if (!cell.framePath.isEmpty())
            text += u'@' + FileStamp::of(cell.framePath).text();
        text += u'#';
        // Five decimals bound the precision: effect values that differ only far beyond that share
        // a key.
        for (const auto &[key, value] : cell.effects)
            text += key + u'=' + (std::isnan(value) ? u"NaN"_s : fixed(value, 5)) + u',';
        // The version tags here and below enter the text only for cells that use the effect.
        // Raising one gives those pages new names while pages without the effect keep theirs.
        if (const auto stroke = cell.effects.find(u"stroke"_s); stroke != cell.effects.end() && stroke->second > 0)
            text += u"stroke-v3,"_s;
        if (!cell.framePath.isEmpty() && cell.effects.contains(u"gamma"_s))
            text += u"fgamma-v2,"_s;
    }
    return fnv1a63Hex(text);
}

std::vector<PagePlan> planPages(const PageJobSetup &setup, std::span<const PageCell> cells, int pageCount,
                                const QString &pageCacheFolder)
{
    const QString settings = pageSettingsText(setup);
    const size_t perPage = size_t(std::max(setup.perPage(), 1));
    std::vector<PagePlan> plans(size_t(std::max(pageCount, 0)));
    std::map<QString, int> firstWithFile;
    for (size_t p = 0; p < plans.size(); ++p) {
        // With 4 cells per page and 10 cells, the pages cover 0-4, 4-8 and 8-10, end excluded. A
        // fourth page would start at min(12, 10) = 10 and be empty rather than run past the end.
        const size_t begin = std::min(p * perPage, cells.size());
        const size_t end = std::min(begin + perPage, cells.size());
        const auto pageCells = cells.subspan(begin, end - begin);
        PagePlan &plan = plans[p];
        if (std::any_of(pageCells.begin(), pageCells.end(), [](const PageCell &cell) {
                return isRunFolderFile(cell.imagePath) || isRunFolderFile(cell.framePath);
            })) {
            // The plan's cacheFile stays unset here, so check kind before using it.
            plan.kind = PageClass::NotCacheable;
            continue;
        }
        plan.cacheFile = pageCacheFolder + u"/pg_"_s + pageContentHash(settings, pageCells) + u".jpg"_s;
        if (QFile::exists(plan.cacheFile)) {
            plan.kind = PageClass::FromCache;
        } else if (const auto earlier = firstWithFile.find(plan.cacheFile); earlier != firstWithFile.end()) {
            // earlierPage is a zero-based index to a page marked ToCompose, which has to be
            // composed before this one can use its result.
            plan.kind = PageClass::SameAsEarlier;
            plan.earlierPage = earlier->second;
        } else {
            plan.kind = PageClass::ToCompose;
            firstWithFile.emplace(plan.cacheFile, int(p));
        }
    }
    return plans;
}

std::vector<PrintCacheTrimEntry> printCacheTrimList(const QString &publicTempRoot, bool preRenderCacheUsable,
                                                    bool frameCacheUsable)
{
    const auto under = [&](const char *folder) { return publicTempRoot + u'/' + QLatin1StringView(folder); };
    std::vector<PrintCacheTrimEntry> entries {{under(kPageCacheFolder), u".jpg"_s, 6000}};
    // A cache reported as unusable is left off the list, so its folder is not touched at all.
    if (preRenderCacheUsable)
        entries.push_back({under(kPreRenderCacheFolder), u".jpg"_s, 8000});
    if (frameCacheUsable)
        entries.push_back({under(kFrameCacheFolder), u".png"_s, 1000});
    return entries;
}

// One now serves all folders, so the age limit is the same for each however long the deleting
// takes.
void trimPrintCaches(const std::vector<PrintCacheTrimEntry> &entries, std::chrono::system_clock::time_point now)
{
    for (const PrintCacheTrimEntry &entry : entries)
        trimFolder(entry, now);
}

} // namespace tv
