// The resource table of a module: one self-contained block of bytes (no
// pointers, so it reads the same from a loaded module and from the file).
// The resource compiler writes it into the section "inkhost_resources" under
// the exported symbol InkhostResourceTable; the loader reads it through the
// symbol for a loaded module and from the section for a data file.
//
// Layout, little-endian:
//   header   u32 magic "IRES", u32 version (1), u32 total size, u32 entry count
//   entries  24 bytes each: u16 flags, u16 language, u16 type id, u16 name id,
//            u32 type name offset, u32 name offset, u32 data offset, u32 data size
//   then the names (NUL-terminated, upper case) and the data (8-byte aligned).
// A flag says that the type or the name is a string rather than an id.
// String tables hold blocks of 16 strings: block n (id n) has the strings
// 16 * (n - 1) to 16 * n - 1, each a u16 length and that many bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace platform::internal {

constexpr std::uint32_t kResourceTableMagic = 0x53455249;  // "IRES"
constexpr std::uint32_t kResourceTableVersion = 1;
constexpr std::size_t kResourceTableHeaderSize = 16;
constexpr std::size_t kResourceEntrySize = 24;
constexpr std::uint16_t kResourceTypeIsName = 0x0001;
constexpr std::uint16_t kResourceNameIsName = 0x0002;
constexpr const char* kResourceSectionName = "inkhost_resources";
constexpr const char* kResourceTableSymbol = "InkhostResourceTable";
constexpr std::size_t kStringsPerBlock = 16;
// Larger sections are refused rather than read.
constexpr std::uint64_t kMaximumResourceTableSize = 256ull << 20;

struct Resource {
  WORD type_id = 0;            // 0 when the type is a name
  std::string_view type_name;  // upper case; empty when the type is an id
  WORD name_id = 0;
  std::string_view name;
  WORD language = 0;
  std::span<const std::uint8_t> data;
};

class ResourceTable {
 public:
  // Checks every offset, size and name against the bytes; nullopt when one
  // lies outside them. The table refers to the bytes, which must outlive it.
  static std::optional<ResourceTable> Parse(std::span<const std::uint8_t> bytes);
  // The total size a table header at `header` declares, or 0 when the first
  // `available` bytes are not a table header.
  static std::size_t DeclaredSize(const std::uint8_t* header, std::size_t available);

  // Type and name as the calls take them: a small integer, "#123", or a name
  // compared without regard to case. Without a language, a neutral entry is
  // preferred, then US English, then the first one. On failure sets `error` to the Windows error.
  const Resource* Find(LPCSTR type, LPCSTR name, std::optional<WORD> language, DWORD& error) const;
  bool Owns(const Resource* resource) const;
  const std::vector<Resource>& resources() const { return resources_; }

 private:
  // The entries whose type and name are both ids, ordered by type, name and
  // place in the table: most look-ups are by ids, and a library holds hundreds.
  struct IdEntry {
    WORD type_id;
    WORD name_id;
    std::uint32_t index;
  };
  const Resource* find_by_ids(WORD type_id, WORD name_id, std::optional<WORD> language, DWORD& error) const;

  std::vector<Resource> resources_;
  std::vector<IdEntry> by_ids_;
};

// The string `index` (0 to 15) of a string-table block; nullopt when the block
// is malformed. An absent string is empty.
std::optional<std::string_view> StringFromBlock(std::span<const std::uint8_t> block, std::size_t index);

enum class SectionResult { found, unreadable, not_elf, missing, too_large };

// Reads `size` bytes at `offset` of a file; false when they are not all there.
using ReadAtFunction = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

// Finds the section called `name` in a 64-bit little-endian ELF file of
// `file_size` bytes and reads its contents into `out`.
SectionResult ReadElfSection(const ReadAtFunction& read_at, std::uint64_t file_size, std::string_view name,
                             std::vector<std::uint8_t>& out);
SectionResult ReadElfSectionFromFile(const std::filesystem::path& file, std::string_view name,
                                     std::vector<std::uint8_t>& out);

}  // namespace platform::internal
