#pragma once

// How a host handler answers an error: one code, a message, and details
// only where the app reads them.

#include "channels/method_channel.h"

#include <string>

namespace tv::host {

// The code of a call whose arguments could not be read.
inline constexpr const char *kInvalidArguments = "INVALID_ARGUMENTS";

void answerError(channels::Reply &reply, const std::string &code, const std::string &message,
                 const channels::EncodableValue &details = {});

} // namespace tv::host
