#pragma once

// What the enlargements page does, apart from how it looks: the starred
// photos to print larger, each with its own copies and its own edits under
// "seff_" + its id in the edit store (what prints), tied to the event photo
// of the same path (what the cards show and their cells move). Every change of the starred list goes through
// StarredStore; the page rebuilds through the rebuild action after each change.

#include "app/model/image_item.h"
#include "app/model/magnet_size.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tv {

class ImageStore;
class MagnetSizeManager;
class PhotoEditStore;
class Preferences;

inline constexpr const char *kEnlargementKeyPrefix = "seff_";
inline const QString kStarredStrokeKey = QStringLiteral("starred_stroke_value_v1");
inline const QString kStarredStartFromZeroKey = QStringLiteral("starred_start_from_zero_v1");

QString enlargementEffectsKey(const QString &id);
QString stripEnlargementPrefix(const QString &id);
// The extensions a drop keeps (lower case, without the dot).
const QStringList &enlargementDropExtensions();
// "10px" for 0.5: the thickness in pixels of the slider's scale.
QString strokePixelsLabel(double thickness);

struct EnlargementsLinks
{
    Preferences *prefs = nullptr;
    ImageStore *images = nullptr;
    PhotoEditStore *edits = nullptr;
    MagnetSizeManager *sizes = nullptr;
    // The size picker of the page planning; without it the size button
    // does nothing.
    std::function<QCoro::Task<std::optional<MagnetSize>>(QWidget *parent, std::optional<MagnetSize> current)>
        openSizeDialog;
    // Makes a size the application's current magnet size.
    std::function<void(const MagnetSize &)> setCurrentSize;
    // RAW development of dropped files: (failed, usable paths).
    std::function<QCoro::Task<std::pair<int, QStringList>>(QStringList paths)> developAll;
    // A file's upright size from its header, none when it cannot be read.
    std::function<QCoro::Task<std::optional<QSize>>(QString path)> readSize;
    // Microseconds since the epoch, for the ids of dropped photos.
    std::function<qint64()> nowMicros;
};

class EnlargementsScreenState : public QObject
{
    Q_OBJECT
public:
    explicit EnlargementsScreenState(EnlargementsLinks links, QObject *parent = nullptr);

    // The start: the settings, then the stored list with reseeded edits.
    QCoro::Task<> start();
    QCoro::Task<> loadSettings();
    QCoro::Task<> loadEnlargements();

    // Card actions; each finds the enlargement by the stripped id.
    void updateEnlargement(const ImageItem &photo);
    void setEnlargementCopies(const QString &photoId, int copies);
    void openEditPanel(const QString &photoId);
    void closeEditPanel();
    QCoro::Task<> toggleEnlargementStar(ImageItem photo);
    QCoro::Task<> removeEnlargement(ImageItem photo);

    void zoomIn();
    void zoomOut();

    QString sizeLabel() const;
    QCoro::Task<> pickEnlargementSize(QWidget *parent);

    void setStrokeForAll(double thickness);
    void applyStrokeTo(const QString &id);

    QCoro::Task<> toggleStartFromZero();
    QCoro::Task<> setAllCopies();
    // Asked by the page (confirmation first); true when the list was emptied.
    QCoro::Task<> resetEnlargements();

    // The messages a drop shows go through the snack action.
    QCoro::Task<> addDroppedFiles(QStringList paths);

    // The enlargements with the enlargement key as id: print and export
    // look edits up by id, so they use the enlargement edits.
    QList<ImageItem> forPrint() const;
    // What the cards get: the bare ids, so a card's cell shows the event
    // photo's edits, as the event's own card does.
    QList<ImageItem> forCards() const;

    const QList<ImageItem> &enlargements() const { return m_enlargements; }
    double zoom() const { return m_zoom; }
    double strokeThickness() const { return m_stroke; }
    bool startFromZero() const { return m_startFromZero; }
    bool editPanelOpen() const { return m_editPanelOpen; }
    const std::optional<QString> &editPhotoId() const { return m_editPhotoId; }
    const std::optional<MagnetSize> &chosenSize() const { return m_chosenSize; }
    MagnetSize gridSize() const;
    const EnlargementsLinks &links() const { return m_links; }

    // Set by the page: whether it is still shown, how it rebuilds, and how
    // it shows a message for the given time.
    std::function<bool()> isShown = [] { return true; };
    std::function<void()> rebuild;
    std::function<void(const QString &text, int millis)> showMessage;

private:
    int indexOf(const QString &id) const;
    std::optional<ImageItem> byId(const QString &id) const;
    void unstarEventPhoto(const QString &path);
    void doRebuild();
    void message(const QString &text, int millis);

    EnlargementsLinks m_links;
    double m_zoom = 5;
    bool m_editPanelOpen = false;
    std::optional<QString> m_editPhotoId;
    std::optional<MagnetSize> m_chosenSize;
    double m_stroke = 0;
    QList<ImageItem> m_enlargements;
    bool m_startFromZero = false;
};

} // namespace tv
