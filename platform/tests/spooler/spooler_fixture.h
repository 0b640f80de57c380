// Helpers shared by the spooler tests: printers on ports of a fresh machine
// root, documents, job snapshots and waiting for a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"

namespace spooler_test {

// A flag file in the machine root, raised by one process and watched by another.
inline std::filesystem::path Flag(const std::string& name) { return platform::MachineRoot() / (name + ".flag"); }

inline std::vector<BYTE> Pattern(std::size_t size, unsigned seed = 1) {
  std::vector<BYTE> bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<BYTE>(state >> 24);
  }
  return bytes;
}

inline std::vector<BYTE> ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Adds a printer on a port; fails the test when it cannot.
inline void AddPrinter(const std::string& name, const std::string& port, DWORD attributes = PRINTER_ATTRIBUTE_LOCAL) {
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(name.c_str());
  info.pPortName = const_cast<LPSTR>(port.c_str());
  info.pDriverName = const_cast<LPSTR>("Test Driver");
  info.Attributes = attributes;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr) << "error " << GetLastError();
  ClosePrinter(printer);
}

inline HANDLE Open(const std::string& name) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{const_cast<LPSTR>("RAW"), nullptr, PRINTER_ACCESS_USE};
  EXPECT_TRUE(OpenPrinterA(name.c_str(), &printer, &defaults)) << "error " << GetLastError();
  return printer;
}

// Starts a raw document at level 2; the job id.
inline DWORD StartDoc(HANDLE printer, const char* document, const char* output = nullptr, DWORD mode = 0) {
  DOC_INFO_2A info{const_cast<LPSTR>(document), const_cast<LPSTR>(output), const_cast<LPSTR>("RAW"), mode, 0};
  return StartDocPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&info));
}

inline bool Write(HANDLE printer, const std::vector<BYTE>& bytes, std::size_t chunk = 4096) {
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    DWORD n = static_cast<DWORD>(std::min(chunk, bytes.size() - at));
    DWORD written = 0;
    if (!WritePrinter(printer, bytes.data() + at, n, &written) || written != n) return false;
  }
  return true;
}

// The fields of JOB_INFO_2 the tests look at, copied out of the buffer.
struct JobSnapshot {
  DWORD status = 0;
  DWORD pages_printed = 0;
  DWORD total_pages = 0;
  DWORD size = 0;
  std::string document;
  std::string status_text;
};

// Nothing once the job is gone. The job may grow between the size query and
// the read (a status text set meanwhile): then it is asked again.
inline std::optional<JobSnapshot> GetJobSnapshot(HANDLE printer, DWORD id) {
  DWORD needed = 0;
  if (GetJobA(printer, id, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::vector<BYTE> buffer(needed);
  while (!GetJobA(printer, id, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.resize(needed);
  }
  JOB_INFO_2A info;
  std::memcpy(&info, buffer.data(), sizeof info);
  JobSnapshot snapshot;
  snapshot.status = info.Status;
  snapshot.pages_printed = info.PagesPrinted;
  snapshot.total_pages = info.TotalPages;
  snapshot.size = info.Size;
  snapshot.document = info.pDocument ? info.pDocument : "";
  snapshot.status_text = info.pStatus ? info.pStatus : "";
  return snapshot;
}

class SpoolerTest : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

}  // namespace spooler_test
