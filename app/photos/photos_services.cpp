/*
 * Builds the photo store with its links, sets its crop-lock default from the preferences and hands
 * it to the service locator.
 */
#include "app/photos/photos_services.h"

#include "app/core/log.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"

namespace tv {

void loadCropLockDefault(ImageStore &store, Preferences &prefs)
{
    store.setCropLockDefault(prefs.getBool(QString::fromLatin1(kCropLockDefaultKey)).value_or(false));
}

ImageStore &registerImageStore(ServiceLocator &locator, ImageStore::Links links, Preferences &prefs)
{
    if (!links.saveCropLockDefault) {
        // The link holds prefs by reference, so prefs must outlive the store.
        links.saveCropLockDefault = [&prefs](bool locked) {
            if (!prefs.setBool(QString::fromLatin1(kCropLockDefaultKey), locked))
                logLine(QStringLiteral("WARNING: the crop-lock default was not saved"));
        };
    }
    auto store = std::make_unique<ImageStore>(std::move(links));
    // The member setter changes memory only, so loading writes nothing back.
    loadCropLockDefault(*store, prefs);
    return registerOwned(locator, std::move(store));
}

} // namespace tv
