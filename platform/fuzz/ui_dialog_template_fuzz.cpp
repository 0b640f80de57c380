// Arbitrary bytes as a dialog template (standard and extended layouts) in
// both code pages: the reader refuses what does not fit, never reads past it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/ui/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  for (UINT code_page : {1252u, 932u}) {
    auto dialog = platform::ui::ReadDialogTemplate(bytes, code_page);
    if (!dialog) continue;
    // Every item took at least its fixed part from the bytes.
    if (dialog->items.size() * 18 > size) std::abort();
    for (const auto& item : dialog->items)
      if (item.class_name.empty() || item.creation_data.size() > size) std::abort();
  }
  return 0;
}
