#pragma once

// A DNP/Citizen printer's back channel, simulated: it runs on a thread of
// its own, takes 32-byte status commands and answers each INFO argument as
// the test chose, after a chosen delay and cut into chosen pieces (each
// piece is what one read brings). An argument without an answer is met
// with silence.

#include "platform/byte_stream.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tv::testing {

struct DnpAnswer
{
    std::string bytes; // as the device sends them: header and body
    std::vector<size_t> pieces; // sizes of the first reads; the rest comes in one
    std::chrono::milliseconds delay {0};

    // An 8-digit length header and the body.
    static DnpAnswer body(const std::string &body);
    static DnpAnswer raw(std::string bytes, std::vector<size_t> pieces = {},
                         std::chrono::milliseconds delay = std::chrono::milliseconds(0));
};

class SimulatedDnpDevice : public io::ByteStream
{
public:
    SimulatedDnpDevice();
    ~SimulatedDnpDevice() override;

    void answer(const std::string &argument, DnpAnswer answer);
    // INFO replies of a working printer: MQTY, MQTY_DEFAULT and MEDIA bodies.
    void answerMedia(int remaining, int full, const std::string &mediaBody);
    // Writes are never taken: each one waits for its limit and fails.
    void refuseWrites();

    // Every command the device took, as it came.
    std::vector<std::string> commands() const;
    // Their arguments, without the padding.
    std::vector<std::string> arguments() const;

    bool write(const std::string &bytes, std::chrono::milliseconds limit) override;
    bool read(std::string &out, size_t maximum, std::chrono::milliseconds limit) override;
    int error() const override;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, DnpAnswer> m_answers;
    std::deque<std::string> m_inbox;
    std::deque<std::string> m_outbox;
    std::vector<std::string> m_commands;
    bool m_refuseWrites = false;
    bool m_stopping = false;
    int m_error = 0;
    std::thread m_thread;
};

} // namespace tv::testing
