/*
 * Makes or opens a named mapping while holding a named mutex, so that a process which finds the
 * mapping there also finds its first bytes in place; the destructor gives back the view, then the
 * mapping.
 */
#include "platform/shared_section.h"

#include <cstring>
#include <string>

#include "platform/file_mapping.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace platform {

SharedSection::SharedSection(std::string_view module, std::string_view section, const void* initial,
                             std::size_t size) {
  std::string name = std::string(module) + " " + std::string(section) + " section";
  // The first process fills the block before any other can see it.
  HANDLE filling = CreateMutexA(nullptr, FALSE, (name + " filling").c_str());
  if (!filling) return;
  DWORD waited = WaitForSingleObject(filling, INFINITE);
  // WAIT_ABANDONED also hands over the mutex, so that case does the work and releases too.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                  name.c_str());
    // Read before any later call can change the last error. Bytes of a mapping that already
    // existed may have moved on and must not be reset.
    bool made = mapping_ && GetLastError() != ERROR_ALREADY_EXISTS;
    if (mapping_) view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view_ && made) std::memcpy(view_, initial, size);
    ReleaseMutex(filling);
  }
  DWORD error = GetLastError();
  CloseHandle(filling);
  SetLastError(error);
}

SharedSection::~SharedSection() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
}

}  // namespace platform
