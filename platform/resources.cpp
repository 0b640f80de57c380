/*
 * Looks up resources in a loaded module's table and hands out pointers straight into them, without
 * copying. A find call yields a handle that is the address of the table's own Resource entry.
 * Loading and sizing turn the handle back into that entry once the module is shown to own it, and
 * locking returns the loaded pointer unchanged. String loading uses the same lookup, then picks
 * one string out of a numbered block.
 */
#include "platform/resources.h"

#include <algorithm>
#include <cstring>

#include "platform/internal/module_registry.h"
#include "platform/last_error.h"

namespace {

using platform::internal::Resource;
using platform::internal::ResourceTable;

// The last error is set here for a failed lookup in the table; a null table returns before that.
HRSRC find(HMODULE module, LPCSTR type, LPCSTR name, std::optional<WORD> language) {
  const ResourceTable* table = platform::internal::ModuleResources(module);
  if (!table) return nullptr;
  DWORD error = ERROR_SUCCESS;
  const Resource* resource = table->Find(type, name, language, error);
  if (!resource) {
    SetLastError(error);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<Resource*>(resource));
}

// The resource behind a handle, checked to be one of the module's.
const Resource* resource_of(HMODULE module, HRSRC handle) {
  const ResourceTable* table = platform::internal::ModuleResources(module);
  if (!table) return nullptr;
  auto* resource = reinterpret_cast<const Resource*>(handle);
  if (!table->Owns(resource)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return resource;
}

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) { return find(module, type, name, std::nullopt); }

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return find(module, type, name, language == LANG_NEUTRAL ? std::nullopt : std::optional<WORD>(language));
}

HGLOBAL LoadResource(HMODULE module, HRSRC handle) {
  const Resource* resource = resource_of(module, handle);
  if (!resource) return nullptr;
  return const_cast<std::uint8_t*>(resource->data.data());
}

LPVOID LockResource(HGLOBAL resource_data) { return resource_data; }

DWORD SizeofResource(HMODULE module, HRSRC handle) {
  const Resource* resource = resource_of(module, handle);
  return resource ? static_cast<DWORD>(resource->data.size()) : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = '\0';
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Strings are stored in blocks numbered from 1. If a block holds 16 strings, id 35 is in block
  // 35 / 16 + 1 = 3, at position 35 % 16 = 3.
  WORD block = static_cast<WORD>(id / platform::internal::kStringsPerBlock + 1);
  HRSRC found = find(instance, RT_STRING, MAKEINTRESOURCEA(block), std::nullopt);
  if (!found) return 0;
  auto* resource = reinterpret_cast<const Resource*>(found);
  auto text = platform::internal::StringFromBlock(resource->data, id % platform::internal::kStringsPerBlock);
  if (!text || text->empty()) {
    // No value means the block could not be read; an empty string counts as a missing one.
    SetLastError(text ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_INVALID_DATA);
    return 0;
  }
  // One byte is kept for the NUL: with size 5, an 8-character string is cut to 4.
  std::size_t count = std::min(text->size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text->data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}
