// Holds a mutex for a scope and tells whether its last owner died holding it,
// so that the new holder can repair what that owner left half-written.
#pragma once

#include "platform/win_types.h"

namespace wardex {

class MutexHold {
 public:
  // Waits without limit; a null or failed handle holds nothing.
  explicit MutexHold(HANDLE mutex);
  ~MutexHold();
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

  bool held() const { return held_; }
  bool abandoned() const { return abandoned_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
  bool abandoned_ = false;
};

}  // namespace wardex
