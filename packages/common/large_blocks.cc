/*
 * Large blocks of at least 2 MiB, with alignment up to 2 MiB, come from anonymous mappings aligned
 * to 2 MiB and advised for huge pages. Every other request goes to the new/delete resource.
 * Deallocation routes on the same size and alignment test, so a caller must pass back the exact
 * values it allocated with. Resources compare equal only to themselves.
 */
#include "common/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace mirn::mem {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Rounds up to a multiple of the power-of-two page size, so 3 MiB becomes 4 MiB.
std::size_t round_up(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

class LargeBlocks final : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (bytes < kHugePage || alignment > kHugePage) return heap()->allocate(bytes, alignment);
    // Keeps the rounding and the extra page added below from overflowing.
    if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    // A huge page can only back an aligned range: map one page more, then
    // give back the ragged ends.
    const std::size_t size = round_up(bytes);
    const std::size_t mapped = size + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // Lead is the distance to the next 2 MiB boundary. A start 1 MiB past a boundary gives a lead
    // of 1 MiB and an unmapped tail of 1 MiB. An aligned start gives no lead and drops the whole
    // extra page at the tail.
    const std::size_t lead = ((start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1)) - start;
    char* const block = static_cast<char*>(raw) + lead;
    if (lead > 0) munmap(raw, lead);
    if (mapped > lead + size) munmap(block + size, mapped - (lead + size));
    madvise(block, size, MADV_HUGEPAGE);  // advice only: plain pages serve as well
    return block;
  }

  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
    if (bytes < kHugePage || alignment > kHugePage) return heap()->deallocate(block, bytes, alignment);
    // Unmaps the rounded size, which is exactly what stayed mapped after trimming.
    munmap(block, round_up(bytes));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  static std::pmr::memory_resource* heap() { return std::pmr::new_delete_resource(); }
};

}  // namespace

std::pmr::memory_resource* large_blocks() {
  // A function-local static is built once, even when several threads make the first call together.
  static LargeBlocks resource;
  return &resource;
}

}  // namespace mirn::mem
