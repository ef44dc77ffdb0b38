#pragma once

// The short AI tour over the home screen: six steps that point at the AI
// button, show how a creation is made, and end with an offer to open the
// studio. It is offered on at most three starts of the home screen, and
// never again once the user ticks "don't show again" and closes it.
//
// The page navigator shows one opaque page at a time, so the tour is a
// layer over the whole window instead: the home screen stays visible under
// its dim layer and takes no input while it is open.

#include <QCoroTask>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QCheckBox;
class QVariantAnimation;

namespace tv {

class AiCreditsService;
class AiLookBlend;
class Preferences;

inline constexpr const char *kAiTourShownCountKey = "ai_tour_shown_count_v1";
inline constexpr const char *kAiTourDisabledKey = "ai_tour_disabled_v1";
inline constexpr int kAiTourMaxShows = 3;

bool shouldShowAiTour(Preferences &preferences);
void countAiTourShown(Preferences &preferences);
void disableAiTour(Preferences &preferences);

enum class AiTourStep { door = 0, pick, style, create, result, go };
inline constexpr int kAiTourStepCount = 6;

// Where the step card goes in a window of that size, for a card whose
// content would be contentHeight high; with a target, the little arrow
// square that points from the card to it.
struct AiTourCardPlace
{
    QRectF card;
    std::optional<QRectF> arrow;
};
AiTourCardPlace placeAiTourCard(AiTourStep step, QSizeF window, std::optional<QRectF> target, double contentHeight);
// The spotlight's target on a step: the button's box on door and go only.
std::optional<QRectF> aiTourTarget(AiTourStep step, std::optional<QRectF> buttonBox);

class AiIntroTour : public QWidget
{
    Q_OBJECT
public:
    // Covers the window of aiButton; the credits service (may be none)
    // gives the last step its balance.
    AiIntroTour(QWidget *aiButton, Preferences &preferences, AiCreditsService *credits);
    ~AiIntroTour() override;

    AiTourStep step() const { return AiTourStep(m_step); }
    bool doNotShowAgain() const { return m_doNotShowAgain; }
    std::optional<QRectF> measuredTarget() const { return m_target; }
    QRect cardRect() const;
    // The whole layer's opacity: in over 280 ms on showing, out over 200 ms
    // on closing, after which the layer hides and says gone.
    const AiLookBlend &presence() const { return *m_presence; }
    // The step dots' position: the current step, moving between two over
    // 200 ms after a change.
    const AiLookBlend &dotsLook() const { return *m_dotsLook; }
    // The tappable area around the target on door and go; none elsewhere.
    std::optional<QRectF> tapArea() const;

    void next();
    void previous();
    void setDoNotShowAgain(bool value);
    // Fades the layer in; it starts transparent.
    void fadeIn();
    // Ends the tour (storing "don't show again" first when ticked).
    void close(bool start = false);

signals:
    void finished(bool start);
    void gone();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void measure();
    void place();
    QWidget *buildContent(AiTourStep step);

    QPointer<QWidget> m_button;
    Preferences &m_preferences;
    QPointer<AiCreditsService> m_credits;
    int m_step = 0;
    bool m_doNotShowAgain = false;
    bool m_closed = false;
    std::optional<QRectF> m_target;
    double m_pulse = 0;
    QVariantAnimation *m_ring = nullptr;
    AiLookBlend *m_presence = nullptr;
    AiLookBlend *m_dotsLook = nullptr;
    bool m_dotsSet = false;
    QWidget *m_card = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_dots = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_finish = nullptr;
    QPushButton *m_openNow = nullptr;
    QCheckBox *m_check = nullptr;
    QLabel *m_checkText = nullptr;
};

// Shows the tour over the button's window and counts it; true when the
// user chose to open the AI at once.
QCoro::Task<bool> showAiTour(QWidget *aiButton, Preferences &preferences, AiCreditsService *credits);

} // namespace tv
