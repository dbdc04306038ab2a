// Memory for large structures that are built once and dropped whole, such as
// a family tree read from a file: blocks of two mebibytes and more come
// straight from the system, on huge pages where it offers them. Building
// a tree of a million lines otherwise costs a page fault every few dozen
// lines, which on some machines outweighs the parsing itself.
#pragma once

#include <memory_resource>

namespace mirn::mem {

// Thread-safe and stateless; smaller requests go to the ordinary heap.
std::pmr::memory_resource* large_blocks();

}  // namespace mirn::mem
