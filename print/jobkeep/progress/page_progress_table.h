// CPageProgressTable: the bytes reached at each band of the first copy of the
// pass being rendered, so the output side can turn bytes sent into bands.
#pragma once

#include <memory>

#include "platform/win_types.h"

namespace jobkeep {

struct ProgressPair {
  DWORD done;
  DWORD total;
};

class CPageProgressTable {
 public:
  // 1 when the band's bytes were taken. Bands must be positive and the band
  // within them; a band before the last one, or one without more bytes than
  // the last, is refused.
  int Add(int band, int bands, DWORD bytes);
  // {bands whose bytes have been reached, span}; {0, 1000} when empty.
  ProgressPair Lookup(DWORD bytes) const;
  void Reset();
  bool empty() const { return buffer_ == nullptr; }
  DWORD last_bytes() const { return last_bytes_; }

 private:
  int first_band_ = 0;
  int last_index_ = 0;
  int span_ = 0;
  DWORD last_bytes_ = 0;
  std::unique_ptr<DWORD[]> buffer_;
};

}  // namespace jobkeep
