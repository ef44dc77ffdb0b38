#pragma once

// The print colour profile the user chose: the host's one setting of its
// own, kept in QSettings("TessaVora", "Printing") under "ColorProfile", and
// the three channel methods around it. The bake job reads it once per call;
// nothing converts colours yet, so applying a profile only says which one.

#include "channels/method_channel.h"

#include <string>
#include <vector>

class QImage;

namespace tv::host {

struct ColorProfile
{
    std::string id;
    std::string displayName;
    bool isBuiltIn = true;
};

const std::vector<ColorProfile> &BuiltInColorProfiles();

// A stored id longer than this many bytes is not read back: the setting
// keeps the size of the buffer it was always read into.
inline constexpr size_t kMaxColorProfileBytes = 255;

// The stored id; "srgb" when none is stored, it cannot be read or it is too
// long. An empty id reads back empty.
std::string LoadSelectedColorProfile();
// False (and the old value kept) when the setting cannot be written.
bool SaveSelectedColorProfile(const std::string &id);
std::string ColorProfileDisplayName(const std::string &id);
// Announces the profile; the pixels stay as they are.
void ApplyColorProfile(const QImage *image, const std::string &id);

void HandleGetColorProfiles(channels::Reply reply);
void HandleGetSelectedColorProfile(channels::Reply reply);
void HandleSetSelectedColorProfile(const channels::EncodableValue &arguments, channels::Reply reply);

} // namespace tv::host
