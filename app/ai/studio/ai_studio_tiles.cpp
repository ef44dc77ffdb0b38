/*
 * Draws the studio's picture tiles: a selectable frame around any content widget, a captioned
 * placeholder, and a thumbnail decoded off the UI thread. A tile's appearance comes from its Look;
 * setLook() stores it, updates the child widgets and the fixed size, and place() then positions
 * the children from the stored values. The thumbnail starts loading in its constructor, shows a
 * plain background until the worker answers, and then paints either the image or a failure mark.
 */
#include "app/ai/studio/ai_studio_tiles.h"

#include "app/core/worker_pool.h"

#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

constexpr int kRadius = 10;

// Clips its child to the rounded tile.
class RoundedBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        // The mask cuts off the children as well, which a rounded outline painted by this widget
        // would not do.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // Only the content is stretched; the badge, check mark and delete button keep the
            // geometry place() gives them.
            if (child->property("fills").toBool())
                child->setGeometry(rect());
        }
    }
};

QImage decodeAtWidth(const QString &path, int width)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Images are only ever reduced, and a file whose size can't be read up front is decoded in
    // full. Example: 4000 x 3000 at width 400 becomes 400 x 300. The 64-bit product avoids
    // overflow, and the minimum of 1 covers strips such as 10000 x 10, whose height would round
    // down to 0. The scaling precedes the automatic rotation, so a photo stored on its side ends
    // up 400 high instead.
    if (size.isValid() && size.width() > width && width > 0)
        reader.setScaledSize(QSize(width, std::max(1, int(qint64(size.height()) * width / size.width()))));
    return reader.read();
}

} // namespace

AiSelectableTile::AiSelectableTile(QWidget *content, Look look, QWidget *badge, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_content(content)
    , m_badge(badge)
{
    setObjectName(u"aiSelectableTile"_s);
    m_box = new RoundedBox(this);
    // Parented before the overlays, so it is stacked beneath them.
    if (m_content) {
        m_content->setParent(m_box);
        m_content->setProperty("fills", true);
        // Clicks pass through the content and reach the tile's mouseReleaseEvent().
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_badge)
        m_badge->setParent(m_box);
    m_check = new QLabel(u"✓"_s, m_box);
    m_check->setAlignment(Qt::AlignCenter);
    m_check->setFixedSize(22, 22);
    m_check->setStyleSheet(u"QLabel { background: palette(highlight); color: white; border-radius: 11px; }"_s);
    m_delete = new QToolButton(m_box);
    m_delete->setObjectName(u"aiTileDelete"_s);
    m_delete->setText(u"✕"_s);
    m_delete->setFixedSize(22, 22);
    m_delete->setStyleSheet(u"QToolButton { background: rgba(0,0,0,160); color: white; border-radius: 11px; }"_s);
    connect(m_delete, &QToolButton::clicked, this, &AiSelectableTile::deleteRequested);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText); // names of files and styles
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
    setLook(m_look);
    place();
}

void AiSelectableTile::setLook(const Look &look)
{
    m_look = look;
    m_check->setVisible(look.selected);
    m_delete->setVisible(look.deletable);
    m_delete->setEnabled(!look.busy);
    m_label->setVisible(!look.label.isEmpty());
    m_label->setText(look.label);
    QFont font = m_label->font();
    font.setBold(look.selected);
    m_label->setFont(font);
    // Room for two lines of text plus the gap of 4 that place() leaves above them; longer labels
    // are cut off.
    const int labelHeight = look.label.isEmpty() ? 0 : m_label->fontMetrics().lineSpacing() * 2 + 4;
    setFixedSize(look.width, look.height + labelHeight);
    // Needed even if the size stayed the same, since no resize event comes then.
    place();
    update();
}

void AiSelectableTile::place()
{
    m_box->setGeometry(0, 0, m_look.width, m_look.height);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // 22 for the button and 6 for the margin: at width 120 the far position is 92. The badge takes
    // the leading corner and the check mark the trailing one, mirrored for right-to-left layouts,
    // with delete below the check mark.
    const int far = m_look.width - 28;
    if (m_badge)
        m_badge->move(rtl ? far : 6, 6);
    m_check->move(rtl ? 6 : far, 6);
    m_delete->move(rtl ? 6 : far, m_look.height - 28);
    m_label->setGeometry(0, m_look.height + 4, m_look.width, height() - m_look.height - 4);
}

void AiSelectableTile::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void AiSelectableTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the tile cancels the tap; the label area counts as inside.
    if (event->button() == Qt::LeftButton && !m_look.busy && rect().contains(event->position().toPoint()))
        emit tapped();
    QWidget::mouseReleaseEvent(event);
}

void AiSelectableTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::Highlight);
    QColor faded = palette().color(QPalette::Text);
    faded.setAlphaF(0.2);
    const double w = m_look.selected ? 3 : 1;
    p.setPen(QPen(m_look.selected ? primary : faded, w));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen width so the whole stroke stays within the tile: 1.5 when selected,
    // 0.5 otherwise.
    p.drawRoundedRect(QRectF(0, 0, m_look.width, m_look.height).adjusted(w / 2, w / 2, -w / 2, -w / 2), kRadius,
                      kRadius);
}

QWidget *buildStudioPlaceholder(const QString &icon, const QString &caption, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"aiStudioPlaceholder"_s);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    // The automatic fill uses the Window role, so that role is given the Base colour, the same
    // background AiFileThumbnail paints.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    box->setPalette(palette);
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    auto *mark = new QLabel(icon, box);
    QFont font = mark->font();
    font.setPixelSize(30);
    mark->setFont(font);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(u"color: palette(mid);"_s);
    column->addWidget(mark);
    if (!caption.isEmpty()) {
        auto *text = new QLabel(caption, box);
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(u"color: palette(mid); font-size: 11px;"_s);
        column->addWidget(text);
    }
    column->addStretch(1);
    return box;
}

AiFileThumbnail::AiFileThumbnail(QString path, int decodeWidth, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"aiFileThumbnail"_s);
    // The coroutine is already running when load() returns and carries on after the task object is
    // dropped.
    QCoro::Task<> started = load(this, std::move(path), decodeWidth);
    Q_UNUSED(started);
}

// Parameters, not captures: they live in the coroutine's own frame.
QCoro::Task<> AiFileThumbnail::load(QPointer<AiFileThumbnail> self, QString path, int decodeWidth)
{
    // Captures copies only, so the worker thread never touches the widget.
    auto decode = [path, decodeWidth] { return decodeAtWidth(path, decodeWidth); };
    Result<QImage> image = co_await runInWorker(decode);
    // The thumbnail may have been deleted during decoding; from here on, members are reached only
    // through self.
    if (!self)
        co_return;
    if (image.isSuccess() && !image.value().isNull())
        self->m_image = image.value();
    else
        self->m_failed = true;
    self->update();
    // Sent after a failure as well, and last, so that a receiver may delete the thumbnail.
    emit self->loaded();
}

void AiFileThumbnail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (m_failed) {
        QFont font = p.font();
        font.setPixelSize(30);
        p.setFont(font);
        p.setPen(palette().color(QPalette::Mid));
        p.drawText(rect(), Qt::AlignCenter, u"⊘"_s);
        return;
    }
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits the whole image inside and centres it: 400 x 300 in a 100 x 100 widget is drawn as 100
    // x 75, starting 12 from the top.
    const QSize shown = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), m_image);
}

} // namespace tv
