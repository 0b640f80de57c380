/*
 * Sends a document to a port through one buffer, so that full blocks go out and only the last may
 * be shorter. Open clears the port driver's registry setting where there is one, Write fills and
 * sends the buffer, and Close sends the rest, ends the document and puts the setting back.
 */
#include <algorithm>
#include <cstring>

#include "output/parallel_port_setting.h"
#include "output/port_writer.h"

namespace jobkeep {

CDirectPortWriter::CDirectPortWriter(std::unique_ptr<CSpoolIoModule> io, const char* printer, const char* document,
                                     const char* output, DWORD buffer_size)
    : CPortWriter(std::move(io), printer, document, output),
      buffer_size_(std::max<DWORD>(buffer_size, 4096)),
      buffer_(new BYTE[buffer_size_]) {}

CDirectPortWriter::~CDirectPortWriter() { RestoreDriverSetting(); }

// The flag makes the restoring happen once: after Close the destructor finds it false and leaves
// the registry alone.
void CDirectPortWriter::RestoreDriverSetting() {
  if (changed_setting_) RestoreEcb(driver_key_);
  changed_setting_ = false;
}

DWORD CDirectPortWriter::Open() {
  std::string port = output_name_;
  if (!port.empty() && port.back() == ':') port.pop_back();
  const std::string driver = FindPortDriver(port);
  if (!driver.empty() && ClearEcb(driver)) {
    driver_key_ = driver;
    changed_setting_ = true;
  }
  if (!OpenPrinter()) return 0;
  if (StartDoc(2) == 0) {
    EndDocAndClosePrinter();
    return 0;
  }
  copy_mark_ = byte_count_ = 0;
  fill_ = 0;
  return job_id_;
}

BOOL CDirectPortWriter::Write(const BYTE* data, DWORD length) {
  if (printer_ == nullptr) return FALSE;
  if (fill_ + length <= buffer_size_) {
    std::memcpy(buffer_.get() + fill_, data, length);
    fill_ += length;
    return TRUE;
  }
  // With a 4096-byte buffer holding 4000, a write of 9000 adds 96 and sends the buffer, sends two
  // blocks straight from the data and keeps 712.
  const DWORD head = buffer_size_ - fill_;
  std::memcpy(buffer_.get() + fill_, data, head);
  data += head;
  length -= head;
  fill_ = buffer_size_;
  if (!Send(buffer_.get(), buffer_size_)) return FALSE;
  fill_ = 0;
  for (; length >= buffer_size_; data += buffer_size_, length -= buffer_size_) {
    if (!Send(data, buffer_size_)) return FALSE;
  }
  std::memcpy(buffer_.get(), data, length);
  fill_ = length;
  return TRUE;
}

BOOL CDirectPortWriter::EndCopy() {
  // Nothing is sent here: buffered bytes leave with later data or at Close.
  copy_mark_ = byte_count_;
  return TRUE;
}

BOOL CDirectPortWriter::QueryProgress(DWORD* bytes) {
  *bytes = byte_count_ - copy_mark_;
  return TRUE;
}

BOOL CDirectPortWriter::Close() {
  if (job_id_ != 0 && fill_ > 0) Send(buffer_.get(), fill_);
  fill_ = 0;
  EndDocAndClosePrinter();
  RestoreDriverSetting();
  return TRUE;
}

}  // namespace jobkeep
