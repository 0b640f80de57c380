// Page-data readers: a pipe reader for data flowing through the in-process
// pipe, and a buffered file reader for page-data files.
#pragma once

#include <memory>
#include <string>

#include "page_data_pipe.h"

namespace pagepipe {

class CSplDataReader {
 public:
  virtual ~CSplDataReader() = default;
  virtual BOOL Open(const std::string& path) = 0;
  virtual BOOL Close() = 0;
  virtual BOOL Read(void* buffer, DWORD size, DWORD* count) = 0;
  virtual BOOL Skip(DWORD count, DWORD* skipped) = 0;
  virtual DWORD Size() = 0;
};

class CSplPipeReader : public CSplDataReader {
 public:
  ~CSplPipeReader() override;
  BOOL Open(const std::string& path) override;
  BOOL Close() override;
  BOOL Read(void* buffer, DWORD size, DWORD* count) override { return end_.Read(buffer, size, count); }
  BOOL Skip(DWORD count, DWORD* skipped) override { return end_.Skip(count, skipped); }
  DWORD Size() override { return end_.Pending(); }

 private:
  SplPipeEnd end_;
  std::string shared_name_;
};

class CSplFileReader : public CSplDataReader {
 public:
  static constexpr DWORD kBufferSize = 1024;
  ~CSplFileReader() override;
  BOOL Open(const std::string& path) override;
  BOOL Close() override;
  BOOL Read(void* buffer, DWORD size, DWORD* count) override;
  BOOL Skip(DWORD count, DWORD* skipped) override;
  DWORD Size() override;

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<BYTE[]> buffer_{new BYTE[kBufferSize]};
  DWORD cursor_ = 0;
  DWORD fill_ = 0;
  DWORD position_ = 0;
};

// True when a file of this path exists (opened with no access, shared for read and write).
bool PageDataFileExists(const std::string& path);

}  // namespace pagepipe
