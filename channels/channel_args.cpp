/*
 * Looks keys up in argument maps and puts failed reads into words.
 */
#include "channel_args.h"

namespace tv::channels {

std::string ArgFailure::message() const
{
    return key + (missing ? ": missing" : ": expected " + expected);
}

const EncodableValue *args_detail::lookUp(const EncodableMap &args, std::string_view key)
{
    auto it = args.find(EncodableValue(std::string(key)));
    // A stored null still gives a pointer, unlike an absent key.
    return it == args.end() ? nullptr : &it->second;
}

} // namespace tv::channels
