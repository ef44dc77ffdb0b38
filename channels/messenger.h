#pragma once

// The messenger between app and host carries bytes only. Every call crosses
// as a queued event and is answered once, never synchronously; answers are
// delivered on the messenger's (GUI) thread whichever thread gave them.

#include "standard_codec.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tv::channels {

struct BinaryResponse
{
    enum class Kind {
        Reply, // bytes hold an envelope; empty bytes mean not implemented
        Closed, // the reply was dropped unanswered (a stopped pool, a gone window)
        NoHandler, // nothing listens on the channel
    };
    Kind kind = Kind::Reply;
    Bytes bytes;
};

using ResponseCallback = std::function<void(BinaryResponse)>;

namespace detail {
struct DeliveryTarget;
struct ReplyState;
} // namespace detail

// The answer handle of one call: move-only, may be answered from any thread.
// A second answer is logged and ignored; destroying it unanswered completes
// the caller's wait with a closed response, so no wait can hang.
class CHANNELS_EXPORT BinaryReply
{
public:
    BinaryReply() = default;
    BinaryReply(BinaryReply &&) noexcept = default;
    BinaryReply &operator=(BinaryReply &&other) noexcept;
    BinaryReply(const BinaryReply &) = delete;
    BinaryReply &operator=(const BinaryReply &) = delete;
    ~BinaryReply();

    // Returns false when the call was already answered.
    bool send(Bytes envelope);
    bool isAnswered() const;
    bool isValid() const { return m_state != nullptr; }
    const std::string &channel() const;

private:
    friend class Messenger;
    explicit BinaryReply(std::shared_ptr<detail::ReplyState> state)
        : m_state(std::move(state))
    {
    }
    void closeUnanswered();

    std::shared_ptr<detail::ReplyState> m_state;
};

class CHANNELS_EXPORT Messenger : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const Bytes &message, BinaryReply reply)>;

    explicit Messenger(QObject *parent = nullptr);
    ~Messenger() override;

    // An empty handler removes the channel's handler.
    void setHandler(const std::string &channel, Handler handler);
    bool hasHandler(const std::string &channel) const;

    void send(const std::string &channel, Bytes message, ResponseCallback onResponse);

private:
    void dispatch(const std::string &channel, Bytes message, ResponseCallback onResponse);

    std::unordered_map<std::string, std::shared_ptr<Handler>> m_handlers;
    std::shared_ptr<detail::DeliveryTarget> m_target;
};

} // namespace tv::channels
