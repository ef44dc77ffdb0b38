/*
 * Shows and steers the automatic edit without running it: the button and the slider only emit
 * signals, and the owner answers with a new look through setLook(). sync() is the one place where
 * the look reaches the child widgets; it runs at construction, on a changed look and when the
 * language notifier fires. The children must therefore exist before the first sync().
 */
#include "app/adjust/auto_edit_card.h"

#include "app/adjust/edit_controls.h"
#include "app/core/text_label.h"
#include "app/core/texts.h"
#include "app/shell/material_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include <cmath>

namespace tv {

using namespace Qt::StringLiterals;

namespace {
constexpr char32_t kAutoGlyph = 0xE663; // auto fix high
} // namespace

QString autoEditStrengthText(double strength)
{
    // Rounding hides binary noise: 0.55 * 100 may come out a hair off 55 and still reads 55%.
    return QString::number(std::llround(strength * 100)) + u"%"_s;
}

AutoEditCard::AutoEditCard(AutoEditCardLook look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
    setObjectName(u"autoEditCard"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *run = new QPushButton(this);
    run->setObjectName(u"autoEditButton"_s);
    run->setCursor(Qt::PointingHandCursor);
    auto *inner = new QHBoxLayout(run);
    inner->setContentsMargins(8, 0, 8, 0);
    m_ring = new BusyRing(12, 1.8, run);
    m_ring->setObjectName(u"autoEditRing"_s);
    // The ring sits at the leading edge, over the blanks that sync() puts before the busy text.
    inner->addWidget(m_ring);
    inner->addStretch(1);
    m_run = run;
    row->addWidget(run);
    m_slider = new StepSlider(this);
    m_slider->setObjectName(u"autoEditStrength"_s);
    m_slider->setRange(kMinStrength, kMaxStrength, kStrengthDivisions);
    row->addWidget(m_slider, 1);
    m_percent = new TextLabel(this);
    m_percent->setObjectName(u"autoEditPercent"_s);
    m_percent->setMinimumWidth(34);
    m_percent->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    row->addWidget(m_percent);
    connect(run, &QPushButton::clicked, this, &AutoEditCard::runRequested);
    // A move leaves m_look alone; the percent text follows once the owner passes the new strength
    // to setLook().
    connect(m_slider, &StepSlider::moved, this, &AutoEditCard::strengthChanged);
    connect(m_slider, &StepSlider::released, this, &AutoEditCard::strengthChangeEnded);
    connect(&isEnglishNotifier(), &BoolNotifier::changed, this, &AutoEditCard::sync);
    sync();
}

void AutoEditCard::setLook(const AutoEditCardLook &look)
{
    if (look == m_look)
        return;
    m_look = look;
    sync();
}

QLabel *AutoEditCard::strengthLabel() const
{
    return m_percent;
}

void AutoEditCard::sync()
{
    auto *run = static_cast<QPushButton *>(m_run);
    if (m_look.running) {
        // The ring stands in for the icon; the label keeps its place.
        run->setText(u"      "_s + tv::tr(u"מעבד..."_s));
        run->setToolTip(tv::tr(u"אפשר לעצור בפס העיבוד למעלה"_s));
    } else {
        // The glyph itself is not drawn; it only decides whether ✦ precedes the label.
        run->setText(materialIcon(kAutoGlyph).isEmpty() ? tv::tr(u"עריכה אוטומטית"_s)
                                                        : u"✦ "_s + tv::tr(u"עריכה אוטומטית"_s));
        run->setToolTip(tv::tr(u"מנתח את התמונה ומתקן אור וצבע"_s));
    }
    m_ring->setVisible(m_look.running);
    run->setEnabled(!m_look.running && m_look.enabled);
    m_slider->setToolTip(tv::tr(u"עוצמה"_s));
    // Has no effect while the user holds the thumb, so an incoming look cannot pull it away.
    m_slider->setDoubleValue(m_look.strength);
    m_percent->setText(autoEditStrengthText(m_look.strength));
}

} // namespace tv
