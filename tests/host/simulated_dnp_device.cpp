/*
 * Plays a DNP printer in memory: write records and queues a command, a background thread looks up
 * the answer prepared for its argument, and read hands the reply out piece by piece. One mutex
 * guards all shared state, and one condition variable wakes both the thread and waiting callers.
 * Answers must be set before their command is written, since an unknown or malformed command gets
 * only silence.
 */
#include "simulated_dnp_device.h"

#include <algorithm>
#include <cstdio>

namespace tv::testing {

namespace {

// libusb's code for a transfer that timed out.
constexpr int kTimedOut = -7;

// The argument sits in bytes 8 to 23, padded with spaces. Shorter commands give an empty string.
std::string argumentOf(const std::string &command)
{
    if (command.size() < 24)
        return {};
    std::string argument = command.substr(8, 16);
    // For all spaces the search gives npos; adding 1 wraps to 0, so everything is erased.
    argument.erase(argument.find_last_not_of(' ') + 1);
    return argument;
}

} // namespace

DnpAnswer DnpAnswer::body(const std::string &body)
{
    char header[16];
    // Eight digits of length come first: "MQTY00050" is sent as "00000009MQTY00050".
    std::snprintf(header, sizeof header, "%08zu", body.size());
    return {header + body, {}, std::chrono::milliseconds(0)};
}

DnpAnswer DnpAnswer::raw(std::string bytes, std::vector<size_t> pieces, std::chrono::milliseconds delay)
{
    return {std::move(bytes), std::move(pieces), delay};
}

SimulatedDnpDevice::SimulatedDnpDevice()
    : m_thread([this] { run(); })
{
}

SimulatedDnpDevice::~SimulatedDnpDevice()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SimulatedDnpDevice::answer(const std::string &argument, DnpAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers[argument] = std::move(answer);
}

void SimulatedDnpDevice::answerMedia(int remaining, int full, const std::string &mediaBody)
{
    char text[32];
    std::snprintf(text, sizeof text, "MQTY%05d", remaining);
    answer("MQTY", DnpAnswer::body(text));
    std::snprintf(text, sizeof text, "MQTY%05d", full);
    answer("MQTY_DEFAULT", DnpAnswer::body(text));
    answer("MEDIA", DnpAnswer::body(mediaBody));
}

void SimulatedDnpDevice::refuseWrites()
{
    std::lock_guard lock(m_mutex);
    m_refuseWrites = true;
}

std::vector<std::string> SimulatedDnpDevice::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<std::string> SimulatedDnpDevice::arguments() const
{
    std::vector<std::string> out;
    // commands() locks and returns a copy; locking here too would take the mutex twice.
    for (const auto &command : commands())
        out.push_back(argumentOf(command));
    return out;
}

bool SimulatedDnpDevice::write(const std::string &bytes, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (m_refuseWrites) {
        // Holds the caller for the whole limit, as a real timeout would.
        m_changed.wait_for(lock, limit, [&] { return m_stopping; });
        m_error = kTimedOut;
        return false;
    }
    m_commands.push_back(bytes);
    m_inbox.push_back(bytes);
    m_changed.notify_all();
    return true;
}

bool SimulatedDnpDevice::read(std::string &out, size_t maximum, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [&] { return m_stopping || !m_outbox.empty(); });
    // Running out of time is no error: the read succeeds with nothing added.
    if (m_outbox.empty())
        return true;
    std::string &piece = m_outbox.front();
    // A 10-byte piece read 4 at a time gives 4, 4 and 2; two pieces are never joined.
    const size_t taken = std::min(maximum, piece.size());
    out.append(piece, 0, taken);
    piece.erase(0, taken);
    if (piece.empty())
        m_outbox.pop_front();
    return true;
}

int SimulatedDnpDevice::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void SimulatedDnpDevice::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_inbox.empty(); });
        if (m_stopping)
            return;
        const std::string command = m_inbox.front();
        m_inbox.pop_front();
        // A new command starts afresh: what the last reply left unread is
        // gone, as the printers do.
        m_outbox.clear();
        const auto found = m_answers.find(argumentOf(command));
        if (command.size() != 32 || command.compare(0, 6, "\x1bPINFO") != 0 || found == m_answers.end())
            continue;
        // Copied because the wait below releases the mutex, and answer() may then replace the
        // entry.
        const DnpAnswer answer = found->second;
        if (m_changed.wait_for(lock, answer.delay, [&] { return m_stopping; }))
            return;
        size_t at = 0;
        for (size_t piece : answer.pieces) {
            m_outbox.push_back(answer.bytes.substr(at, piece));
            // Capped at the end, since substr throws when it starts beyond it. Pieces of 8 and 5
            // from 20 bytes leave 7 for the last.
            at = std::min(answer.bytes.size(), at + piece);
        }
        if (at < answer.bytes.size())
            m_outbox.push_back(answer.bytes.substr(at));
        m_changed.notify_all();
    }
}

} // namespace tv::testing
