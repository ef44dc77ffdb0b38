/*
 * Builds the modal dialog that browses earlier print sets and offers their photos again as copies.
 * Going older or newer runs through showEntry, which refills the chips, resizes the pool of reused
 * tiles, puts them all in the loading state, gives them their looks and then asks for their
 * pictures. Pictures come at once from the thumbnail source or later through its ready signal, and
 * are matched to tiles by path alone. A tap goes to the caller's onAddCopy, after which only the
 * looks are worked out again. The current index and the per-tile fallback flags are the state
 * these steps share.
 */
#include "app/printui/recent_prints_dialog.h"

#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/photos/photo_thumbnails.h"
#include "app/shell/app_dialogs.h"
#include "app/shell/app_theme.h"
#include "app/shell/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

constexpr int kColumns = 4;
// Used between columns and between rows alike.
constexpr int kGap = 14;
constexpr double kTileWidthOverHeight = 0.82;
// Doubled around a photo that is on screen.
constexpr int kBorder = 1;
constexpr int kInfoHeight = 64; // the three lines under the picture

constexpr char32_t kIconHistory = 0xe889;
constexpr char32_t kIconClose = 0xe5cd;
constexpr char32_t kIconSchedule = 0xe8b5;
constexpr char32_t kIconPhotos = 0xe413; // photo_library
constexpr char32_t kIconCopies = 0xe14d; // content_copy
constexpr char32_t kIconPortrait = 0xe3c5; // crop_portrait
constexpr char32_t kIconLandscape = 0xe3c3; // crop_landscape
constexpr char32_t kIconOnScreen = 0xe86c; // check_circle
constexpr char32_t kIconAdd = 0xe147; // add_circle
constexpr char32_t kIconBroken = 0xe3ad; // broken_image
constexpr char32_t kIconImage = 0xe3f4;

const QColor kOnScreenGreen(0x2e, 0x7d, 0x32);

// Turns a photo into what its tile paints, with all texts ready, so that setLook can compare two
// looks and skip a repaint. Clamping the aspect to 0.5 … 2 never moves it across 1, so portrait
// can be read from the clamped value; a photo without a usable size gets 1 and counts as
// landscape.
RecentPrintTileLook tileLook(const ImageItem &photo, bool onScreen)
{
    RecentPrintTileLook look;
    look.aspect = recentTileAspect(photo.dimensions());
    look.portrait = look.aspect < 1;
    look.orientationText = look.portrait ? tv::tr(u"לאורך"_s) : tv::tr(u"לרוחב"_s);
    // A count of 1 already shows as "×1"; at 0 the text stays empty and paintEvent leaves the
    // line's far end blank.
    if (photo.duplicateCount() > 0)
        look.copiesText = u"×"_s + QString::number(photo.duplicateCount());
    look.onScreen = onScreen;
    look.stateText = onScreen ? tv::tr(u"על המסך"_s) : tv::tr(u"הוספה"_s);
    return look;
}

// Scaled to fill the area and cut to it, centred.
QRectF coverSource(const QSize &image, const QRectF &area)
{
    // The larger of the two scales makes the image cover the area on both axes, and the surplus is
    // cut evenly from both sides. A 400 × 300 image in a 100 × 100 area gives scale 1/3 and the
    // source rectangle 50, 0, 300 × 300. The image must not be empty, as its sides are divisors;
    // paintEvent checks that first.
    const double scale = std::max(area.width() / image.width(), area.height() / image.height());
    const double w = area.width() / scale;
    const double h = area.height() / scale;
    return {(image.width() - w) / 2, (image.height() - h) / 2, w, h};
}

} // namespace

double recentTileAspect(const QSizeF &dimensions)
{
    // Floating-point division, so a zero height gives infinity or NaN instead of a crash, and the
    // test below catches both. A 3000 × 1000 panorama has ratio 3 and comes out as 2, which keeps
    // its tile from shrinking to a thin strip.
    const double ratio = dimensions.width() / dimensions.height();
    if (!std::isfinite(ratio) || !(ratio > 0))
        return 1;
    return std::clamp(ratio, 0.5, 2.0);
}

// Gives three chips at least and five at most, which is why the dialog makes exactly five InfoChip
// widgets; a sixth kind would need one more there.
QList<InfoChipLook> recentPrintChips(const RecentPrintEntry &entry)
{
    int copies = 0;
    int portrait = 0;
    for (const ImageItem &photo : entry.images) {
        copies += photo.duplicateCount();
        const QSizeF &d = photo.dimensions();
        // The raw ratio, not the tile's clamped one: only the sign of the
        // difference to 1 counts.
        if (d.width() / d.height() < 1)
            ++portrait;
    }
    // Whatever is not portrait, so the two counts add up to the number of photos: 3 photos with 1
    // portrait leave 2 landscape.
    const int landscape = int(entry.images.size()) - portrait;
    QList<InfoChipLook> chips {
        {kIconSchedule, entry.time.toString(u"HH:mm"_s)},
        {kIconPhotos, tv::tr(u"{0} תמונות"_s, {QString::number(entry.images.size())})},
        {kIconCopies, tv::tr(u"{0} עותקים"_s, {QString::number(copies)})},
    };
    if (portrait > 0)
        chips.append({kIconPortrait, tv::tr(u"{0} לאורך"_s, {QString::number(portrait)})});
    if (landscape > 0)
        chips.append({kIconLandscape, tv::tr(u"{0} לרוחב"_s, {QString::number(landscape)})});
    return chips;
}

RecentPrintPhotoTile::RecentPrintPhotoTile(QWidget *parent)
    : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Users of the tile connect to tapped, not clicked, so the rule that an on-screen photo does
    // not react holds here as well as through the disabled state.
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_look.onScreen)
            emit tapped();
    });
}

void RecentPrintPhotoTile::setLook(const RecentPrintTileLook &look)
{
    // rebuild sets every tile's look again after a single tap; this keeps the unchanged ones from
    // being repainted.
    if (look == m_look)
        return;
    m_look = look;
    // A photo on screen is there already: its tile does not react.
    setEnabled(!look.onScreen);
    setCursor(look.onScreen ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void RecentPrintPhotoTile::setPicture(const QImage &image)
{
    m_image = image;
    m_picture = Picture::shown;
    update();
}

// Drops the image too, so a reused tile does not hold on to a picture of the set shown before.
void RecentPrintPhotoTile::setPlaceholder()
{
    m_image = {};
    m_picture = Picture::placeholder;
    update();
}

// Also what makes a tile eligible for an answer: onThumbnailReady passes over tiles in the other
// two states.
void RecentPrintPhotoTile::setLoading()
{
    m_image = {};
    m_picture = Picture::loading;
    update();
}

void RecentPrintPhotoTile::paintEvent(QPaintEvent *)
{
    const AppColorScheme colors = currentAppTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int border = m_look.onScreen ? 2 * kBorder : kBorder;
    // The pen is centred on the outline, so the frame is moved in by half its width; otherwise the
    // outer half of the border would be cut off at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0);
    p.setPen(QPen(m_look.onScreen ? kOnScreenGreen : colors.outlineVariant, border));
    p.setBrush(colors.surfaceContainerLow);
    p.drawRoundedRect(frame, 10, 10);

    // The picture area: the photo's own shape, as large as the space above
    // the lines allows.
    const QRectF space = QRectF(rect()).adjusted(8, 8, -8, -8 - kInfoHeight);
    // Fits the width first and falls back to the height. In a space of 184 × 164, aspect 2 gives
    // 184 × 92, while aspect 0.5 would need a height of 368 and so becomes 82 × 164.
    double w = space.width();
    double h = w / m_look.aspect;
    if (h > space.height()) {
        h = space.height();
        w = h * m_look.aspect;
    }
    const QRectF area(space.center().x() - w / 2, space.center().y() - h / 2, w, h);
    QPainterPath clip;
    clip.addRoundedRect(area, 6, 6);
    // The saved state is restored after the picture, since the clip would otherwise swallow the
    // text lines below it.
    p.save();
    p.setClipPath(clip);
    p.fillRect(area, colors.surfaceVariant);
    if (m_picture == Picture::shown && !m_image.isNull()) {
        // Faded over the area's fill colour, so a photo already on screen looks inactive.
        p.setOpacity(m_look.onScreen ? 0.45 : 1.0);
        p.drawImage(area, m_image, coverSource(m_image.size(), area));
        p.setOpacity(1.0);
    } else {
        p.setFont(materialIconFont(int(std::min(w, h) / 3)));
        p.setPen(colors.onSurfaceVariant);
        p.drawText(area, Qt::AlignCenter, materialIcon(m_picture == Picture::placeholder ? kIconBroken : kIconImage));
    }
    p.restore();

    // Three lines: orientation with the copies, then the state.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    const Qt::Alignment trailing = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    // Two rows of 32 pixels each, half of kInfoHeight, at the bottom of the tile.
    const QRectF line1(12, height() - 8 - kInfoHeight, width() - 24, kInfoHeight / 2.0);
    const QRectF line2 = line1.translated(0, kInfoHeight / 2.0);
    // Places the icon at the leading edge and the text 6 pixels after it. The painter works in
    // plain widget coordinates, so right-to-left is mirrored by hand. It sets both pen and font
    // itself, so what was painted before it, such as the bold copies text, does not carry over.
    const auto iconAndText = [&](const QRectF &line, char32_t icon, const QString &text, const QColor &color) {
        const int iconSize = 18;
        const QRectF iconBox = rtl ? QRectF(line.right() - iconSize, line.top(), iconSize, line.height())
                                   : QRectF(line.left(), line.top(), iconSize, line.height());
        const QRectF textBox = line.adjusted(rtl ? 0 : iconSize + 6, 0, rtl ? -(iconSize + 6) : 0, 0);
        p.setPen(color);
        p.setFont(materialIconFont(iconSize));
        p.drawText(iconBox, Qt::AlignCenter, materialIcon(icon));
        p.setFont(font());
        p.drawText(textBox, leading, text);
    };
    iconAndText(line1, m_look.portrait ? kIconPortrait : kIconLandscape, m_look.orientationText, colors.onSurface);
    if (!m_look.copiesText.isEmpty()) {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        p.setFont(bold);
        p.setPen(colors.primary);
        p.drawText(line1, trailing, m_look.copiesText);
    }
    iconAndText(line2, m_look.onScreen ? kIconOnScreen : kIconAdd, m_look.stateText,
                m_look.onScreen ? kOnScreenGreen : colors.primary);
}

InfoChip::InfoChip(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new TextLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(6);
    m_icon->setFont(materialIconFont(16));
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Qt style sheets write the namespace separator as two dashes, so the selector has to follow
    // if the class or its namespace is renamed.
    setStyleSheet(u"tv--InfoChip { border-radius: 12px; background: palette(alternate-base); }"_s);
}

void InfoChip::setLook(const InfoChipLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    m_icon->setText(materialIcon(look.icon));
    m_text->setText(look.text);
}

// Four tiles a row, the gaps fixed, every tile as high as its width over
// 0.82; the tiles are kept and reused as the sets change.
class RecentPrintsGrid : public QWidget
{
public:
    explicit RecentPrintsGrid(QWidget *parent)
        : QWidget(parent)
    {
    }

    // Exactly count tiles shown; new ones are made as needed.
    QList<RecentPrintPhotoTile *> resizeTo(int count, const std::function<void(RecentPrintPhotoTile *)> &made)
    {
        // The pool only grows, and made runs once per new tile; calling it for reused tiles would
        // connect their tap again and add several copies per tap. The grid is the tiles' parent
        // and deletes them.
        while (m_tiles.size() < count) {
            auto *tile = new RecentPrintPhotoTile(this);
            tile->setObjectName(u"recentPhoto%1"_s.arg(m_tiles.size()));
            m_tiles.append(tile);
            made(tile);
        }
        // Also shows the new tiles, since a child added to a parent that is already visible stays
        // hidden until told otherwise.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_tiles[i]->setVisible(i < count);
        m_count = count;
        // A change of count alone brings no resize event, so the layout is redone here.
        place(width());
        return m_tiles.mid(0, count);
    }

    QList<RecentPrintPhotoTile *> shown() const { return m_tiles.mid(0, m_count); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place(event->size().width());
    }

private:
    void place(int width)
    {
        // At width 842 the three gaps take 42 and each tile gets 200, with a height of about
        // 243.9. Below 202 the tiles stay 40 wide and run past the edge.
        const double tileW = std::max(40.0, (width - (kColumns - 1) * kGap) / double(kColumns));
        const double tileH = tileW / kTileWidthOverHeight;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < m_count; ++i) {
            const int col = i % kColumns;
            const int row = i / kColumns;
            double x = col * (tileW + kGap);
            // Column 0 goes to the right edge: at width 842, x becomes 842 − 0 − 200 = 642.
            if (rtl)
                x = width - x - tileW;
            m_tiles[i]->setGeometry(QRectF(x, row * (tileH + kGap), tileW, tileH).toRect());
        }
        // Rounded up, so 5 tiles take 2 rows and 0 tiles none. The minimum height is what makes
        // the scroll area scroll, as the grid has no layout to report its size; in the example, 2
        // rows need 502.
        const int rows = (m_count + kColumns - 1) / kColumns;
        setMinimumHeight(int(std::ceil(rows * tileH + std::max(0, rows - 1) * kGap)));
    }

    QList<RecentPrintPhotoTile *> m_tiles;
    int m_count = 0;
};

RecentPrintsDialog::RecentPrintsDialog(QWidget *parent, RecentPrintsInputs inputs)
    : QDialog(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(u"recentPrintsDialog"_s);
    setModal(true);
    setLayoutDirection(appTextDirection());
    setWindowTitle(tv::tr(u"הדפסות אחרונות"_s));
    setMaximumSize(1000, 800);
    const QSize room = parent ? parent->window()->size() * 0.9 : QSize(1000, 800);
    // Nine tenths of the parent's window within fixed limits: 1920 × 1080 gives 1000 × 800, and
    // 640 × 500 gives 600 × 480, as the lower limit wins over the nine tenths.
    resize(std::clamp(room.width(), 600, 1000), std::clamp(room.height(), 480, 800));

    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(materialIcon(kIconHistory), this);
    icon->setFont(materialIconFont(24));
    header->addWidget(icon);
    auto *title = new TextLabel(tv::tr(u"הדפסות אחרונות"_s), this);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    header->addWidget(title, 1);
    auto *close = new QPushButton(materialIcon(kIconClose), this);
    close->setObjectName(u"recentPrintsClose"_s);
    close->setFont(materialIconFont(22));
    close->setFlat(true);
    close->setToolTip(tv::tr(u"סגירה"_s));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(close);
    layout->addLayout(header);

    auto *card = new QFrame(this);
    card->setFrameShape(QFrame::StyledPanel);
    auto *nav = new QHBoxLayout(card);
    m_older = new QPushButton(tv::tr(u"הדפסה ישנה יותר"_s), card);
    m_older->setObjectName(u"olderPrint"_s);
    m_newer = new QPushButton(tv::tr(u"הדפסה חדשה יותר"_s), card);
    m_newer->setObjectName(u"newerPrint"_s);
    auto *middle = new QVBoxLayout;
    m_position = new TextLabel(card);
    m_position->setObjectName(u"printPosition"_s);
    m_position->setAlignment(Qt::AlignCenter);
    QFont positionFont = m_position->font();
    positionFont.setWeight(QFont::DemiBold);
    m_position->setFont(positionFont);
    middle->addWidget(m_position);
    auto *chips = new QHBoxLayout;
    chips->addStretch(1);
    // Made once and then filled or hidden by showEntry, in the order recentPrintChips returns.
    for (int i = 0; i < 5; ++i) {
        auto *chip = new InfoChip(card);
        chip->setObjectName(u"infoChip%1"_s.arg(i));
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    middle->addLayout(chips);
    nav->addWidget(m_older);
    nav->addLayout(middle, 1);
    nav->addWidget(m_newer);
    layout->addWidget(card);
    connect(m_older, &QPushButton::clicked, this, &RecentPrintsDialog::showOlder);
    connect(m_newer, &QPushButton::clicked, this, &RecentPrintsDialog::showNewer);

    auto *hint = new TextLabel(tv::tr(u"לחיצה על תמונה תוסיף עותק שלה לתמונות שעל המסך"_s), this);
    layout->addWidget(hint);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_grid = new RecentPrintsGrid(content);
    contentLayout->addWidget(m_grid);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Connected before the first set is shown, so that no answer to its requests is missed.
    if (m_inputs.thumbnails)
        connect(m_inputs.thumbnails, &PhotoThumbnails::ready, this, &RecentPrintsDialog::onThumbnailReady);
    showEntry(0);
}

QString RecentPrintsDialog::positionText() const
{
    return m_position->text();
}

QList<InfoChipLook> RecentPrintsDialog::chips() const
{
    QList<InfoChipLook> out;
    for (const InfoChip *chip : m_chips) {
        // Visible relative to the dialog, which also works while the dialog itself is not yet
        // shown.
        if (chip->isVisibleTo(this))
            out.append(chip->look());
    }
    return out;
}

QList<RecentPrintPhotoTile *> RecentPrintsDialog::tiles() const
{
    return m_grid->shown();
}

void RecentPrintsDialog::showEntry(int index)
{
    const int count = int(m_inputs.entries.size());
    if (count == 0)
        return;
    // Clamped, so showOlder and showNewer can step past either end and simply stay on the last or
    // first set.
    m_index = std::clamp(index, 0, count - 1);
    m_older->setEnabled(m_index < count - 1);
    m_newer->setEnabled(m_index >= 1);
    // Entries run newest first but are numbered by age: of 5 sets, index 0 reads as 5 of 5 and
    // index 4 as 1 of 5.
    m_position->setText(tv::tr(u"הדפסה {0} מתוך {1}"_s, {QString::number(count - m_index), QString::number(count)}));
    const QList<InfoChipLook> looks = recentPrintChips(m_inputs.entries[m_index]);
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setVisible(i < looks.size());
        if (i < looks.size())
            m_chips[i]->setLook(looks[i]);
    }

    const QList<ImageItem> &photos = m_inputs.entries[m_index].images;
    const auto connectTile = [this](RecentPrintPhotoTile *tile) {
        // The tile's place is looked up at the time of the tap; a tile not in the shown list gives
        // -1, which tapTile refuses.
        connect(tile, &RecentPrintPhotoTile::tapped, this, [this, tile] { tapTile(int(tiles().indexOf(tile))); });
    };
    const QList<RecentPrintPhotoTile *> shown = m_grid->resizeTo(int(photos.size()), connectTile);
    // Has to be reset before any picture is asked for, since pictureSource reads it and a flag
    // left from the former set would skip a good thumbnail.
    m_fellBack = QList<bool>(photos.size(), false);
    // All tiles go to loading first: requestPicture leaves a tile untouched while its picture is
    // pending, so a reused one would keep showing the former set's photo.
    for (int i = 0; i < shown.size(); ++i)
        shown[i]->setLoading();
    rebuild();
    for (int i = 0; i < shown.size(); ++i)
        requestPicture(i);
}

// Renews looks only and leaves pictures alone, so it is cheap after a tap. It relies on showEntry
// having sized the tiles to the photos, as both are indexed together. Without isOnScreen, no photo
// counts as on screen.
void RecentPrintsDialog::rebuild()
{
    const QList<ImageItem> &photos = m_inputs.entries[m_index].images;
    const QList<RecentPrintPhotoTile *> shown = tiles();
    for (int i = 0; i < shown.size(); ++i) {
        const bool onScreen = m_inputs.isOnScreen && m_inputs.isOnScreen(photos[i].path());
        shown[i]->setLook(tileLook(photos[i], onScreen));
    }
}

void RecentPrintsDialog::tapTile(int tile)
{
    const QList<ImageItem> &photos = m_inputs.entries[m_index].images;
    if (tile < 0 || tile >= photos.size() || tiles()[tile]->look().onScreen)
        return;
    // Watches for the dialog being deleted inside the callback; touching members after that would
    // be a use of freed memory.
    QPointer<RecentPrintsDialog> self(this);
    const bool added = m_inputs.onAddCopy && m_inputs.onAddCopy(photos[tile]);
    // The callback may have shown a message or closed the dialog.
    if (added && self)
        rebuild();
}

// The photo's thumbnail file when it has one, the file itself otherwise or
// once the thumbnail could not be read.
QString RecentPrintsDialog::pictureSource(const ImageItem &photo, int tile) const
{
    // The result is both what is asked for and what answers are matched against, so changing the
    // fallback flag redirects the tile to another path. value() gives false for an index outside
    // the list.
    if (photo.thumbnailPath() && !photo.thumbnailPath()->isEmpty() && !m_fellBack.value(tile))
        return *photo.thumbnailPath();
    return photo.path();
}

void RecentPrintsDialog::requestPicture(int tile)
{
    RecentPrintPhotoTile *target = tiles().value(tile);
    if (!target)
        return;
    if (!m_inputs.thumbnails) {
        target->setPlaceholder();
        return;
    }
    const ImageItem &photo = m_inputs.entries[m_index].images[tile];
    const QString source = pictureSource(photo, tile);
    // Without an image here the tile stays in loading until ready is emitted for this path.
    if (std::optional<QImage> image = m_inputs.thumbnails->thumbnailFor(source)) {
        target->setPicture(*image);
        return;
    }
    // Failed earlier in this run: it is not asked for again, so no answer
    // would come.
    if (m_inputs.thumbnails->hasFailed(source))
        onThumbnailReady(source, true);
}

void RecentPrintsDialog::onThumbnailReady(const QString &path, bool failed)
{
    const QList<ImageItem> &photos = m_inputs.entries[m_index].images;
    const QList<RecentPrintPhotoTile *> shown = tiles();
    // Goes through all tiles without stopping at a match, as two photos may share a path. An
    // answer for a set already left finds no loading tile with that path and is dropped.
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i]->picture() != RecentPrintPhotoTile::Picture::loading || pictureSource(photos[i], i) != path)
            continue;
        if (!failed) {
            // The signal carries only the path, so the image is fetched through thumbnailFor.
            requestPicture(i);
        } else if (path != photos[i].path()) {
            m_fellBack[i] = true;
            requestPicture(i);
        } else {
            shown[i]->setPlaceholder();
        }
    }
}

// The inputs are taken by value because a coroutine may outlive the caller's arguments. The
// thumbnails pointer in them is only borrowed and has to stay valid while the dialog is open.
QCoro::Task<> showRecentPrintsDialog(QWidget *parent, RecentPrintsInputs inputs)
{
    co_await runDialog(new RecentPrintsDialog(parent ? parent->window() : nullptr, std::move(inputs)));
}

} // namespace tv
