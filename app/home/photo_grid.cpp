/*
 * Shows the photos as rows of cards in a scrolling area, with widgets only for the rows that
 * visibleWindow() picks. setLook() takes a new state: if card shapes, photo order or widths
 * changed, relayout() computes every card's rectangle anew, otherwise refreshWindow(true) just
 * refills the cards in use. Scrolling ends in refreshWindow(false), which moves cards between
 * m_live and the reusable m_spare and places them by the scroll offset. Live cards, rectangles and
 * m_indexOfId all go by position in m_look.images, so a change of order must pass through
 * relayout().
 */
#include "app/home/photo_grid.h"

#include "app/gallery/card_size.h"
#include "app/gallery/cell_aspect.h"
#include "app/gallery/gallery_photo_card.h"
#include "app/printprep/magnet_size_manager.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tv {

double PhotoGrid::cellAspect(const MagnetSizeManager &manager, bool landscape)
{
    return magnetCellAspect(manager, landscape);
}

double PhotoGrid::cellAspect(std::optional<double> publishedAspect, const MagnetSize &currentSize, bool landscape)
{
    return magnetCellAspect(publishedAspect, currentSize, landscape);
}

// The scrolling part: its viewport holds the live cards, its bar the
// offset. Clicks that no card takes arrive here in viewport coordinates.
class PhotoGrid::Area : public QAbstractScrollArea
{
public:
    explicit Area(PhotoGrid *grid)
        : QAbstractScrollArea(grid)
        , m_grid(grid)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        verticalScrollBar()->setSingleStep(40);
    }

protected:
    // The distances are ignored because card positions are derived from the bar's absolute value,
    // not moved step by step.
    void scrollContentsBy(int, int) override { m_grid->refreshWindow(false); }
    void mousePressEvent(QMouseEvent *event) override { m_grid->viewportPressed(event); }
    // The range comes first, since a taller viewport can lower the largest offset and the window
    // must be computed from the corrected one.
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        m_grid->updateScrollRange();
        m_grid->refreshWindow(false);
    }

private:
    PhotoGrid *m_grid;
};

namespace {

// Orientation decides the aspect and the copies row adds to the height, so either changes the
// layout. The id is compared because the index map and the rectangles depend on which photo stands
// where.
bool sameCardShape(const ImageItem &a, const ImageItem &b)
{
    return a.id() == b.id() && a.orientation() == b.orientation()
        && GalleryPhotoCard::showsCopiesRow(a) == GalleryPhotoCard::showsCopiesRow(b);
}

} // namespace

PhotoGrid::PhotoGrid(CellSources sources, QWidget *parent)
    : QWidget(parent)
    , m_area(new Area(this))
    , m_animation(new QVariantAnimation(this))
    , m_manager(sources.sizes)
    , m_thumbnails(sources.thumbnails)
    , m_cellSources(sources)
{
    // The home screen lays its body out left to right in both languages.
    setLayoutDirection(Qt::LeftToRight);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    // The animation only moves the scroll bar. The cards follow through scrollContentsBy(), just
    // as they do when the user scrolls.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_area->verticalScrollBar()->setValue(int(std::lround(value.toDouble())));
    });
    // A new magnet size reshapes every cell.
    if (m_manager)
        connect(m_manager, &MagnetSizeManager::changed, this, &PhotoGrid::relayout);
    // Lays out the still empty look, so the layout and row data are filled in before the first
    // resize or scroll reads them.
    relayout();
}

PhotoGrid::~PhotoGrid() = default;

void PhotoGrid::setLook(const PhotoGridLook &look)
{
    if (look == m_look)
        return;
    // Must be asked before m_look is replaced, because the new look is compared with the old one.
    const bool relayoutNeeded = needsRelayout(look);
    m_look = look;
    if (relayoutNeeded)
        relayout();
    else
        refreshWindow(true);
}

bool PhotoGrid::needsRelayout(const PhotoGridLook &next) const
{
    if (next.zoom != m_look.zoom || next.images.size() != m_look.images.size())
        return true;
    // The layout is computed from the window's width as well as the grid's own, so a change of
    // either makes it stale.
    if (layoutWidth() != m_laidOutWidth || screenWidth() != m_laidOutScreenWidth)
        return true;
    // Both lists have the same length here, so one index fits both. A photo that only gained a
    // star passes as unchanged, while one that gained a copies row forces a new layout.
    for (qsizetype i = 0; i < next.images.size(); ++i) {
        if (!sameCardShape(next.images[i], m_look.images[i]))
            return true;
    }
    return false;
}

double PhotoGrid::layoutWidth() const
{
    // The bar's width is kept free whether it shows or not: a bar that
    // appears would narrow the cards, which can shorten the content enough
    // to hide the bar again.
    return m_area->width() - m_area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_area);
}

double PhotoGrid::screenWidth() const
{
    return window()->width();
}

void PhotoGrid::relayout()
{
    const QList<ImageItem> &images = m_look.images;
    const int count = int(images.size());
    // Both widths are remembered as the ones this layout is valid for; needsRelayout() and
    // resizeEvent() compare against them.
    m_laidOutWidth = layoutWidth();
    m_laidOutScreenWidth = screenWidth();
    m_layout = PhotoGridLayout::compute(m_look.zoom, m_laidOutScreenWidth, m_laidOutWidth, count);

    const MagnetSizeManager *manager = m_manager.data();
    // Cells have one aspect per orientation, so the two are computed once, ahead of the loop.
    // Without a size manager the default magnet size is used.
    const double landscapeAspect
        = manager ? cellAspect(*manager, true) : cellAspect(std::nullopt, defaultMagnetSize(), true);
    const double portraitAspect
        = manager ? cellAspect(*manager, false) : cellAspect(std::nullopt, defaultMagnetSize(), false);

    std::vector<CardSize> sizes;
    sizes.reserve(count);
    std::vector<double> heights;
    heights.reserve(count);
    m_indexOfId.clear();
    m_indexOfId.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ImageItem &item = images[i];
        const bool landscape = item.orientation() == ImageOrientation::landscape;
        sizes.push_back(CardSize::forCell(m_layout.cardWidth, landscape ? landscapeAspect : portraitAspect,
                                          GalleryPhotoCard::showsCopiesRow(item)));
        heights.push_back(sizes.back().height);
        // If an id occurs twice, the later position replaces the earlier one and lookups by id
        // find the last card.
        m_indexOfId.insert(item.id(), i);
    }
    m_rows = PhotoGridRows::compute(m_layout, heights);

    // Cards run from the left edge with the spacing between them, each
    // centred in the height of its row.
    m_cardRects.assign(count, QRect());
    for (int row = 0; row < m_rows.rowCount(); ++row) {
        double x = PhotoGridLayout::kPadding;
        const int first = m_layout.firstIndexOfRow(row);
        // The last row may be short: with 10 photos, 4 per row and a row that starts at index 8,
        // this gives 10 instead of 12.
        const int last = std::min(first + m_layout.perRow, count);
        for (int i = first; i < last; ++i) {
            // In a row with its top at 100 and a height of 200, a card 160 high starts at 120.
            const double y = m_rows.tops[row] + (m_rows.heights[row] - sizes[i].height) / 2;
            // Only the stored rectangle is rounded. The running x stays fractional, so rounding
            // errors do not add up along the row.
            m_cardRects[i] = QRect(int(std::lround(x)), int(std::lround(y)), int(std::lround(sizes[i].width)),
                                   int(std::lround(sizes[i].height)));
            x += sizes[i].width + PhotoGridLayout::kSpacing;
        }
    }

    updateScrollRange();
    // The cards in use must be filled again, since their positions may now stand for other photos.
    refreshWindow(true);
}

void PhotoGrid::updateScrollRange()
{
    QScrollBar *bar = m_area->verticalScrollBar();
    const int viewportHeight = m_area->viewport()->height();
    // A smaller range can lower the bar's value, which would call refreshWindow() from in here.
    // With signals blocked that does not happen, so relayout() and the area's resize handler call
    // it themselves afterwards.
    const QSignalBlocker blocker(bar);
    // Content 1000.2 high in a viewport of 600 gives a maximum of 401, rounded up so the last
    // pixel can be reached. Content that fits gives 0.
    bar->setRange(0, int(std::ceil(std::max(0.0, m_rows.contentHeight - viewportHeight))));
    bar->setPageStep(std::max(1, viewportHeight));
}

GalleryPhotoCardLook PhotoGrid::cardLook(int index) const
{
    const ImageItem &item = m_look.images[index];
    GalleryPhotoCardLook in;
    in.item = item;
    in.canCountFaces = m_look.canCountFaces;
    in.canRotate = m_look.canRotate;
    in.hasSmartCountDetails = m_look.hasSmartCountDetails;
    in.isSelected = m_look.selectedId && *m_look.selectedId == item.id();
    // The edit panel's photo is marked by its edit button; the outline is
    // for the keyboard cursor alone.
    in.isHighlighted = !in.isSelected && m_look.highlightedId && *m_look.highlightedId == item.id();
    return in;
}

GalleryPhotoCard *PhotoGrid::makeCard()
{
    // A card is reused for other photos as the grid scrolls: its signals
    // carry the photo it shows when clicked.
    CellSources sources = m_cellSources;
    sources.sizes = m_manager.data();
    // The viewport owns the card. It starts with an empty look, so refreshWindow() gives it a
    // photo before showing it.
    auto *card = new GalleryPhotoCard(GalleryPhotoCardLook {}, sources, m_area->viewport());
    connect(card, &GalleryPhotoCard::tapped, this, [this, card] { emit tapped(card->look().item); });
    connect(card, &GalleryPhotoCard::itemChanged, this, &PhotoGrid::itemChanged);
    connect(card, &GalleryPhotoCard::copiesChanged, this,
            [this, card](int copies) { emit copiesChanged(card->look().item.id(), copies); });
    connect(card, &GalleryPhotoCard::editRequested, this, &PhotoGrid::editRequested);
    connect(card, &GalleryPhotoCard::countFacesRequested, this, &PhotoGrid::countFacesRequested);
    connect(card, &GalleryPhotoCard::starToggled, this, &PhotoGrid::starToggled);
    connect(card, &GalleryPhotoCard::rotateRequested, this, &PhotoGrid::rotateRequested);
    connect(card, &GalleryPhotoCard::smartCountDetailsRequested, this, &PhotoGrid::smartCountDetailsRequested);
    return card;
}

// Retires the cards that left the window, fills the positions that entered it, then places all
// live cards. Pass true for rebind when photo data or selection may have changed; a plain scroll
// passes false, and cards that stay keep their look.
void PhotoGrid::refreshWindow(bool rebind)
{
    const int count = int(m_look.images.size());
    const RowWindow window = m_rows.visibleWindow(scrollOffset(), m_area->viewport()->height());
    // Both ends are limited to the number of photos: if the row after the window would start at
    // index 12 and there are 10 photos, the end is 10.
    const int firstIndex = std::min(count, m_layout.firstIndexOfRow(window.first));
    const int endIndex = std::min(count, m_layout.firstIndexOfRow(window.end));

    for (auto it = m_live.begin(); it != m_live.end();) {
        if (it->first < firstIndex || it->first >= endIndex || it->first >= count) {
            // Hidden and kept for reuse, not deleted, so scrolling back and forth need not build
            // widgets again.
            it->second->hide();
            m_spare.push_back(it->second);
            it = m_live.erase(it);
        } else {
            if (rebind)
                it->second->setLook(cardLook(it->first));
            ++it;
        }
    }

    std::vector<GalleryPhotoCard *> shown;
    for (int i = firstIndex; i < endIndex; ++i) {
        if (m_live.count(i))
            continue;
        GalleryPhotoCard *card = nullptr;
        if (!m_spare.empty()) {
            card = m_spare.back();
            m_spare.pop_back();
        } else {
            card = makeCard();
        }
        // A spare card still carries the photo it showed last, so it is filled whatever the value
        // of rebind.
        card->setLook(cardLook(i));
        m_live.emplace(i, card);
        shown.push_back(card);
    }

    // Spare cards beyond two rows' worth only cost memory. Later, not now:
    // the card whose action led here may be among them.
    const size_t keep = size_t(2 * m_layout.perRow);
    // With 5 cards per row, up to 10 hidden ones are kept.
    while (m_spare.size() > keep) {
        m_spare.back()->deleteLater();
        m_spare.pop_back();
    }

    // New cards are placed before they are shown; a reused one would otherwise appear for a moment
    // at its old position.
    placeLiveCards();
    for (GalleryPhotoCard *card : shown)
        card->show();
}

void PhotoGrid::placeLiveCards()
{
    const int offset = int(std::lround(scrollOffset()));
    // The rectangles are in content coordinates: a card with its top at 900 sits at 200 in the
    // viewport when the offset is 700.
    for (const auto &[index, card] : m_live)
        card->setGeometry(m_cardRects[index].translated(0, -offset));
}

// Cards are children of the viewport, so their geometry and the click position share one
// coordinate system. A left press on a card that the card did not take ends here without a signal,
// so it does not count as a click on the background.
void PhotoGrid::viewportPressed(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    for (const auto &[index, card] : m_live) {
        if (!card->geometry().contains(pos))
            continue;
        event->accept();
        if (event->button() == Qt::RightButton) {
            emit photoMenuRequested(card->look().item);
        }
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton) {
        emit backgroundTapped();
    }
}

void PhotoGrid::resizeEvent(QResizeEvent *)
{
    // The area takes its new size first because layoutWidth() reads it. If only the height changed
    // no new layout is needed: the area's own resize handler adjusts the range and the window.
    m_area->setGeometry(rect());
    if (layoutWidth() != m_laidOutWidth || screenWidth() != m_laidOutScreenWidth)
        relayout();
}

// Gives null for an unknown id and also for a photo of the grid whose row is outside the live
// window, so callers must expect null for photos that do exist.
GalleryPhotoCard *PhotoGrid::cardFor(const QString &id) const
{
    const auto index = m_indexOfId.find(id);
    if (index == m_indexOfId.end())
        return nullptr;
    const auto live = m_live.find(*index);
    return live == m_live.end() ? nullptr : live->second;
}

// The rectangle is relative to the top-level window, not to the grid, and there is none while the
// photo has no live card.
std::optional<QRect> PhotoGrid::cardRectInWindow(const QString &id) const
{
    const GalleryPhotoCard *card = cardFor(id);
    if (!card)
        return std::nullopt;
    return QRect(card->mapTo(card->window(), QPoint(0, 0)), card->size());
}

int PhotoGrid::liveCardCount() const
{
    return int(m_live.size());
}

double PhotoGrid::scrollOffset() const
{
    return m_area->verticalScrollBar()->value();
}

double PhotoGrid::maxScrollExtent() const
{
    return m_area->verticalScrollBar()->maximum();
}

void PhotoGrid::jumpTo(double offset)
{
    // A running animation would overwrite the jumped-to position on its next step.
    m_animation->stop();
    // Clamping lets NaN through, and rounding that to an integer has no defined result.
    if (!std::isfinite(offset))
        return;
    m_area->verticalScrollBar()->setValue(int(std::lround(std::clamp(offset, 0.0, maxScrollExtent()))));
}

void PhotoGrid::animateTo(double offset, std::chrono::milliseconds duration)
{
    if (!std::isfinite(offset))
        return;
    const double target = std::clamp(offset, 0.0, maxScrollExtent());
    // With no time to animate, a zero or negative duration becomes a plain jump.
    if (duration.count() <= 0) {
        jumpTo(target);
        return;
    }
    m_animation->stop();
    // Starts from where the bar stands now, so a new target given in mid-scroll continues smoothly
    // from there.
    m_animation->setStartValue(scrollOffset());
    m_animation->setEndValue(target);
    // The duration is capped at 60,000 ms before it is narrowed, so a huge value cannot overflow
    // the int.
    m_animation->setDuration(int(std::min<std::chrono::milliseconds::rep>(duration.count(), 60'000)));
    m_animation->start();
}

// Works only for a photo that has a live card; for others it returns false and leaves the scroll
// position alone.
bool PhotoGrid::centreCard(const QString &id, std::chrono::milliseconds duration)
{
    const auto index = m_indexOfId.find(id);
    if (index == m_indexOfId.end() || !m_live.count(*index))
        return false;
    const QRect rect = m_cardRects[*index];
    // A card 200 high with its top at 1000 in a viewport of 600 gives 1000 + 100 - 300 = 800. Near
    // the top the result can be negative, and animateTo() limits it to 0.
    const double target = rect.top() + rect.height() / 2.0 - m_area->viewport()->height() / 2.0;
    animateTo(target, duration);
    return true;
}

} // namespace tv
