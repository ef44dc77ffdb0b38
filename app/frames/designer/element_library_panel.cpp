/*
 * Fills the library tab with a two-column grid of tiles and turns what the user does on them into
 * calls of the actions the panel was given. setElements brings in the list and the template size,
 * and makes one tile for each element. A tile tells a tap from a drag by the point where it was
 * pressed, then reports back through finishTap, finishDrag or confirmRemove. Uploading and
 * removing are coroutines that wait for a dialog or an action, so they hold a guarded pointer and
 * check it before touching the panel again.
 */
#include "app/frames/designer/element_library_panel.h"

#include "app/core/notifiers.h"
#include "app/core/snack_bar.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/frames/designer/frame_canvas.h"
#include "app/frames/designer/frame_painter.h"
#include "app/shell/app_dialogs.h"
#include "platform/plugins.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// The room assumed while no template size has been given to the panel.
constexpr QSizeF kDefaultTemplateSize {1875, 2500};
constexpr QSizeF kUnknownElementSize {600, 600};

// Only the extension is looked at, in any case, so "A.JPG" counts as a picture and the file itself
// is not opened.
bool isRasterPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(u".png"_s) || lower.endsWith(u".jpg"_s) || lower.endsWith(u".jpeg"_s);
}

bool isSvgPath(const QString &path)
{
    return path.toLower().endsWith(u".svg"_s);
}

// The tile's preview, drawn once at the tile's size: a picture or an SVG
// fitted with its aspect kept, a blue square for any other file, nothing
// for one that cannot be read.
QPixmap elementPreview(const CatalogElement &element, const QString &assetRoot, QSize box)
{
    QPixmap pixmap(box);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString file = designerFilePath(element.assetPath, assetRoot);
    if (isRasterPath(element.assetPath)) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QSize natural = reader.size();
        // With a size known before decoding, the reader delivers the picture already fitted: 600 x
        // 600 in a 68 x 60 box comes out as 60 x 60. Otherwise it is read at its own size and only
        // centred.
        if (natural.isValid())
            reader.setScaledSize(natural.scaled(box, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (!image.isNull())
            painter.drawImage(QPointF((box.width() - image.width()) / 2.0, (box.height() - image.height()) / 2.0),
                              image);
    } else if (isSvgPath(element.assetPath)) {
        QSvgRenderer svg(file);
        if (svg.isValid()) {
            // An SVG without a default size of its own takes the whole box, because an empty size
            // could not be scaled with its aspect kept.
            QSizeF size = svg.defaultSize().isEmpty() ? QSizeF(box) : QSizeF(svg.defaultSize());
            size.scale(box, Qt::KeepAspectRatio);
            svg.render(&painter,
                       QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size));
        }
    } else {
        const QRectF square(box.width() / 2.0 - 16, box.height() / 2.0 - 16, 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x21, 0x96, 0xF3));
        painter.drawRoundedRect(square, 6, 6);
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, u"?"_s);
    }
    return pixmap;
}

// One card of the grid. It holds its own copy of the element but only a reference to the panel,
// which must outlive it; as a child of the panel's grid host it does. m_pressPoint is set from a
// left press until the release or the start of a drag, and this is what decides between the two.
class ElementTile : public QWidget
{
public:
    ElementTile(ElementLibraryPanel &panel, CatalogElement element, QString assetRoot, QWidget *parent)
        : QWidget(parent)
        , m_panel(panel)
        , m_element(std::move(element))
        , m_assetRoot(std::move(assetRoot))
    {
        setObjectName(u"elementTile_"_s + m_element.id);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(96, 80);
        // The badge is a child widget that takes its own mouse events, so a click on it does not
        // also count as a tap on the tile.
        m_remove = new QToolButton(this);
        m_remove->setObjectName(u"removeElementButton"_s);
        m_remove->setText(u"✕"_s);
        m_remove->setFixedSize(20, 20);
        m_remove->setStyleSheet(
            u"QToolButton { background: #E53935; color: white; border-radius: 10px; font-weight: bold; }"_s);
        // confirmRemove takes the element by value, so its question can stay open even if this
        // tile is deleted meanwhile.
        connect(m_remove, &QToolButton::clicked, this, [this] { m_panel.confirmRemove(m_element); });
    }

    // Keeps the tile at 6 to 5: a width of 120 asks for a height of 100.
    int heightForWidth(int width) const override { return qRound(width / 1.2); }
    bool hasHeightForWidth() const override { return true; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The badge overhangs the card's top-left corner by 6.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        m_remove->move(rtl ? width() - m_remove->width() : 0, 0);
        // An empty pixmap marks the preview as out of date; the next paint makes it again at the
        // new size.
        m_preview = QPixmap();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_dragging)
            painter.setOpacity(0.3);
        // The half pixels put the one-pixel outline on whole pixels. A tile of 96 x 80 gets a card
        // of 88 x 72, of which the upper three quarters hold the preview and the rest the name.
        const QRectF card = QRectF(rect()).adjusted(6.5, 6.5, -1.5, -1.5);
        painter.setPen(QColor(0xDD, 0xDD, 0xDD));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(card, 8, 8);
        const QRectF previewBox(card.left() + 1, card.top() + 1, card.width() - 2, card.height() * 0.75 - 1);
        QPainterPath clip;
        clip.addRoundedRect(previewBox, 7, 7);
        painter.save();
        painter.setClipPath(clip);
        painter.fillRect(previewBox, QColor(0xE3, 0xF2, 0xFD));
        painter.restore();
        const QSize previewSize = previewBox.adjusted(4, 4, -4, -4).size().toSize();
        // Reading and scaling the file happens here once per size, not at each paint. For the 96 x
        // 80 tile the box is 78 x 45. A file that cannot be read still gives a transparent pixmap,
        // which is not null, so it is not tried again at each repaint.
        if (m_preview.isNull() && !previewSize.isEmpty())
            m_preview = elementPreview(m_element, m_assetRoot, previewSize);
        painter.drawPixmap(previewBox.topLeft() + QPointF(4, 4), m_preview);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(Qt::black);
        // Starts where the preview ends, at 0.75 of the card's height, and takes the remaining
        // 0.25, so the two add up to the whole card.
        const QRectF nameBox(card.left() + 4, previewBox.bottom(), card.width() - 8, card.height() * 0.25);
        painter.drawText(nameBox, Qt::AlignCenter,
                         QFontMetrics(bold).elidedText(m_element.name, Qt::ElideRight, int(nameBox.width())));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressPoint = event->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The point is empty when the press was not a left one or a drag has already begun, so one
        // press starts at most one drag.
        if (!m_pressPoint || !(event->buttons() & Qt::LeftButton))
            return;
        // Smaller movements are taken as a shaky tap and leave the press point in place for the
        // release.
        if ((event->position().toPoint() - *m_pressPoint).manhattanLength() < QApplication::startDragDistance())
            return;
        const QPoint grab = *m_pressPoint;
        // Cleared before the drag starts, as the drag runs its own event loop; a release that
        // arrives during or after it then finds no press and is not taken as a tap.
        m_pressPoint.reset();
        startDrag(grab);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A tap needs the press and the release of the left button on this tile; sliding off
        // before letting go cancels it.
        if (m_pressPoint && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_panel.finishTap(m_element);
        m_pressPoint.reset();
    }

private:
    // The floating card follows the pointer held where the tile was
    // grabbed, scaled into its 80 x 100.
    void startDrag(QPoint grab)
    {
        const QSize cardSize(80, 100);
        // Carries the grabbed point over in proportion: 40 pixels into a tile 160 wide becomes 40
        // * 80 / 160 = 20 on the card. The max keeps the division from meeting a zero size, and
        // the clamp holds a point outside the tile at the card's edge.
        const QPoint hotSpot(std::clamp(grab.x() * cardSize.width() / std::max(1, width()), 0, cardSize.width()),
                             std::clamp(grab.y() * cardSize.height() / std::max(1, height()), 0, cardSize.height()));
        QPixmap card(cardSize);
        card.fill(Qt::transparent);
        {
            // The painter lives in a block of its own so that it has let go of the pixmap before
            // the drag takes a copy.
            QPainter painter(&card);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x21, 0x96, 0xF3), 2));
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(1, 1, 78, 98), 8, 8);
            painter.drawPixmap(QRect(6, 6, 68, 60), elementPreview(m_element, m_assetRoot, QSize(68, 60)));
            QFont name = font();
            name.setPointSizeF(name.pointSizeF() + 1);
            painter.setFont(name);
            painter.setPen(Qt::black);
            painter.drawText(QRect(4, 70, 72, 26), Qt::AlignCenter,
                             QFontMetrics(name).elidedText(m_element.name, Qt::ElideRight, 72));
        }
        // The hot spot travels twice: in the data, where the canvas uses it to place the element,
        // and on the drag below, where it places the floating card. Both must be the same point or
        // the element lands beside the card. The drag takes ownership of the mime data.
        auto *mime = new QMimeData;
        mime->setData(QString::fromLatin1(kCatalogElementMime),
                      FrameCanvas::catalogElementMimeData(m_element, QPointF(hotSpot)));
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(card);
        drag->setHotSpot(hotSpot);
        m_dragging = true;
        update();
        // exec returns only when the drag is over and handles events meanwhile. A change of the
        // library in that time deletes the tiles, this one included, so no member may be touched
        // before the guard is checked.
        QPointer<ElementTile> guard(this);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        if (!guard)
            return;
        m_dragging = false;
        update();
        // The canvas accepts a drop only when it could read the element, so a copy action means it
        // has already asked for it.
        m_panel.finishDrag(m_element, QCursor::pos(), action == Qt::CopyAction);
    }

    ElementLibraryPanel &m_panel;
    CatalogElement m_element;
    QString m_assetRoot;
    QToolButton *m_remove;
    QPixmap m_preview;
    std::optional<QPoint> m_pressPoint;
    bool m_dragging = false;
};

TextLabel *wrappedLabel(QWidget *parent, bool bold, const char *name)
{
    auto *label = new TextLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(u"color: #DDDDDD;"_s);
    return line;
}

// Texts of the coroutines below, made outside them (string literals inside
// a coroutine body trip GCC 12).
platform::FilePickerOptions uploadPickerOptions()
{
    // These extensions match the ones isRasterPath and isSvgPath know. One added only here would
    // be stored at the fallback size and shown as the blue square.
    platform::FilePickerOptions options;
    options.title = tv::tr(u"העלה אלמנט"_s);
    options.extensions = {u"png"_s, u"jpg"_s, u"jpeg"_s, u"svg"_s};
    return options;
}

// The strings of the removal question and its snack bar, made before the first wait and kept in
// the coroutine's frame.
struct RemovalTexts
{
    QString title;
    QString question;
    QString cancel;
    QString remove;
    QString removed;
};

RemovalTexts removalTexts(const QString &name)
{
    return {tv::tr(u"הסר אלמנט"_s), tv::tr(u"האם להסיר את \"{0}\" מהרשימה?"_s, {name}), tv::tr(u"ביטול"_s),
            tv::tr(u"הסר"_s), tv::tr(u"האלמנט הוסר מהרשימה"_s)};
}

} // namespace

QSizeF fitSizeIntoTemplate(QSizeF size, std::optional<QSizeF> templateSize)
{
    // The smaller of the two ratios decides. 4000 x 3000 in 1875 x 2500 gives min(0.469, 0.833),
    // so the result is 1875 x 1406.25.
    const QSizeF t = templateSize.value_or(kDefaultTemplateSize);
    if (size.width() <= t.width() && size.height() <= t.height())
        return size;
    const double s = std::min(t.width() / size.width(), t.height() / size.height());
    return QSizeF(size.width() * s, size.height() * s);
}

QSizeF uploadedElementSize(const QString &path)
{
    std::optional<QSizeF> size;
    if (isSvgPath(path))
        size = parseSvgSize(path);
    else if (isRasterPath(path))
        size = rasterImageSize(path);
    // An empty size counts as unknown too, so the caller always gets a width and height above zero
    // to divide by.
    if (!size || size->isEmpty())
        return kUnknownElementSize;
    return *size;
}

// Until setSidePanel names a larger area, the panel itself is the place where a dropped tile adds
// nothing. The labels are made without text; retranslate fills them at the end, once they all
// exist.
ElementLibraryPanel::ElementLibraryPanel(ElementLibraryActions actions, platform::FilePicker *filePicker,
                                         QString assetRoot, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_filePicker(filePicker)
    , m_assetRoot(std::move(assetRoot))
    , m_clock(clock)
    , m_sidePanel(this)
{
    setObjectName(u"elementLibraryPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QWidget(this);
    header->setObjectName(u"elementLibraryHeader"_s);
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(u"#elementLibraryHeader { background: #E3F2FD; }"_s);
    auto *headerColumn = new QVBoxLayout(header);
    m_title = wrappedLabel(header, true, "elementLibraryTitle");
    m_hint = wrappedLabel(header, false, "elementLibraryHint");
    headerColumn->addWidget(m_title);
    headerColumn->addWidget(m_hint);
    column->addWidget(header);
    column->addWidget(divider(this));
    m_upload = new QPushButton(this);
    m_upload->setObjectName(u"uploadElementButton"_s);
    connect(m_upload, &QPushButton::clicked, this, &ElementLibraryPanel::uploadElement);
    column->addWidget(m_upload);
    column->addWidget(divider(this));

    // The order of the pages matters: setElements picks them by number, 0 for the empty message
    // and 1 for the grid.
    m_body = new QStackedWidget(this);
    auto *empty = new QWidget(m_body);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *icon = new TextLabel(u"🖼"_s, empty);
    QFont iconFont = icon->font();
    iconFont.setPixelSize(48);
    icon->setFont(iconFont);
    icon->setStyleSheet(u"color: #BDBDBD;"_s);
    icon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    m_emptyTitle = wrappedLabel(empty, true, "elementLibraryEmpty");
    m_emptyHint = wrappedLabel(empty, false, "elementLibraryEmptyHint");
    for (TextLabel *label : {m_emptyTitle, m_emptyHint}) {
        label->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(label);
    }
    emptyColumn->addStretch(1);
    m_body->addWidget(empty);
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(u"elementLibraryGrid"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridHost = new QWidget(scroll);
    auto *hostColumn = new QVBoxLayout(m_gridHost);
    hostColumn->setContentsMargins(12, 12, 12, 12);
    m_grid = new QGridLayout;
    m_grid->setSpacing(8);
    hostColumn->addLayout(m_grid);
    // The stretch takes the spare height, so that a few tiles stay at the top instead of spreading
    // over the panel.
    hostColumn->addStretch(1);
    scroll->setWidget(m_gridHost);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    // The same method sets the first texts and follows later language changes.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &ElementLibraryPanel::retranslate);
    retranslate();
}

void ElementLibraryPanel::retranslate()
{
    m_title->setText(tv::tr(u"אלמנטים לעיצוב"_s));
    m_hint->setText(tv::tr(
        u"לחץ על \"העלה אלמנט\" כדי להוסיף תמונה או SVG מהמחשב. האלמנט יישמר אוטומטית ויופיע כאן לשימוש חוזר בפעם הבאה."_s));
    m_upload->setText(u"⤒ "_s + tv::tr(u"העלה אלמנט"_s));
    m_emptyTitle->setText(tv::tr(u"אין עדיין אלמנטים שמורים"_s));
    m_emptyHint->setText(tv::tr(u"העלה תמונה או SVG באמצעות הכפתור למעלה"_s));
}

void ElementLibraryPanel::setElements(const QList<CatalogElement> &elements, std::optional<QSizeF> templateSize)
{
    // Stored before the early return, because the template can change while the library stays the
    // same, and the next upload is fitted to this size.
    m_templateSize = templateSize;
    // An equal list keeps its tiles, and with them their drawn previews and a drag that may be
    // running from one of them.
    if (elements == m_elements && (!m_tiles.isEmpty() || elements.isEmpty())) {
        m_body->setCurrentIndex(m_elements.isEmpty() ? 0 : 1);
        return;
    }
    m_elements = elements;
    // Tiles are made again only when the library itself changed.
    qDeleteAll(m_tiles);
    // Deleting the widgets has already taken them out of the grid layout; what is left in the list
    // are dead pointers, to be dropped before new tiles are added.
    m_tiles.clear();
    for (int i = 0; i < m_elements.size(); ++i) {
        auto *tile = new ElementTile(*this, m_elements[i], m_assetRoot, m_gridHost);
        // Two columns filled row by row: index 4 goes to row 2, column 0.
        m_grid->addWidget(tile, i / 2, i % 2);
        m_tiles.append(tile);
    }
    m_body->setCurrentIndex(m_elements.isEmpty() ? 0 : 1);
}

QWidget *ElementLibraryPanel::tile(int index) const
{
    return index >= 0 && index < m_tiles.size() ? m_tiles[index] : nullptr;
}

void ElementLibraryPanel::finishTap(const CatalogElement &element)
{
    if (m_actions.add)
        m_actions.add(element);
}

// Does nothing after a drop on the canvas, since the canvas has then asked for the element itself
// and a second call would add it twice.
void ElementLibraryPanel::finishDrag(const CatalogElement &element, QPoint releaseGlobal, bool droppedOnCanvas)
{
    if (droppedOnCanvas || !m_actions.add)
        return;
    // Released beside the canvas: added as by a tap, unless the card went
    // back over the side panel, which is on the right in Hebrew.
    QWidget *panel = m_sidePanel ? m_sidePanel.data() : this;
    // Built in global coordinates to match the release point. The side panel is held by a guarded
    // pointer, so once it is gone the library's own area is used.
    const QRect panelRect(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    if (!panelRect.contains(releaseGlobal))
        m_actions.add(element);
}

QCoro::Task<> ElementLibraryPanel::uploadElement()
{
    // The picker and the upload both let other events run, and the panel may be closed in that
    // time. The guard is therefore checked after each of them.
    QPointer<ElementLibraryPanel> guard(this);
    if (!m_filePicker || !m_actions.upload)
        co_return;
    const QStringList chosen = m_filePicker->pickFiles(this, uploadPickerOptions());
    if (!guard || chosen.isEmpty() || chosen.front().isEmpty())
        co_return;
    // Just the first file is taken, even if the picker returns several.
    const QString path = chosen.front();
    const QSizeF size = fitSizeIntoTemplate(uploadedElementSize(path), m_templateSize);
    const std::optional<CatalogElement> added = co_await m_actions.upload(path, QFileInfo(path).fileName(), size);
    // The element is put into the design only once the library has stored it; when the upload
    // returns none, nothing is added.
    if (guard && added && m_actions.add)
        m_actions.add(*added);
}

// The element is a copy held by the coroutine, because the tile it came from is deleted when the
// library changes. Nothing is removed unless the question is answered with yes.
QCoro::Task<> ElementLibraryPanel::confirmRemove(CatalogElement element)
{
    QPointer<ElementLibraryPanel> guard(this);
    const RemovalTexts texts = removalTexts(element.name);
    const bool remove = co_await showConfirmDialog(this, texts.title, texts.question, texts.cancel, texts.remove, true);
    if (!guard || !remove || !m_actions.remove)
        co_return;
    co_await m_actions.remove(element.id);
    // The action may outlast the panel, and the snack bar needs it as parent.
    if (guard)
        showAppSnackBar(this, texts.removed, SnackStyle::normal, m_clock);
}

} // namespace tv
