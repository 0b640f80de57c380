// failing_allocations.so: preloaded (LD_PRELOAD) into a program by a test, it
// runs the program out of memory at a chosen allocation, as a machine that
// has none left would. INKHOST_TEST_FAILING_ALLOCATIONS="SIZE NTH": once the
// program's main() has begun, the NTH allocation (operator new) of at least
// SIZE bytes fails with std::bad_alloc, and so does every later one of that
// size. What the program's libraries do before main() is left alone.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr const char* kVariable = "INKHOST_TEST_FAILING_ALLOCATIONS";

std::atomic<bool> g_main_began{false};
std::size_t g_size = 0;  // 0: nothing fails
unsigned long g_nth = 0;
std::atomic<unsigned long> g_seen{0};

bool Fails(std::size_t size) {
  if (!g_main_began.load(std::memory_order_acquire) || g_size == 0 || size < g_size) return false;
  return ++g_seen >= g_nth;
}

void* Allocate(std::size_t size) {
  if (Fails(size)) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}

using MainFunction = int (*)(int, char**, char**);
MainFunction g_main = nullptr;

int MainThatRunsOut(int argc, char** argv, char** environment) {
  if (const char* asked = std::getenv(kVariable)) {
    unsigned long size = 0;
    if (std::sscanf(asked, "%lu %lu", &size, &g_nth) == 2 && g_nth > 0) g_size = size;
  }
  g_main_began.store(true, std::memory_order_release);
  return g_main(argc, argv, environment);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Fails(size) ? nullptr : std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Fails(size) ? nullptr : std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// The C library's start of a program, which calls main(): main() is wrapped
// so that allocations are counted from its beginning.
extern "C" int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtld_fini)(), void* stack_end) {
  using Start = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
  const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  g_main = main;
  return start(MainThatRunsOut, argc, argv, init, fini, rtld_fini, stack_end);
}
