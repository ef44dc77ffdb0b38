#include "app/faces/copies_stepper.h"

#include "app/shell/chrome_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace tv {

namespace {
constexpr char32_t kMinusIcon = 0xE15B;
constexpr char32_t kPlusIcon = 0xE145;
constexpr char32_t kBadgeIcon = 0xE65F;
constexpr int kButtonSide = 28;
} // namespace

CopiesStepper::CopiesStepper(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge,
                             QWidget *parent)
    : QWidget(parent)
{
    // Minus stays on the left in both languages, like the grid around it.
    setLayoutDirection(Qt::LeftToRight);
    m_minus = new ChromeButton(ChromeButton::Kind::icon, kMinusIcon, 18, QString(), this);
    m_plus = new ChromeButton(ChromeButton::Kind::icon, kPlusIcon, 18, QString(), this);
    m_badge = new ChromeButton(ChromeButton::Kind::icon, kBadgeIcon, 16, QString(), this);
    for (ChromeButton *button : {m_minus, m_plus, m_badge})
        button->setMinimumSide(kButtonSide);
    m_minus->setObjectName(QStringLiteral("copiesMinus"));
    m_plus->setObjectName(QStringLiteral("copiesPlus"));
    m_badge->setObjectName(QStringLiteral("smartCountBadge"));

    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(28);
    QFont font = m_label->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_minus);
    row->addWidget(m_label);
    row->addWidget(m_plus);
    row->addWidget(m_badge);

    connect(m_minus, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { step(+1); });
    connect(m_badge, &QAbstractButton::clicked, this, [this] {
        // The action may rebuild this control; the copy keeps it alive.
        if (const std::function<void()> onBadge = m_onBadge)
            onBadge();
    });

    setInputs(std::move(photo), std::move(onChanged), std::move(onBadge));
}

void CopiesStepper::setInputs(ImageItem photo, std::function<void(int)> onChanged, std::function<void()> onBadge)
{
    m_photo = std::move(photo);
    m_onChanged = std::move(onChanged);
    m_onBadge = std::move(onBadge);
    m_count = std::clamp(m_photo.duplicateCount(), kMinCopies, kMaxCopies);
    m_badge->setVisible(m_photo.smartCount().has_value());
    m_badge->setEnabled(bool(m_onBadge));
    refresh();
}

void CopiesStepper::step(int delta)
{
    const int next = std::clamp(m_count + delta, kMinCopies, kMaxCopies);
    if (next == m_count)
        return;
    m_count = next;
    refresh();
    if (const std::function<void(int)> onChanged = m_onChanged)
        onChanged(next);
}

void CopiesStepper::refresh()
{
    const QString text = QString::number(m_count);
    if (m_label->text() != text)
        m_label->setText(text);
    m_minus->setEnabled(m_count > kMinCopies);
    m_plus->setEnabled(m_count < kMaxCopies);
}

} // namespace tv
