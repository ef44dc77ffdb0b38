/*
 * Builds real services in dependency order, gives each to the shared service locator and keeps a
 * raw pointer to it, so a test can reach the same object that the screen looks up. Constructing
 * HomeServices resets the locator, fills it and installs a host link; destroying it clears both.
 * Locator and link are shared state, so two HomeServices must not be alive at once. The link
 * carries the plugin registry with the scripted picker from the start, but its messenger stays
 * null until a test calls connectHost.
 */
#pragma once

// What the home screen's tests share: the services the screen looks up,
// registered fresh for each test, a file picker that answers what the test
// says, and photos made without files.

#include "app/adjust/photo_edit_store.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/ui_image_cache.h"
#include "app/frames/frame_store.h"
#include "app/home/home_screen_state.h"
#include "app/looks/lr_look_service.h"
#include "app/photos/image_info.h"
#include "app/photos/image_store.h"
#include "app/photos/photo_thumbnails.h"
#include "app/photos/thumbnail_worker_pool.h"
#include "app/printprep/magnet_size_manager.h"
#include "app/printprep/print_source_cache.h"
#include "app/printui/print_statistics.h"
#include "app/startup/app_startup.h"
#include "platform/plugins.h"
#include "support/test_env.h"

#include <QApplication>
#include <QSizeF>

#include <memory>

namespace tv::testing {

// Answers at once instead of opening a dialog. Folder and save requests get an empty string and
// are not recorded.
class ScriptedFilePicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &options) override
    {
        lastOptions = options;
        ++calls;
        // Runs before answer is read, so a callback may still change answer and the caller gets
        // the new value.
        if (onPick)
            onPick();
        return answer;
    }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &, const QString &) override { return {}; }

    QStringList answer;
    // Called as the picker closes, before its choice is used.
    std::function<void()> onPick;
    // Holds the options of the latest pickFiles call; earlier ones are overwritten.
    platform::FilePickerOptions lastOptions;
    int calls = 0;
};

class HomeServices
{
public:
    HomeServices()
    {
        // Drops what an earlier test registered, so the registrations below start from an empty
        // locator.
        serviceLocator().resetForTesting();
        const QString folder = QString::fromStdString(makeTempDir("home"));
        auto prefs = std::make_unique<Preferences>(folder + QStringLiteral("/prefs.json"));
        // The pointer is taken before the move, which leaves the unique_ptr empty. It is valid
        // until the locator is reset.
        preferences = prefs.get();
        serviceLocator().registerSingleton(std::move(prefs));
        auto frames = std::make_unique<FrameStore>();
        frameStore = frames.get();
        serviceLocator().registerSingleton(std::move(frames));
        // The image store needs the frame store, so that one is created first. The other two links
        // are members: they exist before this body runs and outlive the reset in the destructor.
        auto images = std::make_unique<ImageStore>(imageStoreLinks(*frameStore, m_printSources, m_imageInfoWorkers));
        imageStore = images.get();
        serviceLocator().registerSingleton(std::move(images));
        auto edits = std::make_unique<PhotoEditStore>(preferences);
        editStore = edits.get();
        serviceLocator().registerSingleton(std::move(edits));
        auto stats = std::make_unique<PrintStatistics>(preferences);
        statistics = stats.get();
        serviceLocator().registerSingleton(std::move(stats));
        auto sizes = std::make_unique<MagnetSizeManager>(preferences);
        magnetSizes = sizes.get();
        serviceLocator().registerSingleton(std::move(sizes));

        auto picker = std::make_unique<ScriptedFilePicker>();
        filePicker = picker.get();
        m_plugins.setFilePicker(std::move(picker));
        setHostLink(HostLink {nullptr, &m_plugins, nullptr});
    }
    // The host's channels for the services that call it (thumbnails,
    // quick metadata, RAW development).
    void connectHost(channels::Messenger *messenger) { setHostLink(HostLink {messenger, &m_plugins, nullptr}); }

    ~HomeServices()
    {
        // The link points to m_plugins, so it is cleared while that member still exists.
        setHostLink(HostLink {});
        serviceLocator().resetForTesting();
    }

    // What the root hands the screen.
    HomeScreenServices screenServices()
    {
        return HomeScreenServices {*preferences, *imageStore,  *frameStore, *editStore,
                                   *statistics,  *magnetSizes, looks,       thumbnails};
    }

    // A photo without a file: enough for everything but decoding.
    ImageItem addPhoto(const QString &name, int copies = 1, QSizeF size = {3000, 2000})
    {
        ImageItem::Fields fields;
        fields.id = ImageStore::newId();
        fields.path = QStringLiteral("/photos/") + name;
        fields.name = name;
        fields.dimensions = size;
        // The comparison is strict, so a square photo counts as portrait: 3000 x 2000 is
        // landscape, 2000 x 2000 is not.
        fields.orientation = size.width() > size.height() ? ImageOrientation::landscape : ImageOrientation::portrait;
        fields.duplicateCount = copies;
        // Tests should use the returned item, which is what the store gave back, rather than the
        // local fields.
        return imageStore->addCopyOf(ImageItem(fields), copies);
    }

    Preferences *preferences = nullptr;
    FrameStore *frameStore = nullptr;
    ImageStore *imageStore = nullptr;
    PhotoEditStore *editStore = nullptr;
    PrintStatistics *statistics = nullptr;
    MagnetSizeManager *magnetSizes = nullptr;
    // The look service and thumbnails the root would hand the screen.
    LrLookService looks;
    UiImageCache imageCache;
    // Built from imageCache, so it has to stay declared below it.
    PhotoThumbnails thumbnails {imageCache};
    ScriptedFilePicker *filePicker = nullptr;

private:
    platform::PluginRegistry m_plugins;
    PrintSourceCache m_printSources;
    ThumbnailWorkerPool m_imageInfoWorkers {2, &readImageInfo};
};

} // namespace tv::testing
