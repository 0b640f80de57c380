// What a library's writable data looked like as the host loader left it,
// before its static constructors ran, so that a library kept mapped after its
// last FreeLibrary can start again from the state of a fresh load: its static
// destructors run, its data and zero-filled data are put back, its static
// constructors run again. Unmapping and mapping a library costs far more than
// all of that (every unmap flushes the address space's translations).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace platform::internal {

// The load addresses of every object the host loader has mapped.
std::vector<std::uintptr_t> LoadedObjectAddresses();

class LibraryImage {
 public:
  // Records the image of `library` (a host loader handle, just opened, before
  // any of its code other than its static constructors has run), whose file
  // is `file`. nullptr when the library cannot be renewed this way (thread-
  // local data, relocation forms not handled, a file that differs from what
  // is mapped): such a library is unloaded and loaded for real.
  // A library that was mapped before (in `loaded_before`) is shared with
  // whoever mapped it and is never renewed.
  static std::unique_ptr<LibraryImage> Record(void* library, const std::filesystem::path& file,
                                              const std::vector<std::uintptr_t>& loaded_before);

  // Runs the static destructors, puts the recorded data back and runs the
  // static constructors: the library is as a fresh load leaves it.
  void Renew() const;

 private:
  std::uintptr_t range_start_ = 0;     // restored range, as loaded addresses
  std::vector<std::uint8_t> bytes_;    // its contents before the constructors ran
  std::uintptr_t init_ = 0, fini_ = 0;  // loaded addresses, 0 when absent
  std::uintptr_t init_array_ = 0, fini_array_ = 0;
  std::size_t init_count_ = 0, fini_count_ = 0;
};

}  // namespace platform::internal
