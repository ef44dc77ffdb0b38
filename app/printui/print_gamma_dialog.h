#pragma once

// The per-print gamma question: the sidebar's gamma, changed for this one
// print only, or nothing when the user closes the dialog or clicks beside
// it. It stores nothing.

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace tv {

// Gamma 0 prints black (the composer turns it into an exponent of 100), so
// the dialog keeps to the sidebar's lower bound.
inline constexpr double kPrintGammaMin = 0.5;
inline constexpr double kPrintGammaMax = 2.0;
inline constexpr double kPrintGammaStep = 0.05;

class PrintGammaDialogState
{
public:
    explicit PrintGammaDialogState(double initialGamma);

    double gamma() const { return m_gamma; }
    // Drawn in the accent colour.
    bool changed() const;
    bool showsReset() const;
    QString valueText() const;

    void setGamma(double gamma);
    void reset() { setGamma(1.0); }

private:
    double m_gamma;
};

class PrintGammaDialog : public QDialog
{
    Q_OBJECT
public:
    // A popup: a click outside closes it with no result.
    explicit PrintGammaDialog(double initialGamma, QWidget *parent = nullptr);

    const PrintGammaDialogState &state() const { return m_state; }
    // The print button's answer; none after any other close.
    std::optional<double> chosenGamma() const { return m_result; }

private:
    void setGamma(double gamma);
    void refresh();

    PrintGammaDialogState m_state;
    std::optional<double> m_result;
    QLabel *m_value = nullptr;
    QSlider *m_slider = nullptr;
    QPushButton *m_reset = nullptr;
};

// Opens the dialog over context's window; the gamma to print with, or none.
QCoro::Task<std::optional<double>> showPrintGammaDialog(QWidget *context, double gamma);

} // namespace tv
