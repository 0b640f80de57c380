/*
 * Creates a named four-byte mapping backed by the page file, writes the window value into it and
 * holds its handle until destruction.
 */
#include "printing_marker.h"

#include "platform/file_mapping.h"
#include "platform/handle_table.h"

namespace backmon {

PrintingMarker::PrintingMarker(const std::string& name, DWORD window) {
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name.c_str());
  if (mapping_ == nullptr) return;
  auto* word = static_cast<unsigned char*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DWORD)));
  if (word == nullptr) {
    CloseHandle(mapping_);
    mapping_ = nullptr;
    return;
  }
  // Lowest byte first: 0x00010A2C is stored as 2C 0A 01 00. The open handle keeps the mapping
  // alive after the view is gone.
  for (int i = 0; i < 4; ++i) word[i] = static_cast<unsigned char>(window >> (8 * i));
  UnmapViewOfFile(word);
}

PrintingMarker::~PrintingMarker() {
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

}  // namespace backmon
