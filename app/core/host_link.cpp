/*
 * Holds one process-wide HostLink that setHostLink overwrites and hostLink exposes by reference.
 */
#include "app/core/host_link.h"

namespace tv {

namespace {
HostLink &slot()
{
    // Never deleted, so it stays usable during static destruction.
    static HostLink *link = new HostLink;
    return *link;
}
} // namespace

void setHostLink(const HostLink &link)
{
    slot() = link;
}

const HostLink &hostLink()
{
    return slot();
}

} // namespace tv
