// Marks a row loop for a second, AVX2 build chosen at load time on x86-64
// processors that have it; elsewhere the portable build runs alone.
#pragma once

#if defined(__x86_64__) && ((defined(__GNUC__) && !defined(__clang__)) || (defined(__clang__) && __clang_major__ >= 14))
#define BANDRAST_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define BANDRAST_ROW_KERNEL
#endif
