// An ordered collection of drawing elements addressed by index: the band plan
// asks for count, kinds and bounds; the band renderer locks, fetches and
// unlocks the elements band by band.
#pragma once

#include "platform/records.h"
#include "platform/win_types.h"

namespace replaycore {

class DocPropModule;

class Journal {
 public:
  explicit Journal(void* owner) : owner_(owner) {}
  virtual ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  virtual void Index() = 0;
  virtual void Close() = 0;
  virtual DWORD Count() = 0;
  virtual WORD Kind(DWORD index) = 0;
  virtual void Bounds(DWORD index, RECT& rect) = 0;
  virtual void SetupSheet(void* printProperties, DocPropModule* module, int flag) = 0;
  virtual void EndSheet() = 0;
  virtual void SetReadMode(int mode) = 0;
  virtual LONG Lock(DWORD index) = 0;
  virtual void Unlock(DWORD index) = 0;
  virtual void UnlockAll() = 0;
  // The locked element's payload; kind receives the element kind 0 to 10.
  virtual const void* Get(DWORD index, int& kind) = 0;

  void* owner() const { return owner_; }
  int readMode() const { return read_mode_; }

 protected:
  void* owner_;
  int read_mode_ = 0;
};

}  // namespace replaycore
