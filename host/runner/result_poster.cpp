/*
 * Builds the callback that hands a finished pool result to the receiver's thread, returning false
 * when the receiver is already gone.
 */
#include "result_poster.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <mutex>

namespace tv::host {

ResultPoster postResultsTo(QObject *receiver)
{
    QPointer<QObject> target(receiver);
    auto guard = std::make_shared<std::mutex>();
    return [target, guard](std::unique_ptr<PendingResult> result) -> bool {
        // Shared because the posted lambda may need copying, which a captured unique_ptr would
        // prevent.
        std::shared_ptr<PendingResult> shared(std::move(result));
        std::lock_guard lock(*guard);
        if (!target)
            return false;
        return QMetaObject::invokeMethod(
            target.data(),
            [shared] {
                if (shared)
                    shared->reply.success(shared->value);
            },
            Qt::QueuedConnection);
    };
}

} // namespace tv::host
