/*
 * Draws one modal studio over a window from an AiStudioState and returns an optional result to the
 * coroutine that opened it. Control runs in a loop: clicks change the state, its changed signal
 * calls rebuild(), and rebuild() sets visibility, texts and sizes on widgets that the constructor
 * has already made. Closing goes through the state too, whose callback stores the result and then
 * ends the dialog, which wakes showAiStudio(). Two process-wide counters live beside this: one
 * follows studios that are open, the other is raised after a close that changed something.
 */
#include "app/ai/ai_studio_dialog.h"

#include "app/ai/jobs/ai_jobs_service.h"
#include "app/ai/studio/ai_credit_chips.h"
#include "app/ai/studio/ai_look_blend.h"
#include "app/ai/studio/ai_studio_panels.h"
#include "app/ai/studio/ai_studio_tiles.h"
#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/host_link.h"
#include "app/core/preferences.h"
#include "app/core/service_locator.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/photos/image_store.h"
#include "platform/app_folders.h"
#include "platform/plugins.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Both the fixed size given to chooser tiles and, for the width, the narrowest row FlowBox will
// reckon with.
constexpr int kTileWidth = 240;
constexpr int kTileHeight = 180;

// A tab's frame at t between plain (0) and selected (1); the two ends keep
// the exact styles so a settled bar looks the same however it got there.
// Every end names its own fill and text colour: the app's sheet gives a
// plain push button the accent fill, on which the tab's label vanished.
QString tabStyle(const QWidget *button, double t)
{
    // Appended to each of the three sheets below, because setStyleSheet() replaces the previous
    // sheet whole and the labels would otherwise lose their colour during the blend.
    const QString text = u" QLabel#aiStudioTabLabel, QLabel#aiStudioTabIcon { color: palette(window-text);"
                         " background: transparent; }"_s;
    if (t >= 1)
        return u"QPushButton { border: 2px solid palette(highlight);"
               " background: rgba(25,118,210,24); border-radius: 10px; }"_s
            + text;
    if (t <= 0)
        return u"QPushButton { border: 1px solid rgba(128,128,128,90); background: transparent;"
               " border-radius: 10px; }"_s
            + text;
    // Between the ends the border colour is blended, while the width can only jump: 1 px below the
    // middle, 2 px from it on. At t = 0.5 that gives a 2 px border and a fill alpha of 12 out of
    // the final 24.
    const QColor border = blendColour(QColor(128, 128, 128, 90), button->palette().color(QPalette::Highlight), t);
    return u"QPushButton { border: %1px solid %2; background: rgba(25,118,210,%3); border-radius: 10px; }"_s
               .arg(t < 0.5 ? 1 : 2)
               .arg(border.name(QColor::HexArgb))
               .arg(qRound(24 * t))
        + text;
}
constexpr int kTileGap = 10;

// Labels go through here so that titles and messages are shown letter for letter; a QLabel left on
// its default format would render text that looks like markup. An empty name leaves the object
// name unset.
QLabel *plain(const QString &text, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Lays its tiles in rows that wrap, 10 px apart, in the reading direction.
class FlowBox : public QWidget
{
public:
    using QWidget::QWidget;
    // Holds the tiles in display order without owning them. Whoever fills it must parent the
    // widgets here, remove them before they die, and call relayout(), since a change to the list
    // alone moves nothing.
    QList<QWidget *> items;

    // Places tiles by the size they have now, so they must be sized before the call. With a width
    // of 760 and tiles of 240 × 180, three fit at x = 0, 250 and 500; the fourth would end at 990,
    // so it starts a second row at y = 190.
    void relayout()
    {
        // A box narrower than one tile is treated as one tile wide, which keeps the mirrored x
        // below from going negative for a standard tile.
        const int available = std::max(kTileWidth, width());
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (QWidget *item : items) {
            const QSize size = item->size();
            // The x > 0 test lets a tile that is too wide stay first in its row; without it such a
            // tile would wrap at once and leave an empty row above.
            if (x > 0 && x + size.width() > available) {
                x = 0;
                y += rowHeight + kTileGap;
                rowHeight = 0;
            }
            // x counts from the reading edge, so right-to-left is only a mirror at this point: in
            // a width of 760 the first tile lands at 520, the next at 270.
            item->move(rtl ? available - x - size.width() : x, y);
            x += size.width() + kTileGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        // The scroll area around the box learns the content height from this minimum; without it
        // rows past the viewport could not be scrolled to. Two rows of 180 give 190 + 180 = 370,
        // with no gap after the last.
        setMinimumHeight(items.isEmpty() ? 0 : y + rowHeight);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }
};

// Covers the whole dialog while busy and takes every click.
class BusyOverlay : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor ground = palette().color(QPalette::Window);
        // Slightly see-through, so the studio stays faintly visible behind the progress texts.
        ground.setAlphaF(0.94);
        p.fillRect(rect(), ground);
    }
    // A plain QWidget ignores mouse presses and Qt then offers them to the parent. Accepting them
    // ends the click here instead of passing it to the card.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

// The progress ring of the busy overlay: the share when known.
class ProgressArc : public QWidget
{
public:
    explicit ProgressArc(QWidget *parent)
        : QWidget(parent)
    {
        // The same 46 as the spinner it alternates with, so switching between the two does not
        // shift the texts below.
        setFixedSize(46, 46);
    }
    // The value is kept as given; paintEvent() limits it to 0–1, so a share outside that range
    // draws an empty or a full ring.
    void setValue(double value)
    {
        m_value = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 4 px pen reaches 2 px to either side of its path, so an inset of 3 keeps the stroke
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(palette().color(QPalette::Mid), 4));
        p.drawEllipse(box);
        p.setPen(QPen(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 90 * 16 puts the start at the top, and the minus sign makes it run
        // clockwise: a value of 0.25 spans -1440, a quarter turn.
        p.drawArc(box, 90 * 16, -int(360 * 16 * std::clamp(m_value, 0.0, 1.0)));
    }

private:
    double m_value = 0;
};

// Decodes a photo at reduced size and scales it to cover the box, so one side may exceed the box:
// 640 × 480 for a box of 300 × 300 becomes 400 × 300. An unreadable file or an empty box gives a
// null pixmap, which leaves the label blank.
QPixmap workingPhotoPixmap(const QString &path, QSize box)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size comes from the file header, before any rotation stored in the file is applied.
    // Photos wider than 640 are reduced while decoding (4000 × 3000 to 640 × 480); the 64-bit
    // product avoids overflow, and the minimum of 1 keeps very flat images valid.
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 640)
        reader.setScaledSize(QSize(640, std::max(1, int(qint64(size.height()) * 640 / size.width()))));
    const QImage image = reader.read();
    if (image.isNull() || box.isEmpty())
        return {};
    return QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
}

} // namespace

IntNotifier &AiStudioDialog::openCount()
{
    // Allocated on first use and never deleted, so listeners and the delayed decrement in the
    // destructor can still reach it however late they run.
    static IntNotifier *count = new IntNotifier(0);
    return *count;
}

IntNotifier &AiStudioDialog::changeCount()
{
    static IntNotifier *count = new IntNotifier(0);
    return *count;
}

// Called by showAiStudio() after the close. No result raises nothing, and neither does a result
// with just a title, as that creation was only sent. A result with an added name counts even if it
// has a title as well.
void AiStudioDialog::onClosed(const std::optional<AiStudioResult> &result)
{
    if (result && (result->addedName || !result->title))
        changeCount().increment();
}

QSize AiStudioDialog::boxSize(QSize window)
{
    // An 800 × 600 window gives 752 × 552, and 1400 × 1000 gives the full 1060 × 800. Windows
    // under 48 px yield 0 rather than a negative size.
    return {std::min(std::max(window.width() - 48, 0), 1060), std::min(std::max(window.height() - 48, 0), 800)};
}

AiStudioDialog::AiStudioDialog(QWidget *context, AiStudioServices services, Options options)
    : AiVeilDialog(context, QColor(0, 0, 0, 90), false,
                   [](QSize window) {
                       const QSize box = boxSize(window);
                       return QRect((window.width() - box.width()) / 2, (window.height() - box.height()) / 2,
                                    box.width(), box.height());
                   })
    , m_options(std::move(options))
{
    setObjectName(u"aiStudioDialog"_s);
    // The state decides when the studio ends and with what. It is built before any widget because
    // the builders below read it and connect to it.
    m_state = new AiStudioState(
        std::move(services), m_options.tab, m_options.imageId,
        [this](std::optional<AiStudioResult> result) {
            // The result has to be stored before done(), which emits finished and so starts the
            // path on which showAiStudio() reads it. An empty result becomes Rejected.
            m_result = std::move(result);
            done(m_result ? QDialog::Accepted : QDialog::Rejected);
        },
        this);

    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(10);
    column->addWidget(buildHeader());
    column->addWidget(buildTabBar());
    m_balanceBar = new AiBalanceBar(m_state->credits, m_state->creditCost(), card());
    column->addWidget(m_balanceBar);

    m_body = new QStackedWidget(card());
    m_body->setObjectName(u"aiStudioBody"_s);
    m_body->addWidget(buildChooser());
    m_workRow = new QWidget;
    m_workRow->setObjectName(u"aiStudioWorkRow"_s);
    auto *row = new QHBoxLayout(m_workRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(buildWorkingColumn());
    // The order of these two pages is fixed: rebuild() picks them by index, 0 for ready
    // backgrounds and 1 for AI. The pages of m_body are picked by pointer and could be reordered.
    m_panels = new QStackedWidget(m_workRow);
    m_panels->addWidget(buildStudioPanel(StudioTab::ready, *m_state, m_panels));
    m_panels->addWidget(buildStudioPanel(StudioTab::ai, *m_state, m_panels));
    row->addWidget(m_panels, 1);
    m_body->addWidget(m_workRow);
    m_galleryPanel = buildStudioPanel(StudioTab::gallery, *m_state, m_body);
    m_body->addWidget(m_galleryPanel);
    column->addWidget(m_body, 1);

    m_errorBox = plain(QString(), card(), u"aiStudioError"_s);
    m_errorBox->setWordWrap(true);
    m_errorBox->setStyleSheet(u"QLabel { background: rgba(198,40,40,20); color: #c62828; border-radius: 8px;"
                              " padding: 8px; }"_s);
    column->addWidget(m_errorBox);

    m_sentNotice = new QFrame(card());
    m_sentNotice->setObjectName(u"aiStudioSent"_s);
    m_sentNotice->setStyleSheet(u"QFrame#aiStudioSent { background: rgba(46,157,79,28); border-radius: 8px; }"_s);
    auto *sentRow = new QHBoxLayout(m_sentNotice);
    sentRow->addWidget(plain(u"✔"_s, m_sentNotice));
    m_sentText = plain(QString(), m_sentNotice, u"aiStudioSentText"_s);
    m_sentText->setWordWrap(true);
    sentRow->addWidget(m_sentText, 1);
    auto *sentClose = new QPushButton(tv::tr(u"סגירה"_s), m_sentNotice);
    sentClose->setObjectName(u"aiStudioSentClose"_s);
    sentClose->setFlat(true);
    connect(sentClose, &QPushButton::clicked, this, [this] { m_state->close(); });
    sentRow->addWidget(sentClose);
    column->addWidget(m_sentNotice);

    m_createBar = buildStudioCreateBar(*m_state, card());
    // There may be no create bar; rebuild() makes the same null check before touching it.
    if (m_createBar)
        column->addWidget(m_createBar);

    // Left out of the column layout on purpose: it has to lie over the other widgets, so
    // placeOverlay() gives it its geometry.
    m_overlay = new BusyOverlay(card());
    m_overlay->setObjectName(u"aiStudioBusy"_s);
    auto *overlayColumn = new QVBoxLayout(m_overlay);
    overlayColumn->addStretch(1);
    // Spinner and ring both sit in the column, and rebuild() shows one of them: the ring when the
    // progress is known, the spinner when it is not.
    m_overlaySpinner = new AiSpinner(46, 4, m_overlay);
    overlayColumn->addWidget(m_overlaySpinner, 0, Qt::AlignHCenter);
    auto *arc = new ProgressArc(m_overlay);
    arc->setObjectName(u"aiStudioBusyRing"_s);
    m_overlayRing = arc;
    overlayColumn->addWidget(arc, 0, Qt::AlignHCenter);
    m_busyText = plain(QString(), m_overlay, u"aiStudioBusyText"_s);
    QFont bold = m_busyText->font();
    bold.setBold(true);
    m_busyText->setFont(bold);
    m_busyText->setAlignment(Qt::AlignCenter);
    overlayColumn->addWidget(m_busyText);
    m_busySubText = plain(QString(), m_overlay, u"aiStudioBusySubText"_s);
    m_busySubText->setAlignment(Qt::AlignCenter);
    overlayColumn->addWidget(m_busySubText);
    m_busyLine = plain(QString(), m_overlay, u"aiStudioBusyLine"_s);
    m_busyLine->setAlignment(Qt::AlignCenter);
    m_busyLine->setStyleSheet(u"font-size: 11px; color: palette(placeholder-text);"_s);
    overlayColumn->addWidget(m_busyLine);
    overlayColumn->addStretch(1);

    // Connected after the widgets exist, because rebuild() uses nearly all of them without a null
    // check.
    connect(m_state, &AiStudioState::changed, this, &AiStudioDialog::rebuild);
    connect(this, &QDialog::finished, this, [this] { m_state->markClosed(); });

    // The studio asks for the account as it opens (one request at a time).
    QCoro::Task<AiCreditsService::StatusOutcome> asked = m_state->credits.fetchStatus();
    // The coroutine is already running and carries on without its task object, so the first
    // rebuild() does not wait for the account's answer.
    Q_UNUSED(asked);
    rebuild();
}

AiStudioDialog::~AiStudioDialog()
{
    // Repeats what the finished handler does, for a dialog that is destroyed without having
    // finished.
    m_state->markClosed();
    // A studio that went away before afterFirstFrame() never raised the count and must not lower
    // it. The delayed call captures nothing, since this object is gone when it runs.
    if (m_counted) {
        // After the teardown, not during it: listeners may look at the page.
        QTimer::singleShot(0, [] { AiStudioDialog::openCount().setValue(AiStudioDialog::openCount().value() - 1); });
    }
}

// While the state is open, the close goes through its close(), whose callback calls done(). Escape
// can therefore still end as Accepted when there is a result to report.
void AiStudioDialog::reject()
{
    if (!m_state->isOpen()) {
        AiVeilDialog::reject();
        return;
    }
    if (!m_state->busy)
        m_state->close();
}

QWidget *AiStudioDialog::buildHeader()
{
    auto *header = new QWidget(card());
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plain(u"✦"_s, header));
    QLabel *title = plain(tv::tr(u"החלפת רקע ויצירה ב-⁨AI⁩"_s), header, u"aiStudioTitle"_s);
    QFont font = title->font();
    font.setBold(true);
    font.setPixelSize(17);
    title->setFont(font);
    row->addWidget(title);
    row->addStretch(1);
    m_inProgressChip = new QPushButton(header);
    m_inProgressChip->setObjectName(u"aiStudioInProgress"_s);
    m_inProgressChip->setFlat(true);
    connect(m_inProgressChip, &QPushButton::clicked, this, [this] { m_state->selectTab(StudioTab::gallery); });
    row->addWidget(m_inProgressChip);
    if (QWidget *action = buildStudioHeaderAction(*m_state, header)) {
        // The mark is what rebuild() searches for to hide the action outside the ready tab, so no
        // member has to point to it.
        action->setProperty("readyTabOnly", true);
        row->addWidget(action);
    }
    m_close = new QPushButton(u"✕"_s, header);
    m_close->setObjectName(u"aiStudioClose"_s);
    m_close->setFlat(true);
    m_close->setToolTip(tv::tr(u"סגור"_s));
    connect(m_close, &QPushButton::clicked, this, [this] { m_state->close(); });
    row->addWidget(m_close);
    return header;
}

QWidget *AiStudioDialog::buildTabBar()
{
    auto *bar = new QWidget(card());
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The order must follow the integer values of StudioTab: rebuild() takes a button's position
    // in m_tabs as its tab number.
    const std::tuple<StudioTab, QString, QString> tabs[] = {
        {StudioTab::ready, u"🖼"_s, tv::tr(u"רקעים מוכנים"_s)},
        {StudioTab::ai, u"✦"_s, tv::tr(u"יצירה ב-⁨AI⁩"_s)},
        {StudioTab::gallery, u"▦"_s, tv::tr(u"התמונות שיצרתי"_s)},
    };
    for (const auto &[tab, icon, label] : tabs) {
        auto *button = new QPushButton(bar);
        button->setObjectName(u"aiStudioTab"_s + QString::number(int(tab)));
        button->setMinimumHeight(44);
        // The button has no text of its own; icon, name and badge are child widgets laid out
        // inside it.
        auto *inside = new QHBoxLayout(button);
        inside->setContentsMargins(8, 4, 8, 4);
        inside->addWidget(plain(icon, button, u"aiStudioTabIcon"_s));
        // In the smallest window a long tab name ends in an ellipsis (the
        // whole name in its tooltip) rather than being cut at the badge.
        auto *text = new TextLabel(label, button);
        text->setObjectName(u"aiStudioTabLabel"_s);
        text->setElided(1);
        text->setToolTip(label);
        // Ignoring the preferred width stops a long name from widening its button, so the three
        // tabs can keep equal shares of the bar.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        inside->addWidget(text, 1);
        QWidget *badge = nullptr;
        if (tab == StudioTab::ready) {
            badge = new FreeBadge(button);
        } else if (tab == StudioTab::ai) {
            badge = new AiLabelChip(tv::tr(u"בקרדיטים"_s), button);
        } else {
            // Created empty; rebuild() writes the number of creations into it.
            m_galleryCount = plain(QString(), button, u"aiStudioGalleryCount"_s);
            QFont font = m_galleryCount->font();
            font.setBold(true);
            m_galleryCount->setFont(font);
            badge = m_galleryCount;
        }
        // Lets clicks on the badge and the name fall through to the button they cover.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(badge, 0, Qt::AlignVCenter); // a pill, not the button's height
        connect(button, &QPushButton::clicked, this, [this, tab] { m_state->selectTab(tab); });
        row->addWidget(button, 1);
        // m_tabs and m_tabLooks grow together, and rebuild() uses one index for both.
        m_tabs << button;
        m_tabLooks << new AiLookBlend(
            0, 200, [button](double t) { button->setStyleSheet(tabStyle(button, t)); }, button);
    }
    return bar;
}

QWidget *AiStudioDialog::buildChooser()
{
    // Created without a parent; the stacked widget takes it over when the constructor adds it as a
    // page.
    m_chooser = new QWidget;
    m_chooser->setObjectName(u"aiStudioChooser"_s);
    auto *column = new QVBoxLayout(m_chooser);
    column->setContentsMargins(0, 0, 0, 0);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(plain(u"🖼"_s, m_chooser));
    QLabel *title = plain(tv::tr(u"על איזו תמונה לעבוד?"_s), m_chooser);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    titleRow->addWidget(title, 1);
    m_chooserCancel = new QPushButton(tv::tr(u"ביטול"_s), m_chooser);
    m_chooserCancel->setObjectName(u"aiStudioChooserCancel"_s);
    m_chooserCancel->setFlat(true);
    connect(m_chooserCancel, &QPushButton::clicked, this, [this] {
        // The selected photo was kept while picking, so clearing the flag is enough to bring the
        // work row back.
        m_state->pickingPhoto = false;
        m_state->rebuild();
    });
    titleRow->addWidget(m_chooserCancel);
    m_upload = new QPushButton(u"⇪ "_s + tv::tr(u"העלאת תמונה מהמחשב"_s), m_chooser);
    m_upload->setObjectName(u"aiStudioUpload"_s);
    connect(m_upload, &QPushButton::clicked, this, [this] {
        QCoro::Task<> adding = m_state->addImageFromDisk();
        Q_UNUSED(adding);
    });
    titleRow->addWidget(m_upload);
    column->addLayout(titleRow);

    m_chooserEmpty = plain(tv::tr(u"עדיין אין תמונות באירוע. העלו תמונה מהמחשב כדי להתחיל."_s), m_chooser,
                           u"aiStudioChooserEmpty"_s);
    m_chooserEmpty->setWordWrap(true);
    m_chooserEmpty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_chooserEmpty);

    auto *scroll = new QScrollArea(m_chooser);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the tile box as wide as the viewport, so a resize wraps the tiles anew while only the
    // height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tileHost = new FlowBox;
    m_tileHost->setObjectName(u"aiStudioTiles"_s);
    scroll->setWidget(m_tileHost);
    column->addWidget(scroll, 1);
    return m_chooser;
}

// Builds the column without widths: the column, the photo frame and the button get theirs in
// rebuild(), as they depend on the room available and the photo's proportions.
QWidget *AiStudioDialog::buildWorkingColumn()
{
    m_workColumn = new QWidget;
    m_workColumn->setObjectName(u"aiStudioWorkingColumn"_s);
    auto *column = new QVBoxLayout(m_workColumn);
    column->setContentsMargins(4, 0, 4, 0);
    QLabel *caption = plain(tv::tr(u"התמונה שבעבודה"_s), m_workColumn);
    caption->setStyleSheet(u"color: palette(highlight); font-weight: bold;"_s);
    column->addWidget(caption);
    m_workPhoto = new QLabel(m_workColumn);
    m_workPhoto->setObjectName(u"aiStudioWorkingPhoto"_s);
    m_workPhoto->setAlignment(Qt::AlignCenter);
    m_workPhoto->setStyleSheet(u"QLabel { border: 2.5px solid palette(highlight); border-radius: 12px; }"_s);
    column->addWidget(m_workPhoto, 0, Qt::AlignHCenter);
    m_replace = new QPushButton(tv::tr(u"החלפת תמונה"_s), m_workColumn);
    m_replace->setObjectName(u"aiStudioReplacePhoto"_s);
    connect(m_replace, &QPushButton::clicked, this, [this] {
        if (m_state->busy)
            return;
        // Only the flag changes and the selection stays, which is what lets the chooser offer its
        // cancel button.
        m_state->pickingPhoto = true;
        m_state->rebuild();
    });
    column->addWidget(m_replace);
    column->addStretch(1);
    return m_workColumn;
}

void AiStudioDialog::showEvent(QShowEvent *event)
{
    AiVeilDialog::showEvent(event);
    // A dialog can be hidden and shown again; counting and opening the viewer must happen once.
    // The zero timer waits for control to return to the event loop, and with the dialog as its
    // context it is dropped if the dialog dies first.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    QTimer::singleShot(0, this, &AiStudioDialog::afterFirstFrame);
}

void AiStudioDialog::afterFirstFrame()
{
    if (!m_state->isOpen())
        return;
    // Set together with the increment, so that the destructor takes back exactly what was added.
    m_counted = true;
    openCount().increment();
    if (!m_options.creationPath)
        return;
    const QList<AiCreation> &creations = m_state->creations;
    // Opens the viewer on the first creation with the requested path. If none matches, the studio
    // simply stays on its tab.
    for (int i = 0; i < creations.size(); ++i) {
        if (creations[i].path == *m_options.creationPath) {
            QCoro::Task<> viewing = openStudioCreationViewer(*m_state, this, i);
            Q_UNUSED(viewing);
            return;
        }
    }
}

void AiStudioDialog::resizeEvent(QResizeEvent *event)
{
    AiVeilDialog::resizeEvent(event);
    placeOverlay();
    // The photo column is computed from the body's width, so a new size needs more than the
    // layouts can do alone.
    rebuild();
}

void AiStudioDialog::placeOverlay()
{
    m_overlay->setGeometry(card()->rect());
    m_overlay->raise();
}

// Runs on each rebuild, whichever page is showing, so it separates the costly part from the cheap
// one: tiles are made again only when the list of ids or its order differs, while selection and
// busy looks are refreshed each time.
void AiStudioDialog::rebuildChooser()
{
    const QList<ImageItem> images = m_state->imageStore.images();
    QStringList ids;
    for (const ImageItem &image : images)
        ids << image.id();
    auto *flow = static_cast<FlowBox *>(m_tileHost);
    if (ids != m_tileIds) {
        // The photos changed: tiles are made again, after the click that
        // may have caused it has returned.
        for (AiSelectableTile *tile : m_tiles) {
            // deleteLater() leaves the old tile alive for a moment, so it is hidden at once to
            // keep it from showing among the new ones.
            tile->hide();
            tile->deleteLater();
        }
        m_tiles.clear();
        flow->items.clear();
        for (const ImageItem &image : images) {
            // A missing or empty thumbnail path falls back to the photo itself.
            const QString path
                = image.thumbnailPath() && !image.thumbnailPath()->isEmpty() ? *image.thumbnailPath() : image.path();
            auto *thumbnail = new AiFileThumbnail(path, 520);
            auto *tile
                = new AiSelectableTile(thumbnail, {.width = kTileWidth, .height = kTileHeight}, nullptr, m_tileHost);
            tile->setProperty("imageId", image.id());
            // The id is captured by value, because the image list is local to this call and the
            // tap comes later.
            connect(tile, &AiSelectableTile::tapped, this, [this, id = image.id()] { m_state->choosePhoto(id); });
            // Qt does not show a child that is added to an already visible parent, so the tile
            // must be shown explicitly.
            tile->show();
            m_tiles << tile;
            flow->items << tile;
        }
        m_tileIds = ids;
        flow->relayout();
    }
    const std::optional<ImageItem> selected = m_state->selectedImage();
    for (AiSelectableTile *tile : m_tiles) {
        AiSelectableTile::Look look = tile->look();
        look.selected = selected && tile->property("imageId").toString() == selected->id();
        look.busy = m_state->busy;
        tile->setLook(look);
    }
    m_chooserEmpty->setVisible(images.isEmpty());
    // Cancel needs a photo to go back to; without a selection the chooser is the only place to be.
    m_chooserCancel->setVisible(m_state->pickingPhoto && selected.has_value());
    m_upload->setEnabled(!m_state->busy);
}

// Brings the widgets in line with the state. It may run at any time and any number of times, so
// each step sets an outcome from the current state rather than toggling what was there before.
void AiStudioDialog::rebuild()
{
    AiStudioState &s = *m_state;
    const StudioTab tab = s.tab;
    const std::optional<ImageItem> selected = s.selectedImage();
    // A photo is being worked on only if one is selected and the user is not choosing another;
    // this decides between work row and chooser and also whether the create bar shows.
    const bool working = selected && !s.pickingPhoto;

    const int active = s.jobs.activeCount();
    m_inProgressChip->setVisible(active > 0);
    m_inProgressChip->setText(
        u"◌ "_s
        + (active == 1 ? tv::tr(u"יצירה אחת בתהליך"_s) : tv::tr(u"{0} יצירות בתהליך"_s, {QString::number(active)})));
    for (QWidget *action : card()->findChildren<QWidget *>()) {
        if (action->property("readyTabOnly").toBool())
            action->setVisible(tab == StudioTab::ready);
    }
    m_close->setEnabled(!s.busy);

    for (int i = 0; i < m_tabs.size(); ++i) {
        const bool current = i == int(tab);
        m_tabs[i]->setEnabled(!s.busy);
        // The studio opens on its tab; only later changes move.
        if (m_tabLooksSet)
            m_tabLooks[i]->moveTo(current ? 1 : 0);
        else
            m_tabLooks[i]->jumpTo(current ? 1 : 0);
    }
    m_tabLooksSet = true;
    m_galleryCount->setText(QString::number(s.creations.size()));

    m_balanceBar->setVisible(tab == StudioTab::ai);
    m_balanceBar->setCost(s.creditCost());

    // The gallery comes first because it needs no photo. The other two tabs share the work row, or
    // the chooser while there is no working photo.
    if (tab == StudioTab::gallery) {
        m_body->setCurrentWidget(m_galleryPanel);
    } else if (working) {
        m_body->setCurrentWidget(m_workRow);
        m_panels->setCurrentIndex(tab == StudioTab::ready ? 0 : 1);
        const WorkingPhotoSizes sizes = workingPhotoSizes(m_body->width(), selected->dimensions());
        m_workColumn->setFixedWidth(int(sizes.columnWidth));
        const QSize frame(int(sizes.frameWidth), int(sizes.frameHeight));
        // Decoding the photo is slow and rebuild() runs often, so the pixmap is loaded again only
        // for another photo or another frame size.
        if (m_workPhotoId != selected->id() || m_workPhoto->size() != frame) {
            m_workPhotoId = selected->id();
            m_workPhoto->setFixedSize(frame);
            m_workPhoto->setPixmap(workingPhotoPixmap(selected->path(), frame));
        }
        m_replace->setFixedWidth(int(sizes.buttonWidth));
        m_replace->setEnabled(!s.busy);
    } else {
        m_body->setCurrentWidget(m_chooser);
    }
    // Done even when the chooser is hidden, so its tiles are already right when it is switched to.
    rebuildChooser();

    m_errorBox->setVisible(s.errorText.has_value());
    m_errorBox->setText(s.errorText ? u"⚠ "_s + *s.errorText : QString());
    const bool sent = tab == StudioTab::ai && s.lastSentTitle.has_value();
    m_sentNotice->setVisible(sent);
    if (sent)
        m_sentText->setText(tv::tr(
            u"\"{0}\" נשלח ליצירה — בחרו את התמונה הבאה, או סגרו והמשיכו לעבוד. התוצאה תתווסף ליד התמונה המקורית."_s,
            {*s.lastSentTitle}));
    if (m_createBar)
        m_createBar->setVisible(tab == StudioTab::ai && working);

    m_overlay->setVisible(s.busy);
    // The overlay's texts are left alone when idle, as nobody sees them then.
    if (s.busy) {
        placeOverlay();
        auto *ring = static_cast<ProgressArc *>(m_overlayRing);
        // What counts is whether a progress value exists, not its size: a known 0 already shows
        // the ring and "0%". A share of 0.456 reads 46%; without a share the line shows the
        // elapsed seconds instead.
        m_overlaySpinner->setVisible(!s.progress);
        ring->setVisible(s.progress.has_value());
        if (s.progress)
            ring->setValue(*s.progress);
        m_busyText->setText(s.busyText);
        m_busySubText->setVisible(!s.busySubText.isEmpty());
        m_busySubText->setText(s.busySubText);
        m_busyLine->setText(
            s.progress ? QString::number(qRound(*s.progress * 100)) + u'%'
                       : tv::tr(u"לוקח בדרך כלל 20–60 שניות · {0} שנ׳"_s, {QString::number(s.elapsedSeconds)}));
    }
}

QCoro::Task<std::optional<AiStudioResult>> showAiStudio(QWidget *context, AiStudioServices services,
                                                        AiStudioDialog::Options options)
{
    auto *dialog = new AiStudioDialog(context, std::move(services), std::move(options));
    // The dialog may be destroyed with its parent during the wait below, so after it the dialog is
    // reached only through this guard.
    QPointer<AiStudioDialog> guard(dialog);
    Completion<int> closed;
    // Queued, so that the waiting coroutine resumes after the finished signal and the handlers
    // behind it have returned, not in the middle of them.
    QObject::connect(
        dialog, &QDialog::finished, dialog, [closed](int code) mutable { closed.complete(code); },
        Qt::QueuedConnection);
    // Covers a dialog destroyed without finishing, or before the queued call arrived; otherwise
    // the caller would wait forever.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
    dialog->open();
    co_await closed;
    // Copied out before the dialog is released. A dialog that is already gone counts as closed
    // without a result.
    std::optional<AiStudioResult> result = guard ? guard->result() : std::nullopt;
    if (guard)
        guard->deleteLater();
    // deleteLater() has only posted the deletion, so for a dialog still alive here the change
    // count rises before its destructor schedules the drop of the open count.
    AiStudioDialog::onClosed(result);
    co_return result;
}

QCoro::Task<std::optional<AiStudioResult>> showAiStudio(QWidget *context, StudioTab tab, std::optional<QString> imageId,
                                                        std::optional<QString> creationPath, bool closeAfterSubmit)
{
    Preferences &preferences = locate<Preferences>();
    const QString support = platform::appFolderPath(platform::AppFolder::Support);
    Clock &clock = systemClock();
    // The registry can be null, in which case the studio gets a null file picker.
    platform::PluginRegistry *plugins = hostLink().plugins;
    // Images, credits and jobs are the app's registered services, shared with other code. The
    // creation and background stores are made anew for each studio and handed over as shared
    // pointers.
    AiStudioServices services {
        .images = locate<ImageStore>(),
        .credits = locate<AiCreditsService>(),
        .jobs = locate<AiJobsService>(),
        .creations = std::make_shared<AiCreationsStore>(preferences, support, clock),
        .aiBackgrounds = std::make_shared<AiBackgroundsStore>(preferences, support, clock),
        .userBackgrounds = std::make_shared<UserBackgroundsStore>(preferences),
        .picker = plugins ? plugins->filePicker() : nullptr,
        .clock = clock,
    };
    // Named: GCC 12 mishandles braced temporaries inside co_await.
    AiStudioDialog::Options options {tab, std::move(imageId), std::move(creationPath), closeAfterSubmit};
    co_return co_await showAiStudio(context, std::move(services), std::move(options));
}

} // namespace tv
