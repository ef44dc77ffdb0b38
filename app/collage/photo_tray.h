#pragma once

// The photos tab of the collage's side panel: how many cells are filled
// with the auto-fill, shuffle and clear tools, the photos outside the
// layout, the three sources and their tiles, and the button that adds
// files from the computer. The tiles are painted, only those in view, and
// each decodes a small copy of its file when it first comes into view, so
// an event of thousands of photos costs what the screen shows.

#include "app/collage/collage_image_cache.h"
#include "app/collage/photo_tray_state.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPoint>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tv {

class CollageThumbnailLoader;
class SegmentedSelector;

// A scrolling run of square photo tiles: a grid of three per row, or one
// horizontal strip.
class PhotoTileGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    struct Tile
    {
        TrayPhoto photo;
        std::optional<int> cell {}; // in this cell of the layout
        bool outside = false; // among the photos outside the layout
        friend bool operator==(const Tile &, const Tile &) = default;
    };
    enum class Shape { grid, strip };

    PhotoTileGrid(Shape shape, CollageThumbnailLoader &loader, QWidget *parent = nullptr);

    void setTiles(const QList<Tile> &tiles);
    const QList<Tile> &tiles() const { return m_tiles; }
    // In viewport coordinates.
    QRect tileRect(int index) const;
    int tileAt(QPoint viewportPos) const;

signals:
    void tileClicked(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    int tileSide() const;
    int gap() const;
    void updateScrollRange();
    void startDrag(int index);

    Shape m_shape;
    CollageThumbnailLoader &m_loader;
    QList<Tile> m_tiles;
    int m_pressed = -1;
    QPoint m_pressPos;
    int m_dragging = -1;
};

class PhotoTray : public QWidget
{
    Q_OBJECT
public:
    struct Links
    {
        CollageController *controller = nullptr;
        ImageStore *images = nullptr;
        CollageShowMessage showMessage;
        // Unset: the starred store.
        std::function<QCoro::Task<QList<ImageItem>>()> loadStarred {};
        // Unset: decodeImageFile.
        CollageImageCache::Decoder decoder {};
    };

    explicit PhotoTray(Links links, QWidget *parent = nullptr);
    ~PhotoTray() override;

    PhotoTrayState &state() const { return *m_state; }
    CollageThumbnailLoader &tileLoader() const { return *m_tileLoader; }

    QLabel *summary() const { return m_summary; }
    QToolButton *autoFillButton() const { return m_autoFill; }
    QToolButton *shuffleButton() const { return m_shuffle; }
    QToolButton *clearButton() const { return m_clear; }
    QWidget *overflowNotice() const { return m_overflow; }
    QLabel *overflowTitle() const { return m_overflowTitle; }
    PhotoTileGrid *overflowStrip() const { return m_strip; }
    QPushButton *fitLayoutButton() const { return m_fitLayout; }
    QPushButton *removeOverflowButton() const { return m_removeOverflow; }
    SegmentedSelector *sources() const { return m_sources; }
    PhotoTileGrid *grid() const { return m_grid; }
    QLabel *emptyText() const { return m_emptyText; }
    QPushButton *addButton() const { return m_add; }

signals:
    void addFromComputerRequested();

private:
    void refresh();

    Links m_links;
    CollageThumbnailLoader *m_tileLoader;
    CollageThumbnailLoader *m_stripLoader;
    PhotoTrayState *m_state;
    QStackedWidget *m_content;
    QLabel *m_summary;
    QToolButton *m_autoFill;
    QToolButton *m_shuffle;
    QToolButton *m_clear;
    QWidget *m_overflow;
    QLabel *m_overflowTitle;
    PhotoTileGrid *m_strip;
    QPushButton *m_fitLayout;
    QPushButton *m_removeOverflow;
    SegmentedSelector *m_sources;
    QStackedWidget *m_list;
    PhotoTileGrid *m_grid;
    QLabel *m_emptyText;
    QPushButton *m_add;
};

} // namespace tv
