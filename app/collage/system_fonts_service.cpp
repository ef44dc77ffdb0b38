/*
 * Finds font files under a list of folders and hands them to Qt one by one, when asked. A scan on
 * a worker yields name and path pairs; listFamilies starts it or waits for it, and keeps the pairs
 * both as an ordered list and as a hash from name to path. ensureLoaded goes through listFamilies
 * first, then reads the file on a worker, registers it and records the family and style Qt knows
 * it by. font() draws on that record alone, so a family has to pass ensureLoaded before font() can
 * return its face.
 */
#include "app/collage/system_fonts_service.h"

#include "app/core/log.h"
#include "app/core/worker_pool.h"

#include <QCoroSignal>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QRawFont>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Both fields may be filled: a scan that stops at an unreadable folder still carries the families
// found before it.
struct ScanResult
{
    QList<QPair<QString, QString>> families; // name, path; first found wins
    QString error;
};

// Runs on a worker: the font folders can hold thousands of files.
ScanResult scanFolders(const QStringList &directories, const QSet<QString> &excludedLower)
{
    ScanResult result;
    QSet<QString> seen;
    for (const QString &folder : directories) {
        const QFileInfo info(folder);
        // A missing folder is normal and skipped, while an unreadable one ends the scan, so the
        // folders after it are not visited.
        if (!info.exists() || !info.isDir())
            continue;
        if (!info.isReadable()) {
            result.error = u"cannot read "_s + folder;
            return result;
        }
        // Links are skipped, files and folders alike: a link into another
        // tree would be followed out of the fonts folders, or round in a loop.
        QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo entry = it.fileInfo();
            if (entry.isSymLink() || !entry.isFile())
                continue;
            const QString name = fontFamilyFromFileName(entry.fileName());
            // Exclusion ignores case but the duplicate check does not: "Arial.ttf" and "arial.ttf"
            // give two entries, while "My_Font.ttf" and "My-Font.otf" give one, for the file met
            // first.
            if (name.isEmpty() || excludedLower.contains(name.toLower()) || seen.contains(name))
                continue;
            seen.insert(name);
            result.families.append({name, path});
        }
    }
    return result;
}

} // namespace

// The order decides between files of the same name: one in /usr/share/fonts hides its namesake in
// ~/.fonts. An empty XDG_DATA_HOME counts as unset.
QStringList systemFontDirectories()
{
    const QString home = QDir::homePath();
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = home + u"/.local/share"_s;
    return {u"/usr/share/fonts"_s, u"/usr/local/share/fonts"_s, dataHome + u"/fonts"_s, home + u"/.fonts"_s};
}

QString fontFamilyFromFileName(const QString &fileName)
{
    // The last dot splits the name, so "_My.Font--Light.OTF" passes as ".otf" and becomes "My.Font
    // Light". A file called just ".ttf" gives an empty name, which the scan drops.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    const QString extension = fileName.mid(dot).toLower();
    if (extension != u".ttf"_s && extension != u".otf"_s)
        return {};
    QString name = fileName.left(dot);
    name.replace(u'_', u' ').replace(u'-', u' ');
    static const QRegularExpression runs(u"\\s+"_s);
    return name.trimmed().replace(runs, u" "_s);
}

SystemFontsService::SystemFontsService(QStringList directories, QObject *parent)
    : QObject(parent)
    , m_directories(std::move(directories))
{
}

QCoro::Task<QStringList> SystemFontsService::listFamilies(QSet<QString> exclude)
{
    if (m_scan == Scan::notStarted) {
        // Set before the first wait, so a call that arrives during the scan takes the waiting
        // branch instead of starting another.
        m_scan = Scan::running;
        QSet<QString> excludedLower;
        for (const QString &name : exclude)
            excludedLower.insert(name.toLower());
        // The job holds copies and touches no member, so it can finish even when the service is
        // gone.
        auto job = [directories = m_directories, excludedLower] { return scanFolders(directories, excludedLower); };
        // The service may go while its scan runs (the app closing).
        const QPointer<SystemFontsService> self(this);
        Result<ScanResult> scanned = co_await runInWorker(std::move(job));
        if (!self)
            co_return QStringList();
        if (!scanned.isSuccess()) {
            logLine(u"SystemFontsService: enumeration failed: "_s + scanned.failure().message);
        } else {
            if (!scanned.value().error.isEmpty())
                logLine(u"SystemFontsService: enumeration failed: "_s + scanned.value().error);
            m_families = scanned.value().families;
            for (const auto &[name, path] : std::as_const(m_families))
                m_pathOf.insert(name, path);
        }
        // Also reached after a failure: the list then stays empty and no later call scans again.
        // The state and the lists are complete before the signal wakes the waiting calls.
        m_scan = Scan::finished;
        emit scanFinished();
    } else if (m_scan == Scan::running) {
        co_await qCoro(this, &SystemFontsService::scanFinished);
    }
    co_return sortedFamilies();
}

QStringList SystemFontsService::sortedFamilies() const
{
    QStringList names;
    names.reserve(m_families.size());
    for (const auto &entry : m_families)
        names.append(entry.first);
    // Names that differ only in case compare equal and keep the order in which the scan found
    // them.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return names;
}

QCoro::Task<bool> SystemFontsService::ensureLoaded(QString family)
{
    if (m_loaded.contains(family))
        co_return true;
    const QPointer<SystemFontsService> self(this);
    // If this is the first call to reach the scan, it starts it with nothing excluded.
    co_await listFamilies();
    if (!self)
        co_return false;
    // The lookup is exact, case included, so callers pass a name as listFamilies gave it.
    const auto path = m_pathOf.constFind(family);
    if (path == m_pathOf.cend())
        co_return false;
    const QString file = *path;
    auto read = [file]() -> Result<QByteArray> {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return ResultFailure(GeneralFailure(f.errorString()));
        return ResultSuccess(f.readAll());
    };
    Result<QByteArray> bytes = co_await runInWorker(std::move(read));
    if (!self)
        co_return false;
    // Leaves m_loaded untouched, which is what lets a later call try the file again.
    auto failed = [&](const QString &error) {
        logLine(u"SystemFontsService: failed to load \""_s + family + u"\" from "_s + file + u": "_s + error);
        return false;
    };
    if (!bytes.isSuccess())
        co_return failed(bytes.failure().message);
    if (m_loaded.contains(family)) // loaded by an overlapping call meanwhile
        co_return true;
    // The file's own names, read from its name table, are what Qt matches.
    const QRawFont raw(bytes.value(), 12);
    // Bytes that are no font are caught here, before the font database sees them. The size given
    // to QRawFont is required by its constructor and has no bearing on the names read from it.
    if (!raw.isValid())
        co_return failed(u"not a font file Qt can read"_s);
    if (QFontDatabase::addApplicationFontFromData(bytes.value()) < 0)
        co_return failed(u"Qt refused the font"_s);
    // Recorded only once Qt has accepted the font, because isLoaded() and font() take an entry as
    // proof of that.
    m_loaded.insert(family, LoadedFace {raw.familyName(), raw.styleName()});
    // Captions store our name, and the painters build their font from it
    // alone; without the substitution Qt would draw them in the default
    // font.
    if (raw.familyName() != family)
        QFont::insertSubstitution(family, raw.familyName());
    co_return true;
}

QFont SystemFontsService::font(const QString &family, int pixelSize) const
{
    QFont font = QGuiApplication::font();
    const auto face = m_loaded.constFind(family);
    if (face != m_loaded.cend()) {
        // The style name picks the exact face; the family alone could match another weight
        // registered under the same family.
        font.setFamily(face->family);
        font.setStyleName(face->style);
    }
    // QFont rejects sizes of zero or less, so 0 and -5 both become 1.
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

} // namespace tv
