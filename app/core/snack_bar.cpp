#include "app/core/snack_bar.h"

#include "app/core/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>

namespace tv {

namespace {

const char *const kSnackName = "appSnackBar";
constexpr int kSnackWidth = 320;
constexpr int kBottomMargin = 16;

class SnackBar : public QFrame
{
public:
    SnackBar(QWidget *host, const QString &text, SnackStyle style, Clock &clock, std::chrono::milliseconds duration)
        : QFrame(host)
        , m_timer(clock.createTimer())
    {
        setObjectName(QString::fromLatin1(kSnackName));
        setLayoutDirection(host->layoutDirection());
        const QString background = style == SnackStyle::error ? QStringLiteral("#B00020") : QStringLiteral("#323232");
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; } QLabel { color: white; }")
                          .arg(QString::fromLatin1(kSnackName), background));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        auto *label = new TextLabel(text, this);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(label);
        const int width = std::min(kSnackWidth, std::max(host->width() - 2 * kBottomMargin, 0));
        setFixedWidth(width);
        adjustSize();
        move((host->width() - width) / 2, host->height() - height() - kBottomMargin);
        raise();
        show();
        QPointer<SnackBar> self(this);
        m_timer->startSingleShot(duration, [self] {
            if (self)
                self->deleteLater();
        });
    }

private:
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace

QWidget *showAppSnackBar(QWidget *context, const QString &text, SnackStyle style, Clock &clock,
                         std::chrono::milliseconds duration)
{
    if (!context || !context->isVisible())
        return nullptr;
    QWidget *host = context->window();
    // One message at a time: the newest replaces what is showing.
    for (QWidget *old : host->findChildren<QWidget *>(QString::fromLatin1(kSnackName), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    return new SnackBar(host, text, style, clock, duration);
}

} // namespace tv
