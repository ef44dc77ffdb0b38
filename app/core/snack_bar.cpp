/*
 * Shows one message bar at a time as a child of the calling widget's window. Both entry points go
 * through snackHost(), which finds the window and retires the bar already there, then build a
 * SnackBar that places and shows itself. A bar goes by deleteLater(), called by its timer, its
 * buttons or the next message, or along with its window. The close callback runs from the
 * destructor, so it covers each of these ways.
 */
#include "app/core/snack_bar.h"

#include "app/core/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace tv {

namespace {

const char *const kSnackName = "appSnackBar";
constexpr int kSnackWidth = 320;
constexpr int kBottomMargin = 16;

// normal leaves the switch and takes the dark colour below it.
QString snackBackground(SnackStyle style)
{
    switch (style) {
    case SnackStyle::error:
        return QStringLiteral("#B00020");
    case SnackStyle::success:
        return QStringLiteral("#2E7D32");
    case SnackStyle::notice:
        return QStringLiteral("#EF6C00");
    case SnackStyle::quiet:
        return QStringLiteral("#616161");
    case SnackStyle::normal:
        break;
    }
    return QStringLiteral("#323232");
}

// The two public constructors delegate to the private one, which builds and shows the bar. The
// first then starts a timer; the second has none, so its bar stays until something closes it.
class SnackBar : public QFrame
{
public:
    SnackBar(QWidget *host, const QString &text, SnackStyle style, Clock &clock, std::chrono::milliseconds duration)
        : SnackBar(host, text, style, host->layoutDirection())
    {
        m_timer = clock.createTimer();
        // Becomes null when the bar is destroyed, so a late timer call does nothing.
        QPointer<SnackBar> self(this);
        m_timer->startSingleShot(duration, [self] {
            if (self)
                self->deleteLater();
        });
    }

    SnackBar(QWidget *host, const QString &text, SnackAction action, std::function<void(bool)> onClosed,
             Qt::LayoutDirection direction)
        : SnackBar(host, text, SnackStyle::normal, direction, &action)
    {
        // The delegated constructor has finished with action by now, so its function can be moved
        // out. The click handler reads m_action only when clicked, so setting it this late is
        // enough.
        m_onClosed = std::move(onClosed);
        m_action = std::move(action.run);
    }

    ~SnackBar() override
    {
        // m_actionUsed is still false when the bar was dismissed, replaced or destroyed with its
        // window.
        if (m_onClosed)
            m_onClosed(m_actionUsed);
    }

private:
    SnackBar(QWidget *host, const QString &text, SnackStyle style, Qt::LayoutDirection direction,
             const SnackAction *action = nullptr)
        : QFrame(host)
    {
        setObjectName(QString::fromLatin1(kSnackName));
        setLayoutDirection(direction);
        const QString background = snackBackground(style);
        // The selector matches by object name, which keeps the background and rounded corners off
        // child widgets.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; } QLabel { color: white; }")
                          .arg(QString::fromLatin1(kSnackName), background));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        auto *label = new TextLabel(text, this);
        label->setWordWrap(true);
        // Left means the leading side here: TextLabel mirrors it in a right-to-left layout.
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(label, 1);
        if (action) {
            auto *run = new QPushButton(action->text, this);
            run->setObjectName(QStringLiteral("appSnackBarAction"));
            run->setFlat(true);
            run->setCursor(Qt::PointingHandCursor);
            run->setStyleSheet(QStringLiteral("QPushButton { color: #FFB74D; font-weight: bold; border: none; }"));
            QObject::connect(run, &QPushButton::clicked, this, [this] {
                // deleteLater() takes effect only back in the event loop, so a second click could
                // still arrive; the action runs once.
                if (m_actionUsed)
                    return;
                // Set before the action runs, so the bar reports itself used even if the action
                // shows another message that replaces it.
                m_actionUsed = true;
                if (m_action)
                    m_action();
                deleteLater();
            });
            layout->addWidget(run);
            auto *dismiss = new QPushButton(QStringLiteral("✕"), this);
            dismiss->setObjectName(QStringLiteral("appSnackBarDismiss"));
            dismiss->setFlat(true);
            dismiss->setCursor(Qt::PointingHandCursor);
            dismiss->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; }"));
            QObject::connect(dismiss, &QPushButton::clicked, this, [this] { deleteLater(); });
            layout->addWidget(dismiss);
        }
        // Leaves the margin free on both sides of a narrow window: a host 1000 wide gives 320, one
        // 300 wide gives 268, and one under 32 gives 0 rather than a negative width.
        const int width = std::min(kSnackWidth, std::max(host->width() - 2 * kBottomMargin, 0));
        setFixedWidth(width);
        // Comes after the width is fixed, so the height fits the wrapped text; the position below
        // depends on that height.
        adjustSize();
        move((host->width() - width) / 2, host->height() - height() - kBottomMargin);
        raise();
        show();
    }

    std::unique_ptr<ClockTimer> m_timer;
    std::function<void()> m_action;
    std::function<void(bool)> m_onClosed;
    bool m_actionUsed = false;
};

// Returns the window to show in, or null when the context is null or not visible, in which case a
// bar already showing is left alone. Old bars are deleted later, so their close callbacks run
// after the new bar is up.
QWidget *snackHost(QWidget *context)
{
    if (!context || !context->isVisible())
        return nullptr;
    QWidget *host = context->window();
    // One message at a time: the newest replaces what is showing.
    for (QWidget *old : host->findChildren<QWidget *>(QString::fromLatin1(kSnackName), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    return host;
}

} // namespace

QWidget *showAppSnackBar(QWidget *context, const QString &text, SnackStyle style, Clock &clock,
                         std::chrono::milliseconds duration)
{
    QWidget *host = snackHost(context);
    // The window owns the bar as its parent; the returned pointer is valid only until the bar
    // closes.
    return host ? new SnackBar(host, text, style, clock, duration) : nullptr;
}

QWidget *showAppSnackBarWithAction(QWidget *context, const QString &text, SnackAction action,
                                   std::function<void(bool actionUsed)> onClosed, Qt::LayoutDirection direction)
{
    QWidget *host = snackHost(context);
    if (!host) {
        // Nothing shown is a notice closed unused.
        if (onClosed)
            onClosed(false);
        return nullptr;
    }
    return new SnackBar(host, text, std::move(action), std::move(onClosed), direction);
}

} // namespace tv
