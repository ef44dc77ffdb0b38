#pragma once

// What the photo tray offers and does: the photos of the event, the
// enlargements or the files brought in from the computer, which of them
// are in the collage, and the click that puts a photo into the next free
// cell or takes it out. The tray follows the controller through a
// signature of the collage's photos and library, so the controller's many
// other notifications (decodes, sliders, selection) cost it nothing.

#include "app/collage/collage_messages.h"
#include "app/model/image_item.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace tv {

class CollageController;
class ImageStore;
namespace platform {
class FilePicker;
}

struct TrayPhoto
{
    QString path; // the file that goes into the collage
    QString displayPath; // the file the tile shows
    friend bool operator==(const TrayPhoto &, const TrayPhoto &) = default;
};

class PhotoTrayState : public QObject
{
    Q_OBJECT
public:
    enum Tab { eventTab = 0, starredTab = 1, computerTab = 2 };

    struct Links
    {
        CollageController *controller = nullptr;
        ImageStore *images = nullptr;
        CollageShowMessage showMessage;
        std::function<QCoro::Task<QList<ImageItem>>()> loadStarred;
    };

    // Links without loadStarred read the starred store.
    PhotoTrayState(Links links, QObject *parent = nullptr);

    // The tab the user chose last, or the tray moved to for new files; the
    // next tray starts on it, for as long as the program runs.
    static std::optional<int> rememberedTab();
    static void resetRememberedTabForTesting();

    // Chooses the first tab, starts following the controller and loading
    // the enlargements, and builds once.
    void start();

    int tab() const { return m_tab; }
    void chooseTab(int tab);
    bool starredLoaded() const { return m_starredLoaded; }

    // The list of a tab, built fresh from its source.
    QList<TrayPhoto> trayPhotosFor(int tab) const;
    // The lists as of the last rebuild, which is what the tray shows.
    const QList<TrayPhoto> &listOf(int tab) const { return m_lists.at(size_t(tab)); }
    QString signature() const;

    // A tile's click.
    QCoro::Task<> toggleInCollage(QString path);
    // Fills the empty cells from the list, in list order.
    QCoro::Task<> autoFill(QList<TrayPhoto> photos);

signals:
    void rebuilt();

private:
    void onControllerChanged();
    void rebuild();
    QCoro::Task<> loadStarred();
    void message(const QString &text);

    Links m_links;
    int m_tab = eventTab;
    QList<ImageItem> m_starred;
    bool m_starredLoaded = false;
    QString m_lastSignature;
    int m_lastLibraryCount = 0;
    bool m_started = false;
    std::array<QList<TrayPhoto>, 3> m_lists;
};

// The open-file dialog's kinds: the common image formats, then the camera
// RAW kinds.
const QStringList &collagePickerExtensions();

struct PickPhotosLinks
{
    CollageController *controller = nullptr;
    platform::FilePicker *picker = nullptr;
    // The application window, which owns the dialog.
    QWidget *window = nullptr;
    CollageShowMessage showMessage {};
    // False once the editor is gone: the picker stops after each wait.
    std::function<bool()> stillShown {};
    // Unset: RawDevelopService::developAll.
    std::function<QCoro::Task<std::pair<int, QStringList>>(QStringList)> developAll {};
};

// The collage's file picker: into the target cell (one file) or the next
// free cells (several), RAW files developed first, the files kept in the
// collage's library. Reports through showMessage.
QCoro::Task<> pickCollagePhotos(PickPhotosLinks links, std::optional<int> target = std::nullopt);

} // namespace tv
