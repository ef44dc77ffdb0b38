/*
 * Registers one handler on front for each channel and decodes every message to see which method it
 * calls. A call is then either answered on the spot or wrapped in a Held, counted as open, and
 * passed to the host at once or queued. Handlers and pending replies keep a pointer to this
 * object, so it must neither move nor go away while they can still run.
 */
#pragma once

// Stands between the app and the real host: counts each method's calls and
// how many are open at once, can hold calls back until the test releases
// them, and can answer a method itself ("not implemented", or a value)
// instead of passing it on.

#include "channels/method_codec.h"
#include "support/host_harness.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tv::testing {

struct GatedHost
{
    struct Held
    {
        std::string channel;
        channels::Bytes message;
        std::shared_ptr<channels::BinaryReply> reply;
    };

    HostHarness host;
    channels::Messenger front;
    std::map<std::string, int> calls;
    QStringList paths; // the "path" argument of every call, in arrival order
    int open = 0;
    int mostOpen = 0;
    bool holding = false;
    std::deque<Held> held;
    std::set<std::string> notImplemented;
    std::map<std::string, channels::EncodableValue> answers;

    explicit GatedHost(std::vector<std::string> channelNames = {"thumbnail_channel", "lr_codec"})
    {
        for (const std::string &name : channelNames) {
            front.setHandler(name, [this, name](const channels::Bytes &message, channels::BinaryReply reply) {
                const std::optional<channels::MethodCall> call = channels::decodeMethodCall(message);
                const std::string method = call ? call->method : std::string();
                ++calls[method];
                const auto *args = call ? call->arguments.getIf<channels::EncodableMap>() : nullptr;
                // The default iterator is a filler: without arguments the next line stops at args
                // and does not look at it.
                const auto path
                    = args ? args->find(channels::EncodableValue("path")) : channels::EncodableMap::const_iterator();
                const std::string *text = args && path != args->end() ? path->second.getIf<std::string>() : nullptr;
                // A call without a path adds an empty string, so the list keeps one entry for each
                // call.
                paths << (text ? QString::fromStdString(*text) : QString());
                if (notImplemented.count(method)) {
                    reply.send({});
                    return;
                }
                if (auto answer = answers.find(method); answer != answers.end()) {
                    reply.send(channels::encodeSuccessEnvelope(answer->second));
                    return;
                }
                // A held call counts as open too, until its response comes back through pass().
                mostOpen = std::max(mostOpen, ++open);
                Held one {name, message, std::make_shared<channels::BinaryReply>(std::move(reply))};
                if (holding)
                    held.push_back(std::move(one));
                else
                    pass(std::move(one));
            });
        }
    }

    int callsOf(const std::string &method) const
    {
        const auto found = calls.find(method);
        return found == calls.end() ? 0 : found->second;
    }

    void pass(Held one)
    {
        host.messenger()->send(one.channel, one.message, [this, reply = one.reply](channels::BinaryResponse response) {
            --open;
            if (response.kind == channels::BinaryResponse::Kind::Reply)
                reply->send(std::move(response.bytes));
        });
    }

    void releaseOne()
    {
        // The queue must not be empty here. The call leaves it before being passed on, so a new
        // one arriving meanwhile finds the queue in order.
        Held one = std::move(held.front());
        held.pop_front();
        pass(std::move(one));
    }

    void releaseAll()
    {
        // Cleared first, so that calls arriving during the loop go straight through and do not
        // lengthen the queue.
        holding = false;
        while (!held.empty())
            releaseOne();
    }
};

} // namespace tv::testing
