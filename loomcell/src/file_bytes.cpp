#include "file_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loomcell {

bool readRegularFile(const std::string &path, std::string &out, size_t maxBytes, bool prefixOnly)
{
    out.clear();
    if (path.empty())
        return false;
    // O_NONBLOCK so that naming a FIFO cannot hang the open; the type is then
    // checked on the opened descriptor, not on a name that may change between.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    size_t size = size_t(st.st_size);
    if (size > maxBytes) {
        if (!prefixOnly) {
            ::close(fd);
            return false;
        }
        size = maxBytes;
    }
    try {
        out.resize(size);
    } catch (const std::bad_alloc &) {
        ::close(fd);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    // A file that shrank while it was read is taken as what was there.
    out.resize(done);
    return true;
}

} // namespace loomcell
