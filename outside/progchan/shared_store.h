// The one store of the machine root: the image lives in the named file
// mapping "progchan.store", guarded by the named mutex "progchan.lock", so
// every process of the root sees the same channels. Calls are logged to
// state/progchan-calls.log.
#pragma once

#include <string>

#include "channel_store.h"

namespace progchan {

class SharedStore {
 public:
  // The store of the current machine root, opened on first use; nullptr
  // (last error set) when the mapping or the mutex cannot be made.
  static SharedStore* Acquire();

  ChannelStore& store() { return store_; }
  void Lock();
  void Unlock();
  // Appends one line to the call log; called under the lock.
  void Log(const std::string& line);

  SharedStore(HANDLE mapping, HANDLE mutex, StoreImage* image);
  ~SharedStore();
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

 private:
  HANDLE mapping_;
  HANDLE mutex_;
  StoreImage* image_;
  ChannelStore store_;
};

// Holds the store's lock for one call.
class StoreCall {
 public:
  explicit StoreCall(SharedStore& shared) : shared_(shared) { shared_.Lock(); }
  ~StoreCall() { shared_.Unlock(); }
  StoreCall(const StoreCall&) = delete;
  StoreCall& operator=(const StoreCall&) = delete;

 private:
  SharedStore& shared_;
};

}  // namespace progchan
