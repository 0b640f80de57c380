// Commands that manage the machine's printers, ports and print jobs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "tools/machine/command.h"

namespace {

using machine_tool::Fail;

// Fills a buffer through a sized call: first for the size, then the data.
template <class Call>
std::vector<BYTE> Sized(Call call) {
  DWORD needed = 0;
  if (call(nullptr, 0, &needed)) return {};
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<BYTE> buffer(needed);
  if (!call(buffer.data(), needed, &needed)) return {};
  return buffer;
}

HANDLE OpenOrFail(const std::string& name, DWORD access = PRINTER_ACCESS_USE) {
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
  HANDLE printer = nullptr;
  if (!OpenPrinterA(name.c_str(), &printer, &defaults)) {
    Fail("no printer '%s' (error %u)", name.c_str(), GetLastError());
    return nullptr;
  }
  return printer;
}

std::string JobStatusText(DWORD status) {
  std::string text;
  const std::pair<DWORD, const char*> names[] = {
      {JOB_STATUS_PAUSED, "paused"},     {JOB_STATUS_ERROR, "error"},       {JOB_STATUS_DELETING, "deleting"},
      {JOB_STATUS_SPOOLING, "spooling"}, {JOB_STATUS_PRINTING, "printing"},
  };
  for (auto [bit, name] : names) {
    if (status & bit) text += (text.empty() ? "" : ",") + std::string(name);
  }
  return text.empty() ? "waiting" : text;
}

std::vector<std::string> PrinterNames() {
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) {
    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, s, n, &count);
  });
  std::vector<std::string> names;
  for (DWORD i = 0; i < count; ++i) {
    PRINTER_INFO_1A info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    names.push_back(info.pName);
  }
  return names;
}

int ListJobs(const std::string& name) {
  HANDLE printer = OpenOrFail(name);
  if (!printer) return 1;
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) { return EnumJobsA(printer, 0, 0xFFFFFFFF, 2, b, s, n, &count); });
  std::printf("%s:\n", name.c_str());
  for (DWORD i = 0; i < count; ++i) {
    JOB_INFO_2A job;
    std::memcpy(&job, buffer.data() + i * sizeof job, sizeof job);
    std::printf("  job %-5u %-10s %10u of %10u bytes  %s%s%s\n", job.JobId, JobStatusText(job.Status).c_str(),
                job.PagesPrinted, job.Size, job.pDocument ? job.pDocument : "", job.pStatus ? "  -- " : "",
                job.pStatus ? job.pStatus : "");
  }
  if (count == 0) std::printf("  no jobs\n");
  ClosePrinter(printer);
  return 0;
}

int ControlJob(const machine_tool::CommandArgs& args, DWORD command, const char* done) {
  if (args.size() != 2) return Fail("usage: PRINTER JOB-ID");
  HANDLE printer = OpenOrFail(args[0]);
  if (!printer) return 1;
  DWORD id = static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 10));
  BOOL ok = SetJobA(printer, id, 0, nullptr, command);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!ok) return Fail("cannot change job %u of '%s' (error %u)", id, args[0].c_str(), error);
  std::printf("job %u %s\n", id, done);
  return 0;
}

int ControlPrinter(const machine_tool::CommandArgs& args, DWORD command, const char* done) {
  if (args.size() != 1) return Fail("usage: PRINTER");
  HANDLE printer = OpenOrFail(args[0], PRINTER_ALL_ACCESS);
  if (!printer) return 1;
  BOOL ok = SetPrinterA(printer, 0, nullptr, command);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!ok) return Fail("cannot change '%s' (error %u)", args[0].c_str(), error);
  std::printf("printer %s %s\n", args[0].c_str(), done);
  return 0;
}

}  // namespace

MACHINE_COMMAND("add-printer", "PRINTER PORT [DRIVER] [--share NAME] [--network] [--direct]: add a printer") {
  if (args.size() < 2) return Fail("usage: add-printer PRINTER PORT [DRIVER] [--share NAME] [--network] [--direct]");
  std::string driver = "Raw Printer";
  std::string share;
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--share" && i + 1 < args.size()) {
      share = args[++i];
      attributes |= PRINTER_ATTRIBUTE_SHARED;
    } else if (args[i] == "--network") {
      attributes = (attributes & ~PRINTER_ATTRIBUTE_LOCAL) | PRINTER_ATTRIBUTE_NETWORK;
    } else if (args[i] == "--direct") {
      attributes |= PRINTER_ATTRIBUTE_DIRECT;
    } else if (i == 2) {
      driver = args[i];
    } else {
      return Fail("unknown option '%s'", args[i].c_str());
    }
  }
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(args[0].c_str());
  info.pPortName = const_cast<LPSTR>(args[1].c_str());
  info.pDriverName = const_cast<LPSTR>(driver.c_str());
  info.pShareName = const_cast<LPSTR>(share.c_str());
  info.Attributes = attributes;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!printer) return Fail("cannot add printer '%s' on '%s' (error %u)", args[0].c_str(), args[1].c_str(), GetLastError());
  ClosePrinter(printer);
  std::printf("printer %s added on %s\n", args[0].c_str(), args[1].c_str());
  return 0;
}

MACHINE_COMMAND("remove-printer", "PRINTER: remove a printer and cancel its jobs") {
  if (args.size() != 1) return Fail("usage: remove-printer PRINTER");
  HANDLE printer = OpenOrFail(args[0], PRINTER_ALL_ACCESS);
  if (!printer) return 1;
  BOOL ok = DeletePrinter(printer);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!ok) return Fail("cannot remove '%s' (error %u)", args[0].c_str(), error);
  std::printf("printer %s removed\n", args[0].c_str());
  return 0;
}

MACHINE_COMMAND("printers", "list the printers with port, driver, state and jobs") {
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) {
    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, s, n, &count);
  });
  for (DWORD i = 0; i < count; ++i) {
    PRINTER_INFO_2A info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    std::printf("%-24s port %-12s driver %-16s %s%s jobs %u\n", info.pPrinterName, info.pPortName, info.pDriverName,
                info.Status & PRINTER_STATUS_PAUSED ? "paused" : "ready",
                info.Attributes & PRINTER_ATTRIBUTE_SHARED ? (std::string(" shared as ") + info.pShareName).c_str() : "",
                info.cJobs);
  }
  if (count == 0) std::printf("no printers\n");
  return 0;
}

MACHINE_COMMAND("add-port", "PORT [MAPPING]: add a port (MAPPING: /host/path, C:\\path or tcp:HOST:PORT)") {
  if (args.empty() || args.size() > 2) return Fail("usage: add-port PORT [MAPPING]");
  DWORD error = platform::SetSpoolerPort(args[0], args.size() > 1 ? args[1] : "");
  if (error) return Fail("cannot add port '%s' (error %u)", args[0].c_str(), error);
  std::printf("port %s added\n", args[0].c_str());
  return 0;
}

MACHINE_COMMAND("map-port", "PORT MAPPING: send a port's bytes to /host/path, C:\\path or tcp:HOST:PORT") {
  if (args.size() != 2) return Fail("usage: map-port PORT MAPPING");
  DWORD error = platform::SetSpoolerPort(args[0], args[1]);
  if (error) return Fail("cannot map port '%s' to '%s' (error %u)", args[0].c_str(), args[1].c_str(), error);
  std::string mapping, destination;
  platform::DescribeSpoolerPort(args[0], mapping, destination);
  std::printf("port %s -> %s\n", args[0].c_str(), destination.c_str());
  return 0;
}

MACHINE_COMMAND("remove-port", "PORT: remove an added port, or a built-in port's mapping") {
  if (args.size() != 1) return Fail("usage: remove-port PORT");
  DWORD error = platform::DeleteSpoolerPort(args[0]);
  if (error) return Fail("cannot remove port '%s' (error %u)", args[0].c_str(), error);
  std::printf("port %s removed\n", args[0].c_str());
  return 0;
}

MACHINE_COMMAND("ports", "list the ports and where their bytes go") {
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) { return EnumPortsA(nullptr, 1, b, s, n, &count); });
  for (DWORD i = 0; i < count; ++i) {
    PORT_INFO_1A port;
    std::memcpy(&port, buffer.data() + i * sizeof port, sizeof port);
    std::string mapping, destination;
    platform::DescribeSpoolerPort(port.pName, mapping, destination);
    std::printf("%-12s -> %s\n", port.pName, destination.c_str());
  }
  return 0;
}

MACHINE_COMMAND("jobs", "[PRINTER]: list the print jobs and their states") {
  if (args.size() > 1) return Fail("usage: jobs [PRINTER]");
  if (args.size() == 1) return ListJobs(args[0]);
  int result = 0;
  for (const auto& name : PrinterNames()) result |= ListJobs(name);
  return result;
}

MACHINE_COMMAND("pause-job", "PRINTER JOB-ID: hold a job") { return ControlJob(args, JOB_CONTROL_PAUSE, "paused"); }
MACHINE_COMMAND("resume-job", "PRINTER JOB-ID: let a held job print") { return ControlJob(args, JOB_CONTROL_RESUME, "resumed"); }
MACHINE_COMMAND("cancel-job", "PRINTER JOB-ID: cancel a job") { return ControlJob(args, JOB_CONTROL_CANCEL, "cancelled"); }
MACHINE_COMMAND("restart-job", "PRINTER JOB-ID: print a job again from its start") {
  return ControlJob(args, JOB_CONTROL_RESTART, "restarted");
}
MACHINE_COMMAND("pause-printer", "PRINTER: hold every job of a printer") {
  return ControlPrinter(args, PRINTER_CONTROL_PAUSE, "paused");
}
MACHINE_COMMAND("resume-printer", "PRINTER: let a held printer print") {
  return ControlPrinter(args, PRINTER_CONTROL_RESUME, "resumed");
}

MACHINE_COMMAND("print", "PRINTER FILE [OUTPUT-FILE]: print a file raw and wait until it reached the port") {
  if (args.size() < 2 || args.size() > 3) return Fail("usage: print PRINTER FILE [OUTPUT-FILE]");
  std::ifstream in(args[1], std::ios::binary);
  if (!in) return Fail("cannot read '%s'", args[1].c_str());
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HANDLE printer = OpenOrFail(args[0]);
  if (!printer) return 1;
  auto document = args[1].substr(args[1].find_last_of('/') + 1);
  DOC_INFO_1A info{document.data(), args.size() > 2 ? const_cast<LPSTR>(args[2].c_str()) : nullptr,
                   const_cast<LPSTR>("RAW")};
  DWORD job = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
  if (!job) {
    DWORD error = GetLastError();
    ClosePrinter(printer);
    return Fail("cannot start a document on '%s' (error %u)", args[0].c_str(), error);
  }
  DWORD written = 0;
  if (!WritePrinter(printer, bytes.data(), static_cast<DWORD>(bytes.size()), &written)) {
    DWORD error = GetLastError();
    AbortPrinter(printer);
    ClosePrinter(printer);
    return Fail("cannot write to '%s' (error %u)", args[0].c_str(), error);
  }
  EndDocPrinter(printer);
  platform::WaitForDespooling(30000);
  DWORD needed = 0;
  bool still_queued = GetJobA(printer, job, 1, nullptr, 0, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  auto printer_info = Sized([&](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterA(printer, 2, b, s, n); });
  ClosePrinter(printer);
  std::string port = "?";
  if (printer_info.size() >= sizeof(PRINTER_INFO_2A)) {
    PRINTER_INFO_2A p;
    std::memcpy(&p, printer_info.data(), sizeof p);
    port = p.pPortName;
  }
  std::string mapping, destination;
  if (args.size() > 2) {
    if (!platform::DescribeSpoolerPort(args[2], mapping, destination)) destination = args[2];
    if (destination != args[2]) destination = args[2] + " (" + destination + ")";
  } else {
    platform::DescribeSpoolerPort(port, mapping, destination);
  }
  if (still_queued) {
    std::printf("job %u: %zu bytes spooled for %s; still queued (see 'machine jobs %s')\n", job, bytes.size(),
                destination.c_str(), args[0].c_str());
  } else {
    std::printf("job %u: %zu bytes printed to %s\n", job, bytes.size(), destination.c_str());
  }
  return 0;
}
