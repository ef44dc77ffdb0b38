#pragma once

// A printing channel whose answers the test writes: each method answers
// what was set for it (a value, an error, or a reply the test keeps to
// answer later) and every call is recorded. A method with nothing set
// answers "not implemented". Calls cross the real messenger as encoded
// bytes, so they are answered later on the event loop, as from the host.

#include "app/printprep/printing_channel_client.h"
#include "channels/method_channel.h"

#include <QCoreApplication>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv::testing {

// The channel's maps and lists as the host sends them.
inline channels::EncodableMap
channelMap(std::initializer_list<std::pair<const char *, channels::EncodableValue>> entries)
{
    channels::EncodableMap out;
    for (const auto &[key, value] : entries)
        out.emplace(channels::EncodableValue(std::string(key)), value);
    return out;
}

inline channels::EncodableValue channelList(std::initializer_list<channels::EncodableValue> items)
{
    return channels::EncodableValue(channels::EncodableList(items));
}

class FakePrintingHost
{
public:
    using Answer = std::function<void(const channels::MethodCall &call, channels::Reply reply)>;

    FakePrintingHost()
    {
        m_channel.setMethodCallHandler([this](const channels::MethodCall &call, channels::Reply reply) {
            calls.push_back(call);
            const auto it = m_answers.find(call.method);
            if (it == m_answers.end()) {
                reply.notImplemented();
                return;
            }
            it->second(call, std::move(reply));
        });
    }

    void answer(const std::string &method, channels::EncodableValue value)
    {
        m_answers[method] = [value](const channels::MethodCall &, channels::Reply reply) { reply.success(value); };
    }
    void fail(const std::string &method, const std::string &code, const std::string &message)
    {
        m_answers[method]
            = [code, message](const channels::MethodCall &, channels::Reply reply) { reply.error(code, message); };
    }
    void answerWith(const std::string &method, Answer answer) { m_answers[method] = std::move(answer); }
    // The replies stay with the test until it answers them (or drops them).
    void hold(const std::string &method)
    {
        m_answers[method] = [this](const channels::MethodCall &, channels::Reply reply) {
            held.push_back(std::make_unique<channels::Reply>(std::move(reply)));
        };
    }

    int callsOf(const std::string &method) const
    {
        int n = 0;
        for (const channels::MethodCall &call : calls)
            n += call.method == method ? 1 : 0;
        return n;
    }

    // Lets queued calls and their answers cross.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    std::shared_ptr<PrintingChannelClient> client() { return m_client; }

    std::vector<channels::MethodCall> calls;
    std::vector<std::unique_ptr<channels::Reply>> held;

private:
    channels::Messenger m_messenger;
    channels::MethodChannel m_channel {&m_messenger, "printing_channel"};
    std::map<std::string, Answer> m_answers;
    std::shared_ptr<PrintingChannelClient> m_client = std::make_shared<PrintingChannelClient>(&m_messenger);
};

} // namespace tv::testing
