/*
 * Opens an existing file for reading and compares its first eight bytes with a fixed signature,
 * closing it again if that check throws.
 */
#include "objects/draw_object_file.h"

#include "platform/files.h"

namespace replaycore {

namespace {
constexpr BYTE kObjectFileSignature[8] = {0x4F, 0x45, 0x0C, 0x00, 0x00, 0x03, 0x00, 0x03};
}  // namespace

void DrawObjectFile::Open(const char* path) {
  BufferedFile::Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  try {
    Seek(0);
    CheckSignature(kObjectFileSignature, sizeof kObjectFileSignature);
  } catch (...) {
    Close();
    throw;
  }
}

}  // namespace replaycore
