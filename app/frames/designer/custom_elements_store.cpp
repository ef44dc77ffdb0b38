/*
 * Keeps the user's uploaded design elements as file copies in a folder under Documents, with a
 * JSON list of them in the preferences. Adding copies the file in a worker, then prepends an entry
 * and writes the whole list; loading parses the list and has a worker check the paths against the
 * disk and the folder. Both coroutines hold the shared alive flag across that wait, since the
 * store may be destroyed meanwhile. A list that cannot be parsed is held back and written under a
 * second key before the next save replaces it.
 */
#include "app/frames/designer/custom_elements_store.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/worker_pool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr int kLongestExtension = 8;

// Takes what follows the last dot, keeps its case and stops at eight accepted characters:
// "a.tar.gz" gives "gz" and "x.p-n_g" gives "png". A name with no dot, or with nothing usable
// after it, falls back to "png".
QString extensionOf(const QString &uploadedName)
{
    const qsizetype dot = uploadedName.lastIndexOf(u'.');
    if (dot < 0)
        return u"png"_s;
    // Only letters and digits reach the file name: the extension comes from
    // the user's file and must not add path parts or odd characters.
    QString clean;
    for (const QChar c : uploadedName.mid(dot + 1)) {
        if (clean.size() == kLongestExtension)
            break;
        if (c.isLetterOrNumber() && c.unicode() < 128)
            clean.append(c);
    }
    return clean.isEmpty() ? u"png"_s : clean;
}

// Removes at most one known ending, matched with its case: "ring.svg" becomes "ring", while
// "ring.SVG" and "ring.webp" stay whole.
QString displayName(const QString &fileName)
{
    for (const QString &ending : {u".svg"_s, u".png"_s, u".jpg"_s, u".jpeg"_s}) {
        if (fileName.endsWith(ending))
            return fileName.left(fileName.size() - ending.size());
    }
    return fileName;
}

// Whether path, with its links followed, lies inside folder.
bool insideFolder(const QString &path, const QString &folder)
{
    // canonicalFilePath resolves links and ".." and is empty for a path that does not exist, so a
    // missing file or folder counts as outside. The added slash stops a sibling such as
    // "custom_elements2" from matching "custom_elements" by prefix.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + u'/');
}

// Carries the outcome out of the worker: error is empty exactly when the copy succeeded, and only
// then are path and milliseconds filled in.
struct CopyResult
{
    QString path;
    qint64 milliseconds = 0;
    QString error;
};

// Copies under a temporary name made exclusively in the folder, then gives
// it the first free "el_<ms>[_n].<ext>" name; a rename never replaces an
// existing copy, so two uploads in one millisecond keep both files.
CopyResult copyIntoFolder(const QString &source, const QString &folder, const QString &uploadedName)
{
    CopyResult result;
    if (!QDir().mkpath(folder)) {
        result.error = u"cannot create "_s + folder;
        return result;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        result.error = source + u": "_s + in.errorString();
        return result;
    }
    // The temporary file sits in the target folder because a hard link cannot cross file systems.
    // Its destructor removes the temporary name on every return: after a failure the partial data
    // goes with it, after a successful link the data stays under the new name.
    QTemporaryFile out(folder + u"/.upload-XXXXXX"_s);
    if (!out.open()) {
        result.error = folder + u": "_s + out.errorString();
        return result;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            result.error = source + u": "_s + in.errorString();
            return result;
        }
        if (out.write(chunk) != chunk.size()) {
            result.error = out.fileName() + u": "_s + out.errorString();
            return result;
        }
    }
    // Buffered bytes must reach the file before it gets its final name, so that a write error such
    // as a full disk is still reported here.
    if (!out.flush()) {
        result.error = out.fileName() + u": "_s + out.errorString();
        return result;
    }
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const QString name = customElementFileName(ms, uploadedName);
    const qsizetype dot = name.lastIndexOf(u'.');
    for (int n = 1; n < 1000; ++n) {
        // The first try uses the plain name and later ones put the counter before the extension:
        // "el_1700.png", then "el_1700_2.png". The dot is always found, since
        // customElementFileName adds it.
        const QString candidate = n == 1 ? name : name.left(dot) + u'_' + QString::number(n) + name.mid(dot);
        const QString target = folder + u'/' + candidate;
        // link() fails when the target exists: the name is taken atomically.
        if (::link(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) == 0) {
            result.path = target;
            result.milliseconds = ms;
            return result;
        }
        // Only a taken name is worth another try; any other error ends the copy.
        if (errno != EEXIST) {
            result.error = target + u": "_s + QString::fromLocal8Bit(strerror(errno));
            return result;
        }
    }
    result.error = u"no free name in "_s + folder;
    return result;
}

} // namespace

QString customElementFileName(qint64 milliseconds, const QString &uploadedName)
{
    return u"el_"_s + QString::number(milliseconds) + u'.' + extensionOf(uploadedName);
}

CustomElementsStore::CustomElementsStore(Preferences &prefs, std::function<QString()> documentsFolder)
    : m_prefs(prefs)
    , m_documentsFolder(std::move(documentsFolder))
{
}

CustomElementsStore::~CustomElementsStore()
{
    *m_alive = false;
}

QString CustomElementsStore::folder() const
{
    const QString documents = m_documentsFolder ? m_documentsFolder() : QString();
    return documents.isEmpty() ? QString() : documents + u"/custom_elements"_s;
}

QCoro::Task<> CustomElementsStore::load()
{
    m_elements.clear();
    m_unreadable.reset();
    const QString text = m_prefs.getString(QString::fromLatin1(kPreferenceKey)).value_or(QString());
    if (text.isEmpty())
        co_return;
    // With exceptions off, bad JSON comes back as a discarded value, which the check below turns
    // into an error.
    const nlohmann::json list = nlohmann::json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    QList<CatalogElement> entries;
    QString error;
    if (list.is_discarded() || !list.is_array()) {
        error = u"the stored list is not a JSON list"_s;
    } else {
        // One entry that fails to parse rejects the whole list, so a partly read list is never
        // taken over and later saved in place of the full text.
        for (const auto &item : list) {
            Result<CatalogElement> entry = CatalogElement::fromJson(item);
            if (!entry.isSuccess()) {
                error = entry.failure().message;
                break;
            }
            entries.append(std::move(entry.value()));
        }
    }
    if (!error.isEmpty()) {
        logLine(u"CustomElementsStore: load failed: "_s + error);
        m_unreadable = text;
        co_return;
    }
    const QString root = folder();
    // Runs in the worker because it touches the disk, so it captures copies and uses no member of
    // the store. Entries whose file no longer exists are dropped without a log line; those outside
    // the folder are returned for logging.
    auto check = [entries, root]() {
        QList<CatalogElement> kept;
        QStringList outside;
        for (CatalogElement e : entries) {
            // A path written by hand may be relative: it names a file of the
            // folder, never one of whatever directory the program runs in.
            if (QFileInfo(e.assetPath).isRelative()) {
                if (root.isEmpty()) {
                    outside.append(e.assetPath);
                    continue;
                }
                // Cleaning also folds "..", so "../x.png" becomes a path beside the folder and the
                // insideFolder check below leaves it out.
                e.assetPath = QDir::cleanPath(QDir(root).absoluteFilePath(e.assetPath));
            }
            if (!QFileInfo::exists(e.assetPath))
                continue;
            if (root.isEmpty() || !insideFolder(e.assetPath, root)) {
                outside.append(e.assetPath);
                continue;
            }
            kept.append(e);
        }
        return std::pair(kept, outside);
    };
    const std::shared_ptr<bool> alive = m_alive;
    Result<std::pair<QList<CatalogElement>, QStringList>> checked = co_await runInWorker(std::move(check));
    // The flag is a shared copy, so it can be read even after the store is gone; members may be
    // touched only once it has been checked.
    if (!*alive)
        co_return;
    if (!checked.isSuccess()) {
        logLine(u"CustomElementsStore: load failed: "_s + checked.failure().message);
        co_return;
    }
    for (const QString &path : checked.value().second)
        logLine(u"CustomElementsStore: left out an element outside its folder: "_s + path);
    m_elements = checked.value().first;
}

void CustomElementsStore::keepUnreadableList()
{
    // Set only by a failed load and cleared once written, so later saves leave the kept text
    // alone.
    if (!m_unreadable)
        return;
    m_prefs.setString(QString::fromLatin1(kUnreadableKey), *m_unreadable);
    m_unreadable.reset();
}

Result<> CustomElementsStore::save()
{
    // Must come before the list is written, because that write replaces the text load could not
    // read.
    keepUnreadableList();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CatalogElement &e : m_elements)
        list.push_back(e.toJson());
    if (!m_prefs.setString(QString::fromLatin1(kPreferenceKey), QString::fromStdString(list.dump())))
        return ResultFailure(GeneralFailure(u"the element list could not be saved"_s));
    return ResultSuccess();
}

QCoro::Task<Result<CatalogElement>> CustomElementsStore::add(QString sourcePath, QString fileName, QSizeF defaultSize)
{
    const QString root = folder();
    if (root.isEmpty())
        co_return ResultFailure(GeneralFailure(u"no Documents folder"_s));
    auto copy = [sourcePath, root, fileName] { return copyIntoFolder(sourcePath, root, fileName); };
    const std::shared_ptr<bool> alive = m_alive;
    Result<CopyResult> copied = co_await runInWorker(std::move(copy));
    if (!*alive)
        co_return ResultFailure(GeneralFailure(u"the element library was closed"_s));
    // Two kinds of failure are told apart: the worker call itself failing, and the copy reporting
    // an error in its result.
    if (!copied.isSuccess())
        co_return ResultFailure(copied.failure());
    if (!copied.value().error.isEmpty())
        co_return ResultFailure(GeneralFailure(u"could not copy the element: "_s + copied.value().error));
    // The copy's own stamp, with the counter its name may carry, keeps two
    // uploads of one millisecond apart in their ids as in their files.
    const QString base = QFileInfo(copied.value().path).completeBaseName().mid(3);
    CatalogElement entry;
    // For "el_1700_2.png" the base is "1700_2", with "el_" cut off, and the id "custom_1700_2".
    entry.id = u"custom_"_s + base;
    entry.name = displayName(fileName);
    entry.assetPath = copied.value().path;
    entry.category = ElementCategoryType::wedding;
    entry.defaultSize = defaultSize;
    entry.tags = {u"custom"_s, u"uploaded"_s};
    m_elements.prepend(entry);
    if (Result<> saved = save(); !saved.isSuccess())
        co_return ResultFailure(saved.failure());
    co_return ResultSuccess(std::move(entry));
}

QCoro::Task<Result<>> CustomElementsStore::remove(QString id)
{
    // Only the list entry goes; the copied file stays in the folder. An unknown id changes
    // nothing, yet the list is still written.
    m_elements.removeIf([&id](const CatalogElement &e) { return e.id == id; });
    co_return save();
}

} // namespace tv
