#include "draw_object_file.h"

#include <cstdint>

#include "platform/files.h"

namespace replayhost {
namespace {

// Reads exactly `count` bytes at `offset`; false at the end of the file or on failure.
bool ReadAt(HANDLE file, std::uint32_t offset, std::uint8_t* bytes, DWORD count) {
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS)
    return false;
  DWORD read = 0;
  return ReadFile(file, bytes, count, &read, nullptr) && read == count;
}

std::uint32_t Little32(const std::uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

std::string DrawObjectFileProblem(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  std::string problem;
  // A file past 4 GB is beyond what the engine addresses: that is left to it.
  if (high == 0 && size != INVALID_FILE_SIZE) {
    // The header's third and fourth bytes give its length; each record is
    // its length (4 bytes, little-endian) and that many bytes.
    std::uint8_t bytes[4] = {};
    const std::uint32_t header = ReadAt(file, 0, bytes, 4) ? (bytes[2] | (bytes[3] << 8)) : 0;
    if (header < 4 || header > size) {
      problem = "the draw-object file '" + path + "' is cut short or damaged: its header does not fit its " +
                std::to_string(size) + " bytes";
    }
    for (std::uint64_t offset = header; problem.empty() && offset < size;) {
      if (offset + 4 > size || !ReadAt(file, static_cast<std::uint32_t>(offset), bytes, 4) ||
          offset + 4 + Little32(bytes) > size) {
        problem = "the draw-object file '" + path + "' is cut short or damaged: its record at byte " +
                  std::to_string(offset) + " runs past its end at byte " + std::to_string(size);
      } else {
        offset += 4 + Little32(bytes);
      }
    }
  }
  CloseHandle(file);
  return problem;
}

}  // namespace replayhost
