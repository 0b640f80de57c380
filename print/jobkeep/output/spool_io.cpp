#include "output/spool_io.h"

#include "bindings/ordinal_library.h"
#include "platform/errors.h"
#include "platform/last_error.h"

namespace jobkeep {
namespace {

// Positions in the binding's entry list.
enum SpoolEntry : std::size_t {
  kOpenPrinter,
  kClosePrinter,
  kStartDoc,
  kEndDoc,
  kWritePrinter,
  kSetJob,
  kGetJob,
  kGetPrinter,
  kEnumPorts,
  kOpenData,
  kCloseData,
  kReadData,
  kSkipData,
  kSizeData,
};

class LibrarySpoolIo final : public SpoolIo {
 public:
  LibrarySpoolIo() {
    library_.Load("pagepipe.DLL", {{1, true},
                                   {2, true},
                                   {3, true},
                                   {4, true},
                                   {7, true},
                                   {8, true},
                                   {9, true},
                                   {11, true},
                                   {14, true},
                                   {101, true},
                                   {102, true},
                                   {103, true},
                                   {104, true},
                                   {105, true}});
  }

  BOOL SplOpenPrinter(LPSTR name, HANDLE* handle, PRINTER_DEFAULTSA* defaults, SplOpenOptions* options) override {
    return Call<decltype(&::SplOpenPrinter)>(kOpenPrinter, FALSE, name, handle, defaults, options);
  }
  BOOL SplClosePrinter(HANDLE handle) override {
    return Call<decltype(&::SplClosePrinter)>(kClosePrinter, FALSE, handle);
  }
  DWORD SplStartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info) override {
    return Call<decltype(&::SplStartDocPrinter)>(kStartDoc, 0u, handle, level, doc_info);
  }
  BOOL SplEndDocPrinter(HANDLE handle) override { return Call<decltype(&::SplEndDocPrinter)>(kEndDoc, FALSE, handle); }
  BOOL SplWritePrinter(HANDLE handle, LPVOID data, DWORD length, LPDWORD written) override {
    return Call<decltype(&::SplWritePrinter)>(kWritePrinter, FALSE, handle, data, length, written);
  }
  BOOL SplSetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE job_info, DWORD command) override {
    return Call<decltype(&::SplSetJob)>(kSetJob, FALSE, handle, job_id, level, job_info, command);
  }
  BOOL SplGetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    return Call<decltype(&::SplGetJob)>(kGetJob, FALSE, handle, job_id, level, buffer, size, needed);
  }
  BOOL SplGetPrinter(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) override {
    return Call<decltype(&::SplGetPrinter)>(kGetPrinter, FALSE, handle, level, buffer, size, needed);
  }
  BOOL SplEnumPorts(LPSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) override {
    return Call<decltype(&::SplEnumPorts)>(kEnumPorts, FALSE, server, level, buffer, size, needed, returned);
  }
  BOOL SplOpenPrintingData(LPCSTR name, HANDLE* handle) override {
    return Call<decltype(&::SplOpenPrintingData)>(kOpenData, FALSE, name, handle);
  }
  BOOL SplClosePrintingData(HANDLE handle) override {
    return Call<decltype(&::SplClosePrintingData)>(kCloseData, FALSE, handle);
  }
  BOOL SplReadPrintingData(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read) override {
    return Call<decltype(&::SplReadPrintingData)>(kReadData, FALSE, handle, buffer, size, read);
  }
  BOOL SplSkipPrintingData(HANDLE handle, DWORD count, LPDWORD skipped) override {
    return Call<decltype(&::SplSkipPrintingData)>(kSkipData, FALSE, handle, count, skipped);
  }
  DWORD SplGetSizePrintingData(HANDLE handle) override {
    return Call<DWORD(WINAPI*)(HANDLE)>(kSizeData, 0u, handle);
  }

 private:
  template <class Function, class Result, class... Args>
  Result Call(std::size_t entry, Result failed, Args... args) {
    auto function = library_.Entry<Function>(entry);
    if (function == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return failed;
    }
    return static_cast<Result>(function(args...));
  }

  OrdinalLibrary library_;
};

}  // namespace

std::unique_ptr<SpoolIo> BindSpoolIo() { return std::make_unique<LibrarySpoolIo>(); }

SpoolIoSource LibrarySpoolIoSource() {
  return [] { return BindSpoolIo(); };
}

}  // namespace jobkeep
