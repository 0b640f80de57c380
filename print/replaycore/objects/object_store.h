// The job's pens and brushes, read by offset from its draw-object file. The
// file is opened again before every sheet, so objects appended meanwhile
// become readable.
#pragma once

#include <string>

#include "objects/draw_object_file.h"

namespace replaycore {

class ObjectStore {
 public:
  explicit ObjectStore(const char* path);
  virtual ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // The record's 4-byte length; FileReadError when cut short.
  virtual void Length(DWORD offset, DWORD* length);
  // length bytes of the record's data; FileReadError when cut short.
  virtual void Data(DWORD offset, void* buffer, DWORD length);
  // size 0: the length only; otherwise the data (length is then not written).
  virtual void Get(DWORD offset, void* buffer, DWORD size, DWORD* length);
  virtual void Reopen();

  // The size known at the last opening, which bounds every read.
  DWORD FileSize() const { return file_.FileSize(); }

 private:
  std::string path_;
  DrawObjectFile file_;
};

}  // namespace replaycore
