#pragma once

// What the photos module registers at start-up: the event's photo store,
// with the links to its neighbours that the composition root made.

#include "app/photos/image_store.h"

namespace tv {

class Preferences;
class ServiceLocator;

ImageStore &registerImageStore(ServiceLocator &locator, ImageStore::Links links, Preferences &prefs);

inline constexpr const char *kCropLockDefaultKey = "crop_lock_default";
void loadCropLockDefault(ImageStore &store, Preferences &prefs);

} // namespace tv
