/*
 * Keeps the starred photos as one JSON text under a single preference key. Each operation first
 * takes a turn in a shared queue and holds it until it ends. add() and remove() then read the
 * entries, change them in memory and write the whole list back; load() only reads, while save()
 * and clear() replace or drop the list unread. No list is kept between calls, so each one starts
 * from the stored text.
 */
#include "app/photos/starred_store.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/photos/serial_queue.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tv {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// One queue for the whole process, made at first use; the operations exclude one another only
// because they share it.
SerialQueue &starredQueue()
{
    static SerialQueue queue;
    return queue;
}

// One stored element: the photo when it reads, and always the element as
// stored, so that a change elsewhere in the list writes an unreadable
// element back as it was instead of dropping it.
struct StoredEntry
{
    std::optional<ImageItem> photo;
    // Ignored on writing while photo is set, so add() can leave it null.
    Json stored;
};

Preferences *preferences()
{
    return serviceLocator().find<Preferences>();
}

// Keeps the stored order. A missing store, a missing text and a text that is not a list all read
// as empty.
std::vector<StoredEntry> readEntries()
{
    std::vector<StoredEntry> entries;
    Preferences *prefs = preferences();
    if (!prefs)
        return entries;
    const std::optional<QString> text = prefs->getString(QString::fromLatin1(StarredStore::kPreferenceKey));
    if (!text)
        return entries;
    // With exceptions turned off, malformed text gives a discarded value, which is not an array
    // and so takes the branch below.
    const Json list = Json::parse(text->toStdString(), nullptr, false);
    if (!list.is_array()) {
        logLine(u"[starred] the stored list is not a JSON list; reading it as empty"_s);
        return entries;
    }
    for (const Json &element : list) {
        StoredEntry entry;
        entry.stored = element;
        Result<ImageItem> decoded = element.is_object()
            ? ImageItem::fromJson(element)
            : Result<ImageItem>(ResultFailure(GeneralFailure(u"not an object"_s)));
        // Being in the list is what makes a photo starred, whatever flag was stored with it.
        if (decoded.isSuccess())
            entry.photo = decoded.value().copyWith({.starred = true});
        else
            logLine(u"[starred] skipped an entry that cannot be read: "_s + decoded.failure().message);
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<> writeJson(const Json &list)
{
    Preferences *prefs = preferences();
    if (!prefs)
        return ResultFailure(GeneralFailure(u"The preferences store is not available"_s));
    if (!prefs->setString(QString::fromLatin1(StarredStore::kPreferenceKey), QString::fromStdString(list.dump())))
        return ResultFailure(GeneralFailure(u"Could not save the starred photos"_s));
    return ResultSuccess();
}

Result<> writeEntries(const std::vector<StoredEntry> &entries)
{
    Json list = Json::array();
    for (const StoredEntry &entry : entries)
        list.push_back(entry.photo ? entry.photo->toJson() : entry.stored);
    return writeJson(list);
}

} // namespace

QCoro::Task<QList<ImageItem>> StarredStore::load()
{
    SerialQueue::Turn turn = co_await starredQueue().turn();
    QList<ImageItem> photos;
    for (const StoredEntry &entry : readEntries()) {
        if (entry.photo)
            photos.append(*entry.photo);
    }
    co_return photos;
}

// Entries that could not be read are replaced along with the rest, and each photo is written with
// the starred flag it came with.
QCoro::Task<Result<>> StarredStore::save(QList<ImageItem> photos)
{
    SerialQueue::Turn turn = co_await starredQueue().turn();
    Json list = Json::array();
    for (const ImageItem &photo : photos)
        list.push_back(photo.toJson());
    co_return writeJson(list);
}

QCoro::Task<Result<>> StarredStore::add(ImageItem photo)
{
    SerialQueue::Turn turn = co_await starredQueue().turn();
    std::vector<StoredEntry> entries = readEntries();
    const ImageItem starred = photo.copyWith({.starred = true});
    // An unreadable entry matches nothing. A match is replaced in place: adding a photo with B's
    // id to A, B, C keeps it second.
    auto same = std::find_if(entries.begin(), entries.end(), [&](const StoredEntry &entry) {
        return entry.photo && (entry.photo->id() == photo.id() || entry.photo->path() == photo.path());
    });
    if (same != entries.end())
        same->photo = starred;
    else
        entries.push_back(StoredEntry {starred, Json()});
    co_return writeEntries(entries);
}

QCoro::Task<Result<>> StarredStore::remove(QString path)
{
    SerialQueue::Turn turn = co_await starredQueue().turn();
    std::vector<StoredEntry> entries = readEntries();
    // Matches by path alone, unlike add(), which also accepts the id.
    std::erase_if(entries, [&](const StoredEntry &entry) { return entry.photo && entry.photo->path() == path; });
    co_return writeEntries(entries);
}

QCoro::Task<Result<>> StarredStore::clear()
{
    SerialQueue::Turn turn = co_await starredQueue().turn();
    Preferences *prefs = preferences();
    if (!prefs)
        co_return ResultFailure(GeneralFailure(u"The preferences store is not available"_s));
    // Removes the key itself, whereas saving an empty list stores "[]"; load() gives no photos
    // either way.
    if (!prefs->remove(QString::fromLatin1(kPreferenceKey)))
        co_return ResultFailure(GeneralFailure(u"Could not clear the starred photos"_s));
    co_return ResultSuccess();
}

} // namespace tv
