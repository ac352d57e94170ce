#pragma once
// Memory for large buffers: sample and coefficient planes, the maps and the
// motion field of a picture's coding structure, slabs of units. The first
// touch of fresh memory is expensive when every 4 kB page faults on its own,
// so a block of at least LARGE_PAGE_BYTES is mapped by itself, aligned to
// LARGE_PAGE_BYTES and marked for transparent huge pages: the kernel then
// faults it in 2 MB at a time. A few released blocks are kept for the next
// block of their length, as the heap keeps freed memory. Smaller blocks come
// from the heap, as does every block where huge pages do not exist or a
// sanitizer must see the block's bounds.

#include <cstddef>

static const size_t LARGE_PAGE_BYTES = size_t(2) << 20;

// Block of `bytes`, aligned to `alignment` (a power of two of at least the
// size of a pointer, at most LARGE_PAGE_BYTES), all zero when `zeroed`;
// nullptr when the platform cannot serve it.
void* allocateBlock(size_t bytes, size_t alignment, bool zeroed);
// Releases a block of allocateBlock; nullptr is ignored.
void  freeBlock(void* block);
// Bytes of the mapped blocks in use (not those kept idle), which the heap's
// statistics do not include.
size_t mappedBlockBytes();
