#pragma once

// The photo sets of earlier events of this run, one at a time, so that a
// photo printed before can be brought back as a copy: a tile per photo with
// its picture, orientation, copies and whether it is on the screen now,
// and chips that sum the set up.

#include "app/photos/image_store.h"

#include <QCoroTask>
#include <QDialog>
#include <QImage>
#include <QPushButton>

#include <functional>

class QLabel;

namespace tv {

class PhotoThumbnails;
class TextLabel;

struct RecentPrintsInputs
{
    QList<RecentPrintEntry> entries; // newest first, never empty
    std::function<bool(const QString &path)> isOnScreen;
    std::function<bool(const ImageItem &photo)> onAddCopy;
    // Where the tiles' pictures come from, decoded off the GUI thread; none
    // shows every tile's placeholder.
    PhotoThumbnails *thumbnails = nullptr;
};

// The picture area's width over height: the photo's, kept to 0.5 … 2, and 1
// when the photo has no usable size.
double recentTileAspect(const QSizeF &dimensions);

struct InfoChipLook
{
    char32_t icon = 0;
    QString text;
    friend bool operator==(const InfoChipLook &, const InfoChipLook &) = default;
};

// The chips of one set: its time, photos, copies, and the portrait and
// landscape counts when above 0 (square photos count as landscape).
QList<InfoChipLook> recentPrintChips(const RecentPrintEntry &entry);

struct RecentPrintTileLook
{
    double aspect = 1;
    bool portrait = false;
    QString orientationText;
    QString copiesText; // "×3"; empty for no copies
    bool onScreen = false;
    QString stateText;
    friend bool operator==(const RecentPrintTileLook &, const RecentPrintTileLook &) = default;
};

// One photo of the set shown, a button that is disabled while its photo is
// on screen. Painted in one pass: a tile is a picture and three short
// lines, and two hundred of them must scroll smoothly.
class RecentPrintPhotoTile : public QPushButton
{
    Q_OBJECT
public:
    enum class Picture { loading, shown, placeholder };

    explicit RecentPrintPhotoTile(QWidget *parent = nullptr);

    void setLook(const RecentPrintTileLook &look);
    const RecentPrintTileLook &look() const { return m_look; }
    void setPicture(const QImage &image);
    void setPlaceholder();
    void setLoading();
    Picture picture() const { return m_picture; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RecentPrintTileLook m_look;
    QImage m_image;
    Picture m_picture = Picture::loading;
};

class InfoChip : public QWidget
{
    Q_OBJECT
public:
    explicit InfoChip(QWidget *parent = nullptr);
    void setLook(const InfoChipLook &look);
    const InfoChipLook &look() const { return m_look; }

private:
    InfoChipLook m_look;
    QLabel *m_icon;
    TextLabel *m_text;
};

class RecentPrintsGrid;

class RecentPrintsDialog : public QDialog
{
    Q_OBJECT
public:
    RecentPrintsDialog(QWidget *parent, RecentPrintsInputs inputs);

    int index() const { return m_index; }
    QString positionText() const;
    QList<InfoChipLook> chips() const;
    // The tiles of the set shown, in its order.
    QList<RecentPrintPhotoTile *> tiles() const;

    void showOlder() { showEntry(m_index + 1); }
    void showNewer() { showEntry(m_index - 1); }
    void tapTile(int tile);

private:
    void showEntry(int index);
    void rebuild();
    QString pictureSource(const ImageItem &photo, int tile) const;
    void requestPicture(int tile);
    void onThumbnailReady(const QString &path, bool failed);

    RecentPrintsInputs m_inputs;
    int m_index = 0;
    QPushButton *m_older = nullptr;
    QPushButton *m_newer = nullptr;
    TextLabel *m_position = nullptr;
    QList<InfoChip *> m_chips;
    RecentPrintsGrid *m_grid = nullptr;
    // Per tile of the set shown: its thumbnail failed and the file itself
    // is asked for.
    QList<bool> m_fellBack;
};

// Completes when the dialog is closed.
QCoro::Task<> showRecentPrintsDialog(QWidget *parent, RecentPrintsInputs inputs);

} // namespace tv
