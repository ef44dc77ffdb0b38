/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, which
 * needs both on one file system.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tv::codecs {

namespace {

constexpr size_t kWritePiece = size_t(64) << 20;

bool writeAll(int fd, const uint8_t *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        size_t piece = std::min(kWritePiece, size - done);
        // write may take fewer bytes than asked, so the loop goes on from what was taken; a signal
        // before any byte only means trying again.
        ssize_t n = ::write(fd, data + done, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const std::string &path, const uint8_t *data, size_t size)
{
    if (path.empty() || (size > 0 && !data))
        return false;
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, data, size);
    // close can report a write error that came late, so it must be checked before the rename.
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace tv::codecs
