#include "src/loomcell_main.h"

#include <malloc.h>

int main(int argc, char **argv)
{
    // A job allocates and frees buffers of a few megabytes per photo (the
    // file, the decoded picture, the scaled cell) on every worker at once.
    // glibc maps each such buffer afresh and unmaps it when freed, and the
    // first touch of every new page then faults: on a virtual machine that
    // cost more than decoding. Keeping buffers up to the largest mapping
    // threshold in the heap lets the next photo reuse them; the server hands
    // the memory back after each job.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return loomcell::LoomCellMain(argc, argv);
}
