#pragma once

// The three window buttons at the right end of the title bar: minimise,
// maximise or restore, close. They reach the window only through the host's
// window-management plug-in.

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace tv::platform {
class WindowManager;
}

namespace tv {

// The host's window manager, or null when the app runs without a host.
platform::WindowManager *appWindowManager();
// Restores a maximised window, maximises any other: the maximise button and
// a double click on the bar.
void toggleMaximized();

class WindowButton : public QWidget
{
    Q_OBJECT
public:
    WindowButton(char32_t icon, const QString &tooltip, std::function<void()> onPressed, bool isClose,
                 QWidget *parent = nullptr);

    char32_t icon() const { return m_icon; }
    bool isClose() const { return m_isClose; }
    bool hovered() const { return m_hovered; }
    // The hover background's current strength, 0..1 (it fades over 120 ms).
    qreal hoverLevel() const { return m_level; }

    QSize sizeHint() const override { return QSize(40, 56); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    char32_t m_icon;
    std::function<void()> m_onPressed;
    bool m_isClose;
    bool m_hovered = false;
    bool m_pressed = false;
    qreal m_level = 0;
    QVariantAnimation m_fade;
};

class WindowButtons : public QWidget
{
    Q_OBJECT
public:
    explicit WindowButtons(QWidget *parent = nullptr);
};

} // namespace tv
