#include "app/printui/print_sidebar.h"

#include "app/core/result.h"
#include "app/core/service_locator.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/printui/supply_level_chip.h"
#include "app/shell/app_theme.h"
#include "app/shell/support_contact_dialog.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

int totalCopies(const QList<ImageItem> &photos)
{
    int copies = 0;
    for (const ImageItem &photo : photos)
        copies += photo.duplicateCount();
    return copies;
}

} // namespace

PrintSidebarLook PrintSidebarLook::of(const QList<ImageItem> &photos, bool copiesOnly)
{
    return PrintSidebarLook {int(photos.size()), totalCopies(photos), copiesOnly};
}

// An on/off switch showing the state it is given; flipping it asks the
// owner, which hands the new state back with its next look.
class CopiesOnlySwitch : public QAbstractButton
{
public:
    explicit CopiesOnlySwitch(QWidget *parent = nullptr)
        : QAbstractButton(parent)
    {
        setObjectName(u"copiesOnlySwitch"_s);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    bool isOn() const { return m_on; }
    void setOn(bool on)
    {
        m_on = on;
        update();
    }

    QSize sizeHint() const override { return QSize(40, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColorScheme &c = currentAppTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(m_on ? Qt::NoPen : QPen(c.outline, 1.5));
        p.setBrush(m_on ? c.primary : c.surfaceVariant);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const double thumb = m_on ? track.height() - 6 : track.height() - 10;
        // On sits at the end of the reading direction.
        const bool atRight = m_on != (layoutDirection() == Qt::RightToLeft);
        const double cx = atRight ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? c.onPrimary : c.outline);
        p.drawEllipse(QPointF(cx, track.center().y()), thumb / 2, thumb / 2);
    }

private:
    bool m_on = false;
};

PrintSidebar::PrintSidebar(PrintSidebarLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_stallMonitor(std::make_unique<UiStallMonitor>())
{
    setObjectName(u"printSidebar"_s);
    m_stallMonitor->start();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *title = new TextLabel(tv::tr(u"הדפסה"_s));
    QFont titleFont = currentAppTheme().text.titleMedium.font(font());
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    column->addWidget(title);

    auto *switchRow = new QHBoxLayout;
    m_switch = new CopiesOnlySwitch;
    connect(m_switch, &QAbstractButton::clicked, this, &PrintSidebar::copiesOnlyToggled);
    auto *switchLabel = new TextLabel(tv::tr(u"רק תמונות עם עותקים"_s));
    switchLabel->setBuddy(m_switch);
    switchRow->addWidget(m_switch);
    switchRow->addWidget(switchLabel, 1);
    column->addLayout(switchRow);

    m_photoCount = new TextLabel;
    m_photoCount->setObjectName(u"printPhotoCount"_s);
    column->addWidget(m_photoCount);
    m_copyCount = new TextLabel;
    m_copyCount->setObjectName(u"printCopyCount"_s);
    column->addWidget(m_copyCount);

    auto *notYet = new TextLabel(notAvailableFailure().message);
    notYet->setObjectName(u"printNotAvailable"_s);
    notYet->setWordWrap(true);
    column->addWidget(notYet);
    column->addStretch(1);

    applyLook();
}

PrintSidebar::~PrintSidebar()
{
    m_stallMonitor->stop();
}

void PrintSidebar::setLook(const PrintSidebarLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    applyLook();
}

void PrintSidebar::applyLook()
{
    m_switch->setOn(m_look.copiesOnly);
    m_photoCount->setText(tv::tr(u"תמונות: {0}"_s, {QString::number(m_look.photoCount)}));
    m_copyCount->setText(tv::tr(u"עותקים: {0}"_s, {QString::number(m_look.copyCount)}));
}

PrintStatusBar::PrintStatusBar(PrintStatusBarLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    setObjectName(u"printStatusBar"_s);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(16);
    const QFont small = currentAppTheme().text.bodySmall.font(font());
    auto label = [&](const QString &name) {
        auto *l = new TextLabel;
        l->setObjectName(name);
        l->setFont(small);
        return l;
    };
    m_photoCount = label(u"statusPhotoCount"_s);
    m_copyCount = label(u"statusCopyCount"_s);
    m_version = label(u"statusVersion"_s);
    row->addWidget(new SupplyLevelChip(serviceLocator().find<PrinterSupplyService>(), this));
    row->addWidget(m_photoCount);
    row->addWidget(m_copyCount);
    row->addWidget(new SupportContactDialog(defaultSupportContacts(), {}, this));
    row->addStretch(1);
    row->addWidget(m_version);
    applyLook();
}

void PrintStatusBar::setLook(const PrintStatusBarLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    applyLook();
}

void PrintStatusBar::applyLook()
{
    const int photos = m_look.statistics.value(u"totalImages"_s).toInt();
    const int copies = m_look.statistics.value(u"totalCopies"_s).toInt();
    m_photoCount->setText(tv::tr(u"תמונות: {0}"_s, {QString::number(photos)}));
    m_copyCount->setText(tv::tr(u"עותקים: {0}"_s, {QString::number(copies)}));
    m_version->setText(m_look.versionLabel);
}

void PrintStatusBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), currentAppTheme().colors.surfaceContainerLow);
    p.fillRect(QRect(0, 0, width(), 1), withOpacity(currentAppTheme().colors.outline, 0.2));
}

} // namespace tv
