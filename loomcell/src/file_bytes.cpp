#include "file_bytes.h"

#include "common/large_buffer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace loomcell {

namespace {

// Opens path as a regular file and reads up to maxBytes of it into the
// buffer that reserve(size) gives; returns the bytes read, or -1.
template<typename Reserve> int64_t readInto(const std::string &path, size_t maxBytes, bool prefixOnly, Reserve reserve)
{
    if (path.empty())
        return -1;
    // O_NONBLOCK so that naming a FIFO cannot hang the open; the type is then
    // checked on the opened descriptor, not on a name that may change between.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size_t size = size_t(st.st_size);
    if (size > maxBytes) {
        if (!prefixOnly) {
            ::close(fd);
            return -1;
        }
        size = maxBytes;
    }
    char *buffer = reserve(size);
    if (!buffer && size > 0) {
        ::close(fd);
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    // A file that shrank while it was read is taken as what was there.
    return int64_t(done);
}

} // namespace

bool readRegularFile(const std::string &path, std::string &out, size_t maxBytes, bool prefixOnly)
{
    out.clear();
    int64_t done = readInto(path, maxBytes, prefixOnly, [&](size_t size) -> char * {
        try {
            out.resize(size);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        return out.data();
    });
    if (done < 0) {
        out.clear();
        return false;
    }
    out.resize(size_t(done));
    return true;
}

bool readRegularFile(const std::string &path, FileBytes &out, size_t maxBytes)
{
    out.size = 0;
    int64_t done = readInto(path, maxBytes, false, [&](size_t size) {
        if (!out.data || out.capacity < size) {
            out.data.reset();
            out.capacity = 0;
            // A quarter more than this file: the photos of one event differ
            // by a few percent, and each growth was fresh memory again.
            const size_t capacity = std::max<size_t>(size + size / 4, 1);
            out.data.reset(static_cast<uint8_t *>(tv::allocateLargeBuffer(capacity)));
            if (!out.data)
                return static_cast<char *>(nullptr);
            out.capacity = capacity;
            // Fresh memory first touched by read() faults inside the kernel,
            // which takes the process-wide memory map lock for each page:
            // with every worker reading its first photo at once, that
            // serialised them behind each other's allocations. Touched here,
            // the pages fault in as the decoder's and the resize's do.
            volatile uint8_t *pages = out.data.get();
            for (size_t at = 0; at < capacity; at += 4096)
                pages[at] = 0;
        }
        return reinterpret_cast<char *>(out.data.get());
    });
    if (done < 0)
        return false;
    out.size = size_t(done);
    return true;
}

} // namespace loomcell
