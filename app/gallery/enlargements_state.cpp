/*
 * Holds the enlargements of one page and carries out what its controls ask. start() reads the
 * settings before the stored list, because loading the list seeds the enlargement edits with the
 * thickness just read. An action typically changes a member, calls doRebuild() so that the page
 * reads the new state, and hands the change to StarredStore, the event's ImageStore, the edit
 * store or the preferences. Enlargements are looked up by bare id, event photos by path. Waiting
 * tasks can outlive this object, so code that uses members after a wait first checks a QPointer,
 * and in several places also asks isShown().
 */
#include "app/gallery/enlargements_state.h"

#include "app/adjust/photo_edit_store.h"
#include "app/core/preferences.h"
#include "app/core/text_runs.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "app/photos/starred_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "common/image_limits.h"
#include "common/numbers.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

// Expects a bare id: "12" becomes "seff_12", but an id that already has the prefix would get a
// second one. Callers holding an id of unknown form strip it first.
QString enlargementEffectsKey(const QString &id)
{
    return QLatin1StringView(kEnlargementKeyPrefix) + id;
}

// Accepts both forms, so "seff_12" and "12" both give "12". The 5 is the length of
// kEnlargementKeyPrefix and has to change together with it.
QString stripEnlargementPrefix(const QString &id)
{
    return id.startsWith(QLatin1StringView(kEnlargementKeyPrefix)) ? id.mid(5) : id;
}

const QStringList &enlargementDropExtensions()
{
    // Built once, on the first call, and shared afterwards, so the returned reference stays valid
    // for callers. Entries must be lower case because extensionOf() lowers what it is compared
    // with.
    static const QStringList extensions = {
        u"jpg"_s, u"jpeg"_s, u"png"_s, u"tiff"_s, u"tif"_s, u"bmp"_s, u"webp"_s, u"heic"_s, u"arw"_s, u"srf"_s,
        u"sr2"_s, u"nef"_s,  u"nrw"_s, u"cr2"_s,  u"cr3"_s, u"crw"_s, u"raf"_s,  u"orf"_s,  u"rw2"_s, u"rwl"_s,
        u"pef"_s, u"srw"_s,  u"dng"_s, u"3fr"_s,  u"iiq"_s, u"erf"_s, u"mrw"_s,  u"dcr"_s,  u"mos"_s,
    };
    return extensions;
}

// Rounds to the nearest whole pixel with halves going up: 0.33 gives 6.6 and so "7px", 0.125 gives
// 2.5 and so "3px".
QString strokePixelsLabel(double thickness)
{
    return QString::number(std::lround(thickness * 20)) + u"px"_s;
}

namespace {

// One decimal, a final ".0" cut off: 7.5 -> "7.5", 10 -> "10".
QString centimetres(double cm)
{
    QString text = QString::fromStdString(num::formatFixed(cm, 1));
    if (text.endsWith(u".0"_s))
        text.chop(2);
    return text;
}

// Takes what follows the last dot, so "a.b.JPG" gives "jpg". A path without a dot, or one ending
// in a dot, gives an empty string, which the drop list does not contain.
QString extensionOf(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

} // namespace

EnlargementsScreenState::EnlargementsScreenState(EnlargementsLinks links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
    // The page opens with the application's current size as its own choice. Without a size manager
    // the choice stays empty, and sizeLabel() and gridSize() have their own answers for that.
    if (m_links.sizes)
        m_chosenSize = m_links.sizes->currentSize();
    // addDroppedFiles() calls nowMicros without testing it, so a clock must be present from here
    // on. This one only advances in whole milliseconds, which is why the ids made there also carry
    // an index.
    if (!m_links.nowMicros)
        m_links.nowMicros = [] { return QDateTime::currentMSecsSinceEpoch() * 1000; };
}

void EnlargementsScreenState::doRebuild()
{
    // The page sets this action after construction, so it may still be empty; the state changes
    // all the same and only the redraw is left out.
    if (rebuild)
        rebuild();
}

void EnlargementsScreenState::message(const QString &text, int millis)
{
    if (showMessage)
        showMessage(text, millis);
}

QCoro::Task<> EnlargementsScreenState::start()
{
    // The guard has to be taken before the first wait: once the object is gone, reading a member
    // to find that out would already be invalid.
    QPointer<EnlargementsScreenState> guard(this);
    co_await loadSettings();
    if (!guard)
        co_return;
    co_await loadEnlargements();
}

// Missing preferences or missing keys fall back to zoom 5, one copy as the starting count and no
// stroke. The values are read into locals first, so a page that is no longer shown keeps its
// members untouched.
QCoro::Task<> EnlargementsScreenState::loadSettings()
{
    const Preferences *prefs = m_links.prefs;
    const qint64 zoom = prefs ? prefs->getInt(u"home_grid_zoom_v1"_s).value_or(5) : 5;
    const bool fromZero = prefs ? prefs->getBool(kStarredStartFromZeroKey).value_or(false) : false;
    const double stroke = prefs ? prefs->getDouble(kStarredStrokeKey).value_or(0.0) : 0.0;
    if (!isShown())
        co_return;
    // Keeps a stored zoom inside the range that zoomIn() and zoomOut() respect: a saved 9 becomes
    // 6, a saved 0 becomes 2.
    m_zoom = double(std::clamp<qint64>(zoom, 2, 6));
    m_startFromZero = fromZero;
    // The finite test comes first because std::clamp passes a NaN through unchanged; a NaN or
    // infinite stored value becomes 0.
    m_stroke = std::isfinite(stroke) ? std::clamp(stroke, 0.0, 1.0) : 0.0;
    doRebuild();
}

QCoro::Task<> EnlargementsScreenState::loadEnlargements()
{
    QPointer<EnlargementsScreenState> guard(this);
    const QList<ImageItem> loaded = co_await StarredStore::load();
    if (!guard)
        co_return;
    // Every opening starts the enlargement edits again from the event
    // photo's edits and the current thickness.
    for (const ImageItem &item : loaded)
        applyStrokeTo(item.id());
    // Tested only after the edits are seeded: a hidden page still gets its enlargement edits reset
    // in the store, but its list is not replaced.
    if (!isShown())
        co_return;
    m_enlargements = loaded;
    doRebuild();
}

// Strips the prefix first, so ids from forPrint() and from forCards() find the same entry. Returns
// -1 when nothing matches, and callers test for that before indexing.
int EnlargementsScreenState::indexOf(const QString &id) const
{
    const QString bare = stripEnlargementPrefix(id);
    for (int i = 0; i < m_enlargements.size(); ++i) {
        if (m_enlargements[i].id() == bare)
            return i;
    }
    return -1;
}

std::optional<ImageItem> EnlargementsScreenState::byId(const QString &id) const
{
    const int i = indexOf(id);
    return i < 0 ? std::nullopt : std::optional<ImageItem>(m_enlargements[i]);
}

// Copies the placement from the card into two places: the event photo with the same path and the
// enlargement with the same id. Face counts go only to the event photo. Either of the two may be
// absent without affecting the other.
void EnlargementsScreenState::updateEnlargement(const ImageItem &photo)
{
    // The cards show the event photo, so what the user does in a card's
    // cell happens to the event photo too; the turn stays each one's own.
    ImageItem::Changes placement;
    placement.zoom = photo.zoom();
    placement.panOffset = photo.panOffset();
    placement.cellEditing = photo.cellEditing();
    // The frame size is optional; when the photo has none, the field stays unset in the change
    // instead of being given a made-up size.
    if (photo.cropFrameSize())
        placement.cropFrameSize = *photo.cropFrameSize();
    placement.cropLocked = photo.cropLocked();
    if (m_links.images) {
        for (const ImageItem &event : m_links.images->images()) {
            if (event.path() != photo.path())
                continue;
            ImageItem::Changes c = placement;
            c.faceCount = photo.faceCount();
            c.facesCounted = photo.facesCounted();
            m_links.images->replaceImage(event.copyWith(c));
            // Stops right after the replacement, so the loop does not walk on through a list that
            // was just changed.
            break;
        }
    }
    const int i = indexOf(photo.id());
    if (i >= 0)
        m_enlargements[i] = m_enlargements[i].copyWith(placement);
    // While the cell is being edited the changes are stored without a rebuild; the update that
    // arrives with editing switched off rebuilds the page.
    if (!photo.cellEditing())
        doRebuild();
}

void EnlargementsScreenState::setEnlargementCopies(const QString &photoId, int copies)
{
    const int i = indexOf(photoId);
    if (i < 0)
        return;
    ImageItem::Changes c;
    c.duplicateCount = copies;
    m_enlargements[i] = m_enlargements[i].copyWith(c);
    doRebuild();
    StarredStore::add(m_enlargements[i]);
}

void EnlargementsScreenState::openEditPanel(const QString &photoId)
{
    // The id is kept bare, matching the ids in the list. closeEditPanel() leaves it in place, so
    // editPanelOpen() and not the presence of an id tells whether the panel is open.
    m_editPhotoId = stripEnlargementPrefix(photoId);
    m_editPanelOpen = true;
    doRebuild();
}

void EnlargementsScreenState::closeEditPanel()
{
    m_editPanelOpen = false;
    doRebuild();
}

// Clears the star on the first event photo with this path. An enlargement whose file is not in the
// event, such as a dropped one, simply finds no match.
void EnlargementsScreenState::unstarEventPhoto(const QString &path)
{
    if (!m_links.images)
        return;
    for (const ImageItem &photo : m_links.images->images()) {
        if (photo.path() == path) {
            ImageItem::Changes c;
            c.starred = false;
            m_links.images->replaceImage(photo.copyWith(c));
            return;
        }
    }
}

QCoro::Task<> EnlargementsScreenState::removeEnlargement(ImageItem photo)
{
    // Prefers the listed entry over the caller's photo, which may be out of date, and falls back
    // to it when the id is unknown. It must be a copy: the erase below still compares paths with
    // it while entries are being moved.
    const ImageItem item = byId(photo.id()).value_or(photo);
    unstarEventPhoto(item.path());
    StarredStore::remove(item.path());
    m_enlargements.erase(std::remove_if(m_enlargements.begin(), m_enlargements.end(),
                                        [&](const ImageItem &e) { return e.path() == item.path(); }),
                         m_enlargements.end());
    doRebuild();
    co_return;
}

// A starred photo takes the removal path. Otherwise the star is set on the event photo and on a
// copy with a bare id and one print copy, which goes to StarredStore. The list grows only if the
// path is not there yet, so one file does not appear twice.
QCoro::Task<> EnlargementsScreenState::toggleEnlargementStar(ImageItem photo)
{
    const ImageItem item = byId(photo.id()).value_or(photo);
    if (item.starred()) {
        co_await removeEnlargement(item);
        co_return;
    }
    if (m_links.images) {
        for (const ImageItem &event : m_links.images->images()) {
            if (event.path() == item.path()) {
                ImageItem::Changes c;
                c.starred = true;
                m_links.images->replaceImage(event.copyWith(c));
                break;
            }
        }
    }
    ImageItem::Changes c;
    c.duplicateCount = 1;
    c.starred = true;
    c.id = stripEnlargementPrefix(item.id());
    const ImageItem starred = item.copyWith(c);
    StarredStore::add(starred);
    const bool listed = std::any_of(m_enlargements.begin(), m_enlargements.end(),
                                    [&](const ImageItem &e) { return e.path() == starred.path(); });
    if (!listed) {
        // Seeds the edits before the rebuild, so that the new entry already has something stored
        // under its enlargement key when the page reads the list.
        applyStrokeTo(starred.id());
        m_enlargements << starred;
        doRebuild();
    }
}

// Zooming in lowers the number: 5 goes to 4 and the steps end at 2. zoomOut() runs the other way
// and ends at 6, the same limits loadSettings() clamps to.
void EnlargementsScreenState::zoomIn()
{
    if (m_zoom > 2) {
        m_zoom -= 1;
        doRebuild();
    }
}

void EnlargementsScreenState::zoomOut()
{
    if (m_zoom < 6) {
        m_zoom += 1;
        doRebuild();
    }
}

QString EnlargementsScreenState::sizeLabel() const
{
    if (!m_chosenSize)
        return tv::tr(u"גודל"_s);
    // "×" takes its neighbours' direction: in a Hebrew line the two sides
    // would swap unless the size is one left-to-right run.
    return tv::tr(u"{0} ס״מ"_s,
                  {leftToRightRun(centimetres(m_chosenSize->widthCm) + u'×' + centimetres(m_chosenSize->heightCm))});
}

// Falls back in order: the size chosen on this page, the application's current size, then the
// built-in default, so the grid has a size to lay out with even when no links are set.
MagnetSize EnlargementsScreenState::gridSize() const
{
    if (m_chosenSize)
        return *m_chosenSize;
    return m_links.sizes ? m_links.sizes->currentSize() : defaultMagnetSize();
}

QCoro::Task<> EnlargementsScreenState::pickEnlargementSize(QWidget *parent)
{
    if (!m_links.openSizeDialog)
        co_return;
    QPointer<EnlargementsScreenState> guard(this);
    const std::optional<MagnetSize> picked = co_await m_links.openSizeDialog(parent, m_chosenSize);
    // A picker closed without a choice returns no value, and then neither the page's size nor the
    // application's size changes.
    if (!guard || !picked || !isShown())
        co_return;
    m_chosenSize = picked;
    doRebuild();
    if (m_links.setCurrentSize)
        m_links.setCurrentSize(*picked);
}

// Takes all effects of the event photo, replaces just the stroke and writes the result under the
// enlargement key. Whatever was stored there is overwritten, so this is for seeding;
// setStrokeForAll() changes the stroke alone and keeps the other enlargement edits.
void EnlargementsScreenState::applyStrokeTo(const QString &id)
{
    if (!m_links.edits)
        return;
    const QString bare = stripEnlargementPrefix(id);
    m_links.edits->setEffects(enlargementEffectsKey(bare),
                              m_links.edits->effectsFor(bare).withValue(EffectType::stroke, m_stroke));
}

void EnlargementsScreenState::setStrokeForAll(double thickness)
{
    m_stroke = std::clamp(thickness, 0.0, 1.0);
    doRebuild();
    if (m_links.edits) {
        for (const ImageItem &item : std::as_const(m_enlargements))
            m_links.edits->setEffect(enlargementEffectsKey(item.id()), EffectType::stroke, m_stroke);
    }
    if (m_links.prefs)
        m_links.prefs->setDouble(kStarredStrokeKey, m_stroke);
}

QCoro::Task<> EnlargementsScreenState::toggleStartFromZero()
{
    m_startFromZero = !m_startFromZero;
    doRebuild();
    if (m_links.prefs)
        m_links.prefs->setBool(kStarredStartFromZeroKey, m_startFromZero);
    // The flag is flipped before this call because setAllCopies() reads it to choose 0 or 1 for
    // the whole list; counts set by hand are replaced.
    co_await setAllCopies();
}

QCoro::Task<> EnlargementsScreenState::setAllCopies()
{
    ImageItem::Changes c;
    c.duplicateCount = m_startFromZero ? 0 : 1;
    for (ImageItem &item : m_enlargements)
        item = item.copyWith(c);
    doRebuild();
    // The loop below waits between writes, and during a wait the list may change or this object
    // may go away. A copy owned by the coroutine keeps the iteration valid.
    const QList<ImageItem> written = m_enlargements;
    for (const ImageItem &item : written)
        co_await StarredStore::add(item);
}

QCoro::Task<> EnlargementsScreenState::resetEnlargements()
{
    // The paths are needed to unstar the event photos, so this runs before the list is emptied.
    // The list itself is cleared only once the store has finished.
    for (const ImageItem &item : std::as_const(m_enlargements))
        unstarEventPhoto(item.path());
    QPointer<EnlargementsScreenState> guard(this);
    co_await StarredStore::clear();
    if (!guard)
        co_return;
    m_enlargements.clear();
    doRebuild();
}

QCoro::Task<> EnlargementsScreenState::addDroppedFiles(QStringList paths)
{
    QStringList kept;
    for (const QString &path : paths) {
        if (enlargementDropExtensions().contains(extensionOf(path)))
            kept << path;
    }
    if (kept.isEmpty())
        co_return;
    QPointer<EnlargementsScreenState> guard(this);
    // Without a developer the filtered paths pass through as they are, with no failures counted.
    std::pair<int, QStringList> developed {0, kept};
    if (m_links.developAll)
        developed = co_await m_links.developAll(kept);
    if (!guard || !isShown())
        co_return;
    const auto &[failed, usable] = developed;
    if (failed > 0) {
        message(tv::tr(u"{0} קבצים לא נפתחו"_s, {QString::number(failed)}), 2000);
        // Ends here when nothing could be opened, since the code below would otherwise report that
        // all dropped photos were already listed.
        if (usable.isEmpty())
            co_return;
    }
    // Starts with the listed paths and grows inside the loop, so a file given twice in one drop is
    // also added just once.
    QSet<QString> taken;
    for (const ImageItem &item : std::as_const(m_enlargements))
        taken.insert(item.path());
    QList<ImageItem> made;
    for (int i = 0; i < usable.size(); ++i) {
        const QString &path = usable[i];
        if (taken.contains(path))
            continue;
        taken.insert(path);
        // The size from the header (upright, within the dimension cap);
        // the whole file is never decoded here.
        std::optional<QSize> size;
        if (m_links.readSize)
            size = co_await m_links.readSize(path);
        if (!guard)
            co_return;
        // An unreadable, empty or unacceptable size is replaced by 1200 × 1800, which the test
        // below classes as portrait. A square image is portrait too, because only a width greater
        // than the height counts as landscape.
        if (!size || !imageDimensionsAcceptable(size->width(), size->height()) || size->isEmpty())
            size = QSize(1200, 1800);
        ImageItem::Fields f;
        // The index separates files of one drop that are handled within the same clock tick.
        f.id = u"starred_%1_%2"_s.arg(m_links.nowMicros()).arg(i);
        f.path = path;
        f.dimensions = QSizeF(*size);
        f.orientation = size->width() > size->height() ? ImageOrientation::landscape : ImageOrientation::portrait;
        f.duplicateCount = 1;
        f.starred = true;
        const ImageItem item(f);
        co_await StarredStore::add(item);
        if (!guard)
            co_return;
        made << item;
    }
    // By now the photos have been handed to StarredStore one by one; a page hidden meanwhile only
    // skips the update of its own list and the message.
    if (!isShown())
        co_return;
    if (!made.isEmpty()) {
        m_enlargements << made;
        doRebuild();
        for (const ImageItem &item : std::as_const(made))
            applyStrokeTo(item.id());
        message(tv::tr(u"נוספו {0} תמונות להגדלות"_s, {QString::number(made.size())}), 2000);
    } else {
        message(tv::tr(u"כל התמונות שנגררו כבר קיימות בהגדלות"_s), 2000);
    }
}

// Changes ids on copies only: the entry "12" leaves as "seff_12" while the list keeps "12", which
// the lookups by bare id depend on.
QList<ImageItem> EnlargementsScreenState::forPrint() const
{
    QList<ImageItem> out;
    for (const ImageItem &item : m_enlargements) {
        ImageItem::Changes c;
        c.id = enlargementEffectsKey(item.id());
        out << item.copyWith(c);
    }
    return out;
}

QList<ImageItem> EnlargementsScreenState::forCards() const
{
    return m_enlargements;
}

} // namespace tv
