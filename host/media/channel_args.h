#pragma once

// Argument readers shared by the media channels. They are strict about value
// kinds: a width sent as 300.0 is not a width.

#include "channels/encodable_value.h"

#include <string>

namespace tv::host {

double GetDoubleArg(const channels::EncodableMap &args, const char *name, double fallback);
int32_t GetIntArg(const channels::EncodableMap &args, const char *name, int32_t fallback);
bool GetStringArg(const channels::EncodableMap &args, const char *name, std::string &out);

} // namespace tv::host
