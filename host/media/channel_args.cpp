/*
 * Finds a named argument in a call's map and hands it over only when its kind fits. A missing key
 * and a wrong kind look the same to the caller.
 */
#include "channel_args.h"

namespace tv::host {

namespace {

const channels::EncodableValue *lookUp(const channels::EncodableMap &args, const char *name)
{
    auto it = args.find(channels::EncodableValue(std::string(name)));
    return it == args.end() ? nullptr : &it->second;
}

} // namespace

double GetDoubleArg(const channels::EncodableMap &args, const char *name, double fallback)
{
    const auto *v = lookUp(args, name);
    if (!v)
        return fallback;
    if (auto *d = v->getIf<double>())
        return *d;
    // An int32 is widened, so 3 reads as 3.0, but an int64 yields the fallback.
    if (auto *i = v->getIf<int32_t>())
        return double(*i);
    return fallback;
}

int32_t GetIntArg(const channels::EncodableMap &args, const char *name, int32_t fallback)
{
    const auto *v = lookUp(args, name);
    if (!v)
        return fallback;
    if (auto *i = v->getIf<int32_t>())
        return *i;
    return fallback;
}

// out stays untouched on false, so a default set beforehand survives.
bool GetStringArg(const channels::EncodableMap &args, const char *name, std::string &out)
{
    const auto *v = lookUp(args, name);
    if (!v)
        return false;
    if (auto *s = v->getIf<std::string>()) {
        out = *s;
        return true;
    }
    return false;
}

} // namespace tv::host
