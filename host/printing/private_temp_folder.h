#pragma once

// The host's working folder for short-lived job files. The folder other
// programs' files share (the system temporary folder) is writable by every
// local user, so job files live in a folder of this user alone.

#include <string>

namespace tv::host {

// "TessaVora_Temp-<uid>" under the system temporary folder (TMPDIR, else
// /tmp), created with mode 0700 when missing. Refused (empty result, reason
// in error) when that name is a link, not a folder, or owned by another
// user; a folder of ours that others may enter is closed to them again.
std::string privateTempFolder(std::string *error = nullptr);

// The same checks for any folder name; used by privateTempFolder and tests.
std::string ensurePrivateFolder(const std::string &path, std::string *error = nullptr);

} // namespace tv::host
