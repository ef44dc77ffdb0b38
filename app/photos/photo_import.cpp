/*
 * Sorts dropped paths into photos, frames and skipped files, and keeps the last import folder in
 * the preferences. The extension decides first whether a path is taken at all. Then the file name,
 * and for a PNG whose name does not settle it the image itself, decides between frame and photo.
 */
#include "app/photos/photo_import.h"

#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/frames/frame_file_kind.h"
#include "app/photos/raw_develop_service.h"

namespace tv {

using namespace Qt::StringLiterals;

namespace {

Preferences *preferencesOr(Preferences *prefs)
{
    // The result may be null when no store was passed in, so both callers check it.
    return prefs ? prefs : serviceLocator().find<Preferences>();
}

// "מסגרת" counts in Hebrew and as the current language shows it, so a file
// named in either language is a frame whatever the interface shows.
bool nameSaysFrame(const QString &path)
{
    // Only the file name counts, so a folder called frames does not make its photos frames.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1).toLower();
    return name.contains(u"frame"_s) || name.contains(u"מסגרת"_s) || name.contains(tv::tr(u"מסגרת"_s).toLower());
}

} // namespace

const QStringList &importExtensions()
{
    static const QStringList extensions
        = QStringList {u"jpg"_s, u"jpeg"_s, u"png"_s, u"tiff"_s, u"tif"_s, u"bmp"_s, u"webp"_s, u"heic"_s}
        + RawDevelopService::rawExtensions();
    return extensions;
}

QString importExtensionOf(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder name counts too: "/a.b/photo" gives "b/photo", which matches no import
    // kind.
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

bool isImportablePath(const QString &path)
{
    return importExtensions().contains(importExtensionOf(path));
}

QCoro::Task<DroppedFiles> classifyDroppedFiles(QStringList paths)
{
    DroppedFiles out;
    for (const QString &path : paths) {
        const QString extension = importExtensionOf(path);
        if (!importExtensions().contains(extension)) {
            ++out.skipped;
            continue;
        }
        // The name first: it settles most frames without decoding anything.
        bool frame = nameSaysFrame(path);
        // The checks are awaited one by one, which keeps both lists in drop order.
        if (!frame && extension == u"png"_s && !path.isEmpty())
            frame = co_await looksLikeFrameImage(path);
        (frame ? out.frames : out.photos).append(path);
    }
    co_return out;
}

QString loadLastImportDir(Preferences *prefs)
{
    Preferences *store = preferencesOr(prefs);
    if (!store)
        return {};
    return store->getString(QString::fromLatin1(kLastImportDirKey)).value_or(QString());
}

bool saveLastImportDir(const QString &folder, Preferences *prefs)
{
    Preferences *store = preferencesOr(prefs);
    // Without a store this is false and nothing is written.
    return store && store->setString(QString::fromLatin1(kLastImportDirKey), folder);
}

} // namespace tv
