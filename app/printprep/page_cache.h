#pragma once

// The page cache of print preparation: which pages of a run can be copied
// from an earlier run's pages and which must be composed, and the trim of
// the three cache folders page building fills. A cache file is named by the
// page's content (its cells, their files' stamps and effects, the page's
// settings), so an entry is never rewritten: a changed page gets a new
// name.

#include <QString>

#include <chrono>
#include <map>
#include <span>
#include <vector>

namespace tv {

// One cell of a print page as the host's composer gets it.
struct PageCell
{
    QString imagePath;
    QString framePath; // empty: no frame
    std::map<QString, double> effects; // the host's effect keys; empty: composed as it is

    friend bool operator==(const PageCell &a, const PageCell &b) = default;
};

// The page set-up of one composition job, in pixels where it is a length.
struct PageJobSetup
{
    int rows = 2;
    int columns = 2;
    int pageWidth = 0;
    int pageHeight = 0;
    int marginLeft = 0;
    int marginRight = 0;
    int marginTop = 0;
    int marginBottom = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    double magnetAspectRatio = 0; // 0: cells keep the grid's shape
    bool showCutGrid = false;
    double cutGridWidthMm = 0.04;
    QString cutGridColor = QStringLiteral("darkGray");
    int dpi = 300;
    int jpegQuality = 95;

    int perPage() const { return rows * columns; }
};

// Files of a run folder ("print_bg_…") belong to one run: a page that uses
// one is never cached, since the name would not mean the same next run.
inline constexpr const char *kRunFolderMarker = "print_bg_";

// Folder names under the public temporary root.
inline constexpr const char *kPageCacheFolder = "page_cache";
inline constexpr const char *kPreRenderCacheFolder = "prerender_cache";
inline constexpr const char *kFrameCacheFolder = "frame_cache";

// The part of every page key that the settings make.
QString pageSettingsText(const PageJobSetup &setup);

// The hash text of one page's cells under the settings text. Each cell's
// image and frame carry their file stamps, so a photo or frame replaced in
// place under the same name gives a new key.
QString pageContentHash(const QString &settingsText, std::span<const PageCell> pageCells);

enum class PageClass {
    NotCacheable, // uses a run folder's file: composed and not cached
    FromCache, // its cache file exists
    SameAsEarlier, // an earlier page of this run has its content and is composed
    ToCompose, // cacheable, the first of its content, not in the cache
};

struct PagePlan
{
    PageClass kind = PageClass::ToCompose;
    QString cacheFile; // empty for NotCacheable
    int earlierPage = -1; // for SameAsEarlier: the page composed with this content
};

// Classifies each page in page order. cellsPerPage > 0; pageCount pages,
// the last one may hold fewer cells.
std::vector<PagePlan> planPages(const PageJobSetup &setup, std::span<const PageCell> cells, int pageCount,
                                const QString &pageCacheFolder);

struct PrintCacheTrimEntry
{
    QString folder;
    QString ending; // file-name ending of the cache's files
    int keep = 0; // newest files kept
};

// The list a run trims: pages always, cells and baked frames when this run
// could use their caches.
std::vector<PrintCacheTrimEntry> printCacheTrimList(const QString &publicTempRoot, bool preRenderCacheUsable,
                                                    bool frameCacheUsable);

// Deletes, in each folder (direct children only, plain files only, never
// through a link), files with the ending older than six hours, then the
// oldest of the rest beyond the keep count. Errors end that folder's trim
// silently. Blocking: runs in a worker.
void trimPrintCaches(const std::vector<PrintCacheTrimEntry> &entries,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace tv
