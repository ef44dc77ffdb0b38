/*
 * Carries byte messages to per-channel handlers and brings each answer back as a queued event.
 * send() queues dispatch() on the messenger's thread, which finds the handler and gives it a
 * BinaryReply. That handle shares a ReplyState whose answered flag lets just one answer through to
 * DeliveryTarget, which posts the callback to the messenger's thread. The DeliveryTarget is shared
 * too, so a reply that outlives the messenger finds a null object and is dropped.
 */
#include "messenger.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdio>

namespace tv::channels {

namespace detail {

// Answers may come from pool threads while the messenger is being destroyed;
// the lock makes "is it still there, then post" one step.
struct DeliveryTarget
{
    std::mutex mutex;
    QObject *object = nullptr;

    void post(ResponseCallback callback, BinaryResponse response)
    {
        std::lock_guard lock(mutex);
        // With the messenger gone or no callback given, the response is discarded without notice.
        if (!object || !callback)
            return;
        QMetaObject::invokeMethod(
            object,
            [callback = std::move(callback), response = std::move(response)]() mutable {
                callback(std::move(response));
            },
            Qt::QueuedConnection);
    }
};

struct ReplyState
{
    std::mutex mutex;
    bool answered = false;
    std::string channel;
    ResponseCallback callback;
    std::shared_ptr<DeliveryTarget> target;

    // The first caller wins and takes the callback away under the lock; later callers get false.
    // True means the answer was accepted, not that it was delivered, since post() may still drop
    // it.
    bool finish(BinaryResponse response)
    {
        ResponseCallback cb;
        {
            std::lock_guard lock(mutex);
            if (answered)
                return false;
            answered = true;
            cb = std::move(callback);
        }
        // Posting happens after this lock is released, so the state and target mutexes are never
        // held together.
        target->post(std::move(cb), std::move(response));
        return true;
    }
};

} // namespace detail

BinaryReply &BinaryReply::operator=(BinaryReply &&other) noexcept
{
    if (this != &other) {
        // The call this handle held until now is about to lose it, so it is completed as Closed
        // before the new state moves in.
        closeUnanswered();
        m_state = std::move(other.m_state);
    }
    return *this;
}

BinaryReply::~BinaryReply()
{
    closeUnanswered();
}

void BinaryReply::closeUnanswered()
{
    // If an answer was already sent, finish() returns false and this changes nothing, so the
    // destructor may call it every time.
    if (m_state)
        m_state->finish({BinaryResponse::Kind::Closed, {}});
    m_state.reset();
}

bool BinaryReply::send(Bytes envelope)
{
    if (!m_state)
        return false;
    if (!m_state->finish({BinaryResponse::Kind::Reply, std::move(envelope)})) {
        std::fprintf(stderr, "channels: a second answer on \"%s\" was ignored\n", m_state->channel.c_str());
        return false;
    }
    return true;
}

bool BinaryReply::isAnswered() const
{
    // A default-constructed or moved-from handle has no call left to answer and so reports itself
    // as answered.
    if (!m_state)
        return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->answered;
}

const std::string &BinaryReply::channel() const
{
    static const std::string none;
    return m_state ? m_state->channel : none;
}

Messenger::Messenger(QObject *parent)
    : QObject(parent)
    , m_target(std::make_shared<detail::DeliveryTarget>())
{
    m_target->object = this;
}

Messenger::~Messenger()
{
    // Waits for a post() in progress on another thread; once the pointer is cleared, later answers
    // stop at the null check.
    std::lock_guard lock(m_target->mutex);
    m_target->object = nullptr;
}

void Messenger::setHandler(const std::string &channel, Handler handler)
{
    if (handler)
        m_handlers[channel] = std::make_shared<Handler>(std::move(handler));
    else
        m_handlers.erase(channel);
}

bool Messenger::hasHandler(const std::string &channel) const
{
    return m_handlers.count(channel) != 0;
}

void Messenger::send(const std::string &channel, Bytes message, ResponseCallback onResponse)
{
    QMetaObject::invokeMethod(
        this,
        [this, channel, message = std::move(message), onResponse = std::move(onResponse)]() mutable {
            dispatch(channel, std::move(message), std::move(onResponse));
        },
        Qt::QueuedConnection);
}

void Messenger::dispatch(const std::string &channel, Bytes message, ResponseCallback onResponse)
{
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end()) {
        // Even this immediate outcome goes through the queue, so a caller's callback never runs
        // inside dispatch().
        m_target->post(std::move(onResponse), {BinaryResponse::Kind::NoHandler, {}});
        return;
    }
    auto state = std::make_shared<detail::ReplyState>();
    state->channel = channel;
    state->callback = std::move(onResponse);
    state->target = m_target;
    // Keep the handler alive even if it replaces itself while running.
    std::shared_ptr<Handler> handler = it->second;
    (*handler)(message, BinaryReply(std::move(state)));
}

} // namespace tv::channels
