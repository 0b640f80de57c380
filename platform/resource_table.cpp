// Reading resource tables: validating the serialized table and finding its
// section in a module file without loading the module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <tuple>
#include <utility>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/internal/read_at.h"
#include "platform/internal/resource_table.h"

namespace platform::internal {
namespace {

// A NUL-terminated name at `offset`, within the table and not empty.
std::optional<std::string_view> name_at(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
  // Checking the offset first keeps the subtraction below from wrapping and leaves `limit` at 1 or
  // more. A name may not start inside the header.
  if (offset < kResourceTableHeaderSize || offset >= bytes.size()) return std::nullopt;
  const char* start = reinterpret_cast<const char*>(bytes.data()) + offset;
  std::size_t limit = bytes.size() - offset;
  std::size_t length = 0;
  while (length < limit && start[length] != '\0') ++length;
  // A name that reaches the end of the table without a NUL is refused: in a 40-byte table, offset
  // 38 with two letters gives limit 2 and length 2.
  if (length == limit || length == 0) return std::nullopt;
  // The view points into `bytes`, with no copy made, so it is valid only as long as those bytes
  // are.
  return std::string_view(start, length);
}

constexpr WORD kLanguageNeutral = 0x0000;
constexpr WORD kLanguageUsEnglish = 0x0409;

// Chooses among the languages of one resource, met one by one: the language
// asked for; without one, the neutral language at once, else US English,
// else the first met.
class LanguagePick {
 public:
  explicit LanguagePick(std::optional<WORD> wanted) : wanted_(wanted) {}
  // True when `resource` is the choice and the search can stop.
  bool Decisive(const Resource& resource) {
    // With a language asked for, neither pointer below is ever set, so Fallback() gives null and
    // the callers report a missing language.
    if (wanted_) return resource.language == *wanted_;
    if (resource.language == kLanguageNeutral) return true;
    // Only the address is kept, so callers must pass elements that outlive the pick, not loop
    // copies. For languages 0x0407, 0x0409 and then 0x0000, the third wins at once; without it the
    // fallback is 0x0409.
    if (!english_ && resource.language == kLanguageUsEnglish) english_ = &resource;
    if (!first_) first_ = &resource;
    return false;
  }
  // The choice once every language is met, if none was decisive.
  const Resource* Fallback() const { return english_ ? english_ : first_; }

 private:
  std::optional<WORD> wanted_;
  const Resource* english_ = nullptr;
  const Resource* first_ = nullptr;
};

// Only `wanted` is upper-cased; `stored` is compared as it stands. Asking for "icon" finds a
// stored "ICON" but not a stored "Icon".
bool equals_upper(std::string_view stored, std::string_view wanted) {
  if (stored.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != std::toupper(static_cast<unsigned char>(wanted[i]))) return false;
  }
  return true;
}

// A type or name as the calls take it: an id (small integer or "#123") or a name.
struct Key {
  // A nonzero id means the key is an id; with id 0 the name decides. Neither may be used before
  // `valid` is checked.
  WORD id = 0;
  std::string_view name;
  bool valid = true;
};

Key key_of(LPCSTR value) {
  Key key;
  if (IS_INTRESOURCE(value)) {
    // The pointer itself carries the number here and must not be read as a string. A null pointer
    // ends up as id 0, which is invalid.
    key.id = LOWORD(reinterpret_cast<ULONG_PTR>(value));
    key.valid = key.id != 0;
    return key;
  }
  std::string_view text(value);
  if (!text.empty() && text[0] == '#') {
    unsigned long number = 0;
    // At most five digits pass, so the sum stays at or below 99999 and cannot overflow before the
    // range check: "#65535" is accepted, while "#65536", "#0" and a bare "#" are refused.
    if (text.size() < 2 || text.size() > 6) key.valid = false;
    for (std::size_t i = 1; key.valid && i < text.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) key.valid = false;
      number = number * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    key.valid = key.valid && number > 0 && number <= 0xFFFF;
    key.id = static_cast<WORD>(number);
    return key;
  }
  key.name = text;
  key.valid = !text.empty();
  return key;
}

// Needs a valid key. A resource stored by name never matches an id, and one stored by id never
// matches a name.
bool matches(const Key& key, WORD id, std::string_view name) {
  if (key.id != 0) return name.empty() && id == key.id;
  return !name.empty() && equals_upper(name, key.name);
}

}  // namespace

// Returns 0 for anything that is not a usable table. The declared size may be smaller than
// `available`, so a 1000-byte table followed by padding in a 4096-byte buffer gives 1000.
std::size_t ResourceTable::DeclaredSize(const std::uint8_t* header, std::size_t available) {
  if (!header || available < kResourceTableHeaderSize) return 0;
  if (load_le32(header) != kResourceTableMagic || load_le32(header + 4) != kResourceTableVersion) return 0;
  std::size_t size = load_le32(header + 8);
  return size >= kResourceTableHeaderSize && size <= available ? size : 0;
}

// One bad entry rejects the whole table. The resources hold views into `bytes`, so the caller must
// keep that memory alive and unchanged while the table is in use.
std::optional<ResourceTable> ResourceTable::Parse(std::span<const std::uint8_t> bytes) {
  std::size_t size = DeclaredSize(bytes.data(), bytes.size());
  if (size == 0) return std::nullopt;
  // From here on, offsets are checked against the declared size, so no entry can refer to bytes
  // that merely follow the table.
  bytes = bytes.first(size);
  ByteReader reader(bytes);
  reader.skip(12);
  std::uint32_t count = reader.u32();
  // Bounds the count before memory is reserved for it; dividing avoids the overflow that count
  // times entry size could have.
  if (count > (bytes.size() - kResourceTableHeaderSize) / kResourceEntrySize) return std::nullopt;
  ResourceTable table;
  table.resources_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t flags = reader.u16();
    Resource resource;
    resource.language = reader.u16();
    resource.type_id = reader.u16();
    resource.name_id = reader.u16();
    std::uint32_t type_name = reader.u32();
    std::uint32_t name = reader.u32();
    std::uint32_t data_offset = reader.u32();
    std::uint32_t data_size = reader.u32();
    // The reader is checked once after all the fields of the entry. Unknown flag bits are refused
    // rather than ignored.
    if (!reader.ok() || (flags & ~(kResourceTypeIsName | kResourceNameIsName)) != 0) return std::nullopt;
    if (flags & kResourceTypeIsName) {
      auto text = name_at(bytes, type_name);
      if (!text) return std::nullopt;
      resource.type_name = *text;
      // The id is cleared because 0 marks "has a name"; for the same reason an entry without the
      // flag may not have id 0.
      resource.type_id = 0;
    } else if (resource.type_id == 0) {
      return std::nullopt;
    }
    if (flags & kResourceNameIsName) {
      auto text = name_at(bytes, name);
      if (!text) return std::nullopt;
      resource.name = *text;
      resource.name_id = 0;
    } else if (resource.name_id == 0) {
      return std::nullopt;
    }
    // The first test keeps the subtraction from wrapping. In a 100-byte table, offset 90 allows
    // size 10 but not 11, and offset 100 allows only size 0.
    if (data_offset > bytes.size() || data_size > bytes.size() - data_offset) return std::nullopt;
    resource.data = bytes.subspan(data_offset, data_size);
    table.resources_.push_back(resource);
    // Entries with a name on either side stay out of the index and are found only by the full walk
    // in Find().
    if (resource.type_name.empty() && resource.name.empty())
      table.by_ids_.push_back(IdEntry{resource.type_id, resource.name_id, i});
  }
  // The index as last sort key keeps entries with equal ids in table order, so "first met" means
  // the same resource here as in the full walk.
  std::sort(table.by_ids_.begin(), table.by_ids_.end(), [](const IdEntry& a, const IdEntry& b) {
    return std::tie(a.type_id, a.name_id, a.index) < std::tie(b.type_id, b.name_id, b.index);
  });
  return table;
}

// As the walk over the whole table below, over the entries of one type and
// name id only; nullptr without an error when there are none, so that the
// walk tells which of type and name is missing.
const Resource* ResourceTable::find_by_ids(WORD type_id, WORD name_id, std::optional<WORD> language,
                                           DWORD& error) const {
  // The comparison leaves out the entry's index, so this lands on the first of a run with equal
  // ids, and the loop below covers that run.
  auto entry = std::lower_bound(by_ids_.begin(), by_ids_.end(), std::make_pair(type_id, name_id),
                                [](const IdEntry& e, const std::pair<WORD, WORD>& key) {
                                  return std::tie(e.type_id, e.name_id) < std::tie(key.first, key.second);
                                });
  LanguagePick pick(language);
  bool any = false;
  for (; entry != by_ids_.end() && entry->type_id == type_id && entry->name_id == name_id; ++entry) {
    const Resource& resource = resources_[entry->index];
    any = true;
    if (pick.Decisive(resource)) return &resource;
  }
  if (const Resource* chosen = pick.Fallback()) return chosen;
  // Reached with `any` set only when a language was asked for and no entry has it; without one,
  // the fallback is not null.
  if (any) error = ERROR_RESOURCE_LANG_NOT_FOUND;
  return nullptr;
}

// `error` is written only on failure. Two ids go through the sorted index; other combinations need
// the walk over all resources.
const Resource* ResourceTable::Find(LPCSTR type, LPCSTR name, std::optional<WORD> language, DWORD& error) const {
  Key type_key = key_of(type);
  Key name_key = key_of(name);
  if (!type_key.valid) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
  }
  if (!name_key.valid) {
    error = ERROR_RESOURCE_NAME_NOT_FOUND;
    return nullptr;
  }
  if (type_key.id != 0 && name_key.id != 0) {
    DWORD found_error = ERROR_SUCCESS;
    if (const Resource* found = find_by_ids(type_key.id, name_key.id, language, found_error)) return found;
    if (found_error != ERROR_SUCCESS) {
      error = found_error;
      return nullptr;
    }
  }
  // After a failed search by two ids, this walk finds nothing either and serves to choose the
  // error: if type 3 exists but only with name 1, asking for name 2 sets `type_seen` alone and
  // reports the name as missing.
  bool type_seen = false;
  bool name_seen = false;
  LanguagePick pick(language);
  for (const auto& resource : resources_) {
    if (!matches(type_key, resource.type_id, resource.type_name)) continue;
    type_seen = true;
    if (!matches(name_key, resource.name_id, resource.name)) continue;
    name_seen = true;
    if (pick.Decisive(resource)) return &resource;
  }
  if (const Resource* chosen = pick.Fallback()) return chosen;
  error = !type_seen ? ERROR_RESOURCE_TYPE_NOT_FOUND
          : !name_seen ? ERROR_RESOURCE_NAME_NOT_FOUND
                       : ERROR_RESOURCE_LANG_NOT_FOUND;
  return nullptr;
}

// Compares addresses only; `resource` is not dereferenced.
bool ResourceTable::Owns(const Resource* resource) const {
  if (resources_.empty() || !resource) return false;
  const Resource* begin = resources_.data();
  return resource >= begin && resource < begin + resources_.size();
}

// The strings have a length prefix and no index, so reaching one means stepping over those before
// it. With lengths 0, 3 and 5, string 2 has its length at byte 7 and its text at byte 9. An empty
// string gives an empty view, not nullopt.
std::optional<std::string_view> StringFromBlock(std::span<const std::uint8_t> block, std::size_t index) {
  ByteReader reader(block);
  for (std::size_t i = 0; i < kStringsPerBlock; ++i) {
    std::uint16_t length = reader.u16();
    auto text = reader.view(length);
    if (!reader.ok()) return std::nullopt;
    if (i == index) return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
  }
  return std::nullopt;
}

// `out` is left alone until a matching section of acceptable size turns up; if reading that
// section then fails, its contents are not meaningful.
SectionResult ReadElfSection(const ReadAtFunction& read_at, std::uint64_t file_size, std::string_view name,
                             std::vector<std::uint8_t>& out) {
  constexpr std::size_t kHeaderSize = 64;
  constexpr std::size_t kSectionHeaderSize = 64;
  constexpr std::uint32_t kNoBits = 8;
  std::uint8_t header[kHeaderSize];
  if (file_size < kHeaderSize) return SectionResult::not_elf;
  if (!read_at(0, header, kHeaderSize)) return SectionResult::unreadable;
  // Accepts only 64-bit (class 2), little-endian (data encoding 1) files, the layout which the
  // fixed offsets below rely on.
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' || header[4] != 2 ||
      header[5] != 1)
    return SectionResult::not_elf;
  ByteReader fields(header, kHeaderSize);
  fields.seek(40);
  std::uint64_t section_offset = fields.u64();
  fields.seek(58);
  std::uint16_t entry_size = fields.u16();
  std::uint64_t count = fields.u16();
  std::uint32_t names_index = fields.u16();
  if (section_offset == 0) return SectionResult::missing;
  if (entry_size != kSectionHeaderSize || section_offset > file_size) return SectionResult::not_elf;
  std::uint8_t first[kSectionHeaderSize];
  if (file_size - section_offset < kSectionHeaderSize) return SectionResult::not_elf;
  if (!read_at(section_offset, first, kSectionHeaderSize)) return SectionResult::unreadable;
  // Extended numbering: the real count and name-table index sit in section 0.
  if (count == 0) count = ByteReader(first + 32, 8).u64();
  // The file header has 16 bits for each of these fields; 0xFFFF says the real index is in section
  // 0's link field, at byte 40.
  if (names_index == 0xFFFF) names_index = load_le32(first + 40);
  constexpr std::uint64_t kMaximumSections = 1u << 20;
  // The cap limits the table read below to 64 MiB, and the division checks that it fits in the
  // file without multiplying an unchecked count.
  if (count == 0 || count > kMaximumSections || count > (file_size - section_offset) / kSectionHeaderSize ||
      names_index >= count)
    return SectionResult::not_elf;
  std::vector<std::uint8_t> table(static_cast<std::size_t>(count) * kSectionHeaderSize);
  if (!read_at(section_offset, table.data(), table.size())) return SectionResult::unreadable;

  // A no-bits section takes no space in the file, so its range is not checked; callers must test
  // `type` before reading at `offset`.
  auto section = [&](std::uint64_t index, std::uint32_t& name_offset, std::uint32_t& type, std::uint64_t& offset,
                     std::uint64_t& size) {
    ByteReader entry(table.data() + index * kSectionHeaderSize, kSectionHeaderSize);
    name_offset = entry.u32();
    type = entry.u32();
    entry.seek(24);
    offset = entry.u64();
    size = entry.u64();
    return type == kNoBits || (offset <= file_size && size <= file_size - offset);
  };
  std::uint32_t unused_name, names_type;
  std::uint64_t names_offset, names_size;
  if (!section(names_index, unused_name, names_type, names_offset, names_size) || names_type == kNoBits ||
      names_size > kMaximumResourceTableSize)
    return SectionResult::not_elf;
  std::vector<std::uint8_t> names(static_cast<std::size_t>(names_size));
  if (!names.empty() && !read_at(names_offset, names.data(), names.size())) return SectionResult::unreadable;

  // Section 0 is the reserved null entry, so the search starts at 1. The first section with the
  // name decides the result.
  for (std::uint64_t i = 1; i < count; ++i) {
    std::uint32_t name_offset, type;
    std::uint64_t offset, size;
    if (!section(i, name_offset, type, offset, size)) return SectionResult::not_elf;
    if (name_offset >= names.size()) continue;
    std::size_t available = names.size() - name_offset;
    // The size test must come first, as it keeps the NUL lookup in bounds. For "abc" at offset 10,
    // a 13-byte name table is too short; with 14 bytes, byte 13 must be NUL, which keeps "abcd"
    // from matching.
    if (available <= name.size() || names[name_offset + name.size()] != 0 ||
        std::string_view(reinterpret_cast<const char*>(names.data()) + name_offset, name.size()) != name)
      continue;
    if (type == kNoBits) return SectionResult::missing;
    if (size > kMaximumResourceTableSize) return SectionResult::too_large;
    out.assign(static_cast<std::size_t>(size), 0);
    if (!out.empty() && !read_at(offset, out.data(), out.size())) return SectionResult::unreadable;
    return SectionResult::found;
  }
  return SectionResult::missing;
}

SectionResult ReadElfSectionFromFile(const std::filesystem::path& file, std::string_view name,
                                     std::vector<std::uint8_t>& out) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SectionResult::unreadable;
  struct stat info {};
  // Only a regular file has a size that the bounds checks in ReadElfSection() can be based on.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return SectionResult::unreadable;
  }
  auto read_at = [fd](std::uint64_t offset, void* buffer, std::size_t size) {
    return ReadExactlyAt(fd, offset, buffer, size);
  };
  SectionResult result = ReadElfSection(read_at, static_cast<std::uint64_t>(info.st_size), name, out);
  ::close(fd);
  return result;
}

}  // namespace platform::internal
