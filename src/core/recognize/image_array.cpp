/*
 * Supplies and frees raw pixel storage, on Linux choosing by byte count alone between
 * huge-page-aligned blocks and operator new.
 */
#include "core/recognize/image_array.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarnwick::recognize {

namespace {
#if defined(__linux__)
constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
#endif
} // namespace

void* allocate_pixels(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= HUGE_PAGE / 2) {
        // Rounded up because aligned_alloc wants a multiple of the alignment: 3 MiB becomes 4 MiB.
        const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        void* block = std::aligned_alloc(HUGE_PAGE, rounded);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        // Only a hint: without transparent huge pages the block works as usual.
        madvise(block, rounded, MADV_HUGEPAGE);
        return block;
    }
#endif
    return ::operator new(bytes);
}

void release_pixels(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
    // Must mirror the test in allocate_pixels, with the same byte count, or free and operator
    // delete would get each other's blocks.
    if (bytes >= HUGE_PAGE / 2) {
        std::free(block);
        return;
    }
#endif
    ::operator delete(block);
}

} // namespace tarnwick::recognize
