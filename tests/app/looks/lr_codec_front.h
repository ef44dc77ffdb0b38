#pragma once

// The real host's lr_codec behind a front that counts each method and
// answers a method itself when the test says how.

#include "channels/method_codec.h"
#include "support/host_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tv {

// Stands before the real host's lr_codec: counts each method, and answers a
// method itself when the test says how.
struct LrCodecFront
{
    testing::HostHarness host;
    channels::Messenger front;
    std::map<std::string, int> calls;
    std::map<std::string, std::function<channels::EncodableValue(const channels::EncodableMap &)>> answers;

    LrCodecFront()
    {
        front.setHandler("lr_codec", [this](const channels::Bytes &message, channels::BinaryReply reply) {
            const std::optional<channels::MethodCall> call = channels::decodeMethodCall(message);
            ASSERT_TRUE(call);
            ++calls[call->method];
            if (auto answer = answers.find(call->method); answer != answers.end()) {
                static const channels::EncodableMap kNone;
                const auto *args = call->arguments.getIf<channels::EncodableMap>();
                reply.send(channels::encodeSuccessEnvelope(answer->second(args ? *args : kNone)));
                return;
            }
            auto shared = std::make_shared<channels::BinaryReply>(std::move(reply));
            host.messenger()->send("lr_codec", message, [shared](channels::BinaryResponse response) {
                if (response.kind == channels::BinaryResponse::Kind::Reply)
                    shared->send(std::move(response.bytes));
            });
        });
    }
};

} // namespace tv
