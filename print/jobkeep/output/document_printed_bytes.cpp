#include "output/document_printed_bytes.h"

#include <limits>
#include <vector>

#include "platform/last_error.h"
#include "platform/spooler/spooler.h"

namespace jobkeep {

namespace {

enum class Listed { kYes, kNo, kUnknown };

// The document's listed row: printed count, or all when it is whole in the spooler's keeping.
Listed ListedCount(const std::string& printer, DWORD job, std::uint64_t* printed) {
  HANDLE handle = nullptr;
  if (!OpenPrinterA(printer.c_str(), &handle, nullptr)) return Listed::kUnknown;
  Listed listed = Listed::kUnknown;
  DWORD needed = 0;
  if (!GetJobA(handle, job, 2, nullptr, 0, &needed)) {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER) listed = Listed::kNo;
    if (error == ERROR_INSUFFICIENT_BUFFER && needed >= sizeof(JOB_INFO_2A)) {
      std::vector<std::uint64_t> buffer((needed + 7) / 8);
      if (GetJobA(handle, job, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) {
        const auto* info = reinterpret_cast<const JOB_INFO_2A*>(buffer.data());
        // Neither being written nor being removed: ended by its writer, so
        // the spooler prints all it holds (a document written straight to
        // the port holds what the port took).
        const bool whole = (info->Status & (JOB_STATUS_SPOOLING | JOB_STATUS_DELETING)) == 0;
        *printed = whole ? info->Size : info->PagesPrinted;
        listed = Listed::kYes;
      } else if (GetLastError() == ERROR_INVALID_PARAMETER) {
        listed = Listed::kNo;
      }
    }
  }
  ClosePrinter(handle);
  return listed;
}

}  // namespace

std::uint64_t DocumentPrintedBytes(const std::string& printer, DWORD job) {
  std::uint64_t printed = 0;
  const Listed listed = ListedCount(printer, job, &printed);
  if (listed == Listed::kYes) return printed;
  // Not listed (or the printer is gone): the ending the spooler kept, if any.
  platform::JobEnding ending;
  if (!platform::TakeJobEnding(job, ending)) return 0;
  return ending.printed ? std::numeric_limits<std::uint64_t>::max() : ending.bytes_printed;
}

}  // namespace jobkeep
