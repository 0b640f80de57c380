/*
 * Serves records laid out as a 4-byte little-endian length followed directly by the data, so that
 * a caller can ask Get for the length with size 0 and then for the data with a buffer of that
 * size.
 */
#include "objects/object_store.h"

#include "status/replay_exception.h"

namespace replaycore {

ObjectStore::ObjectStore(const char* path) : path_(path ? path : "") {
  if (!path) throw ReplayException::InvalidArg();
  file_.Open(path_.c_str());
}

ObjectStore::~ObjectStore() { file_.Close(); }

void ObjectStore::Length(DWORD offset, DWORD* length) {
  BYTE bytes[4] = {};
  DWORD read = 0;
  file_.Seek(offset);
  file_.Read(bytes, 4, read);
  if (read < 4) throw ReplayException::FileReadError();
  *length = static_cast<DWORD>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24));
}

void ObjectStore::Data(DWORD offset, void* buffer, DWORD length) {
  // The data must lie inside the size known at opening, also when the request
  // is larger than the window and bypasses it.
  if (static_cast<std::uint64_t>(offset) + 4 + length > FileSize()) throw ReplayException::FileReadError();
  // The check above also keeps offset + 4 from wrapping; a record at offset 100 has its data from
  // 104.
  DWORD read = 0;
  file_.Seek(offset + 4);
  file_.Read(buffer, length, read);
  if (read < length) throw ReplayException::FileReadError();
}

void ObjectStore::Get(DWORD offset, void* buffer, DWORD size, DWORD* length) {
  if (!length) throw ReplayException::InvalidArg();
  if (size == 0) {
    Length(offset, length);
    return;
  }
  if (!buffer) throw ReplayException::InvalidArg();
  Data(offset, buffer, size);
}

void ObjectStore::Reopen() {
  // Opening anew refreshes the size Data checks against, which is why the path is kept.
  file_.Close();
  file_.Open(path_.c_str());
}

}  // namespace replaycore
