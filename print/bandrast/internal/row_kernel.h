// Marks a row loop for a second, AVX2 build chosen at load time on x86-64
// processors that have it; elsewhere the portable build runs alone. Under the
// thread sanitizer the choice is left out: the load-time resolver would be
// instrumented and run while the library is still being relocated, before the
// sanitizer's runtime can serve it, and crash the load.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BANDRAST_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define BANDRAST_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && !defined(BANDRAST_THREAD_SANITIZER) && \
    ((defined(__GNUC__) && !defined(__clang__)) || (defined(__clang__) && __clang_major__ >= 14))
#define BANDRAST_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define BANDRAST_ROW_KERNEL
#endif
