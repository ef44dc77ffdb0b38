/*
 * Lets the user choose which of the prepared pages get printed and hands back the paths of those
 * pages. A state object without widgets holds the selection and the page range; clicks and edits
 * change it first, and refresh then copies it into the widgets. Zoom runs beside that state, with
 * an animation that moves the frames towards the wanted size. Thumbnails are decoded by coroutines
 * on worker threads and appear one at a time as they finish. showPrintPreviewDialog opens the
 * dialog, waits for it to finish, fetches the result that confirmSelection left and then deletes
 * the dialog.
 */
#include "app/printui/print_preview_dialog.h"

#include "app/core/texts.h"
#include "app/core/worker_pool.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

const QColor kAccent(0x1e, 0x88, 0xe5);
const QColor kError(0xd3, 0x2f, 0x2f);
const QColor kErrorContainer(0xfd, 0xe4, 0xe4);
const QColor kAccentContainer(0xdd, 0xee, 0xfc);

// Rounds for display only: 101.6 by 152.4 is shown as 102x152.
QString millimetres(double widthMm, double heightMm)
{
    return tv::tr(u"{0}x{1} מ\"מ"_s, {QString::number(std::lround(widthMm)), QString::number(std::lround(heightMm))});
}

// Empty or not a number: the bound stays.
int boundOf(const QString &text, int current)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : current;
}

// Plain text format keeps Qt from reading the text as rich text. The parent owns the label.
QLabel *pill(const QString &text, const QColor &background, const QColor &foreground, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 10px; }"_s.arg(
        background.name(), foreground.name()));
    return label;
}

} // namespace

// ---- the choice of pages

PrintPreviewDialogState::PrintPreviewDialogState(int pageCount)
    : m_pageCount(std::max(1, pageCount))
    , m_rangeTo(m_pageCount)
    , m_toText(QString::number(m_pageCount))
{
    // The count is raised to at least 1, so the selection starts with a page in it and the clamps
    // of applyRangeFields have a valid range. The range end and its text are initialised from
    // m_pageCount, which must therefore stay declared before them.
    selectAllPages();
}

// Does nothing in range mode, where the two fields alone decide the selection, or for an index
// outside the pages.
void PrintPreviewDialogState::togglePage(int index)
{
    if (m_rangeMode || index < 0 || index >= m_pageCount)
        return;
    if (m_selection.contains(index)) {
        // The last selected page cannot be clicked off, so clicking never leaves an empty
        // selection.
        if (m_selection.size() > 1)
            m_selection.erase(index);
    } else {
        m_selection.insert(index);
    }
}

// Leaves range mode as well, but keeps the range texts and bounds, so switching back to the range
// brings the earlier one again.
void PrintPreviewDialogState::selectAllPages()
{
    m_rangeMode = false;
    m_selection.clear();
    for (int i = 0; i < m_pageCount; ++i)
        m_selection.insert(i);
}

// Either way the pages clicked one by one are lost: switching on takes the pages of the range,
// switching off takes all of them.
void PrintPreviewDialogState::setRangeMode(bool on)
{
    m_rangeMode = on;
    if (on)
        commitRange();
    else
        selectAllPages();
}

// Stores the text exactly as typed and applies it at once. It is not tidied here, because
// rewriting a half-typed number would disturb the typing; commitRange does that later.
void PrintPreviewDialogState::setFromText(const QString &text)
{
    m_fromText = text;
    applyRangeFields();
}

void PrintPreviewDialogState::setToText(const QString &text)
{
    m_toText = text;
    applyRangeFields();
}

// Fields count pages from 1, the selection from 0. The start is clamped first and then serves as
// the lower bound of the end, so at least one page stays chosen: with 10 pages, 8 to 3 becomes
// page 8 alone, index 7. A field that is empty or too large for an int keeps its previous bound.
void PrintPreviewDialogState::applyRangeFields()
{
    const int from = std::clamp(boundOf(m_fromText, m_rangeFrom), 1, m_pageCount);
    const int to = std::clamp(boundOf(m_toText, m_rangeTo), from, m_pageCount);
    m_rangeFrom = from;
    m_rangeTo = to;
    m_selection.clear();
    for (int page = from; page <= to; ++page)
        m_selection.insert(page - 1);
}

// Puts the bounds in force back into the fields. After 8 to 3 both show 8, and an emptied field
// shows its last bound again.
void PrintPreviewDialogState::commitRange()
{
    applyRangeFields();
    m_fromText = QString::number(m_rangeFrom);
    m_toText = QString::number(m_rangeTo);
}

QStringList PrintPreviewDialogState::chosenPaths(const QStringList &pagePaths) const
{
    QStringList paths;
    // With an empty path list the state still counts one page; its index 0 has no path and is
    // skipped, so the result is an empty list.
    for (int index : m_selection) {
        if (index < pagePaths.size())
            paths.push_back(pagePaths.at(index));
    }
    return paths;
}

// ---- one page: its label and its frame

class PrintPreviewDialog::PageView : public QWidget
{
public:
    // Keeps the dialog as a pointer of its own, because buildPagesArea later gives the page
    // another parent and parent() would no longer lead to the dialog.
    PageView(PrintPreviewDialog *dialog, int index)
        : QWidget(dialog)
        , m_dialog(dialog)
        , m_index(index)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        layout->addWidget(m_label, 0, Qt::AlignHCenter);
        m_frame = new Frame(this);
        layout->addWidget(m_frame, 0, Qt::AlignHCenter);
    }

    QWidget *frame() const { return m_frame; }

    void setImage(QImage image, bool failed)
    {
        // The new image replaces the old one at once: no blank frame.
        m_frame->image = std::move(image);
        // Tells two kinds of null image apart: with failed set the frame shows the error, without
        // it the sheet stays blank while the page is still being decoded.
        m_frame->failed = failed;
        m_frame->update();
    }

    // The height follows the zoom and the width follows from the aspect, so the frame keeps the
    // paper's shape. The size is fixed, which makes the layout and the scroll area adapt to it.
    // The zoom animation calls this alone, without redoing the label.
    void resizeFrame(double zoom, double aspect)
    {
        const int height = int(std::lround(kFrameHeight * zoom));
        m_frame->setFixedSize(int(std::lround(kFrameHeight * zoom * aspect)), height);
    }

    // Brings the page in line with the dialog's state. The zoom passed in is the one on screen at
    // the moment, and the page number counts from 1.
    void apply(bool selected, int pageCount, double zoom, double aspect)
    {
        m_frame->selected = selected;
        resizeFrame(zoom, aspect);
        const QString page = QString::number(m_index + 1);
        const QString count = QString::number(pageCount);
        if (selected) {
            m_label->setText(u"✓ "_s + tv::tr(u"דף {0} מתוך {1} - נבחר להדפסה"_s, {page, count}));
            m_label->setStyleSheet(
                u"QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 10px; }"_s.arg(
                    kAccentContainer.name(), kAccent.darker(150).name()));
        } else {
            m_label->setText(u"✕ "_s + tv::tr(u"דף {0} מתוך {1} - לא יודפס"_s, {page, count}));
            m_label->setStyleSheet(
                u"QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 10px; }"_s.arg(
                    kErrorContainer.name(), kError.name()));
        }
        m_frame->update();
    }

private:
    // Draws the page and reports clicks. Its selected flag is only a copy for painting: a click
    // goes to the dialog, whose refresh sets the flag through apply.
    class Frame : public QWidget
    {
    public:
        explicit Frame(PageView *page)
            : QWidget(page)
            , m_page(page)
        {
            setCursor(Qt::PointingHandCursor);
        }

        QImage image;
        bool failed = false;
        bool selected = true;

    protected:
        void mousePressEvent(QMouseEvent *event) override
        {
            if (event->button() == Qt::LeftButton)
                m_page->m_dialog->togglePage(m_page->m_index);
        }

        // Paints from back to front: white sheet, then image or error, then the mark for selected
        // or not, then the badge. A later layer covers the earlier ones, so the order matters.
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The accent border is 3 wide and centred on the edge of this box, so it reaches 1.5
            // outwards; the inset of 2 keeps it inside the widget.
            const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
            p.fillRect(box, Qt::white);
            if (!image.isNull()) {
                // The image is fitted whole and centred. If its shape differs from the paper's,
                // the white sheet shows on two sides.
                QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
                const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
                // Only the image is dimmed. The opacity goes back to full right after it, or the
                // border, the text and the badge would be pale too.
                p.setOpacity(selected ? 1.0 : 0.4);
                p.drawImage(target, image);
                p.setOpacity(1.0);
            } else if (failed) {
                p.setPen(kError);
                QFont font = p.font();
                font.setPointSizeF(font.pointSizeF() * 2);
                p.setFont(font);
                // The sign's box loses a sixth of its height at the bottom and the text's box a
                // sixth at the top, so the two sit above and below the middle. The widget's own
                // font is set again between them because the sign uses a doubled one.
                p.drawText(box.adjusted(0, 0, 0, -box.height() / 6), Qt::AlignCenter, u"⚠"_s);
                p.setFont(this->font());
                p.drawText(box.adjusted(0, box.height() / 6, 0, 0), Qt::AlignCenter, tv::tr(u"שגיאה בטעינת התמונה"_s));
            }
            if (!selected) {
                QColor tint = kError;
                tint.setAlphaF(0.08);
                p.fillRect(box, tint);
                QColor border = kError;
                border.setAlphaF(0.5);
                p.setPen(QPen(border, 2));
                p.drawRect(box);
                const QString text = u"✕ "_s + tv::tr(u"לא יודפס"_s);
                QFont bold = font();
                bold.setBold(true);
                p.setFont(bold);
                // The text's bounds are padded by 12 at the sides and 6 above and below. Font
                // metrics give them relative to the baseline, so the rectangle is then moved to
                // the middle of the sheet.
                const QRectF pillBox = QRectF(QFontMetricsF(bold).boundingRect(text)).adjusted(-12, -6, 12, 6);
                QRectF placed = pillBox;
                placed.moveCenter(box.center());
                p.setPen(Qt::NoPen);
                p.setBrush(kErrorContainer);
                p.drawRoundedRect(placed, placed.height() / 2, placed.height() / 2);
                p.setPen(kError);
                p.drawText(placed, Qt::AlignCenter, text);
            } else {
                p.setPen(QPen(kAccent, 3));
                p.setBrush(Qt::NoBrush);
                p.drawRect(box);
            }
            // The badge at the top right corner.
            const QRectF badge(box.right() - 30, box.top() + 6, 24, 24);
            // Pen and brush are both set anew, since the two branches above leave different ones
            // behind.
            p.setPen(selected ? Qt::NoPen : QPen(QColor(0x79, 0x74, 0x7e), 1.5));
            p.setBrush(selected ? QBrush(kAccent) : QBrush(Qt::white));
            p.drawEllipse(badge);
            p.setPen(selected ? Qt::white : QColor(0x79, 0x74, 0x7e));
            p.drawText(badge, Qt::AlignCenter, selected ? u"✓"_s : u"✕"_s);
        }

    private:
        PageView *m_page;
    };

    PrintPreviewDialog *m_dialog;
    int m_index;
    QLabel *m_label = nullptr;
    Frame *m_frame = nullptr;
};

// ---- the dialog

PrintPreviewDialog::PrintPreviewDialog(PrintPreviewLook look, QWidget *parent)
    : QDialog(parent)
    , m_look(std::move(look))
    , m_state(int(m_look.pagePaths.size()))
{
    // The page count comes from m_look and not from the parameter, which has been moved from by
    // then; m_look must therefore be declared before m_state.
    setModal(true);
    setWindowTitle(tv::tr(u"תצוגה מקדימה להדפסה"_s));
    m_zoomAnimation = new QVariantAnimation(this);
    m_zoomAnimation->setDuration(200);
    // m_shownZoom is the size on screen during the animation, m_zoom the size it is heading for.
    // Each step only resizes the frames, which is much less work than a full refresh.
    connect(m_zoomAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownZoom = value.toDouble();
        const double aspect = pageAspect();
        for (PageView *page : m_pages)
            page->resizeFrame(m_shownZoom, aspect);
    });
    setLayoutDirection(isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft);
    if (parent && parent->window())
        resize(parent->window()->size() * 0.9);
    else
        resize(1200, 800);

    auto *outer = new QVBoxLayout(this);
    buildHeader(outer);
    auto *body = new QHBoxLayout;
    body->addWidget(buildSettingsPanel());
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    body->addWidget(divider);
    body->addWidget(buildPagesArea(), 1);
    outer->addLayout(body, 1);
    buildFooter(outer);
    // Comes last because refresh writes to widgets that all of the builders above create.
    refresh();
}

PrintPreviewDialog::~PrintPreviewDialog() = default;

// Width divided by height; a missing or zero height gives a square instead of a division by zero.
double PrintPreviewDialog::pageAspect() const
{
    return m_look.paperHeightMm > 0 ? m_look.paperWidthMm / m_look.paperHeightMm : 1.0;
}

// The counter stays empty here, and refresh sets its text and colours and decides whether the
// select-all button shows. The close button rejects, which sets no result.
void PrintPreviewDialog::buildHeader(QVBoxLayout *outer)
{
    auto *row = new QHBoxLayout;
    auto *title = new QLabel(u"🖨 "_s + tv::tr(u"תצוגה מקדימה להדפסה"_s), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title);
    m_counter = new QLabel(this);
    m_counter->setTextFormat(Qt::PlainText);
    row->addWidget(m_counter);
    row->addStretch();
    m_selectAll = new QPushButton(u"☑ "_s + tv::tr(u"בחר הכל"_s), this);
    m_selectAll->setFlat(true);
    connect(m_selectAll, &QPushButton::clicked, this, &PrintPreviewDialog::selectAllPages);
    row->addWidget(m_selectAll);
    auto *close = new QToolButton(this);
    close->setText(u"✕"_s);
    close->setToolTip(tv::tr(u"סגור"_s));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    outer->addLayout(row);
}

// The widgets for choosing a range exist only with two or more pages, which is why refresh tests
// m_allPages before it touches any of them. The other values come from m_look and stay fixed while
// the dialog is open.
QWidget *PrintPreviewDialog::buildSettingsPanel()
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(300);
    auto *panel = new QWidget(scroll);
    auto *layout = new QVBoxLayout(panel);

    auto *heading = new QLabel(u"⚙ "_s + tv::tr(u"הגדרות הדפסה"_s), panel);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(tv::tr(u"ההגדרות נלקחות מהסרגל הצדדי"_s), panel));

    if (m_state.pageCount() >= 2) {
        auto *range = new QLabel(tv::tr(u"בחירת עמודים"_s), panel);
        range->setFont(bold);
        layout->addWidget(range);
        m_allPages = new QRadioButton(tv::tr(u"כל הדפים"_s), panel);
        m_rangeChoice = new QRadioButton(tv::tr(u"טווח עמודים"_s), panel);
        auto *group = new QButtonGroup(panel);
        group->addButton(m_allPages);
        group->addButton(m_rangeChoice);
        // Clicked, not toggled: choosing "all pages" again while pages are
        // clicked off selects them all once more.
        connect(m_allPages, &QRadioButton::clicked, this, [this] { setRangeMode(false); });
        connect(m_rangeChoice, &QRadioButton::clicked, this, [this] { setRangeMode(true); });
        layout->addWidget(m_allPages);
        layout->addWidget(m_rangeChoice);

        // Must exist before makeField runs, since the fields take it as their parent.
        m_rangeRow = new QWidget(panel);
        auto *rangeLayout = new QVBoxLayout(m_rangeRow);
        rangeLayout->setContentsMargins(24, 0, 0, 0);
        auto *fields = new QHBoxLayout;
        auto makeField = [this](const QString &text) {
            auto *field = new QLineEdit(text, m_rangeRow);
            field->setAlignment(Qt::AlignCenter);
            field->setFixedWidth(56);
            // Allows digits and an empty field, so a minus sign cannot be typed. Size is not
            // checked here: the state clamps a page number that is too high.
            field->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), field));
            field->setInputMethodHints(Qt::ImhDigitsOnly);
            field->installEventFilter(this);
            return field;
        };
        m_from = makeField(m_state.fromText());
        m_to = makeField(m_state.toText());
        // textEdited fires for the user's typing only. The setText calls in refresh do not trigger
        // it, so the fields and the state cannot call each other in a loop.
        connect(m_from, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_state.setFromText(text);
            refresh();
        });
        connect(m_to, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_state.setToText(text);
            refresh();
        });
        auto commit = [this] {
            m_state.commitRange();
            refresh();
        };
        connect(m_from, &QLineEdit::returnPressed, this, commit);
        connect(m_to, &QLineEdit::returnPressed, this, commit);
        fields->addWidget(new QLabel(tv::tr(u"מעמוד"_s), m_rangeRow));
        fields->addWidget(m_from);
        fields->addWidget(new QLabel(tv::tr(u"עד עמוד"_s), m_rangeRow));
        fields->addWidget(m_to);
        fields->addStretch();
        rangeLayout->addLayout(fields);
        rangeLayout->addWidget(
            new QLabel(tv::tr(u"מתוך {0} דפים"_s, {QString::number(m_state.pageCount())}), m_rangeRow));
        layout->addWidget(m_rangeRow);
    }

    auto card = [&](const QString &icon, const QString &label, const QString &value) {
        auto *box = new QFrame(panel);
        box->setFrameShape(QFrame::StyledPanel);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(new QLabel(icon + u' ' + label, box));
        auto *valueLabel = new QLabel(box);
        valueLabel->setTextFormat(Qt::PlainText);
        valueLabel->setFont(bold);
        // The panel has a fixed width of 300, so a long value is cut to 240 pixels with an
        // ellipsis; the tooltip holds it in full.
        valueLabel->setText(valueLabel->fontMetrics().elidedText(value, Qt::ElideRight, 240));
        valueLabel->setToolTip(value);
        boxLayout->addWidget(valueLabel);
        layout->addWidget(box);
        return valueLabel;
    };
    card(u"🖨"_s, tv::tr(u"מדפסת"_s), m_look.printerName);
    // A paper without a name is shown by its size.
    m_paperValue
        = card(u"📄"_s, tv::tr(u"גודל נייר"_s),
               m_look.paperName.isEmpty() ? millimetres(m_look.paperWidthMm, m_look.paperHeightMm) : m_look.paperName);
    card(u"▦"_s, tv::tr(u"פריסה"_s), QString::number(m_look.rows) + u"×"_s + QString::number(m_look.columns));
    card(u"★"_s, tv::tr(u"איכות"_s), QString::number(m_look.dpi) + u" DPI"_s);

    auto *summary = new QFrame(panel);
    summary->setFrameShape(QFrame::StyledPanel);
    auto *summaryLayout = new QVBoxLayout(summary);
    auto *summaryTitle = new QLabel(tv::tr(u"סיכום"_s), summary);
    summaryTitle->setFont(bold);
    summaryLayout->addWidget(summaryTitle);
    // The caller creates the value label, so those that refresh updates later can be kept in
    // members while the others are not.
    auto line = [&](const QString &label, QLabel *value) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(label, summary));
        row->addStretch();
        row->addWidget(value);
        summaryLayout->addLayout(row);
    };
    line(tv::tr(u"סה\"כ דפים"_s), new QLabel(QString::number(m_state.pageCount()), summary));
    m_selectedValue = new QLabel(summary);
    line(tv::tr(u"דפים שנבחרו"_s), m_selectedValue);
    line(tv::tr(u"עותקים"_s), new QLabel(QString::number(m_look.copies), summary));
    auto *divider = new QFrame(summary);
    divider->setFrameShape(QFrame::HLine);
    summaryLayout->addWidget(divider);
    m_totalPrints = new QLabel(summary);
    QFont large = bold;
    large.setPointSizeF(large.pointSizeF() * 1.4);
    m_totalPrints->setFont(large);
    m_totalPrints->setStyleSheet(u"color: %1;"_s.arg(kAccent.name()));
    line(tv::tr(u"סה\"כ הדפסות"_s), m_totalPrints);
    line(tv::tr(u"גודל"_s), new QLabel(millimetres(m_look.paperWidthMm, m_look.paperHeightMm), summary));
    layout->addWidget(summary);
    layout->addStretch();
    scroll->setWidget(panel);
    return scroll;
}

QWidget *PrintPreviewDialog::buildPagesArea()
{
    auto *area = new QWidget(this);
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *zoomBar = new QHBoxLayout;
    auto *zoomOut = new QLabel(u"−"_s, area);
    m_zoomSlider = new QSlider(Qt::Horizontal, area);
    // 0.5 to 3.0 in 25 steps of 0.1.
    m_zoomSlider->setRange(5, 30);
    // Set before the connection below, because the handler could reach setZoom and, through
    // refresh, widgets that are not built yet.
    m_zoomSlider->setValue(10);
    // The slider knows only tenths, while the wheel can give a zoom of 1.04, shown at position 10.
    // The comparison keeps position 10 from pulling such a zoom to 1.0.
    connect(m_zoomSlider, &QSlider::valueChanged, this, [this](int value) {
        if (std::lround(m_zoom * 10) != value)
            setZoom(value / 10.0);
    });
    m_zoomLabel = new QLabel(area);
    auto *fit = new QToolButton(area);
    fit->setText(u"⤢"_s);
    fit->setToolTip(tv::tr(u"התאם לחלון"_s));
    connect(fit, &QToolButton::clicked, this, [this] { setZoom(1.0); });
    zoomBar->addWidget(zoomOut);
    zoomBar->addWidget(m_zoomSlider, 1);
    zoomBar->addWidget(new QLabel(u"+"_s, area));
    zoomBar->addWidget(m_zoomLabel);
    zoomBar->addWidget(fit);
    layout->addLayout(zoomBar);

    auto *hint = new QLabel(u"ⓘ "_s + tv::tr(u"לחץ על דף כדי לבחור או לבטל את בחירתו להדפסה"_s), area);
    hint->setStyleSheet(u"QLabel { background: %1; padding: 6px; border-radius: 6px; }"_s.arg(kAccentContainer.name()));
    layout->addWidget(hint);

    m_scroll = new QScrollArea(area);
    m_scroll->setWidgetResizable(true);
    m_pagesColumn = new QWidget(m_scroll);
    auto *column = new QVBoxLayout(m_pagesColumn);
    column->setSpacing(18);
    // The place in m_pages equals the page's index in the state and in the path list; refresh and
    // the thumbnail loading rely on that.
    for (int i = 0; i < m_state.pageCount(); ++i) {
        auto *page = new PageView(this, i);
        page->setParent(m_pagesColumn);
        m_pages.push_back(page);
        column->addWidget(page, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    m_scroll->setWidget(m_pagesColumn);
    // Wheel events over the pages arrive at the viewport, so the filter sits there and can take
    // Ctrl with the wheel before the area scrolls.
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);
    return area;
}

// The notice and the print button get their texts from refresh. Cancel rejects like the close
// button, while print goes through confirmSelection.
void PrintPreviewDialog::buildFooter(QVBoxLayout *outer)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u"🖱 "_s + tv::tr(u"Ctrl + גלגלת = זום"_s), this));
    row->addStretch();
    m_unprinted = pill(QString(), kErrorContainer, kError, this);
    row->addWidget(m_unprinted);
    auto *cancel = new QPushButton(tv::tr(u"ביטול"_s), this);
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    m_print = new QPushButton(this);
    m_print->setDefault(true);
    m_print->setStyleSheet(u"QPushButton { background: %1; color: white; padding: 8px 18px; border-radius: 8px; }"
                           u"QPushButton:disabled { background: #9e9e9e; }"_s.arg(kAccent.name()));
    connect(m_print, &QPushButton::clicked, this, &PrintPreviewDialog::confirmSelection);
    row->addWidget(m_print);
    outer->addLayout(row);
}

// Gives null for an index without a page.
QWidget *PrintPreviewDialog::pageFrame(int index) const
{
    return index >= 0 && index < int(m_pages.size()) ? m_pages[index]->frame() : nullptr;
}

// Copies the whole state into the widgets and changes none of it, so it can follow any change,
// even one that the state refused.
void PrintPreviewDialog::refresh()
{
    const int count = m_state.pageCount();
    const int selected = int(m_state.selection().size());
    const bool all = m_state.allSelected();
    m_counter->setText((all ? u"✔ "_s : u"☐ "_s)
                       + tv::tr(u"{0} מתוך {1} דפים נבחרו"_s, {QString::number(selected), QString::number(count)}));
    m_counter->setStyleSheet(u"QLabel { background: %1; color: %2; border-radius: 10px; padding: 3px 10px; }"_s.arg(
        all ? kAccent.name() : QColor(0xff, 0xd8, 0xe4).name(), all ? u"white"_s : u"#31111d"_s));
    m_selectAll->setVisible(!all);
    if (m_allPages) {
        // setChecked does not emit clicked, the signal the mode handlers listen to, so this does
        // not start another mode change.
        m_allPages->setChecked(!m_state.rangeMode());
        m_rangeChoice->setChecked(m_state.rangeMode());
        m_rangeRow->setVisible(m_state.rangeMode());
        // Written only when different: while the user types, the texts are equal, and setting the
        // text anyway would move the caret to the end.
        if (m_from->text() != m_state.fromText())
            m_from->setText(m_state.fromText());
        if (m_to->text() != m_state.toText())
            m_to->setText(m_state.toText());
    }
    m_selectedValue->setText(QString::number(selected));
    QFont emphasis = m_selectedValue->font();
    emphasis.setBold(!all);
    m_selectedValue->setFont(emphasis);
    m_selectedValue->setStyleSheet(all ? QString() : u"color: %1;"_s.arg(kError.name()));
    // The selected pages are the total, because showPrintPreviewDialog sets the copies to 1.
    m_totalPrints->setText(QString::number(selected));
    m_zoomLabel->setText(QString::number(std::lround(m_zoom * 100)) + u"%"_s);
    const double aspect = pageAspect();
    // Uses the zoom on screen and not the target, so a click during the animation does not make
    // the frames jump to their final size.
    for (int i = 0; i < count; ++i)
        m_pages[i]->apply(m_state.selection().contains(i), count, m_shownZoom, aspect);
    m_unprinted->setVisible(!all);
    m_unprinted->setText(u"⚠ "_s + tv::tr(u"{0} דפים לא יודפסו"_s, {QString::number(count - selected)}));
    // The number is named from two pages on: with five pages and two clicked off, the button says
    // 3.
    m_print->setText(u"🖨 "_s
                     + (selected >= 2 ? tv::tr(u"הדפס {0} עותקים"_s, {QString::number(selected)}) : tv::tr(u"הדפס"_s)));
    m_print->setEnabled(selected >= 1);
}

void PrintPreviewDialog::togglePage(int index)
{
    m_state.togglePage(index);
    refresh();
}

void PrintPreviewDialog::selectAllPages()
{
    m_state.selectAllPages();
    refresh();
}

void PrintPreviewDialog::setRangeMode(bool on)
{
    m_state.setRangeMode(on);
    refresh();
}

// Slider, fit button and wheel all end here. The value is clamped before the comparison, so
// turning the wheel further at either limit does nothing.
void PrintPreviewDialog::setZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    // Moves the slider along without its valueChanged handler running. The slider takes the
    // nearest tenth, while m_zoom keeps the exact value.
    const QSignalBlocker blocker(m_zoomSlider);
    m_zoomSlider->setValue(int(std::lround(zoom * 10)));
    // The frames grow or shrink towards the new zoom over 200 ms.
    m_zoomAnimation->stop();
    // Starts from the size on screen: if a change from 1.0 to 2.0 is interrupted at 1.4 by a new
    // zoom of 3.0, the frames go on from 1.4 without a jump.
    m_zoomAnimation->setStartValue(m_shownZoom);
    m_zoomAnimation->setEndValue(zoom);
    m_zoomAnimation->start();
    // The percentage shows the new zoom at once, while the frames are still on their way.
    refresh();
}

// A positive delta, the wheel turned down, makes the pages smaller: 100 takes the zoom from 1.0 to
// 0.9.
void PrintPreviewDialog::wheelZoom(double deltaY)
{
    setZoom(m_zoom - 0.001 * deltaY);
}

void PrintPreviewDialog::confirmSelection()
{
    if (m_state.selection().empty())
        return;
    // Set before accept, because accept emits finished and showPrintPreviewDialog reads the result
    // after that signal.
    m_result = m_state.chosenPaths(m_look.pagePaths);
    accept();
}

bool PrintPreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // m_scroll is tested because the range fields already use this filter before the pages area is
    // built.
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Down is a positive delta; a notch without pixel deltas counts
            // as 100 logical pixels.
            const double delta
                = !wheel->pixelDelta().isNull() ? -wheel->pixelDelta().y() : -wheel->angleDelta().y() * 100.0 / 120.0;
            // One notch up has an angle delta of 120, which makes -100 here and raises the zoom by
            // 0.1. A touchpad's pixel delta of 30 makes -30 and raises it by 0.03.
            wheelZoom(delta);
            return true;
        }
        // Without Ctrl the event passes on, and the area scrolls as usual.
        return false;
    }
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && (field == m_from || field == m_to)) {
        switch (event->type()) {
        case QEvent::FocusIn:
            m_justFocused = true;
            // Put off to the next turn of the event loop: the mouse press that gave the focus is
            // handled after this event and would clear a selection made now. With the field as
            // context, the call is dropped if the field is gone by then.
            QTimer::singleShot(0, field, &QLineEdit::selectAll);
            break;
        case QEvent::FocusOut:
            m_justFocused = false;
            // Only in range mode, because commitRange rebuilds the selection from the fields and
            // would overwrite "all pages".
            if (m_state.rangeMode()) {
                m_state.commitRange();
                refresh();
            }
            break;
        case QEvent::MouseButtonRelease:
            // The click that focused the field leaves no caret in the number.
            if (m_justFocused) {
                // Cleared so that the next click in the focused field places the caret normally.
                m_justFocused = false;
                field->selectAll();
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The native window, and with it windowHandle, is there once the dialog is shown. Showing it again
// is harmless: loadThumbnails stops at an unchanged pixel ratio, and the unique connection is not
// made twice.
void PrintPreviewDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    loadThumbnails();
    if (QWindow *window = windowHandle()) {
        connect(window, &QWindow::screenChanged, this, &PrintPreviewDialog::loadThumbnails, Qt::UniqueConnection);
    }
}

// Decodes the pages at a size that suits the screen's pixel ratio, and starts over when the dialog
// moves to a screen with another ratio. The old thumbnails stay visible until the new ones replace
// them.
void PrintPreviewDialog::loadThumbnails()
{
    const double ratio = devicePixelRatioF();
    if (m_lastPixelRatio && *m_lastPixelRatio == ratio)
        return;
    m_lastPixelRatio = ratio;
    // Numbers this run. Coroutines of an earlier run compare their number after each page and
    // stop, so an old, smaller image cannot replace a newer one.
    const quint64 round = ++m_thumbnailRound;
    m_thumbnailsShown = 0;
    // With a pixel ratio of 2 and an aspect of 1.5 the box below comes to 3600 by 2400.
    const double aspect = pageAspect();
    // Three times the frame's height, so the thumbnails stay sharp up to the
    // largest zoom; never the page's full print resolution.
    const QSize box(int(std::ceil(1200 * ratio * aspect)), int(std::ceil(1200 * ratio)));

    // Shared by the coroutines of one run and kept alive by the last of them. The paths are a
    // copy, so the queue does not depend on the dialog. next has no lock: indexes must be taken on
    // one thread, the one that also touches the widgets.
    struct Queue
    {
        QStringList paths;
        int next = 0;
    };
    auto queue = std::make_shared<Queue>(Queue {m_look.pagePaths});
    QPointer<PrintPreviewDialog> self(this);
    // Captures nothing and takes all it needs as parameters: those are copied into the coroutine's
    // frame, while captures would vanish with this lambda when loadThumbnails returns, long before
    // the decoding ends.
    auto worker = [](QPointer<PrintPreviewDialog> self, std::shared_ptr<Queue> queue, QSize box,
                     quint64 round) -> QCoro::Task<> {
        while (self && queue->next < queue->paths.size()) {
            // Taken before the wait below, so no two coroutines get the same page.
            const int index = queue->next++;
            const QString path = queue->paths.at(index);
            // Runs on a worker thread, so it holds copies of the path and the box and touches
            // neither the dialog nor the queue.
            auto decode = [path, box] {
                QImageReader reader(path);
                reader.setAutoTransform(true);
                const QSize size = reader.size();
                // JPEG pages are shrunk while decoding; never enlarged.
                if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
                    reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
                return reader.read();
            };
            const Result<QImage> decoded = co_await runInWorker(decode);
            // During the wait the dialog may have been destroyed or a newer run begun; in both
            // cases the image is dropped and the coroutine ends.
            if (!self || self->m_thumbnailRound != round)
                co_return;
            // A failed worker and an unreadable file both become a null image, which marks the
            // page as failed; the loop goes on with the next page, and the counter includes the
            // failed one.
            const QImage image = decoded.isSuccess() ? decoded.value() : QImage();
            self->m_pages[index]->setImage(image, image.isNull());
            ++self->m_thumbnailsShown;
            emit self->thumbnailsChanged();
        }
    };
    // One decoder per processor: the pages are large JPEGs.
    const int decoders = std::max(1, std::min<int>(QThread::idealThreadCount(), int(m_look.pagePaths.size())));
    for (int i = 0; i < decoders; ++i) {
        // The coroutine starts running in this call and goes on by itself after the task object is
        // destroyed, so the task need not be kept.
        QCoro::Task<> running = worker(self, queue, box, round);
        Q_UNUSED(running);
    }
}

// Waits without blocking the event loop. No context, a dialog destroyed early and a dialog closed
// without printing all give none.
QCoro::Task<std::optional<QStringList>> showPrintPreviewDialog(QWidget *context, PrintPreviewLook look)
{
    if (!context)
        co_return std::nullopt;
    look.copies = 1;
    // Owned by the context's window, which may be destroyed during the wait and take the dialog
    // with it; the QPointer then turns null and is tested below.
    QPointer<PrintPreviewDialog> dialog = new PrintPreviewDialog(std::move(look), context->window());
    // The dialog has to outlive its closing, since the chosen pages are read from it afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<QStringList> result = dialog->chosenPages();
    // Deleted later and not at once, because this code may be resumed from within the dialog's own
    // finished signal.
    dialog->deleteLater();
    co_return result;
}

} // namespace tv
