/*
 * Creates the edit store over the given preferences and initializes it before handing its
 * ownership to registerOwned().
 */
#include "app/adjust/adjust_services.h"

#include "app/adjust/photo_edit_store.h"
#include "app/core/service_locator.h"

namespace tv {

PhotoEditStore &registerPhotoEditStore(ServiceLocator &locator, Preferences &prefs)
{
    auto store = std::make_unique<PhotoEditStore>(&prefs);
    store->initialize();
    return registerOwned(locator, std::move(store));
}

} // namespace tv
