// Kernel objects that ReadFile, WriteFile and FlushFileBuffers serve: disk
// files here, and whatever else another service hands out through a HANDLE
// (pipes, mailslots, devices) by deriving from StreamObject.
#pragma once

#include "platform/handle_table.h"
#include "platform/records.h"

constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
constexpr DWORD FILE_TYPE_DISK = 0x0001;
constexpr DWORD FILE_TYPE_CHAR = 0x0002;
constexpr DWORD FILE_TYPE_PIPE = 0x0003;

namespace platform {

class StreamObject : public KernelObject {
 public:
  // Each sets *done (never NULL here) and the last error on failure, as ReadFile/WriteFile do.
  virtual BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Flush() { return TRUE; }
  virtual DWORD FileType() const = 0;
};

}  // namespace platform
