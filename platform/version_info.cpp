/*
 * Reads the version resource of a module file and looks up values in it by path. The resource is a
 * tree of nested, length-prefixed nodes, checked as a whole when it is read from the file. A
 * caller gets the size from GetFileVersionInfoSizeA, has GetFileVersionInfoA copy the block into
 * its own buffer, and passes that buffer to VerQueryValueA. The first two calls each read the file
 * anew; the last one works on the buffer alone and returns pointers into it.
 */
#include "platform/version_info.h"

#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "platform/internal/resource_table.h"
#include "platform/internal/version_block.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/resources.h"

namespace platform::internal {
namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Version keys match without regard to the case of ASCII letters.
bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Subtracting 32 turns 'a' (97) into 'A' (65). Bytes outside a to z have to match exactly.
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The offsets count from the start of the block, not of the node, and the key is a view into the
// block's bytes, so it is valid only as long as they are.
struct Node {
  std::size_t length = 0;
  std::size_t value_length = 0;
  std::string_view key;
  std::size_t value = 0;     // offset of the value
  std::size_t children = 0;  // offset of the first child
};

// Reads the node at `offset` that must end by `end`; false when it does not fit.
bool read_node(std::span<const std::uint8_t> block, std::size_t offset, std::size_t end, Node& node) {
  // The offset is compared with the end before the subtraction, which would otherwise wrap around.
  if (end > block.size() || offset > end || end - offset < kVersionNodeHeaderSize) return false;
  node.length = load_le16(block.data() + offset);
  node.value_length = load_le16(block.data() + offset + 2);
  // The length covers the header too, so an accepted node is never empty and a walk over siblings
  // moves forward.
  if (node.length < kVersionNodeHeaderSize || node.length > end - offset) return false;
  std::size_t node_end = offset + node.length;
  const char* key = reinterpret_cast<const char*>(block.data()) + offset + kVersionNodeHeaderSize;
  // The search for the key's terminator stops at the node's end, so a key without one is rejected
  // instead of running into the next node.
  const void* nul = std::memchr(key, 0, node_end - offset - kVersionNodeHeaderSize);
  if (!nul) return false;
  node.key = std::string_view(key, static_cast<std::size_t>(static_cast<const char*>(nul) - key));
  node.value = align4(offset + kVersionNodeHeaderSize + node.key.size() + 1);
  // A node without a value skips the bounds check, because rounding up may pass its end: with a
  // node end of 30 the value offset can be 32. The children offset is then past the end as well,
  // and the child loops do not run.
  if (node.value_length > 0 && (node.value > node_end || node.value_length > node_end - node.value)) return false;
  node.children = align4(node.value + node.value_length);
  return true;
}

// Checks a node and everything below it. Children must fit inside their parent, not just inside
// the block, and the depth limit bounds the recursion.
bool validate(std::span<const std::uint8_t> block, std::size_t offset, std::size_t end, int depth) {
  Node node;
  if (depth > kMaximumVersionDepth || !read_node(block, offset, end, node)) return false;
  std::size_t node_end = offset + node.length;
  for (std::size_t child = node.children; child < node_end;) {
    if (!validate(block, child, node_end, depth + 1)) return false;
    // The length has just been checked by the call above, so it can be read again directly.
    child = align4(child + load_le16(block.data() + child));
  }
  return true;
}

}  // namespace

bool ValidateVersionBlock(std::span<const std::uint8_t> block) {
  if (block.size() < kVersionNodeHeaderSize) return false;
  // Bytes after the root node's own length are accepted and not looked at.
  return validate(block, 0, block.size(), 0);
}

// There is no size parameter: the block's extent is taken from the root's 16-bit length, so the
// caller must pass a buffer holding at least that many bytes. The returned value points into this
// buffer.
bool QueryVersionBlock(const std::uint8_t* data, std::string_view path, const void** value, UINT* length) {
  std::span<const std::uint8_t> block(data, load_le16(data));
  Node node;
  if (!read_node(block, 0, block.size(), node)) return false;
  std::size_t node_end = node.length;
  std::size_t position = 0;
  // Goes down one level for each path part. Repeated backslashes count as one, and an empty path
  // or a lone backslash selects the root.
  while (position < path.size()) {
    while (position < path.size() && path[position] == '\\') ++position;
    if (position == path.size()) break;
    std::size_t stop = path.find('\\', position);
    if (stop == std::string_view::npos) stop = path.size();
    std::string_view wanted = path.substr(position, stop - position);
    position = stop;
    bool found = false;
    for (std::size_t child = node.children; child < node_end;) {
      Node candidate;
      if (!read_node(block, child, node_end, candidate)) return false;
      if (keys_equal(candidate.key, wanted)) {
        // The first sibling with a matching key is taken for good; the search doesn't come back to
        // try a later one. The end narrows with it, so the next level stays inside this node.
        node = candidate;
        node_end = child + candidate.length;
        found = true;
        break;
      }
      child = align4(child + candidate.length);
    }
    if (!found) return false;
  }
  // A node that exists but has no value counts as a failed query too.
  if (node.value_length == 0) return false;
  *value = data + node.value;
  *length = static_cast<UINT>(node.value_length);
  return true;
}

}  // namespace platform::internal

namespace {

// The version block of a module file, read from its resource table without loading it.
bool read_version_block(LPCSTR file_name, std::vector<std::uint8_t>& block) {
  using namespace platform::internal;
  platform::ModuleFile file;
  DWORD error = ERROR_SUCCESS;
  if (!platform::ResolveModuleFile(file_name, file, error)) {
    // A missing module is reported as a missing file, since the caller asked about a file; other
    // errors pass through.
    SetLastError(error == ERROR_MOD_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
    return false;
  }
  std::vector<std::uint8_t> section;
  switch (ReadElfSectionFromFile(file.host_path, kResourceSectionName, section)) {
    case SectionResult::found:
      break;
    case SectionResult::missing:
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return false;
    case SectionResult::unreadable:
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    case SectionResult::not_elf:
    case SectionResult::too_large:
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return false;
  }
  auto table = ResourceTable::Parse(section);
  if (!table) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return false;
  }
  const Resource* resource = table->Find(RT_VERSION, MAKEINTRESOURCEA(1), std::nullopt, error);
  if (!resource) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  // Has to come before the length is used: it guarantees that the root's length fits in the
  // resource data.
  if (!ValidateVersionBlock(resource->data)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // Copies just the root node, leaving out any bytes after it, so the reported size and the copied
  // data agree.
  std::size_t length = platform::load_le16(resource->data.data());
  block.assign(resource->data.begin(), resource->data.begin() + static_cast<std::ptrdiff_t>(length));
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR file_name, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<std::uint8_t> block;
  if (!read_version_block(file_name, block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR file_name, DWORD, DWORD size, LPVOID data) {
  if (!data) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::uint8_t> block;
  if (!read_version_block(file_name, block)) return FALSE;
  // A larger buffer is fine; the bytes beyond the block are left untouched.
  if (size < block.size()) return platform::Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR sub_block, LPVOID* buffer, UINT* length) {
  // The outputs are cleared before the checks, so each failure leaves a null pointer and a zero
  // length in those that were passed.
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  if (!block || !sub_block || !buffer || !length) return platform::Fail(ERROR_INVALID_PARAMETER);
  const void* value = nullptr;
  UINT size = 0;
  if (!platform::internal::QueryVersionBlock(static_cast<const std::uint8_t*>(block), sub_block, &value, &size))
    return platform::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
  *buffer = const_cast<void*>(value);
  *length = size;
  return TRUE;
}
