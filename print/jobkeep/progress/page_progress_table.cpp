#include "progress/page_progress_table.h"

#include <new>

namespace jobkeep {

int CPageProgressTable::Add(int band, int bands, DWORD bytes) {
  // The replay engine's band pair is outside input to this table: a band count
  // of 0 or less, a negative band or one past the bands would size or index
  // the buffer wrongly.
  if (bands <= 0 || band < 0 || band > bands) return 0;
  if (!buffer_) {
    const int span = bands - band;
    buffer_.reset(new (std::nothrow) DWORD[static_cast<std::size_t>(span) + 1]());
    if (!buffer_) return 0;
    first_band_ = band;
    last_index_ = 0;
    span_ = span;
    last_bytes_ = bytes;
    buffer_[0] = bytes;
    return 1;
  }
  int i = band - first_band_;
  if (i > bands - first_band_ || i > span_ || i < last_index_) return 0;
  if (i > last_index_ + 1) {
    const int skipped = i - last_index_ - 1;
    first_band_ += skipped;
    span_ -= skipped;
    i -= skipped;
  }
  if (bytes == 0 || i == last_index_ || bytes > last_bytes_) {
    last_index_ = i;
    buffer_[static_cast<std::size_t>(i)] = bytes;
    last_bytes_ = bytes;
    return 1;
  }
  first_band_ += 1;
  span_ -= 1;
  return 0;
}

ProgressPair CPageProgressTable::Lookup(DWORD bytes) const {
  if (!buffer_) return {0, 1000};
  int i = 0;
  while (i < last_index_ && bytes >= buffer_[static_cast<std::size_t>(i) + 1]) ++i;
  return {static_cast<DWORD>(i), static_cast<DWORD>(span_)};
}

void CPageProgressTable::Reset() {
  buffer_.reset();
  first_band_ = last_index_ = span_ = 0;
  last_bytes_ = 0;
}

}  // namespace jobkeep
