// A settings key's "Status" value as the simple view starts from it: any
// bytes give a binary reply, an unreadable value or a status with its ink
// flags, read within the value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "dialog/stored_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<BYTE[]> value(new BYTE[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(value.get(), data, size);
  statwin::PrinterStatus record;
  const statwin::StoredStatus stored = statwin::ClassifyStoredStatus(value.get(), size, record);
  if (stored.kind == statwin::StoredStatus::kStatus && (stored.status < 0 || stored.status > 36)) __builtin_trap();
  return 0;
}
