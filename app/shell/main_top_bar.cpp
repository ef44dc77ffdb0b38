/*
 * Builds the window's title bar from a look value and turns mouse gestures on it into window moves
 * and maximising. A changed look or language leads to rebuild, which discards the whole content
 * widget and makes a new one, so no item is updated in place. Button clicks are connected to the
 * bar's own signals, and the bar outlives its content, so a host's connections stay valid. rebuild
 * ends with watchForDrags, which puts the bar's event filter on itself and the widgets inside;
 * eventFilter then follows a press through m_pressed and m_pressAt until it becomes a move or
 * ends.
 */
#include "app/shell/main_top_bar.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/chrome_button.h"
#include "app/shell/window_buttons.h"
#include "platform/plugins.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// Limits of the zoom value, which grows as the view zooms out: at 6 the zoom out button is
// disabled, at 2 zoom in is, and at the default 4 both work.
constexpr int kZoomMin = 2;
constexpr int kZoomMax = 6;

// The zoom buttons and their label in a faint outlined box.
class ZoomGroup : public QWidget
{
public:
    explicit ZoomGroup(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(u"zoomGroup"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(currentAppTheme().colors.outline, 0.3), 1));
        p.setBrush(Qt::NoBrush);
        // The half pixel centres the 1-pixel pen on the pixel grid, so the line stays crisp; the
        // other 8 keep the box clear of the top and bottom. In a group 56 high it runs from 8.5 to
        // 47.5.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 8.5, -0.5, -8.5), 6, 6);
    }
};

} // namespace

MainTopBar::MainTopBar(MainTopBarLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    setObjectName(u"mainTopBar"_s);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bar's own order never mirrors: back at the left, window buttons at
    // the right, in Hebrew too.
    setLayoutDirection(Qt::LeftToRight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // Its texts and tooltips are set when it is made.
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &MainTopBar::rebuild);
}

// An equal look keeps the present items, so a host may call this often without disturbing a press
// in progress.
void MainTopBar::setLook(const MainTopBarLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    rebuild();
}

// A label given in the look wins, even an empty one, since only its presence is tested; otherwise
// a value of 4 gives 4×4.
QString MainTopBar::zoomText() const
{
    if (m_look.zoomLabel)
        return *m_look.zoomLabel;
    const QString step = QString::number(m_look.zoomValue);
    return step + u"×"_s + step;
}

void MainTopBar::rebuild()
{
    // The widget that took the press is about to go, so its release may not come through the
    // filter.
    m_pressed = false;
    if (m_content) {
        // The old content may hold the button whose click led here: out of
        // the tree now, deleted once that click has unwound.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(u"mainTopBarContent"_s);
    layout()->addWidget(m_content);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    using Action = void (MainTopBar::*)();
    auto iconButton = [&](char32_t icon, int size, const QString &tooltip, Action action, const QString &name,
                          ChromeButton::Kind kind = ChromeButton::Kind::icon) {
        auto *button = new ChromeButton(kind, icon, size);
        button->setObjectName(name);
        if (!tooltip.isEmpty())
            button->setToolTip(tooltip);
        connect(button, &QAbstractButton::clicked, this, action);
        return button;
    };

    if (m_look.showBack) {
        auto *back = m_look.backFilled
            ? iconButton(0xE092, 24, tv::tr(u"חזרה"_s), &MainTopBar::backRequested, u"backButton"_s,
                         ChromeButton::Kind::filledIcon)
            : iconButton(0xE092, 24, tv::tr(u"חזרה"_s), &MainTopBar::backRequested, u"backButton"_s);
        row->addSpacing(4);
        row->addWidget(back);
    }

    EventCounterLook counters;
    counters.title = m_look.title;
    counters.pagesPrinted = m_look.pagesPrinted;
    counters.currencySymbol = m_look.currencySymbol;
    counters.costText = m_look.costText;
    counters.showPagesPrinted = m_look.showPagesPrinted;
    counters.showCost = m_look.showCost;
    counters.showResetEvent = m_look.showResetEvent;
    // The header belongs to the content and is replaced with it, so a pointer from header() must
    // not be kept across a rebuild.
    m_header = new EventCounterHeader(std::move(counters));
    connect(m_header, &EventCounterHeader::costTapped, this, &MainTopBar::costTapped);
    connect(m_header, &EventCounterHeader::resetEventRequested, this, &MainTopBar::resetEventRequested);
    row->addSpacing(8);
    // The stretch of 1 gives the header the spare width, which pushes what follows to the right
    // edge.
    row->addWidget(m_header, 1);

    auto *zoom = new ZoomGroup;
    auto *zoomRow = new QHBoxLayout(zoom);
    zoomRow->setContentsMargins(2, 0, 2, 0);
    zoomRow->setSpacing(0);
    auto *zoomOut = iconButton(0xE6FE, 18, tv::tr(u"זום אאוט"_s), &MainTopBar::zoomOutRequested, u"zoomOutButton"_s);
    zoomOut->setMinimumSide(32);
    zoomOut->setEnabled(m_look.zoomValue < kZoomMax);
    auto *zoomLabel = new QLabel(zoomText());
    zoomLabel->setObjectName(u"zoomLabel"_s);
    zoomLabel->setTextFormat(Qt::PlainText);
    QFont labelFont = currentAppTheme().text.bodySmall.font(font());
    labelFont.setPixelSize(11);
    labelFont.setWeight(QFont::Medium);
    zoomLabel->setFont(labelFont);
    zoomLabel->setAlignment(Qt::AlignCenter);
    auto *zoomIn = iconButton(0xE6FD, 18, tv::tr(u"זום אין"_s), &MainTopBar::zoomInRequested, u"zoomInButton"_s);
    zoomIn->setMinimumSide(32);
    zoomIn->setEnabled(m_look.zoomValue > kZoomMin);
    zoomRow->addWidget(zoomOut);
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(zoomIn);
    row->addWidget(zoom);
    row->addSpacing(4);

    if (m_look.showRecentPrints) {
        // With a count of 3 the tooltip carries the 3 and the button works; at 0 it stays in the
        // row, disabled, with the tooltip that says there are none.
        const bool any = m_look.recentPrintsCount >= 1;
        auto *recent = iconButton(0xE314, 24,
                                  any ? tv::tr(u"הדפסות אחרונות ({0})"_s, {QString::number(m_look.recentPrintsCount)})
                                      : tv::tr(u"אין הדפסות אחרונות"_s),
                                  &MainTopBar::recentPrintsRequested, u"recentPrintsButton"_s);
        recent->setEnabled(any);
        // A disabled button shows no tooltip in Qt unless told to.
        recent->setAttribute(Qt::WA_AlwaysShowToolTips);
        row->addWidget(recent);
    }
    row->addWidget(
        iconButton(0xEFA0, 24, tv::tr(u"יצירת מסגרת"_s), &MainTopBar::createFrameRequested, u"createFrameButton"_s));
    if (m_look.showCreateCollage)
        row->addWidget(iconButton(0xF298, 24, tv::tr(u"יצירת קולאז׳"_s), &MainTopBar::createCollageRequested,
                                  u"createCollageButton"_s));
    if (m_look.showStatistics)
        row->addWidget(
            iconButton(0xE0CC, 24, tv::tr(u"סטטיסטיקות"_s), &MainTopBar::statisticsRequested, u"statisticsButton"_s));
    row->addWidget(iconButton(0xE57F, 24, QString(), &MainTopBar::settingsRequested, u"settingsButton"_s));
    row->addWidget(iconButton(0xE33D, 24, QString(), &MainTopBar::aboutRequested, u"aboutButton"_s));
    row->addSpacing(4);
    row->addWidget(new WindowButtons);
    row->addSpacing(4);
    m_content->show();

    // Texts follow the language even though the bar itself does not.
    for (QWidget *child : m_content->findChildren<QWidget *>()) {
        if (qobject_cast<ChromeButton *>(child) || qobject_cast<QLabel *>(child))
            child->setLayoutDirection(appTextDirection());
    }
    // Comes last, as the walk reaches just the widgets that exist by now; during the first build
    // no filter is in place yet to report added ones.
    watchForDrags(this);
}

void MainTopBar::watchForDrags(QObject *object)
{
    // A widget can be reached twice, by this walk and by ChildAdded; it still ends up with one
    // filter, so an event on it is not handled twice.
    object->removeEventFilter(this);
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType())
            watchForDrags(child);
    }
}

bool MainTopBar::isOnButton(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (qobject_cast<QAbstractButton *>(o) || qobject_cast<WindowButton *>(o))
            return true;
        if (qobject_cast<MainTopBar *>(o))
            break;
    }
    return false;
}

bool MainTopBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Items rebuilt inside (the counters when the header turns compact)
        // are drag handles too.
        if (auto *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            watchForDrags(child);
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The press is noted but passed on, so a button under it still gets its click.
            m_pressed = true;
            m_pressAt = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The held button is tested too, as a release can go unseen and would leave m_pressed set.
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            break;
        // With a drag distance of 10, a shift of 6 across and 3 down sums to 9 and still counts as
        // a click.
        if ((mouse->globalPosition().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            break;
        // Cleared before the hand-over, so one press starts at most one move; in full screen the
        // press is simply spent.
        m_pressed = false;
        auto *wm = appWindowManager();
        if (!wm || wm->isFullScreen())
            break;
        // The move takes the mouse; a button under it must not stay down
        // and fire when the window manager lets go.
        if (auto *button = qobject_cast<QAbstractButton *>(watched))
            button->setDown(false);
        wm->startMove();
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::MouseButtonDblClick:
        // On a button the double click goes through to it, so two quick zoom clicks do not
        // maximise the window.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !isOnButton(watched)) {
            toggleMaximized();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainTopBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), currentAppTheme().colors.surface);
}

void MainTopBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace tv
