/*
 * Asks for the gamma of a single print. The value lives in a small state object that clamps it;
 * slider and reset both go through setGamma(), which stores it and then refreshes the controls
 * from the state. Only the print button copies the value into the result. The coroutine at the end
 * opens the dialog, waits for it to finish and answers the chosen gamma, or none if the dialog is
 * gone by then.
 */
#include "app/printui/print_gamma_dialog.h"

#include "app/core/texts.h"
#include "app/shell/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv {

namespace {

// Rounds to the nearest step instead of cutting off: a quotient that comes out as 22.9999 must
// give step 23, where a plain cast would give 22.
int stepOf(double gamma)
{
    return int(std::lround(gamma / kPrintGammaStep));
}

} // namespace

// A starting value outside the limits is pulled to the nearer one, so it fits the slider's range,
// which is built from the same limits.
PrintGammaDialogState::PrintGammaDialogState(double initialGamma)
    : m_gamma(std::clamp(initialGamma, kPrintGammaMin, kPrintGammaMax))
{
}

// Distances from 1 below 0.01 count as neutral: 1.004 is unchanged, and valueText() shows it as
// 1.00.
bool PrintGammaDialogState::changed() const
{
    return std::abs(m_gamma - 1) >= 0.01;
}

// Strict where changed() is not: a distance of exactly 0.01 counts there but not here.
bool PrintGammaDialogState::showsReset() const
{
    return std::abs(m_gamma - 1) > 0.01;
}

QString PrintGammaDialogState::valueText() const
{
    return QString::number(m_gamma, 'f', 2);
}

void PrintGammaDialogState::setGamma(double gamma)
{
    m_gamma = std::clamp(gamma, kPrintGammaMin, kPrintGammaMax);
}

// As a popup it also closes on a click outside, which ends like the close button: no result is
// set.
PrintGammaDialog::PrintGammaDialog(double initialGamma, QWidget *parent)
    : QDialog(parent, Qt::Popup)
    , m_state(initialGamma)
{
    setObjectName(u"printGammaDialog"_s);
    setModal(true);
    // Read once, at construction; the child widgets inherit the direction.
    setLayoutDirection(isEnglishNotifier().value() ? Qt::LeftToRight : Qt::RightToLeft);
    setMinimumWidth(360);
    const AppTheme &theme = currentAppTheme();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(tv::tr(u"תיקון Gamma להדפסה"_s), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme.text.titleMedium.font(title->font()));
    titleRow->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(u"gammaClose"_s);
    close->setText(u"✕"_s);
    close->setToolTip(tv::tr(u"ביטול"_s));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close, 0, Qt::AlignTop);
    outer->addLayout(titleRow);

    auto *intro = new QLabel(tv::tr(u"אשר או שנה את ערך תיקון ה-Gamma להדפסה זו בלבד."_s), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    outer->addWidget(intro);

    auto *info = new QLabel(tv::tr(u"ברירת המחדל היא 1.00.\nהעלה Gamma (1.15–1.30) לתמונות כהות."_s), this);
    info->setObjectName(u"gammaInfo"_s);
    info->setTextFormat(Qt::PlainText);
    info->setWordWrap(true);
    info->setStyleSheet(
        u"QLabel { background: #E3F2FD; border: 1px solid #90CAF9; border-radius: 8px; padding: 8px; }"_s);
    outer->addWidget(info);

    auto *valueRow = new QHBoxLayout;
    auto *label = new QLabel(u"Gamma"_s, this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    valueRow->addWidget(label);
    valueRow->addStretch(1);
    m_value = new QLabel(this);
    m_value->setObjectName(u"gammaValue"_s);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setFont(bold);
    valueRow->addWidget(m_value);
    outer->addLayout(valueRow);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(u"gammaSlider"_s);
    // The slider holds whole numbers, so it counts in steps: position n stands for n *
    // kPrintGammaStep.
    m_slider->setRange(stepOf(kPrintGammaMin), stepOf(kPrintGammaMax));
    m_slider->setStyleSheet(u"QSlider::groove:horizontal { height: 3px; }"_s);
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        // A position the state already rounds to is ignored, so a gamma between two steps keeps
        // its exact value. If the step were 0.05, a gamma of 1.02 would sit at 20: a signal for 20
        // leaves it alone, one for 21 makes it 1.05.
        if (step != stepOf(m_state.gamma()))
            setGamma(step * kPrintGammaStep);
    });
    outer->addWidget(m_slider);

    auto *resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    m_reset = new QPushButton(tv::tr(u"איפוס ל-1.00"_s), this);
    m_reset->setObjectName(u"gammaReset"_s);
    m_reset->setFlat(true);
    connect(m_reset, &QPushButton::clicked, this, [this] { setGamma(1.0); });
    resetRow->addWidget(m_reset);
    outer->addLayout(resetRow);

    auto *print = new QPushButton(tv::tr(u"הדפס"_s), this);
    print->setObjectName(u"gammaPrint"_s);
    // Enter prints, unless another push button has the focus.
    print->setDefault(true);
    print->setStyleSheet(u"QPushButton { background: %1; color: %2; border-radius: 18px; padding: 8px 24px; }"_s.arg(
        theme.colors.primary.name(), theme.colors.onPrimary.name()));
    connect(print, &QPushButton::clicked, this, [this] {
        // Set before accept(), which emits finished() and so wakes the coroutine that reads the
        // result.
        m_result = m_state.gamma();
        accept();
    });
    outer->addWidget(print);
    // Comes last because it writes to the value label, the slider and the reset button, which must
    // all exist.
    refresh();
}

void PrintGammaDialog::setGamma(double gamma)
{
    m_state.setGamma(gamma);
    refresh();
}

void PrintGammaDialog::refresh()
{
    m_value->setText(m_state.valueText());
    const AppColorScheme &colors = currentAppTheme().colors;
    m_value->setStyleSheet(u"color: %1;"_s.arg(m_state.changed() ? colors.primary.name() : colors.onSurface.name()));
    // Moving the slider from here must not come back through valueChanged as if the user had
    // dragged it.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(stepOf(m_state.gamma()));
    m_reset->setVisible(m_state.showsReset());
}

QCoro::Task<std::optional<double>> showPrintGammaDialog(QWidget *context, double gamma)
{
    if (!context)
        co_return std::nullopt;
    // The dialog is a child of the window and can be destroyed with it during the wait, hence the
    // guarded pointer.
    QPointer<PrintGammaDialog> dialog = new PrintGammaDialog(gamma, context->window());
    dialog->open();
    // Centred over the window: a popup is placed where it is shown.
    const QRect window = context->window()->geometry();
    dialog->adjustSize();
    // Needs the size settled by adjustSize(): a 360 by 400 dialog over a window centred at (800,
    // 500) goes to (620, 300).
    dialog->move(window.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const std::optional<double> result = dialog->chosenGamma();
    // Deferred, since this may still be running inside the dialog's own finished() signal; the
    // result is copied out beforehand.
    dialog->deleteLater();
    co_return result;
}

} // namespace tv
