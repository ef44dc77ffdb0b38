#include "app/photos/serial_queue.h"

#include "app/core/worker_pool.h"

namespace tv {

void SerialQueue::release()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes straight to the next waiter, which resumes on a later
    // turn of the event loop rather than inside the ending operation.
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    detail::prepareGuiDelivery();
    if (!detail::postToGuiThread([next] { next.resume(); }))
        next.resume();
}

} // namespace tv
