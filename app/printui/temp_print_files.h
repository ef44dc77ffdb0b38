#pragma once

// The page files of a print, deleted five minutes after the job was handed
// over (the spooler may still read them until then). Deletion stays inside
// the app's own temporary roots: the system's temporary folder is shared
// with every other program, and a planted link or a "/../" path must not
// turn a page clean-up into the deletion of someone else's files.

#include "app/core/clock.h"

#include <QStringList>

#include <chrono>

namespace tv {

inline constexpr std::chrono::minutes kTempPrintCleanupDelay {5};

// Deletes each listed file and then each folder that was listed or holds a
// listed file, with its contents, but only folders strictly inside one of
// the temporary roots (never a root itself), compared as resolved paths by
// component;
// links are removed, never followed. Failures are ignored.
void deleteTempPrintFiles(const QStringList &files);

// One timer of five minutes, then deleteTempPrintFiles; nothing cancels it
// and it outlives whoever asked for it.
void scheduleTempCleanup(QStringList files, Clock &clock = systemClock());

} // namespace tv
