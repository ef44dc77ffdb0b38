#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace loomcell {

// A configuration lists paths and a few numbers; even a job of a hundred
// thousand cells stays far below this.
inline constexpr size_t kMaxConfigFileBytes = 64u << 20;

// Photos beyond this are not camera files; reading one would only exhaust
// memory before the dimension check could refuse it.
inline constexpr size_t kMaxImageFileBytes = size_t(2) << 30;

// Reads a whole file, or its first maxBytes when prefixOnly is set. Only a
// regular file is read: a request may name a folder, a FIFO (whose open would
// block the server forever) or a device such as /dev/zero (endless).
bool readRegularFile(const std::string &path, std::string &out, size_t maxBytes, bool prefixOnly = false);

// A whole file's bytes in a buffer that nothing filled before the read: for
// photos of many megabytes, zeroing a string first cost as much as reading.
// The buffer is kept for the next read when it is large enough, so a worker
// that loads one photo after another does not map fresh memory for each.
struct FileBytes
{
    std::unique_ptr<uint8_t, decltype(&std::free)> data {nullptr, &std::free};
    size_t size = 0;
    size_t capacity = 0;
};
bool readRegularFile(const std::string &path, FileBytes &out, size_t maxBytes);

} // namespace loomcell
