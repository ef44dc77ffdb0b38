/*
 * Builds and paints the photos panel, with no photo list of its own: it shows what PhotoTrayState
 * and the controller's project hold. A click or button goes to the state or the controller. The
 * change comes back as the state's rebuilt signal, refresh() then rewrites the widgets and hands
 * new tiles to the two grids, and they repaint. A grid keeps its tiles as plain data and works out
 * their rectangles on demand from the viewport and the scroll bars, for painting, clicks, tooltips
 * and drags alike. The constructor must connect rebuilt before it starts the state, because the
 * first fill happens inside that call.
 */
#include "app/collage/photo_tray.h"

#include "app/collage/collage_canvas_gestures.h"
#include "app/collage/collage_controller.h"
#include "app/collage/collage_panel_widgets.h"
#include "app/collage/collage_thumbnails.h"
#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Sizes passed to the two loaders. Strip tiles stay at 46 px, so they ask for smaller copies than
// the grid's tiles, which grow with the panel.
constexpr int kTileDecodeSize = 220;
constexpr int kStripDecodeSize = 120;
constexpr int kStripSide = 46;

} // namespace

// The two shapes scroll along different axes, so the bar of the other axis is switched off and
// updateScrollRange() sets just the one in use. The loader is kept by reference and must outlive
// the painting of this widget.
PhotoTileGrid::PhotoTileGrid(Shape shape, CollageThumbnailLoader &loader, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_shape(shape)
    , m_loader(loader)
{
    setFrameShape(QFrame::NoFrame);
    // The panel's own background shows between and below the tiles.
    viewport()->setAutoFillBackground(false);
    if (m_shape == Shape::grid) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // 60 px in all. The horizontal bar, when it shows, takes its height out of this, and the
        // 14 px beyond the tile side leave room for it.
        setFixedHeight(kStripSide + 14);
        viewport()->setCursor(Qt::OpenHandCursor);
    }
    // A finished decode repaints the viewport, and paintEvent() then asks the loader again and
    // gets the image. The overload is picked by hand because QWidget::update has several forms.
    connect(&m_loader, &CollageThumbnailLoader::ready, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void PhotoTileGrid::setTiles(const QList<Tile> &tiles)
{
    // refresh() passes a full list on every rebuild, so an equal list stops here and costs no
    // repaint.
    if (tiles == m_tiles)
        return;
    m_tiles = tiles;
    updateScrollRange();
    viewport()->update();
}

int PhotoTileGrid::gap() const
{
    return m_shape == Shape::grid ? 7 : 6;
}

int PhotoTileGrid::tileSide() const
{
    if (m_shape == Shape::strip)
        return kStripSide;
    // Three tiles and the two gaps between them fill the width: 314 px gives (314 - 14) / 3 = 100.
    // Up to two pixels are left over by the division. The lower bound keeps the side positive
    // while the viewport is still narrower than its gaps.
    return std::max(1, (viewport()->width() - 2 * gap()) / 3);
}

void PhotoTileGrid::updateScrollRange()
{
    const int side = tileSide();
    const int n = int(m_tiles.size());
    if (m_shape == Shape::grid) {
        // Rounds up to whole rows: 7 tiles give (7 + 2) / 3 = 3 rows. With a side of 100 that is 3
        // * 100 + 2 * 7 = 314 px, so a viewport 200 px high scrolls from 0 to 114. No tiles give
        // height 0 instead of a negative gap.
        const int rows = (n + 2) / 3;
        const int height = rows > 0 ? rows * side + (rows - 1) * gap() : 0;
        verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(side / 2);
    } else {
        // One row with gaps only between tiles: 10 tiles take 10 * 46 + 9 * 6 = 514 px, and a 300
        // px viewport scrolls from 0 to 214.
        const int width = n > 0 ? n * side + (n - 1) * gap() : 0;
        horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setSingleStep(side);
    }
}

// The single source of tile positions: painting, hit testing and the tooltip area use it, so they
// cannot disagree. The scroll offset is already taken off, and a tile out of view simply gets a
// rectangle outside the viewport.
QRect PhotoTileGrid::tileRect(int index) const
{
    const int side = tileSide();
    int x = 0;
    int y = 0;
    if (m_shape == Shape::grid) {
        // With a side of 100, index 5 is column 2 of row 1: x = 2 * 107 = 214 and y = 107 before
        // scrolling. In a right-to-left viewport of 314 px that x becomes 314 - 214 - 100 = 0.
        x = (index % 3) * (side + gap());
        y = (index / 3) * (side + gap()) - verticalScrollBar()->value();
    } else {
        // The offset is taken off before the mirroring below, so scroll value 0 shows the first
        // tile at the start edge in both directions.
        x = index * (side + gap()) - horizontalScrollBar()->value();
    }
    // Tiles run from the start edge, the right one in Hebrew.
    if (layoutDirection() == Qt::RightToLeft)
        x = viewport()->width() - x - side;
    return QRect(x, y, side, side);
}

int PhotoTileGrid::tileAt(QPoint viewportPos) const
{
    // Tests the same rectangles that are painted. A point in a gap or past the last tile matches
    // none and gives -1, which the mouse handlers read as no tile.
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (tileRect(i).contains(viewportPos))
            return i;
    }
    return -1;
}

void PhotoTileGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width changes the side of grid tiles and with it the content height, so the range
    // can't wait for the next setTiles().
    updateScrollRange();
}

void PhotoTileGrid::paintEvent(QPaintEvent *)
{
    const AppColorScheme &colors = currentAppTheme().colors;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QRect visible = viewport()->rect();
    const double radius = m_shape == Shape::grid ? 8 : 6;
    const bool grid = m_shape == Shape::grid;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const QRect box = tileRect(i);
        // Must stay ahead of the loader calls: a tile out of view is skipped before its image is
        // asked for, which keeps a long list from being decoded at once.
        if (!box.intersects(visible))
            continue;
        const Tile &tile = m_tiles.at(i);
        // The small copy of the file shown, else of the photo itself, else
        // a grey tile with a broken-image mark.
        std::optional<QImage> image = m_loader.imageFor(tile.photo.displayPath);
        bool broken = false;
        // The photo itself is tried only once its small copy has failed. The broken mark needs
        // both to fail, or the single path when they are the same. While a decode is still pending
        // the tile stays plain grey.
        if (!image && m_loader.hasFailed(tile.photo.displayPath)) {
            if (tile.photo.displayPath != tile.photo.path) {
                image = m_loader.imageFor(tile.photo.path);
                broken = !image && m_loader.hasFailed(tile.photo.path);
            } else {
                broken = true;
            }
        }
        // Pairs with the restore at the end of the loop, so the fading of a dragged tile and the
        // pens and brushes set for one tile don't carry over to the next.
        p.save();
        if (i == m_dragging)
            p.setOpacity(grid ? 0.35 : 0.30);
        // Used as a shape to fill, for the grey tile and for the shade over a photo; the painter's
        // clipping is not changed.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(box), radius, radius);
        if (image) {
            p.drawPixmap(box.topLeft(), roundedCover(*image, box.size(), radius));
        } else {
            p.fillPath(clip, colors.surfaceContainerHigh);
            if (broken) {
                p.setFont(materialIconFont(std::max(12, box.width() / 3)));
                p.setPen(colors.onSurfaceVariant);
                p.drawText(box, Qt::AlignCenter, materialIcon(0xE3AD));
            }
        }
        if (grid && (tile.cell || tile.outside)) {
            // Shades the photo so that the border and badge stand out: 71 of 255 is about 28%
            // black for a photo in a cell, 38 about 15% for one outside the layout.
            p.fillPath(clip, QColor(0, 0, 0, tile.cell ? 71 : 38));
            const QColor accent = tile.cell ? colors.primary : colors.tertiary;
            p.setPen(QPen(accent, 3));
            p.setBrush(Qt::NoBrush);
            // Inset by half the 3 px pen, so the whole border falls inside the tile and does not
            // spill into the gap.
            p.drawRoundedRect(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
            // A 22 px circle at the top start corner. QRect::right() is the last pixel inside the
            // box, so for a box from 0 to 99 the badge runs from 72 to 94 in right-to-left and
            // from 5 to 27 otherwise.
            const QRectF badge(layoutDirection() == Qt::RightToLeft ? box.right() - 27 : box.left() + 5, box.top() + 5,
                               22, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(badge);
            p.setPen(Qt::white);
            if (tile.cell) {
                QFont font = this->font();
                font.setPixelSize(12);
                font.setBold(true);
                p.setFont(font);
                // Cells count from 0 in the layout and from 1 on screen, so cell 0 shows as 1.
                p.drawText(badge, Qt::AlignCenter, QString::number(*tile.cell + 1));
            } else {
                p.setFont(materialIconFont(14));
                p.drawText(badge, Qt::AlignCenter, materialIcon(0xE53B));
            }
        }
        p.restore();
    }
}

void PhotoTileGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // A press only records the tile and the point. Whether it becomes a drag or a click is settled
    // by the move or the release that follows; a press in a gap stores -1 and leads to neither.
    m_pressed = tileAt(event->position().toPoint());
    m_pressPos = event->position().toPoint();
}

void PhotoTileGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements while pressing still count as a click. The distance is the sum of both axes,
    // so a shift of 3 and 4 px measures 7.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int index = m_pressed;
    // Cleared before the drag begins, since a release that ends a drag must not also be taken as a
    // click on the tile.
    m_pressed = -1;
    startDrag(index);
}

void PhotoTileGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = m_pressed;
    // Cleared whichever button was released, so letting go of another button also cancels a
    // pending click. Strip tiles can be dragged but don't react to clicks.
    m_pressed = -1;
    if (event->button() != Qt::LeftButton || index < 0 || m_shape != Shape::grid)
        return;
    // A click needs press and release on the same tile; sliding onto a neighbour or into a gap
    // cancels it.
    if (tileAt(event->position().toPoint()) == index)
        emit tileClicked(m_tiles.at(index).photo.path);
}

void PhotoTileGrid::startDrag(int index)
{
    const TrayPhoto photo = m_tiles.at(index).photo;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data, hence the release from the smart pointer. The
    // drag carries the photo's own path, while the picture under the pointer comes from the
    // display path.
    drag->setMimeData(CollageDragData {.path = photo.path}.toMimeData().release());
    const int size = m_shape == Shape::grid ? DragThumbnail::kCanvasSize : 80;
    drag->setPixmap(DragThumbnail(photo.displayPath, size).pixmap());
    drag->setHotSpot(QPoint(size / 2, size / 2));
    // Set around exec(), which returns when the drag is over, so that the repaints in between fade
    // the tile being dragged. The update after it brings back full opacity, whether the photo was
    // dropped or the drag was cancelled.
    m_dragging = index;
    viewport()->update();
    // Both copy and move are offered because drop targets may ask for either; copy is the default.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    m_dragging = -1;
    viewport()->update();
}

// Tiles are painted, not widgets, so the tooltip has to be found from the position. Strip tiles
// have none and take the base class path.
bool PhotoTileGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_shape == Shape::grid) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = tileAt(help->pos());
        // Between tiles the old tip is hidden and the event counts as handled, so no tip of the
        // widget appears instead.
        if (index < 0) {
            QToolTip::hideText();
            return true;
        }
        const Tile &tile = m_tiles.at(index);
        const QString text
            = tile.cell || tile.outside ? tv::tr(u"לחיצה תוציא מהקולאז׳"_s) : tv::tr(u"לחיצה תוסיף לקולאז׳"_s);
        // Passing the tile's rectangle makes Qt hide the tip once the pointer leaves that tile, so
        // the next tile can show its own text.
        QToolTip::showText(help->globalPos(), text, viewport(), tileRect(index));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

namespace {

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A count of 12 gives the label followed by (12); an empty list shows the bare label rather than a
// zero.
QString tabLabel(const QString &label, qsizetype count)
{
    return count > 0 ? label + u" ("_s + QString::number(count) + u')' : label;
}

} // namespace

PhotoTray::PhotoTray(Links links, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
{
    // One decoder serves both loaders, so a replacement given in the links covers grid and strip
    // alike.
    const CollageImageCache::Decoder decoder = m_links.decoder ? m_links.decoder : decodeImageFile;
    m_tileLoader = new CollageThumbnailLoader(kTileDecodeSize, decoder, this);
    m_stripLoader = new CollageThumbnailLoader(kStripDecodeSize, decoder, this);
    m_state = new PhotoTrayState({.controller = m_links.controller,
                                  .images = m_links.images,
                                  .showMessage = m_links.showMessage,
                                  .loadStarred = m_links.loadStarred},
                                 this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QStackedWidget(this);
    outer->addWidget(m_content);
    // Page 0 is this empty box and page 1 the tray. refresh() picks them by index, so the order in
    // which they are added matters.
    m_content->addWidget(new QWidget(m_content)); // no project: an empty box
    auto *page = new QWidget(m_content);
    m_content->addWidget(page);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    auto *summaryRow = new QHBoxLayout;
    m_summary = new QLabel(page);
    m_summary->setTextFormat(Qt::PlainText);
    QFont bold = m_summary->font();
    bold.setBold(true);
    m_summary->setFont(bold);
    summaryRow->addWidget(m_summary);
    summaryRow->addStretch(1);
    m_autoFill = iconButton(0xE663, tv::tr(u"ממלא את התאים הריקים בתמונות מהרשימה"_s), page);
    m_shuffle = iconButton(0xE043, tv::tr(u"ערבוב סדר התמונות"_s), page);
    m_clear = iconButton(0xE0B8, tv::tr(u"הוצאת כל התמונות מהקולאז׳"_s), page);
    summaryRow->addWidget(m_autoFill);
    summaryRow->addWidget(m_shuffle);
    summaryRow->addWidget(m_clear);
    column->addLayout(summaryRow);

    m_overflow = new QFrame(page);
    static_cast<QFrame *>(m_overflow)->setFrameShape(QFrame::StyledPanel);
    auto *overflowColumn = new QVBoxLayout(m_overflow);
    m_overflowTitle = new QLabel(m_overflow);
    m_overflowTitle->setTextFormat(Qt::PlainText);
    overflowColumn->addWidget(m_overflowTitle);
    m_strip = new PhotoTileGrid(PhotoTileGrid::Shape::strip, *m_stripLoader, m_overflow);
    overflowColumn->addWidget(m_strip);
    auto *overflowButtons = new QHBoxLayout;
    m_fitLayout = textButton(QString(), m_overflow);
    m_removeOverflow = textButton(tv::tr(u"הסרה"_s), m_overflow);
    overflowButtons->addWidget(m_fitLayout, 1);
    overflowButtons->addWidget(m_removeOverflow);
    overflowColumn->addLayout(overflowButtons);
    column->addWidget(m_overflow);

    m_sources = new SegmentedSelector({tv::tr(u"האירוע"_s), tv::tr(u"הגדלות"_s), tv::tr(u"מהמחשב"_s)}, page);
    column->addWidget(m_sources);

    // Same rule as the outer stack: the grid is page 0 and the empty message page 1, and refresh()
    // switches by index.
    m_list = new QStackedWidget(page);
    m_grid = new PhotoTileGrid(PhotoTileGrid::Shape::grid, *m_tileLoader, m_list);
    m_list->addWidget(m_grid);
    auto *emptyPage = new QWidget(m_list);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->addStretch(1);
    auto *emptyIcon = new QLabel(materialIcon(0xE3F4), emptyPage);
    emptyIcon->setFont(materialIconFont(48));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    m_emptyText = new QLabel(emptyPage);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);
    m_list->addWidget(emptyPage);
    // The list is the one item in the column with a stretch factor, so it takes the spare height
    // and the rows around it keep their own.
    column->addWidget(m_list, 1);

    m_add = textButton(tv::tr(u"הוספת תמונות מהמחשב"_s), page);
    column->addWidget(m_add);
    auto *hint = new QLabel(tv::tr(u"לחיצה מוסיפה לתא הבא • לחיצה נוספת מוציאה • אפשר לגרור תמונה לתא מסוים"_s), page);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    // The coroutine starts running at the call and carries on after the task object is dropped.
    // The list is that of the current tab, in the order shown, so cells fill in that order.
    connect(m_autoFill, &QToolButton::clicked, this, [this] {
        QCoro::Task<> fill = m_state->autoFill(m_state->listOf(m_state->tab()));
        Q_UNUSED(fill);
    });
    // Nothing is refreshed by hand after these calls: the controller's change reaches the state,
    // whose rebuilt signal updates the panel.
    connect(m_shuffle, &QToolButton::clicked, this, [this] { m_links.controller->shuffle(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_links.controller->clearAll(); });
    connect(m_fitLayout, &QPushButton::clicked, this, [this] { m_links.controller->fitLayoutToPhotos(); });
    connect(m_removeOverflow, &QPushButton::clicked, this, [this] { m_links.controller->clearOverflow(); });
    // The clicked segment's index is used directly as the tab, so the labels must stay in the
    // order of the tab values.
    connect(m_sources, &SegmentedSelector::segmentClicked, m_state, &PhotoTrayState::chooseTab);
    connect(m_grid, &PhotoTileGrid::tileClicked, this, [this](const QString &path) {
        QCoro::Task<> toggle = m_state->toggleInCollage(path);
        Q_UNUSED(toggle);
    });
    connect(m_add, &QPushButton::clicked, this, &PhotoTray::addFromComputerRequested);
    connect(m_state, &PhotoTrayState::rebuilt, this, &PhotoTray::refresh);
    // Comes last: it rebuilds the lists before returning, and refresh() then touches the widgets
    // made above.
    m_state->start();
}

PhotoTray::~PhotoTray() = default;

void PhotoTray::refresh()
{
    const ProjectPtr &project = m_links.controller->project();
    m_content->setCurrentIndex(project ? 1 : 0);
    // Without a project the empty page covers everything, so the widgets behind it keep their last
    // contents until a project returns.
    if (!project)
        return;
    const int cells = int(project->cellSlots().size());
    const int filled = m_links.controller->filledCount();
    const int outside = int(project->overflow().size());
    m_summary->setText(
        tv::tr(u"בקולאז׳: {0} מתוך {1}"_s, QStringList {QString::number(filled), QString::number(cells)}));
    // Shuffling needs two filled cells to have something to swap. Clearing is also offered when
    // the cells are empty but photos remain outside the layout.
    m_shuffle->setEnabled(filled >= 2);
    m_clear->setEnabled(filled > 0 || outside > 0);

    m_overflow->setVisible(outside > 0);
    if (outside > 0) {
        m_overflowTitle->setText(tv::tr(u"{0} תמונות מחוץ לפריסה"_s, QStringList {QString::number(outside)}));
        QList<PhotoTileGrid::Tile> strip;
        // These photos carry no separate small copy, so the path serves as display path too and
        // the strip decodes the photo itself.
        for (const CollageSlot &photo : project->overflow())
            strip << PhotoTileGrid::Tile {.photo = {photo.path, photo.path}};
        m_strip->setTiles(strip);
        // Offers a layout for the filled cells plus the photos outside: 6 filled and 2 outside
        // read as 8.
        m_fitLayout->setText(tv::tr(u"פריסה ל-{0} תמונות"_s, QStringList {QString::number(filled + outside)}));
    }

    const PhotoTrayState &s = *m_state;
    m_sources->setLabels({tabLabel(tv::tr(u"האירוע"_s), s.listOf(PhotoTrayState::eventTab).size()),
                          tabLabel(tv::tr(u"הגדלות"_s), s.listOf(PhotoTrayState::starredTab).size()),
                          tabLabel(tv::tr(u"מהמחשב"_s), s.listOf(PhotoTrayState::computerTab).size())});
    m_sources->setCurrent(s.tab());

    QHash<QString, int> cellOf;
    for (int i = 0; i < cells; ++i) {
        const auto &slot = project->cellSlots().at(i);
        // The first cell wins when a photo sits in several: one in cells 2 and 5 gets the badge 3.
        // The check is needed because QHash::insert would replace the earlier cell.
        if (slot && !cellOf.contains(slot->path))
            cellOf.insert(slot->path, i);
    }
    QSet<QString> outsidePaths;
    for (const CollageSlot &photo : project->overflow())
        outsidePaths.insert(photo.path);
    const QList<TrayPhoto> &list = s.listOf(s.tab());
    QList<PhotoTileGrid::Tile> tiles;
    tiles.reserve(list.size());
    for (const TrayPhoto &photo : list) {
        PhotoTileGrid::Tile tile {.photo = photo};
        // A cell takes precedence: a photo both in a cell and outside the layout is marked with
        // its cell number and the outside flag stays false.
        if (auto it = cellOf.constFind(photo.path); it != cellOf.constEnd())
            tile.cell = *it;
        else
            tile.outside = outsidePaths.contains(photo.path);
        tiles << tile;
    }
    m_grid->setTiles(tiles);
    // An empty starred list has two meanings, still loading or nothing starred, and
    // starredLoaded() tells them apart.
    if (list.isEmpty()) {
        QString text;
        if (s.tab() == PhotoTrayState::eventTab)
            text = tv::tr(u"אין תמונות באירוע הנוכחי."_s) + u'\n' + tv::tr(u"תמונות שתטענו במסך הראשי יופיעו כאן."_s);
        else if (s.tab() == PhotoTrayState::starredTab)
            text = s.starredLoaded() ? tv::tr(u"אין תמונות מסומנות בהגדלות"_s) : tv::tr(u"טוען…"_s);
        else
            text = tv::tr(u"עוד לא הוספתם תמונות מהמחשב."_s) + u'\n'
                + tv::tr(u"לחצו על הכפתור למטה או גררו קבצים לקולאז׳."_s);
        m_emptyText->setText(text);
    }
    m_list->setCurrentIndex(list.isEmpty() ? 1 : 0);
}

} // namespace tv
