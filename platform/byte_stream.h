#pragma once

// A two-way byte stream to a device, each step within a time limit: what a
// printer's back channel is, whatever carries it (a USB interface, a
// simulated device in the tests).

#include <chrono>
#include <cstddef>
#include <string>

namespace tv::io {

class ByteStream
{
public:
    virtual ~ByteStream() = default;
    // Sends every byte within the limit; false when the device did not take
    // them all in time (error() says why).
    virtual bool write(const std::string &bytes, std::chrono::milliseconds limit) = 0;
    // Appends to out what arrives within the limit, at most maximum bytes;
    // nothing arriving is not an error. False when the read failed.
    virtual bool read(std::string &out, size_t maximum, std::chrono::milliseconds limit) = 0;
    // The code of the last failure, as the carrier reports it (0: none).
    virtual int error() const = 0;
};

} // namespace tv::io
