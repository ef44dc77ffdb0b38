/*
 * Creates or checks a folder meant for the current user alone and returns its path, or an empty
 * string with a reason. The folder name carries the user id, so two users of one temporary folder
 * get separate folders. Creation tolerates an existing folder, and owner and mode are then checked
 * through one open descriptor, which closes before the result is returned.
 */
#include "private_temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tv::host {

namespace {

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

} // namespace

std::string ensurePrivateFolder(const std::string &path, std::string *error)
{
    // EEXIST is no failure: a folder left by an earlier run is reused once it passes the checks
    // below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, "Cannot create " + path + ": " + std::strerror(errno));
        return {};
    }
    // Checked through the opened folder, not the name, so the name cannot
    // be swapped for a link between the check and the fix.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "Refusing " + path + ": not a folder of its own (" + std::strerror(errno) + ")");
        return {};
    }
    struct stat st
    {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && st.st_uid != ::getuid()) {
        setError(error, "Refusing " + path + ": owned by another user");
        ok = false;
    } else if (ok && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        setError(error, "Refusing " + path + ": cannot close it to other users");
        ok = false;
    } else if (!ok) {
        setError(error, "Refusing " + path + ": not a folder");
    }
    ::close(fd);
    return ok ? path : std::string();
}

std::string privateTempFolder(std::string *error)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    // "/var/tmp//" becomes "/var/tmp"; the size test keeps a lone "/" from turning into an empty
    // string.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return ensurePrivateFolder(base + "/TessaVora_Temp-" + std::to_string(::getuid()), error);
}

} // namespace tv::host
