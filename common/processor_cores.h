#pragma once

// How many hardware threads share one processor core, so that pools meant
// to keep every core busy can have a thread per core on processors with and
// without simultaneous multithreading alike.

#include <fstream>
#include <sstream>
#include <string>

namespace tv {

// The hardware threads that share the first processor's core, from its
// sibling list ("0", "0-1", "0,8"); 0 when the system does not say.
inline unsigned threadsPerCore()
{
    std::ifstream file("/sys/devices/system/cpu/cpu0/topology/thread_siblings_list");
    std::string list;
    if (!std::getline(file, list))
        return 0;
    unsigned count = 0;
    std::istringstream ranges(list);
    for (std::string range; std::getline(ranges, range, ',');) {
        unsigned first = 0, last = 0;
        char dash = 0;
        std::istringstream parts(range);
        if (!(parts >> first))
            return 0;
        last = parts >> dash >> last && dash == '-' ? last : first;
        if (last < first)
            return 0;
        count += last - first + 1;
    }
    return count;
}

} // namespace tv
