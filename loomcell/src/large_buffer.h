#pragma once

#include <cstddef>

namespace loomcell {

// A buffer of `bytes` that std::free releases, or nullptr. Decodes, cells,
// file reads and page bands are megabytes written once from start to end,
// and a turned resize writes across every row of a cell at a time: in
// 4 KiB pages that is a fault per page and a TLB miss per row. The whole
// 2 MiB pages inside a large buffer are asked for as huge pages; where the
// system does not give them, the buffer is an ordinary one.
void *allocateLargeBuffer(size_t bytes);

} // namespace loomcell
