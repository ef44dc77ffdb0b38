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
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 8.5, -0.5, -8.5), 6, 6);
    }
};

void call(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

MainTopBar::MainTopBar(MainTopBarInputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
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

namespace {

// What the bar shows, as opposed to what its buttons do.
bool sameLook(const MainTopBarInputs &a, const MainTopBarInputs &b)
{
    auto has = [](const std::function<void()> &f) { return bool(f); };
    return a.title == b.title && a.pagesPrinted == b.pagesPrinted && a.currencySymbol == b.currencySymbol
        && a.costText == b.costText && a.zoomValue == b.zoomValue && a.zoomLabel == b.zoomLabel
        && a.recentPrintsCount == b.recentPrintsCount && a.showPagesPrinted == b.showPagesPrinted
        && a.showCost == b.showCost && a.showResetEvent == b.showResetEvent && a.backFilled == b.backFilled
        && a.showCreateCollage == b.showCreateCollage && has(a.onBack) == has(b.onBack)
        && has(a.onRecentPrints) == has(b.onRecentPrints) && has(a.onStatistics) == has(b.onStatistics)
        && has(a.onCostTap) == has(b.onCostTap) && has(a.onResetEvent) == has(b.onResetEvent);
}

} // namespace

void MainTopBar::setInputs(MainTopBarInputs inputs)
{
    // The hosting screen hands new inputs on every rebuild; the bar is made
    // again only when what it shows changed. Its buttons read their actions
    // from the inputs when clicked, so new actions need no new bar.
    const bool unchanged = sameLook(inputs, m_inputs);
    m_inputs = std::move(inputs);
    if (!unchanged)
        rebuild();
}

QString MainTopBar::zoomText() const
{
    if (m_inputs.zoomLabel)
        return *m_inputs.zoomLabel;
    const QString step = QString::number(m_inputs.zoomValue);
    return step + u"×"_s + step;
}

void MainTopBar::rebuild()
{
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

    using Action = std::function<void()> MainTopBarInputs::*;
    // Copied before it is called: the action may hand this bar new inputs.
    auto current = [this](Action action) {
        return [this, action] {
            const std::function<void()> copy = m_inputs.*action;
            call(copy);
        };
    };
    auto iconButton = [&](char32_t icon, int size, const QString &tooltip, Action action, const QString &name,
                          ChromeButton::Kind kind = ChromeButton::Kind::icon) {
        auto *button = new ChromeButton(kind, icon, size);
        button->setObjectName(name);
        if (!tooltip.isEmpty())
            button->setToolTip(tooltip);
        connect(button, &QAbstractButton::clicked, this, current(action));
        return button;
    };

    if (m_inputs.onBack) {
        auto *back = m_inputs.backFilled
            ? iconButton(0xE092, 24, tv::tr(u"חזרה"_s), &MainTopBarInputs::onBack, u"backButton"_s,
                         ChromeButton::Kind::filledIcon)
            : iconButton(0xE092, 24, tv::tr(u"חזרה"_s), &MainTopBarInputs::onBack, u"backButton"_s);
        row->addSpacing(4);
        row->addWidget(back);
    }

    EventCounterInputs counters;
    counters.title = m_inputs.title;
    counters.pagesPrinted = m_inputs.pagesPrinted;
    counters.currencySymbol = m_inputs.currencySymbol;
    counters.costText = m_inputs.costText;
    if (m_inputs.onCostTap)
        counters.onCostTap = current(&MainTopBarInputs::onCostTap);
    if (m_inputs.onResetEvent)
        counters.onResetEvent = current(&MainTopBarInputs::onResetEvent);
    counters.showPagesPrinted = m_inputs.showPagesPrinted;
    counters.showCost = m_inputs.showCost;
    counters.showResetEvent = m_inputs.showResetEvent;
    m_header = new EventCounterHeader(std::move(counters));
    row->addSpacing(8);
    row->addWidget(m_header, 1);

    auto *zoom = new ZoomGroup;
    auto *zoomRow = new QHBoxLayout(zoom);
    zoomRow->setContentsMargins(2, 0, 2, 0);
    zoomRow->setSpacing(0);
    auto *zoomOut = iconButton(0xE6FE, 18, tv::tr(u"זום אאוט"_s), &MainTopBarInputs::onZoomOut, u"zoomOutButton"_s);
    zoomOut->setMinimumSide(32);
    zoomOut->setEnabled(m_inputs.zoomValue < kZoomMax);
    auto *zoomLabel = new QLabel(zoomText());
    zoomLabel->setObjectName(u"zoomLabel"_s);
    zoomLabel->setTextFormat(Qt::PlainText);
    QFont labelFont = currentAppTheme().text.bodySmall.font(font());
    labelFont.setPixelSize(11);
    labelFont.setWeight(QFont::Medium);
    zoomLabel->setFont(labelFont);
    zoomLabel->setAlignment(Qt::AlignCenter);
    auto *zoomIn = iconButton(0xE6FD, 18, tv::tr(u"זום אין"_s), &MainTopBarInputs::onZoomIn, u"zoomInButton"_s);
    zoomIn->setMinimumSide(32);
    zoomIn->setEnabled(m_inputs.zoomValue > kZoomMin);
    zoomRow->addWidget(zoomOut);
    zoomRow->addWidget(zoomLabel);
    zoomRow->addWidget(zoomIn);
    row->addWidget(zoom);
    row->addSpacing(4);

    if (m_inputs.onRecentPrints) {
        const bool any = m_inputs.recentPrintsCount >= 1;
        auto *recent = iconButton(0xE314, 24,
                                  any ? tv::tr(u"הדפסות אחרונות ({0})"_s, {QString::number(m_inputs.recentPrintsCount)})
                                      : tv::tr(u"אין הדפסות אחרונות"_s),
                                  &MainTopBarInputs::onRecentPrints, u"recentPrintsButton"_s);
        recent->setEnabled(any);
        // A disabled button shows no tooltip in Qt unless told to.
        recent->setAttribute(Qt::WA_AlwaysShowToolTips);
        row->addWidget(recent);
    }
    row->addWidget(iconButton(0xEFA0, 24, tv::tr(u"יצירת מסגרת"_s), &MainTopBarInputs::onCreateFrame, u"createFrameButton"_s));
    if (m_inputs.showCreateCollage)
        row->addWidget(
            iconButton(0xF298, 24, tv::tr(u"יצירת קולאז׳"_s), &MainTopBarInputs::onCreateCollage, u"createCollageButton"_s));
    if (m_inputs.onStatistics)
        row->addWidget(iconButton(0xE0CC, 24, tv::tr(u"סטטיסטיקות"_s), &MainTopBarInputs::onStatistics, u"statisticsButton"_s));
    row->addWidget(iconButton(0xE57F, 24, QString(), &MainTopBarInputs::onSettings, u"settingsButton"_s));
    row->addWidget(iconButton(0xE33D, 24, QString(), &MainTopBarInputs::onAbout, u"aboutButton"_s));
    row->addSpacing(4);
    row->addWidget(new WindowButtons);
    row->addSpacing(4);
    m_content->show();

    // Texts follow the language even though the bar itself does not.
    for (QWidget *child : m_content->findChildren<QWidget *>()) {
        if (qobject_cast<ChromeButton *>(child) || qobject_cast<QLabel *>(child))
            child->setLayoutDirection(appTextDirection());
    }
    watchForDrags(this);
}

void MainTopBar::watchForDrags(QObject *object)
{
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
            m_pressed = true;
            m_pressAt = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            break;
        if ((mouse->globalPosition().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            break;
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
