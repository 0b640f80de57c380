// A module file read as a data file: the ELF section reader over arbitrary
// bytes, then the resource table parser over the section (or the bytes
// themselves), and every lookup a caller can make on what it accepts.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/internal/resource_table.h"
#include "platform/resources.h"

namespace {

unsigned g_sink;

void exercise(std::span<const std::uint8_t> bytes) {
  auto table = platform::internal::ResourceTable::Parse(bytes);
  if (!table) return;
  for (const auto& resource : table->resources()) {
    for (std::uint8_t b : resource.data) g_sink += b;
    if (resource.type_id == 6) {
      for (std::size_t i = 0; i < platform::internal::kStringsPerBlock; ++i) {
        if (auto text = platform::internal::StringFromBlock(resource.data, i)) g_sink += static_cast<unsigned>(text->size());
      }
    }
  }
  DWORD error = 0;
  const LPCSTR types[] = {RT_STRING, RT_VERSION, MAKEINTRESOURCEA(1001), "#1001", "TEXTURE"};
  const LPCSTR names[] = {MAKEINTRESOURCEA(1), "#2", "GRAIN", "#99999"};
  for (LPCSTR type : types) {
    for (LPCSTR name : names) {
      if (auto* found = table->Find(type, name, std::nullopt, error)) g_sink += found->language;
      if (auto* found = table->Find(type, name, WORD{0x0409}, error)) g_sink += static_cast<unsigned>(found->data.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exercise({data, size});
  auto read_at = [data, size](std::uint64_t offset, void* out, std::size_t count) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(out, data + offset, count);
    return true;
  };
  std::vector<std::uint8_t> section;
  if (platform::internal::ReadElfSection(read_at, size, platform::internal::kResourceSectionName, section) ==
      platform::internal::SectionResult::found)
    exercise(section);
  return 0;
}
