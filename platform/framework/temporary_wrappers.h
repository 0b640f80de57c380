// Temporary wrappers: the objects FromHandle makes for handles that have no
// object of their own. Each thread has its own; they never own their handle
// and are deleted together at the thread's idle time (DeleteTempMap).
#pragma once

#include <mutex>
#include <unordered_map>

#include "platform/threads.h"

namespace framework {

template <class Handle, class Wrapper>
class TemporaryWrappers {
 public:
  // The calling thread's wrapper of the handle; `make` makes it on first use.
  template <class Make>
  Wrapper* Find(Handle handle, Make&& make) {
    std::lock_guard guard(lock_);
    Wrapper*& wrapper = by_thread_[GetCurrentThreadId()][handle];
    if (wrapper == nullptr) wrapper = make(handle);
    return wrapper;
  }

  // Deletes the calling thread's wrappers, each let go of its handle by
  // `release` first so that deleting it destroys nothing.
  template <class Release>
  void DeleteMine(Release&& release) {
    std::unordered_map<Handle, Wrapper*> mine;
    {
      std::lock_guard guard(lock_);
      auto found = by_thread_.find(GetCurrentThreadId());
      if (found == by_thread_.end()) return;
      mine.swap(found->second);
      by_thread_.erase(found);
    }
    for (auto& entry : mine) {
      release(*entry.second);
      delete entry.second;
    }
  }

 private:
  std::mutex lock_;
  std::unordered_map<DWORD, std::unordered_map<Handle, Wrapper*>> by_thread_;
};

}  // namespace framework
