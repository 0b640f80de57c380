/*
 * Maps integer handle values to shared kernel objects, and counts in a second map how many handles
 * each object has. Registering adds to both maps and unregistering takes from both; when an
 * object's count reaches zero, its closing hook runs. Every access works on one process-wide table
 * and defers suspension before it takes the lock.
 */
#include "platform/handle_table.h"

#include <mutex>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/suspension.h"

namespace platform {
namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Keyed by raw pointer, which stays valid because an object with a count above zero is still
  // owned by an entry in objects.
  std::unordered_map<KernelObject*, std::size_t> handle_counts;
  // Handle values grow by 4 and are not reused soon, so a stale handle finds nothing.
  std::uintptr_t next = 0x100;
};

HandleTable& table() {
  // Never destroyed, so code running during static destruction can still open and close handles.
  static auto* t = new HandleTable();
  return *t;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  auto& t = table();
  DeferSuspension defer;  // never suspended while other threads need the table
  std::lock_guard guard(t.lock);
  std::uintptr_t value;
  do {
    value = t.next;
    t.next += 4;
    // Values run 0x100, 0x104 and so on, then wrap, so they never become null or
    // INVALID_HANDLE_VALUE. After a wrap the loop steps over values still open.
    if (t.next >= 0x7FFFFFF0u) t.next = 0x100;
  } while (t.objects.count(value));
  ++t.handle_counts[object.get()];
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  auto& t = table();
  DeferSuspension defer;
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool UnregisterHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  bool last = false;
  {
    auto& t = table();
    DeferSuspension defer;
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    // Taking ownership here keeps the object alive past the erase, for the count look-up and the
    // hook, and lets any final destruction happen after the lock is released.
    object = std::move(it->second);
    t.objects.erase(it);
    auto count = t.handle_counts.find(object.get());
    if (--count->second == 0) {
      t.handle_counts.erase(count);
      last = true;
    }
  }
  // Outside the lock: closing may block briefly or register other handles.
  if (last) object->on_last_handle_closed();
  return true;
}

std::size_t OpenHandleCount() {
  auto& t = table();
  DeferSuspension defer;
  std::lock_guard guard(t.lock);
  return t.objects.size();
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
  if (!platform::UnregisterHandle(handle)) return platform::Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}
