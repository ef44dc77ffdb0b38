// A second run of the collage editor over the HOME of the test that starts
// it: opens the editor page on the autosaved collage as the app does,
// renders it to a PNG, and prints one JSON object about what it opened.
//
// Usage: collage_reopen_helper <application name> <organisation name> <png>
// (the names of the starting process, so the support folder is the same).

#include "app/collage/collage_controller.h"
#include "app/collage/collage_editor_page.h"
#include "app/collage/collage_export.h"
#include "app/collage/collage_painter.h"
#include "app/collage/system_fonts_service.h"
#include "app/core/clock.h"
#include "app/photos/image_store.h"
#include "app/printprep/magnet_size_manager.h"
#include "support/await_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <clocale>
#include <cstdio>

using namespace tv;

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    QApplication::setOrganizationName(QString::fromLocal8Bit(argv[2]));

    SystemFontsService fonts;
    CollageController::Links links;
    links.clock = &systemClock();
    links.fonts = &fonts;
    CollageController controller(std::move(links));
    MagnetSizeManager sizes(nullptr);
    ImageStore images;
    // The caption's font must be loaded by the time the collage shows.
    bool loadedWhenShown = false;
    std::optional<QString> captionFont;
    QObject::connect(&controller, &CollageController::changed, [&] {
        const auto project = controller.project();
        if (!project || captionFont || project->texts().isEmpty())
            return;
        captionFont = project->texts().at(0).font.value_or(QString());
        loadedWhenShown = fonts.isLoaded(*captionFont);
    });
    auto page = std::make_unique<CollageEditorPage>(
        CollageEditorPage::Links {.controller = &controller,
                                  .sizes = &sizes,
                                  .images = &images,
                                  .fonts = &fonts,
                                  .clock = &systemClock(),
                                  .picker = nullptr,
                                  .openRoute = [](const QString &) {},
                                  .close = [] {},
                                  .showMessage = [](const QString &, std::optional<SnackAction>) {}});
    page->resize(1400, 900);
    page->show();
    QElapsedTimer waited;
    waited.start();
    while (!page->isReady() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto project = controller.project();
    if (!page->isReady() || !project || project->texts().isEmpty())
        return 1;

    const std::optional<Result<QByteArray>> png
        = testing::awaitTask(renderCollage(*project, CollageExportFormat::png, &fonts), 60000);
    if (!png || !png->isSuccess())
        return 1;
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly) || out.write(png->value()) != png->value().size())
        return 1;

    const CollageCaption &caption = project->texts().at(0);
    const QFontInfo drawn(layoutCaption(caption, QSizeF(1800, 2400)).font);
    QJsonObject seen;
    seen[QStringLiteral("id")] = project->id();
    seen[QStringLiteral("filled")] = controller.filledCount();
    seen[QStringLiteral("selected")]
        = controller.selectedSlotIndex().has_value() || controller.selectedCaptionId().has_value();
    seen[QStringLiteral("captionFont")] = caption.font.value_or(QString());
    seen[QStringLiteral("fontLoadedBeforeShown")] = loadedWhenShown;
    seen[QStringLiteral("drawnFamily")] = drawn.family();
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    page.reset();
    return 0;
}
