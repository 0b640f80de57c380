// Writers that move job bytes to a port: a host file or device, or a raw TCP
// connection. Each call sends what it can within a short wait, so the caller
// can look at pause and cancel requests between calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/spooler/internal/port_target.h"
#include "platform/win_types.h"

namespace platform::spool {

class PortWriter {
 public:
  virtual ~PortWriter() = default;
  // Sends up to count bytes of the spool file from offset; the bytes sent
  // (0 when the port took nothing yet), or -1 with error set.
  virtual long SendFromFile(int file, off_t offset, std::size_t count, DWORD& error) = 0;
  // Sends up to count bytes from memory, the same way.
  virtual long Send(const void* data, std::size_t count, DWORD& error) = 0;
};

// Opens the port. document_file is the host path for a document-file target;
// start_over empties such a file (a job printed from its first byte). A port
// file that collects job after job is appended to: port_start gives where an
// earlier attempt of this job began there (-1 for none), and the file is cut
// back to it; on return it holds where this attempt begins (-1 for ports
// that are no such file). Nothing with error and text set when the port
// cannot be opened.
std::unique_ptr<PortWriter> OpenPortWriter(const PortTarget& target, const std::string& document_file, bool start_over,
                                           std::int64_t& port_start, DWORD& error, std::string& text);

}  // namespace platform::spool
