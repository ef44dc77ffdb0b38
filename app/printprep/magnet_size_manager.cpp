/*
 * Keeps the current size, the custom sizes and the cell aspect in memory, and writes the first two
 * to the preferences as JSON text. Start-up loads them once; after that each change goes to memory
 * first, then to the store, then out through changed(). A refused write is logged and reported in
 * the result, and listeners are still notified.
 */
#include "app/printprep/magnet_size_manager.h"

#include "app/core/log.h"
#include "app/core/preferences.h"

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// The store reports only that it refused a write, not why.
QString storeRefusal(const Preferences *prefs)
{
    return prefs ? u"the preferences store refused the write"_s : u"preferences unavailable"_s;
}

} // namespace

MagnetSizeManager::MagnetSizeManager(Preferences *prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
}

MagnetSizeManager::~MagnetSizeManager() = default;

QCoro::Task<> MagnetSizeManager::loadPreferences()
{
    const auto fail
        = [](const QString &error) { logLine("ERROR: MagnetSizeManager - Failed to load preferences: "_L1 + error); };

    // The QPointer turns null when the preferences object is destroyed, so a missing store is an
    // ordinary case here.
    Preferences *prefs = m_prefs.data();
    if (!prefs) {
        fail(u"preferences unavailable"_s);
        co_return;
    }

    if (const auto stored = prefs->getString(QString::fromLatin1(kCurrentMagnetSizeKey))) {
        auto size = MagnetSize::fromJsonText(*stored);
        if (!size.isSuccess()) {
            fail(size.failure().message);
            co_return;
        }
        // Used as stored, even a custom size that is no longer in the list.
        m_currentSize = size.value();
    }

    if (const auto stored = prefs->getStringList(QString::fromLatin1(kCustomMagnetSizesKey))) {
        std::vector<MagnetSize> sizes;
        sizes.reserve(stored->size());
        for (const QString &text : *stored) {
            auto size = MagnetSize::fromJsonText(text);
            if (!size.isSuccess()) {
                // One bad entry drops the whole list: a partial list would be
                // written back on the next change and lose the rest for good.
                fail(size.failure().message);
                co_return;
            }
            sizes.push_back(size.value());
        }
        // Assigned only after every entry has parsed.
        m_customSizes = std::move(sizes);
    }
    co_return;
}

std::vector<MagnetSize> MagnetSizeManager::allSizes() const
{
    std::vector<MagnetSize> sizes = builtInMagnetSizes();
    sizes.insert(sizes.end(), m_customSizes.begin(), m_customSizes.end());
    return sizes;
}

bool MagnetSizeManager::isBuiltIn(const MagnetSize &size)
{
    for (const MagnetSize &builtIn : builtInMagnetSizes()) {
        if (builtIn.id == size.id)
            return true;
    }
    return false;
}

void MagnetSizeManager::publishCellAspect(std::optional<double> aspect)
{
    // Values that mean "no aspect" become empty first, so that the two tests below only have to
    // compare present with absent.
    if (aspect && !(*aspect > 0)) // NaN fails the comparison as well
        aspect.reset();
    if (!aspect && !m_cellAspect)
        return;
    // The comparison is with the last accepted aspect: after 0.7500, a 0.7505 is dropped and a
    // later 0.7511 is taken, so small steps cannot drift unnoticed.
    if (aspect && m_cellAspect && std::abs(*aspect - *m_cellAspect) < 0.001)
        return;
    m_cellAspect = aspect;
    emit changed();
}

bool MagnetSizeManager::setCurrentSize(const MagnetSize &size)
{
    // Size and aspect are both updated before the signal, so a listener does not see the new size
    // with the old aspect.
    m_currentSize = size;
    m_cellAspect.reset();
    const bool saved = m_prefs && m_prefs->setString(QString::fromLatin1(kCurrentMagnetSizeKey), size.toJsonText());
    if (!saved)
        logLine("ERROR: MagnetSizeManager - Failed to save current size: "_L1 + storeRefusal(m_prefs));
    emit changed();
    return saved;
}

MagnetSizeManager::AddedCustomSize MagnetSizeManager::addCustomSize(const MagnetSize &size)
{
    for (const MagnetSize &existing : m_customSizes) {
        // The duplicate check looks at custom sizes only; a size with a built-in's dimensions can
        // be added.
        if (sameMagnetDimensions(existing, size))
            return {AddedCustomSize::Outcome::Duplicate, existing};
    }
    m_customSizes.push_back(size);
    const bool saved = saveCustomSizes();
    emit changed();
    return {saved ? AddedCustomSize::Outcome::Added : AddedCustomSize::Outcome::NotSaved, size};
}

bool MagnetSizeManager::saveCustomSizes()
{
    QStringList texts;
    texts.reserve(qsizetype(m_customSizes.size()));
    for (const MagnetSize &size : m_customSizes)
        texts << size.toJsonText();
    const bool saved = storeCustomMagnetSizes(m_prefs, texts);
    if (!saved)
        logLine("ERROR: MagnetSizeManager - Failed to save custom sizes: "_L1 + storeRefusal(m_prefs));
    return saved;
}

bool MagnetSizeManager::removeCustomSize(const QString &id)
{
    std::erase_if(m_customSizes, [&](const MagnetSize &size) { return size.id == id; });
    bool saved = saveCustomSizes();
    // setCurrentSize stands before the && so that it runs even when the list could not be saved.
    // It emits changed() itself, so removing the current size notifies twice.
    if (m_currentSize.id == id)
        saved = setCurrentSize(defaultMagnetSize()) && saved;
    logLine("DEBUG: MagnetSizeManager - Removed custom size with ID: "_L1 + id);
    emit changed();
    return saved;
}

bool storeCustomMagnetSizes(Preferences *prefs, const QStringList &jsonTexts)
{
    if (!prefs)
        return false;
    return prefs->setStringList(QString::fromLatin1(kCustomMagnetSizesKey), jsonTexts);
}

} // namespace tv
