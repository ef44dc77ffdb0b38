#pragma once

// The engine's per-pixel loops are built once more for AVX2, and the loader
// picks the build for the processor: the plain x86-64 build reads and
// computes one pixel at a time where AVX2 takes eight. Both builds run the
// same operations in the same order (the tree compiles without contracting
// into fused multiply-adds), so they write the same bytes. Not in the
// sanitizer trees: the clones' resolver runs while the program is still
// being loaded, before the sanitizer's runtime, and crashes there.

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TV_PIXEL_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define TV_PIXEL_CLONES
#endif
