#pragma once

// The app-wide short message: a floating bar at the bottom of the screen's
// window, in the screen's language direction, for four seconds. A new one
// replaces the one showing. Screens that report an error show it in the
// error colour.

#include "app/core/clock.h"

#include <QString>

#include <functional>

class QWidget;

namespace tv {

// normal: dark; error: red; success: green; notice: orange, for guards,
// warnings and cancelled work; quiet: grey, when there was nothing to do.
enum class SnackStyle { normal, error, success, notice, quiet };

inline constexpr std::chrono::milliseconds kAppSnackDuration {4000};

// context: any widget of the calling screen; nothing is shown when it is
// gone or not on screen. Returns the bar, for tests.
QWidget *showAppSnackBar(QWidget *context, const QString &text, SnackStyle style = SnackStyle::normal,
                         Clock &clock = systemClock(), std::chrono::milliseconds duration = kAppSnackDuration);

// A message with one action that stays until the action is pressed, the
// user dismisses it or another message replaces it. onClosed runs once as
// it goes, told whether the action was used. Written in the given
// direction.
struct SnackAction
{
    QString text;
    std::function<void()> run;
};
QWidget *showAppSnackBarWithAction(QWidget *context, const QString &text, SnackAction action,
                                   std::function<void(bool actionUsed)> onClosed, Qt::LayoutDirection direction);

} // namespace tv
