/*
 * Redirects wheel turns from value controls to the scroll area around them, by one event filter on
 * the application, which sees events before their widgets do. On Polish, before a control is first
 * shown, the filter takes away its wheel focus; on Wheel it sends a copy of the turn to the area's
 * viewport and swallows the original.
 */
#include "app/shell/panel_wheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace tv {

using namespace Qt::StringLiterals;

namespace {

// A control whose value a wheel turn would change; a scroll bar is not one.
bool isValueControl(const QWidget *widget)
{
    // A scroll bar is itself a QAbstractSlider, so it must be ruled out first.
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    return qobject_cast<const QAbstractSlider *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QComboBox *>(widget);
}

// The search stops at the widget's own window, so a control in a dialog does not scroll a panel
// behind it.
QAbstractScrollArea *enclosingScrollArea(QWidget *widget)
{
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up))
            return area;
        if (up->isWindow())
            break;
    }
    return nullptr;
}

class PanelWheelFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Polish) {
            // A spin box takes the focus from a passing wheel turn, after
            // which the turn would change it after all.
            if (isValueControl(widget) && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || !isValueControl(widget) || widget->hasFocus())
            return false;
        QAbstractScrollArea *area = enclosingScrollArea(widget);
        if (!area)
            return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        QWidget *viewport = area->viewport();
        // The position must be in the viewport's coordinates: a point 5,5 in a control placed at
        // 40,300 becomes 45,305.
        const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                              wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport, &forwarded);
        return true;
    }
};

} // namespace

void scrollPanelsWithTheWheel(QApplication &app)
{
    const QString name = u"tvPanelWheelFilter"_s;
    // The name marks the filter, so a second call finds it and adds none.
    if (app.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new PanelWheelFilter(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

} // namespace tv
