/*
 * Opens the shared store for this process, lends out its lock and writes its call log. Acquire
 * maps the image once per machine root and hands out the one cached SharedStore; the caller then
 * holds the lock through StoreCall while it works on the store and logs. A std::mutex covers
 * opening among the threads of this process, and the named mutex covers the image between
 * processes. The log file stays open between calls until the machine root changes.
 */
#include "shared_store.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/file_mapping.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/sync.h"

namespace progchan {
namespace {

constexpr const char* kMappingName = "progchan.store";
constexpr const char* kMutexName = "progchan.lock";

struct OpenStores {
  std::mutex lock;
  std::uint64_t generation = 0;
  std::unique_ptr<SharedStore> store;
};

OpenStores& Stores() {
  // Lives as long as the library: unloading it closes the mapping.
  static OpenStores stores;
  return stores;
}

struct LogFile {
  std::uint64_t generation = 0;
  std::FILE* file = nullptr;
  ~LogFile() {
    if (file != nullptr) std::fclose(file);
  }
};

LogFile& CallLog() {
  static LogFile log;
  return log;
}

}  // namespace

SharedStore::SharedStore(HANDLE mapping, HANDLE mutex, StoreImage* image)
    : mapping_(mapping), mutex_(mutex), image_(image), store_(image) {}

SharedStore::~SharedStore() {
  UnmapViewOfFile(image_);
  CloseHandle(mapping_);
  CloseHandle(mutex_);
}

SharedStore* SharedStore::Acquire() {
  OpenStores& stores = Stores();
  std::lock_guard guard(stores.lock);
  // A test that moves to another machine root gets that root's store.
  if (stores.store && stores.generation == platform::MachineRootGeneration()) return stores.store.get();
  // Pointers from an earlier Acquire end here, before the names are opened under the new root.
  stores.store.reset();
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);
  if (mutex == nullptr) return nullptr;
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(StoreImage), kMappingName);
  if (mapping == nullptr) {
    CloseHandle(mutex);
    return nullptr;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(StoreImage));
  if (view == nullptr) {
    // CloseHandle may overwrite the last error, so the code of the failed mapping is kept for the
    // caller.
    DWORD error = GetLastError();
    CloseHandle(mapping);
    CloseHandle(mutex);
    SetLastError(error);
    return nullptr;
  }
  // The first process initialises the blank image under the lock.
  WaitForSingleObject(mutex, INFINITE);
  // From here the SharedStore owns both handles and the view; its destructor releases them.
  stores.store = std::make_unique<SharedStore>(mapping, mutex, static_cast<StoreImage*>(view));
  ReleaseMutex(mutex);
  stores.generation = platform::MachineRootGeneration();
  return stores.store.get();
}

void SharedStore::Lock() {
  // An abandoned lock is taken over: every call checks what it reads.
  WaitForSingleObject(mutex_, INFINITE);
  // Repeated on every lock, as another process may have changed the image since the last call.
  store_.Attach(image_);
}

void SharedStore::Unlock() { ReleaseMutex(mutex_); }

void SharedStore::Log(const std::string& line) {
  LogFile& log = CallLog();
  if (log.file == nullptr || log.generation != platform::MachineRootGeneration()) {
    if (log.file != nullptr) std::fclose(log.file);
    std::error_code ec;
    std::filesystem::create_directories(platform::StateFolder(), ec);
    log.file = std::fopen((platform::StateFolder() / "progchan-calls.log").c_str(), "a");
    log.generation = platform::MachineRootGeneration();
    // A log that cannot be opened loses this line but not the call; the null file makes the next
    // call try again.
    if (log.file == nullptr) return;
  }
  std::fprintf(log.file, "%s\n", line.c_str());
  std::fflush(log.file);
}

}  // namespace progchan
