// The collage as a new user makes it, in the whole app over the real host
// and composer and the private cupsd: an event of quadrant and solid
// photos imported on the home screen, the create-collage button, the tray
// filling the four cells, a Hebrew caption in a culmus font, a quick
// style, the JPG and PNG exports through the save dialog, sent to print,
// back home with the message's action and printed; then a second process
// over the same HOME opens the same collage with its caption's font.

#include "app/collage/captions_panel.h"
#include "app/collage/collage_controller.h"
#include "app/collage/collage_design_panel.h"
#include "app/collage/collage_editor_page.h"
#include "app/collage/collage_effects_panel.h"
#include "app/collage/collage_painter.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/collage/collage_side_panel.h"
#include "app/collage/photo_tray.h"
#include "app/core/clock.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/texts.h"
#include "app/home/home_screen_state.h"
#include "app/photos/image_store.h"
#include "app/printprep/background_preparer.h"
#include "app/printprep/print_service.h"
#include "app/printui/print_queue_monitor.h"
#include "app/printui/print_road.h"
#include "app/printui/print_statistics.h"
#include "app/printui/printer_service.h"
#include "app/printui/printer_supply_service.h"
#include "app/shell/app_dialogs.h"
#include "home/app_run_support.h"
#include "platform/app_folders.h"
#include "printui/private_cupsd.h"
#include "support/fixtures.h"
#include "support/test_env.h"
#include "test_paths.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace Qt::StringLiterals;

namespace tv {
namespace {

using testing::Rgb;
using testing::spinUntil;

// Answers the import with the event's files and each save with the next
// path the test gives.
class WalkPicker : public platform::FilePicker
{
public:
    QStringList pickFiles(QWidget *, const platform::FilePickerOptions &) override { return files; }
    QString pickFolder(QWidget *, const platform::FilePickerOptions &) override { return {}; }
    QString pickSaveFile(QWidget *, const platform::FilePickerOptions &options, const QString &suggested) override
    {
        suggestions << suggested;
        extensions << options.extensions.join(u',');
        return saveAs;
    }
    QStringList files;
    QString saveAs;
    QStringList suggestions;
    QStringList extensions;
};

// Where the first SOF marker says the JPEG is baseline (SOF0) and how many
// components it has; nullopt for any other frame kind.
std::optional<int> baselineComponents(const QByteArray &jpeg)
{
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        if (uchar(jpeg[i]) != 0xFF)
            return std::nullopt;
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker == 0xC0 ? std::optional<int>(uchar(jpeg[i + 9])) : std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

void expectColour(const QImage &image, QPointF at, Rgb colour, int tolerance, const char *what)
{
    SCOPED_TRACE(::testing::Message() << what << " at " << at.x() << "," << at.y());
    const QColor got = image.pixelColor(at.toPoint());
    EXPECT_NEAR(got.red(), colour[0], tolerance);
    EXPECT_NEAR(got.green(), colour[1], tolerance);
    EXPECT_NEAR(got.blue(), colour[2], tolerance);
}

bool isWhite(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
}

// The white pixels' bounding box: only a caption is white in this collage.
QRect whiteBounds(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (isWhite(row[x]))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

QDialog *waitForModal()
{
    QDialog *dialog = nullptr;
    spinUntil([&] {
        dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        return dialog != nullptr;
    });
    return dialog;
}

// The dark quick style: margin and gap 0.015 of the 1800 px side (27 px).
constexpr Rgb kDarkPage {0x15, 0x15, 0x15};
constexpr double kEdge = 27;
constexpr QSizeF kPage {1800, 2400};
// (1800 - 3 × 27) / 2 and (2400 - 3 × 27) / 2.
constexpr QSizeF kCell {859.5, 1159.5};

QPointF cellOrigin(int cell)
{
    return {kEdge + (cell % 2) * (kCell.width() + kEdge), kEdge + (cell / 2) * (kCell.height() + kEdge)};
}

// What a cell shows where: a quadrant photo its four colours at the
// centres of its quarters, a solid photo its colour at its centre. The
// photos are 3:4 like the cells, so a cover fit crops only a few pixels.
struct CellPhoto
{
    QString path;
    bool quadrants = false;
    Rgb colour {};
};

std::vector<std::pair<QPointF, Rgb>> cellSamples(int cell, const CellPhoto &photo)
{
    const QPointF o = cellOrigin(cell);
    if (!photo.quadrants)
        return {{o + QPointF(kCell.width() / 2, kCell.height() / 2), photo.colour}};
    const double qx = kCell.width() / 4, qy = kCell.height() / 4;
    return {{o + QPointF(qx, qy), testing::kTopLeft},
            {o + QPointF(3 * qx, qy), testing::kTopRight},
            {o + QPointF(qx, 3 * qy), testing::kBottomLeft},
            {o + QPointF(3 * qx, 3 * qy), testing::kBottomRight}};
}

// The page's margins and the gaps between the cells, away from the
// rounded corners and the caption.
const QPointF kBackgroundPoints[] = {{13, 1200}, {1787, 600}, {900, 13}, {450, 2387}, {900, 600}, {450, 1200}};

class CollageWalkthrough : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = testing::joinPrivateCupsd(TV_CUPSD_INSTANCE);
        auto owned = std::make_unique<WalkPicker>();
        picker = owned.get();
        app.plugins.setFilePicker(std::move(owned));
        options.composerPath = TV_BIN_DIR "/loomcell";
        host = std::make_unique<testing::HostHarness>(options);
    }

    std::set<QString> captured() const { return testing::capturedJobs(m_root); }

    QString writeFixture(const QString &name, bool quadrants, Rgb colour = {})
    {
        const QString path = folder + u'/' + name;
        testing::JpegFixture recipe;
        recipe.width = 600;
        recipe.height = 800;
        recipe.solid = !quadrants;
        recipe.colour = colour;
        // Taken at the event, as a camera dates its photos: the collage
        // made afterwards comes last in the event's order.
        recipe.dateTimeOriginal = "2026:06:01 18:0" + std::to_string(++m_taken) + ":00";
        EXPECT_TRUE(testing::writeJpegFixture(path.toStdString(), recipe));
        return path;
    }

    // Every cell's samples, the margins and gaps, and the caption inside
    // its box as its font lays it out.
    void expectCollage(const QImage &image, const std::vector<CellPhoto> &cells, int tolerance)
    {
        ASSERT_EQ(image.size(), kPage.toSize());
        for (int cell = 0; cell < 4; ++cell) {
            for (const auto &[at, colour] : cellSamples(cell, cells[size_t(cell)]))
                expectColour(image, at, colour, tolerance, "cell");
        }
        for (const QPointF &at : kBackgroundPoints)
            expectColour(image, at, kDarkPage, tolerance, "background");

        // The caption: 0.07 of the height (168 px) in the culmus face, its
        // line centred at (0.5, 0.88). Its white letters stay inside the
        // box the face's metrics give and span most of its width.
        QFont face(u"David CLM"_s);
        face.setPixelSize(168);
        face.setWeight(QFont::Bold);
        const double width = QFontMetricsF(face).horizontalAdvance(captionText);
        const QRectF box(900 - width / 2, 2112 - 1.15 * 168 / 2, width, 1.15 * 168);
        const QRect white = whiteBounds(image);
        ASSERT_FALSE(white.isEmpty()) << "no caption";
        EXPECT_TRUE(box.adjusted(-4, -4, 4, 4).contains(QRectF(white)))
            << "letters at " << white.x() << "," << white.y() << " " << white.width() << "x" << white.height();
        EXPECT_GT(white.width(), 0.85 * width) << "the letters are narrower than the face makes them";
    }

    std::string m_root;
    int m_taken = 0;
    // The host outlives the app, whose services still talk to it while
    // they go.
    testing::HostHarness::Options options;
    std::unique_ptr<testing::HostHarness> host;
    testing::AppRun app;
    WalkPicker *picker = nullptr;
    QString folder = QString::fromStdString(testing::makeTempDir("walk"));
    const QString captionText = u"מזל טוב"_s;
};

TEST_F(CollageWalkthrough, FromTheHomeScreenToTheFileTheQueueAndASecondProcess)
{
    ASSERT_FALSE(m_root.empty()) << "the private cupsd is not running";
    ASSERT_TRUE(app.start(host->messenger()));
    HomeScreen *home = app.home();
    ASSERT_EQ(app.currentPage(), home);
    ImageStore &images = locate<ImageStore>();

    // The event: two quadrant photos and two solid ones, dropped on the
    // home screen.
    const std::vector<CellPhoto> event = {
        {writeFixture(u"q1.jpg"_s, true), true, {}},
        {writeFixture(u"q2.jpg"_s, true), true, {}},
        {writeFixture(u"red.jpg"_s, false, {200, 30, 40}), false, {200, 30, 40}},
        {writeFixture(u"blue.jpg"_s, false, {30, 60, 210}), false, {30, 60, 210}},
    };
    QStringList paths;
    for (const CellPhoto &p : event)
        paths << p.path;
    // The drop arrives as an event, as the desktop delivers it.
    std::optional<QCoro::Task<>> dropping;
    QTimer::singleShot(0, home, [&] { dropping.emplace(home->state()->onDropDone(paths)); });
    ASSERT_TRUE(spinUntil([&] { return images.images().size() == 4; }, 60000));

    // Create collage opens the editor on a new 7.5 × 10 collage.
    ASSERT_TRUE(app.clickTopBarButton(u"createCollageButton"_s));
    CollageEditorPage *page = testing::AppRun::waitForPage<CollageEditorPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->isReady(); }));
    CollageController &controller = locate<CollageController>();
    ASSERT_EQ(controller.project()->layoutId(), u"c4"_s);
    EXPECT_EQ(controller.project()->size().widthCm, 7.5);
    EXPECT_EQ(controller.project()->size().heightCm, 10);

    // The tray shows the event; a click on each tile fills the next cell,
    // the quadrants first.
    PhotoTray *tray = page->sidePanel()->tray();
    ASSERT_NE(tray, nullptr);
    PhotoTileGrid *grid = tray->grid();
    ASSERT_TRUE(spinUntil([&] { return grid->tiles().size() == 4; }));
    for (const CellPhoto &photo : event) {
        int index = -1;
        for (int i = 0; i < grid->tiles().size(); ++i) {
            if (grid->tiles().at(i).photo.path == photo.path)
                index = i;
        }
        ASSERT_GE(index, 0) << photo.path.toStdString();
        const int filled = controller.filledCount();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(index).center());
        ASSERT_TRUE(spinUntil([&] { return controller.filledCount() == filled + 1; }));
    }
    for (int cell = 0; cell < 4; ++cell) {
        ASSERT_TRUE(controller.project()->cellSlots().at(cell));
        EXPECT_EQ(controller.project()->cellSlots().at(cell)->path, event[size_t(cell)].path);
    }

    // A Hebrew caption, typed into the add dialog, then set in the culmus
    // face from the font list.
    QPushButton *textTab = page->sidePanel()->tabs()->segment(2);
    QTest::mouseClick(textTab, Qt::LeftButton, {}, textTab->rect().center());
    CaptionsPanel *captions = page->sidePanel()->captionsPanel();
    ASSERT_NE(captions, nullptr);
    captions->addButton()->click();
    QDialog *dialog = waitForModal();
    ASSERT_NE(dialog, nullptr);
    // Typed letter by letter (QTest's key clicks know only ASCII).
    auto *captionField = dialog->findChild<QPlainTextEdit *>(u"collageTextField"_s);
    ASSERT_NE(captionField, nullptr);
    for (const QChar letter : captionText) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(captionField, &press);
    }
    EXPECT_EQ(captionField->toPlainText(), captionText);
    dialog->findChild<QPushButton *>(QString::fromLatin1(kDialogActionButton))->click();
    ASSERT_TRUE(spinUntil([&] { return controller.project()->texts().size() == 1; }));
    captions = page->sidePanel()->captionsPanel();
    ASSERT_NE(captions, nullptr);
    QComboBox *fonts = captions->fontList();
    ASSERT_TRUE(spinUntil([&] { return fonts->findText(u"DavidCLM Bold"_s) > 0; }));
    const int david = fonts->findText(u"DavidCLM Bold"_s);
    fonts->setCurrentIndex(david);
    emit fonts->activated(david);
    ASSERT_TRUE(spinUntil([&] { return controller.project()->texts().at(0).font == u"DavidCLM Bold"_s; }));
    const CollageCaption caption = controller.project()->texts().at(0);
    EXPECT_EQ(caption.text, captionText);
    EXPECT_EQ(caption.cy, 0.88);
    EXPECT_EQ(caption.color, 0xFFFFFFFFu) << "white over photos";

    // The dark quick style from the design tab.
    QPushButton *designTab = page->sidePanel()->tabs()->segment(1);
    QTest::mouseClick(designTab, Qt::LeftButton, {}, designTab->rect().center());
    CollageDesignPanel *design = page->sidePanel()->designPanel();
    ASSERT_NE(design, nullptr);
    ChoiceChip *dark = design->styleChips().at(5);
    ASSERT_EQ(dark->text(), u"כהה"_s);
    QTest::mouseClick(dark, Qt::LeftButton, {}, dark->rect().center());
    EXPECT_EQ(controller.project()->bg(), 0xFF151515u);

    // JPG through the save dialog: the suggested name, baseline RGB, and
    // every cell, margin, gap and the caption where they fall.
    picker->saveAs = folder + u"/mine"_s;
    page->exportButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !page->busyText() && QFile::exists(folder + u"/mine.jpg"_s); }, 60000));
    ASSERT_EQ(picker->suggestions.size(), 1);
    EXPECT_TRUE(picker->suggestions[0].startsWith(u"קולאז׳ "_s)) << picker->suggestions[0].toStdString();
    // The message first: it goes after a few seconds, and reading the
    // picture below takes a while on a loaded machine.
    EXPECT_TRUE(spinUntil([&] { return app.snackText() == u"הקולאז׳ נשמר: mine.jpg"_s; }, 10000))
        << app.allSnacks().toStdString();
    QFile jpgFile(folder + u"/mine.jpg"_s);
    ASSERT_TRUE(jpgFile.open(QIODevice::ReadOnly));
    const QByteArray jpg = jpgFile.readAll();
    EXPECT_EQ(baselineComponents(jpg), 3);
    {
        SCOPED_TRACE("JPG");
        expectCollage(QImage::fromData(jpg), event, 10);
    }

    // PNG likewise, its pixels exact but for the resampled photos.
    picker->saveAs = folder + u"/mine-png"_s;
    QCoro::Task<> png = page->exportToFile(CollageExportFormat::png);
    ASSERT_TRUE(spinUntil([&] { return !page->busyText() && QFile::exists(folder + u"/mine-png.png"_s); }, 60000));
    EXPECT_EQ(picker->extensions.back(), u"png"_s);
    const QImage pngImage(folder + u"/mine-png.png"_s);
    {
        SCOPED_TRACE("PNG");
        expectCollage(pngImage, event, 3);
    }

    // Sent to print: one collage file, the event's last photo at one copy,
    // and the message's action back to the home screen.
    const qsizetype before = images.images().size();
    page->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return app.snackText() == u"הקולאז׳ נוסף לרשימת ההדפסה"_s; }, 20000))
        << app.allSnacks().toStdString();
    const QString collages = platform::appFolderPath(platform::AppFolder::Support) + u"/collages"_s;
    const QStringList sent = QDir(collages).entryList({u"collage_*.jpg"_s}, QDir::Files);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(images.images().size(), before + 1);
    const ImageItem printed = images.images().last();
    EXPECT_EQ(printed.path(), collages + u'/' + sent[0]);
    EXPECT_EQ(printed.duplicateCount(), 1);
    QAbstractButton *toPrint = app.snackAction();
    ASSERT_NE(toPrint, nullptr);
    EXPECT_EQ(toPrint->text(), u"למסך ההדפסה"_s);
    QTest::mouseClick(toPrint, Qt::LeftButton, {}, toPrint->rect().center());
    QPointer<CollageEditorPage> closed(page);
    ASSERT_TRUE(testing::AppRun::waitForHome());
    EXPECT_EQ(app.home(), home);
    EXPECT_TRUE(closed.isNull());

    // The collage alone on 4 × 6 paper, one cell, through the print road
    // over the app's own services.
    PrinterService &printers = locate<PrinterService>();
    const std::vector<PrinterModel> queues = testing::awaitTask(printers.getPrinters()).value().value();
    const auto queue
        = std::find_if(queues.begin(), queues.end(), [](const PrinterModel &p) { return p.name == u"TV_Photo"_s; });
    ASSERT_NE(queue, queues.end());
    const std::vector<PaperSize> papers = testing::awaitTask(printers.getPaperSizes(queue->name)).value().value();
    const auto paper = std::find_if(papers.begin(), papers.end(),
                                    [](const PaperSize &p) { return p.id == u"na_index-4x6_4x6in_borderless"_s; });
    ASSERT_NE(paper, papers.end());
    PrintRequest request;
    request.currentPhotos = {printed};
    request.selectedPrinter = *queue;
    request.selectedPaper = request.effectivePaper = *paper;
    request.rows = request.pageSettings.rows = 1;
    request.columns = request.pageSettings.columns = 1;
    request.pageSettings.dpi = 150;
    request.pageSettings.paper = *paper;
    PrintService &service = locate<PrintService>();
    PrintRoadLinks links;
    links.printers = &printers;
    links.preparer = &locate<BackgroundPreparer>();
    links.renderKey = [&service](const std::vector<ImageItem> &photos, const PrintPageSettings &s) {
        return service.renderKey(photos, s);
    };
    links.request = [&request] { return request; };
    links.monitor = &locate<PrintQueueMonitor>();
    links.supplies = &locate<PrinterSupplyService>();
    links.statistics = &locate<PrintStatistics>();
    links.prefs = &locate<Preferences>();
    links.showPreview
        = [](PrintPreviewLook look) -> QCoro::Task<std::optional<QStringList>> { co_return look.pagePaths; };
    PrintRoad road(links);
    const std::set<QString> queued = captured();
    ASSERT_TRUE(testing::awaitTask(
                    [](PrintRoad *road) -> QCoro::Task<bool> {
                        co_await road->onPrintPressed();
                        co_return true;
                    }(&road),
                    120000)
                    .has_value());
    QString job;
    spinUntil(
        [&] {
            for (const QString &path : captured()) {
                if (!queued.count(path))
                    job = path;
            }
            return !job.isEmpty();
        },
        30000);
    ASSERT_FALSE(job.isEmpty()) << "no job reached the capture queue";
    EXPECT_EQ(captured().size(), queued.size() + 1);
    QByteArray output;
    ASSERT_EQ(testing::runTool(u"pdftoppm"_s, {u"-r"_s, u"60"_s, u"-png"_s, job, folder + u"/page"_s}, &output), 0)
        << output.toStdString();
    QImage shown(folder + u"/page-1.png"_s);
    ASSERT_FALSE(shown.isNull());
    shown = shown.convertToFormat(QImage::Format_RGB32);
    {
        // The page shows the whole collage in its cell: found by its dark
        // margins, it keeps the collage's 3:4 shape, and every cell, gap
        // and the caption are where the collage has them.
        QRect box;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) < 60)
                    box = box.united(QRect(x, y, 1, 1));
            }
        }
        ASSERT_FALSE(box.isEmpty()) << "no collage on the page";
        EXPECT_NEAR(double(box.width() + 1) / (box.height() + 1), 0.75, 0.03);
        EXPECT_GT(box.width(), shown.width() * 9 / 10) << "the collage fills its cell";
        auto onPage = [&](QPointF p) {
            return QPointF(box.left() + p.x() * (box.width() + 1) / kPage.width(),
                           box.top() + p.y() * (box.height() + 1) / kPage.height());
        };
        for (int cell = 0; cell < 4; ++cell) {
            for (const auto &[at, colour] : cellSamples(cell, event[size_t(cell)]))
                expectColour(shown, onPage(at), colour, 40, "cell");
        }
        expectColour(shown, onPage({900, 600}), kDarkPage, 40, "gap");
        // The caption's white letters across the middle of its line.
        const QRectF line(onPage({600, 2060}), onPage({1200, 2160}));
        int white = 0;
        for (int y = int(line.top()); y <= int(line.bottom()); ++y) {
            for (int x = int(line.left()); x <= int(line.right()); ++x)
                white += isWhite(shown.pixel(x, y)) ? 1 : 0;
        }
        EXPECT_GT(white, 10) << "no caption on the page";
    }

    // A second opening shows the same collage at once, nothing selected.
    const ProjectPtr made = controller.project();
    ASSERT_TRUE(app.clickTopBarButton(u"createCollageButton"_s));
    page = testing::AppRun::waitForPage<CollageEditorPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isReady());
    EXPECT_EQ(controller.project(), made);
    EXPECT_FALSE(controller.selectedSlotIndex());
    EXPECT_FALSE(controller.selectedCaptionId());

    // Another process over the same HOME restores the autosave with the
    // caption's font loaded and draws it the same.
    const QString autosave = defaultCollageAutosaveFile();
    ASSERT_TRUE(spinUntil(
        [&] {
            QFile file(autosave);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(made->id().toUtf8())
                && controller.project() == made;
        },
        10000));
    const QString reopened = folder + u"/reopened.png"_s;
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QString::fromUtf8(TV_COLLAGE_REOPEN_HELPER),
                 {QCoreApplication::applicationName(), QCoreApplication::organizationName(), reopened});
    ASSERT_TRUE(second.waitForFinished(60000));
    ASSERT_EQ(second.exitCode(), 0);
    const QJsonObject seen = QJsonDocument::fromJson(second.readAllStandardOutput()).object();
    EXPECT_EQ(seen[u"id"_s].toString(), made->id());
    EXPECT_EQ(seen[u"filled"_s].toInt(), 4);
    EXPECT_FALSE(seen[u"selected"_s].toBool());
    EXPECT_EQ(seen[u"captionFont"_s].toString(), u"DavidCLM Bold"_s);
    EXPECT_TRUE(seen[u"fontLoadedBeforeShown"_s].toBool());
    EXPECT_EQ(seen[u"drawnFamily"_s].toString(), u"David CLM"_s);
    {
        SCOPED_TRACE("reopened in the second process");
        expectCollage(QImage(reopened), event, 3);
    }
    const QImage here = pngImage.convertToFormat(QImage::Format_RGB32);
    const QImage there = QImage(reopened).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(whiteBounds(here), whiteBounds(there)) << "the caption is drawn alike in both processes";
}

} // namespace
} // namespace tv
