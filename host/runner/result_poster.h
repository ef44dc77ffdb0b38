#pragma once

#include "host/pools/task_pool.h"

class QObject;

namespace tv::host {

// Posts each finished pool result to the receiver's (GUI) thread, where the
// reply is answered. When the receiver is gone before the event runs, Qt
// drops the event and the reply with it, so the caller's wait ends "closed".
ResultPoster postResultsTo(QObject *receiver);

} // namespace tv::host
