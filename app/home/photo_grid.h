#pragma once

// The scrolling grid of the event's photos, one GalleryPhotoCard per photo,
// each cell shaped like the magnet that will be printed. Only the rows near
// the visible area have live cards; they are reused as the grid scrolls.
// The hosting screen hands a look on every rebuild and hears the cards'
// buttons as the grid's signals; the grid keeps only its scroll position and
// its cards.
//
// cellAspect is the one rule for the shape of a photo's cell on screen:
// every view that shows a photo in its magnet cell asks here, so the grid,
// the card's aspect box and the editors never disagree about a cell's shape.

#include "app/model/image_item.h"
#include "app/model/magnet_size.h"

#include "app/gallery/grid_cell_photo_view.h"
#include "app/home/photo_grid_layout.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

class QMouseEvent;
class QVariantAnimation;

namespace tv {

class GalleryPhotoCard;
struct GalleryPhotoCardLook;
class MagnetSizeManager;

struct PhotoGridLook
{
    QList<ImageItem> images;
    double zoom = 5; // columns asked for, 2..6
    std::optional<QString> selectedId;
    std::optional<QString> highlightedId;
    // The cards' optional buttons.
    bool canCountFaces = false;
    bool canRotate = false;
    bool hasSmartCountDetails = false;

    bool operator==(const PhotoGridLook &) const = default;
};

class PhotoGrid : public QWidget
{
    Q_OBJECT
public:
    // What the cells draw with (see CellSources).
    explicit PhotoGrid(CellSources sources = {}, QWidget *parent = nullptr);
    ~PhotoGrid() override;

    void setLook(const PhotoGridLook &look);
    const PhotoGridLook &look() const { return m_look; }

    // The live card of a photo, or null when its row is not built.
    GalleryPhotoCard *cardFor(const QString &id) const;
    // The rectangle of a photo's live card in the window's coordinates.
    std::optional<QRect> cardRectInWindow(const QString &id) const;
    int liveCardCount() const;

    // The vertical scroll position, in logical units.
    double scrollOffset() const;
    double maxScrollExtent() const;
    void jumpTo(double offset);
    // Eased (in and out) over the duration.
    void animateTo(double offset, std::chrono::milliseconds duration);
    // Scrolls so that the photo's live card is centred; false when the card
    // is not built.
    bool centreCard(const QString &id, std::chrono::milliseconds duration);

    // Width divided by height of the print cell for a photo of the given
    // orientation, from the aspect the print sidebar published, else from
    // the current magnet size.
    static double cellAspect(const MagnetSizeManager &manager, bool landscape);
    static double cellAspect(std::optional<double> publishedAspect, const MagnetSize &currentSize, bool landscape);

signals:
    void tapped(tv::ImageItem photo);
    void itemChanged(tv::ImageItem photo);
    void copiesChanged(QString id, int copies);
    void editRequested(tv::ImageItem photo);
    void countFacesRequested(tv::ImageItem photo);
    void starToggled(tv::ImageItem photo);
    void rotateRequested(tv::ImageItem photo);
    void smartCountDetailsRequested(tv::ImageItem photo);
    // The photo menu, opened by a right click (or a long press) on a card.
    void photoMenuRequested(tv::ImageItem photo);
    // A click on the grid's background, outside every card.
    void backgroundTapped();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Area;

    bool needsRelayout(const PhotoGridLook &next) const;
    // Card sizes and places for the photos, the width and the zoom of now.
    void relayout();
    void updateScrollRange();
    // Builds the cards of the rows near the viewport, reusing the cards of
    // rows that left it; rebind gives every live card its look again.
    void refreshWindow(bool rebind);
    void placeLiveCards();
    GalleryPhotoCardLook cardLook(int index) const;
    GalleryPhotoCard *makeCard();
    void viewportPressed(QMouseEvent *event);
    double layoutWidth() const;
    double screenWidth() const;

    PhotoGridLook m_look;
    Area *m_area;
    QVariantAnimation *m_animation;
    QPointer<MagnetSizeManager> m_manager;
    PhotoThumbnails *m_thumbnails;
    CellSources m_cellSources;

    PhotoGridLayout m_layout;
    PhotoGridRows m_rows;
    std::vector<QRect> m_cardRects; // in content coordinates
    QHash<QString, int> m_indexOfId;
    double m_laidOutWidth = -1;
    double m_laidOutScreenWidth = -1;

    std::map<int, GalleryPhotoCard *> m_live; // by photo index
    std::vector<GalleryPhotoCard *> m_spare; // hidden, ready for the next row
};

} // namespace tv
