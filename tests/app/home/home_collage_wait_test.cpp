// The home screen's collage button waits behind the look dialog while a
// look is stale, and opens the collage only once it is baked.

#include "app/core/core_test_support.h"
#include "app/home/home_screen_state.h"
#include "app/looks/look_wait_dialog.h"
#include "app/looks/workers/lr_worker_pool.h"
#include "app/shell/route_table.h"
#include "home_test_support.h"
#include "support/fixtures.h"
#include "support/host_harness.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

// Makes two photos with stale batch looks, asks the home state to open the collage and looks for
// the wait dialog among the top-level windows. The scenario runs twice, once letting the bakes
// finish and once pressing cancel, with fresh services and workers each time. A small View with a
// recording openRoute stands in for the home screen, so the opened routes can be compared
// directly.
LookWaitDialog *shownWaitDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<LookWaitDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST(HomeCollageWait, TheCollageOpensOnceTheStaleLooksAreBaked)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled: no collage" : "waited: the collage opens");
        testing::HomeServices services;
        testing::HostHarness host;
        services.connectHost(host.messenger());
        LrWorkerPool workers({.messenger = host.messenger(), .workerCount = 2});
        QTemporaryDir support;
        services.looks.setLinks({.images = services.imageStore, .workers = &workers, .supportFolder = support.path()});
        const std::string folder = testing::makeTempDir("collage");
        std::vector<ImageItem> photos;
        for (const char *name : {"/a.jpg", "/b.jpg"}) {
            const QString path = QString::fromStdString(folder + name);
            ASSERT_TRUE(testing::writeJpegFixture(path.toStdString(), 64, 48));
            auto added = testing::awaitTask(services.imageStore->addImageFile(path));
            ASSERT_TRUE(added && added->isSuccess());
            photos.push_back(added->value());
        }
        // Two photos: batch looks, baked only when something needs them.
        services.looks.applyValues({photos[0], photos[1]}, {{u"Saturation"_s, -100}}, {.preview = false});

        QWidget screen;
        screen.resize(900, 600);
        screen.show();
        HomeScreenState::View view;
        QStringList opened;
        view.widget = [&screen] { return &screen; };
        // Records the route and finishes at once, so the test sees what would be opened without
        // building the collage screen.
        view.openRoute = [&opened](QString route) -> QCoro::Task<> {
            opened << route;
            co_return;
        };
        HomeScreenState state(view, services.screenServices());
        // The task runs up to its first suspension as soon as it is called, so the dialog is
        // already up on the next line. It is kept to be awaited after the dialog has been
        // answered.
        QCoro::Task<> opening = state.openCollageWhenReady();
        LookWaitDialog *dialog = shownWaitDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), u"הקולאז׳ ייפתח כשהעיבוד יסתיים"_s);
        EXPECT_TRUE(opened.isEmpty());
        if (cancel)
            dialog->cancelButton()->click();
        ASSERT_TRUE(testing::awaitVoidTask(std::move(opening), 60000));
        // Cancelling must still end the task, but with no route opened.
        EXPECT_EQ(opened, cancel ? QStringList() : QStringList {routes::collage});
        if (!cancel) {
            // The items in photos were taken before the looks, so their paths are the source
            // files; a different path in the store means the bake has landed.
            for (const ImageItem &photo : photos)
                EXPECT_NE(services.imageStore->findById(photo.id())->path(), photo.path()) << "baked first";
        }
        // After a cancel, bakes may still be running. They use this pass's workers and folder, so
        // they must end before the links are cleared and those locals are destroyed.
        testing::spinUntil([&] { return services.looks.bakesRunning() == 0; }, 60000);
        services.looks.setLinks({});
    }
}

} // namespace
} // namespace tv
