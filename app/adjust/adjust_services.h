#pragma once

// What the adjustments module registers at start-up.

namespace tv {

class PhotoEditStore;
class Preferences;
class ServiceLocator;

PhotoEditStore &registerPhotoEditStore(ServiceLocator &locator, Preferences &prefs);

} // namespace tv
