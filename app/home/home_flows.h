#pragma once

// What the flow files of HomeScreenState share (home_screen_state.cpp and
// the home_*_flow, home_frame_actions, home_cursor_keys and home_pages
// files): small helpers with no state.

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tv::platform {
class PluginRegistry;
}

namespace tv::homeflow {

QString afterLastSlash(const QString &path);

// A dropped folder stands for the files inside it (and its subfolders), in
// name order, so that a card reader's DCIM folder can be dropped whole.
QStringList expandDroppedPaths(const QStringList &paths);

platform::PluginRegistry *plugins();

// The native pickers run an event loop of their own: opened a moment after
// the click that asked for them, that click is over first.
QCoro::Task<> afterThisEvent();

} // namespace tv::homeflow
