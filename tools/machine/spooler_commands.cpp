// Commands that manage the machine's printers, ports and print jobs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "tools/machine/command.h"
#include "tools/machine/port_stall_guard.h"
#include "tools/machine/print_stop_watch.h"
#include "common/asciicase/ascii_case.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/print_job_wait.h"
#include "common/toolsupport/printer_names.h"
#include "common/toolsupport/shell_words.h"
#include "common/toolsupport/stop_signals.h"
#include "common/toolsupport/tool_files.h"

namespace {

using machine_tool::Fail;
using toolsupport::ErrorWords;
using toolsupport::GivenPrinterName;
using toolsupport::ShownPrinterName;
using toolsupport::SpoolerErrorWords;

// Pieces of the input handed to the spooler at a time: large enough that the
// per-call cost vanishes, small enough that memory stays flat.
constexpr std::size_t kPrintChunk = std::size_t{4} << 20;

// Fills a buffer through a sized call: asks for the size, then the data (again
// when it grew in between); nullopt when the call failed, with its last error.
template <class Call>
std::optional<std::vector<BYTE>> Sized(Call call) {
  std::vector<BYTE> buffer;
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD needed = 0;
    if (call(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) return buffer;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.assign(needed, 0);
  }
  return std::nullopt;
}

// How long `print --no-wait` waits for a direct printer's port that takes nothing.
constexpr int kNoWaitPortStallSeconds = 2;

// The status text the spooler keeps for a job (why it is in error, or what holds it); empty when there is none.
std::string JobStatusWords(HANDLE printer, DWORD job) {
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) { return GetJobA(printer, job, 2, b, s, n); });
  if (!buffer || buffer->size() < sizeof(JOB_INFO_2A)) return {};
  JOB_INFO_2A info;
  std::memcpy(&info, buffer->data(), sizeof info);
  return info.pStatus ? info.pStatus : "";
}

// Opens a printer by its stored name; `shown` is the name as the user gave it or as listed.
HANDLE OpenOrFail(const std::string& name, const std::string& shown, DWORD access = PRINTER_ACCESS_USE) {
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
  HANDLE printer = nullptr;
  if (!OpenPrinterA(name.c_str(), &printer, &defaults)) {
    Fail("cannot open printer '%s': %s", shown.c_str(), ErrorWords(GetLastError()).c_str());
    return nullptr;
  }
  return printer;
}

// A job of a data type other than RAW never despools: it is held until cancelled.
std::string JobStatusText(DWORD status, const char* datatype) {
  std::string text;
  const std::pair<DWORD, const char*> names[] = {
      {JOB_STATUS_PAUSED, "paused"},     {JOB_STATUS_ERROR, "error"},       {JOB_STATUS_DELETING, "deleting"},
      {JOB_STATUS_SPOOLING, "spooling"}, {JOB_STATUS_PRINTING, "printing"},
  };
  for (auto [bit, name] : names) {
    if (status & bit) text += (text.empty() ? "" : ", ") + std::string(name);
  }
  if (datatype && *datatype && !status::EqualNoCase(datatype, "RAW")) text += text.empty() ? "held" : ", held";
  return text.empty() ? "waiting" : text;
}

// Port administration errors in the words of what was asked.
std::string PortErrorWords(DWORD error) {
  switch (error) {
    case ERROR_INVALID_NAME: return "a port name is 1 to 200 characters without ',' (error 123)";
    case ERROR_INVALID_PARAMETER:
      return "a mapping is a /host/path, a C:\\path or tcp:HOST:PORT (error 87)";
    case ERROR_UNKNOWN_PORT: return "there is no such port (error 1796)";
    case ERROR_BUSY: return "a printer uses the port (error 170)";
    default: return ErrorWords(error);
  }
}

std::optional<std::vector<std::string>> PrinterNames() {
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) {
    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, s, n, &count);
  });
  if (!buffer || buffer->size() < count * sizeof(PRINTER_INFO_1A)) return std::nullopt;
  std::vector<std::string> names;
  for (DWORD i = 0; i < count; ++i) {
    PRINTER_INFO_1A info;
    std::memcpy(&info, buffer->data() + i * sizeof info, sizeof info);
    names.push_back(info.pName);
  }
  return names;
}

// The jobs of a printer by its stored (code-page) name.
int ListJobs(const std::string& name, const std::string& shown) {
  HANDLE printer = OpenOrFail(name, shown);
  if (!printer) return 1;
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) { return EnumJobsA(printer, 0, 0xFFFFFFFF, 2, b, s, n, &count); });
  if (!buffer || buffer->size() < count * sizeof(JOB_INFO_2A)) {
    DWORD error = GetLastError();
    ClosePrinter(printer);
    return Fail("cannot list the jobs of '%s': %s", shown.c_str(), SpoolerErrorWords(error).c_str());
  }
  std::printf("%s:\n", shown.c_str());
  for (DWORD i = 0; i < count; ++i) {
    JOB_INFO_2A job;
    std::memcpy(&job, buffer->data() + i * sizeof job, sizeof job);
    std::printf("  job %-5u %-10s %10u of %10u bytes  %s%s%s\n", job.JobId, JobStatusText(job.Status, job.pDatatype).c_str(),
                job.PagesPrinted, job.Size, job.pDocument ? job.pDocument : "", job.pStatus ? "  -- " : "",
                job.pStatus ? job.pStatus : "");
  }
  if (count == 0) std::printf("  no jobs\n");
  ClosePrinter(printer);
  // Listing started the sender for jobs that nobody holds, or could not.
  if (const std::string why = platform::SpoolSenderProblem(); !why.empty())
    return Fail("jobs of '%s' that no program holds stay queued: %s", name.c_str(), why.c_str());
  return 0;
}

int ControlJob(const machine_tool::CommandArgs& args, DWORD command, const char* done) {
  if (args.size() != 2) return Fail("usage: PRINTER JOB-ID");
  std::string message;
  auto id = toolsupport::ParseJobId(args[1], message);
  if (!id) return Fail("%s", message.c_str());
  HANDLE printer = OpenOrFail(GivenPrinterName(args[0]), args[0]);
  if (!printer) return 1;
  BOOL ok = SetJobA(printer, *id, 0, nullptr, command);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!ok) {
    const std::string words = error == ERROR_INVALID_PARAMETER ? "no such job, or the job cannot do that now (error 87)"
                                                               : SpoolerErrorWords(error);
    return Fail("cannot change job %u of '%s': %s", *id, args[0].c_str(), words.c_str());
  }
  std::printf("job %u %s\n", *id, done);
  return 0;
}

int ControlPrinter(const machine_tool::CommandArgs& args, DWORD command, const char* done) {
  if (args.size() != 1) return Fail("usage: PRINTER");
  HANDLE printer = OpenOrFail(GivenPrinterName(args[0]), args[0], PRINTER_ALL_ACCESS);
  if (!printer) return 1;
  BOOL ok = SetPrinterA(printer, 0, nullptr, command);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!ok) return Fail("cannot change '%s': %s", args[0].c_str(), SpoolerErrorWords(error).c_str());
  std::printf("printer %s %s\n", args[0].c_str(), done);
  return 0;
}

}  // namespace

MACHINE_COMMAND("add-printer", machine_tool::kMakesMachine, "PRINTER PORT [DRIVER] [--share NAME] [--network] [--direct]: add a printer") {
  if (args.size() < 2) return Fail("usage: add-printer PRINTER PORT [DRIVER] [--share NAME] [--network] [--direct]");
  std::string driver = "Raw Printer";
  std::string share;
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--share") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Fail("--share needs a share name");
      share = args[++i];
      attributes |= PRINTER_ATTRIBUTE_SHARED;
    } else if (args[i] == "--network") {
      attributes = (attributes & ~PRINTER_ATTRIBUTE_LOCAL) | PRINTER_ATTRIBUTE_NETWORK;
    } else if (args[i] == "--direct") {
      attributes |= PRINTER_ATTRIBUTE_DIRECT;
    } else if (i == 2 && args[i].rfind("--", 0) != 0) {
      driver = args[i];
    } else {
      return Fail("unknown option '%s'", args[i].c_str());
    }
  }
  // The spooler keeps names in the machine's code page, as the system's programs read them.
  std::string message;
  const auto name = toolsupport::NewPrinterName(args[0], message);
  if (!name) return Fail("cannot add printer '%s': %s", args[0].c_str(), message.c_str());
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(name->c_str());
  info.pPortName = const_cast<LPSTR>(args[1].c_str());
  info.pDriverName = const_cast<LPSTR>(driver.c_str());
  info.pShareName = const_cast<LPSTR>(share.c_str());
  info.Attributes = attributes;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!printer)
    return Fail("cannot add printer '%s' on '%s': %s", args[0].c_str(), args[1].c_str(), ErrorWords(GetLastError()).c_str());
  ClosePrinter(printer);
  std::printf("printer %s added on %s\n", args[0].c_str(), args[1].c_str());
  return 0;
}

MACHINE_COMMAND("remove-printer", machine_tool::kNeedsMachine, "PRINTER: remove a printer and cancel its jobs") {
  if (args.size() != 1) return Fail("usage: remove-printer PRINTER");
  HANDLE printer = OpenOrFail(GivenPrinterName(args[0]), args[0], PRINTER_ALL_ACCESS);
  if (!printer) return 1;
  BOOL ok = DeletePrinter(printer);
  DWORD error = GetLastError();
  ClosePrinter(printer);
  if (!ok) return Fail("cannot remove '%s': %s", args[0].c_str(), ErrorWords(error).c_str());
  std::printf("printer %s removed\n", args[0].c_str());
  return 0;
}

MACHINE_COMMAND("printers", machine_tool::kNeedsMachine, "list the printers with port, driver, state and jobs") {
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) {
    return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, s, n, &count);
  });
  if (!buffer || buffer->size() < count * sizeof(PRINTER_INFO_2A))
    return Fail("cannot list the printers: %s", SpoolerErrorWords(GetLastError()).c_str());
  for (DWORD i = 0; i < count; ++i) {
    PRINTER_INFO_2A info;
    std::memcpy(&info, buffer->data() + i * sizeof info, sizeof info);
    // The name is in the machine's code page: shown in UTF-8, the columns counted in characters.
    std::printf("%s port %-12s driver %s %s%s jobs %u\n",
                toolsupport::PaddedToCharacters(ShownPrinterName(info.pPrinterName), 24).c_str(), info.pPortName,
                toolsupport::PaddedToCharacters(info.pDriverName, 16).c_str(),
                info.Status & PRINTER_STATUS_PAUSED ? "paused" : "ready",
                info.Attributes & PRINTER_ATTRIBUTE_SHARED ? (std::string(" shared as ") + info.pShareName).c_str() : "",
                info.cJobs);
  }
  if (count == 0) std::printf("no printers\n");
  return 0;
}

MACHINE_COMMAND("add-port", machine_tool::kMakesMachine, "PORT [MAPPING]: add a port (MAPPING: /host/path, C:\\path or tcp:HOST:PORT)") {
  if (args.empty() || args.size() > 2) return Fail("usage: add-port PORT [MAPPING]");
  DWORD error = platform::SetSpoolerPort(args[0], args.size() > 1 ? args[1] : "");
  if (error) return Fail("cannot add port '%s': %s", args[0].c_str(), PortErrorWords(error).c_str());
  std::printf("port %s added\n", args[0].c_str());
  return 0;
}

MACHINE_COMMAND("map-port", machine_tool::kMakesMachine, "PORT MAPPING: send a port's bytes to /host/path, C:\\path or tcp:HOST:PORT") {
  if (args.size() != 2) return Fail("usage: map-port PORT MAPPING");
  DWORD error = platform::SetSpoolerPort(args[0], args[1]);
  if (error)
    return Fail("cannot map port '%s' to '%s': %s", args[0].c_str(), args[1].c_str(), PortErrorWords(error).c_str());
  std::string mapping, destination;
  platform::DescribeSpoolerPort(args[0], mapping, destination);
  std::printf("port %s -> %s\n", args[0].c_str(), destination.c_str());
  return 0;
}

MACHINE_COMMAND("remove-port", machine_tool::kNeedsMachine, "PORT: remove an added port, or a built-in port's mapping") {
  if (args.size() != 1) return Fail("usage: remove-port PORT");
  DWORD error = platform::DeleteSpoolerPort(args[0]);
  if (error) return Fail("cannot remove port '%s': %s", args[0].c_str(), PortErrorWords(error).c_str());
  std::printf("port %s removed\n", args[0].c_str());
  return 0;
}

MACHINE_COMMAND("ports", machine_tool::kNeedsMachine, "list the ports and where their bytes go") {
  DWORD count = 0;
  auto buffer = Sized([&](LPBYTE b, DWORD s, LPDWORD n) { return EnumPortsA(nullptr, 1, b, s, n, &count); });
  if (!buffer || buffer->size() < count * sizeof(PORT_INFO_1A))
    return Fail("cannot list the ports: %s", ErrorWords(GetLastError()).c_str());
  for (DWORD i = 0; i < count; ++i) {
    PORT_INFO_1A port;
    std::memcpy(&port, buffer->data() + i * sizeof port, sizeof port);
    std::string mapping, destination;
    platform::DescribeSpoolerPort(port.pName, mapping, destination);
    std::printf("%-12s -> %s\n", port.pName, destination.c_str());
  }
  return 0;
}

MACHINE_COMMAND("jobs", machine_tool::kNeedsMachine, "[PRINTER]: list the print jobs and their states") {
  if (args.size() > 1) return Fail("usage: jobs [PRINTER]");
  if (args.size() == 1) return ListJobs(GivenPrinterName(args[0]), args[0]);
  const auto names = PrinterNames();
  if (!names) return Fail("cannot list the printers: %s", ErrorWords(GetLastError()).c_str());
  if (names->empty()) std::printf("no printers\n");
  int result = 0;
  for (const auto& name : *names) result |= ListJobs(name, ShownPrinterName(name));
  return result;
}

MACHINE_COMMAND("pause-job", machine_tool::kNeedsMachine, "PRINTER JOB-ID: hold a job") { return ControlJob(args, JOB_CONTROL_PAUSE, "paused"); }
MACHINE_COMMAND("resume-job", machine_tool::kNeedsMachine, "PRINTER JOB-ID: let a held job print") { return ControlJob(args, JOB_CONTROL_RESUME, "resumed"); }
MACHINE_COMMAND("cancel-job", machine_tool::kNeedsMachine, "PRINTER JOB-ID: cancel a job") { return ControlJob(args, JOB_CONTROL_CANCEL, "cancelled"); }
MACHINE_COMMAND("restart-job", machine_tool::kNeedsMachine, "PRINTER JOB-ID: print a job again from its start") {
  return ControlJob(args, JOB_CONTROL_RESTART, "restarted");
}
MACHINE_COMMAND("pause-printer", machine_tool::kNeedsMachine, "PRINTER: hold every job of a printer") {
  return ControlPrinter(args, PRINTER_CONTROL_PAUSE, "paused");
}
MACHINE_COMMAND("resume-printer", machine_tool::kNeedsMachine, "PRINTER: let a held printer print") {
  return ControlPrinter(args, PRINTER_CONTROL_RESUME, "resumed");
}

MACHINE_COMMAND("print", machine_tool::kNeedsMachine,
                "PRINTER FILE [OUTPUT-FILE] [--no-wait] [--timeout SECONDS] [--datatype TYPE --hold]: print a file "
                "raw and wait until it reached the port (giving up after SECONDS without progress, default 60); with "
                "another data type (\"NT EMF 1.008\") the job is held in the queue until cancelled") {
  constexpr const char* kUsage =
      "usage: print PRINTER FILE [OUTPUT-FILE] [--no-wait] [--timeout SECONDS] [--datatype TYPE --hold]";
  machine_tool::CommandArgs words = args;
  std::string datatype = "RAW";
  bool hold = false;
  for (std::size_t i = 0; i < words.size();) {
    if (words[i] == "--hold") {
      hold = true;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (words[i] == "--datatype") {
      if (i + 1 >= words.size() || words[i + 1].empty()) return Fail("--datatype needs a data type");
      datatype = words[i + 1];
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i), words.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  // Only RAW documents reach a port: any other waits in the queue, which the caller must say it wants.
  const bool raw = datatype == "RAW" || datatype == "raw";
  if (raw && hold) return Fail("--hold is for a data type other than RAW: a RAW job prints");
  if (!raw && !hold) return Fail("a job of data type '%s' is held until cancelled: add --hold", datatype.c_str());
  toolsupport::JobWaitOptions wait;
  std::string message;
  if (!toolsupport::TakeJobWaitOptions(words, wait, message)) return Fail("%s", message.c_str());
  if (words.size() < 2 || words.size() > 3) return Fail("%s", kUsage);
  const std::string& typed = words[0];
  const std::string name = GivenPrinterName(typed);
  if (words.size() > 2 && words[2].empty()) return Fail("the output file must not be empty");
  toolsupport::InputFile input;
  if (!input.Open(words[1], message)) return Fail("%s", message.c_str());
  HANDLE printer = OpenOrFail(name, typed);
  if (!printer) return 1;
  std::unique_ptr<void, BOOL (*)(HANDLE)> printer_closer(printer, ClosePrinter);
  auto document = words[1].substr(words[1].find_last_of('/') + 1);
  DOC_INFO_1A info{document.data(), words.size() > 2 ? const_cast<LPSTR>(words[2].c_str()) : nullptr,
                   datatype.data()};
  auto printer_info = Sized([&](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterA(printer, 2, b, s, n); });
  std::string port = "?";
  bool direct = false;
  if (printer_info && printer_info->size() >= sizeof(PRINTER_INFO_2A)) {
    PRINTER_INFO_2A p;
    std::memcpy(&p, printer_info->data(), sizeof p);
    port = p.pPortName;
    direct = (p.Attributes & PRINTER_ATTRIBUTE_DIRECT) != 0;
  }
  // Opened before the document starts: the job is in the queue before the
  // start returns, and a stop in between is told with the rest.
  toolsupport::StopSignalScope stop;
  DWORD job = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
  if (!job) {
    const int stop_signal = stop.Close();
    const DWORD error = GetLastError();
    std::string words_of_error = SpoolerErrorWords(error);
    if (error == ERROR_CANCELLED) words_of_error = "the FILE: port needs an output file (error 1223)";
    if (error == ERROR_INVALID_DATATYPE)
      words_of_error = "unknown data type '" + datatype + "': RAW, TEXT or NT EMF 1.003 to 1.008 (error 1804)";
    if (error == ERROR_INVALID_NAME && words.size() > 2)
      words_of_error = "the output file '" + words[2] + "' is not a path on this machine (error 123)";
    Fail("cannot start a document on '%s': %s", typed.c_str(), words_of_error.c_str());
    if (stop_signal) toolsupport::EndAsSignalled(stop_signal);
    return 1;
  }
  // From here a stop says what it leaves of the job.
  machine_tool::PrintStopWatch stop_watch(stop, printer, name, typed, job, direct, hold);
  // A direct printer's document goes to the port as it is written: with
  // --no-wait the tool waits only a moment for a port that takes nothing.
  std::optional<machine_tool::PortStallGuard> stall_guard;
  const int port_stall_seconds = wait.wait ? wait.stall_seconds : std::min(wait.stall_seconds, kNoWaitPortStallSeconds);
  if (direct && !hold) stall_guard.emplace(printer, name, job, port_stall_seconds);
  std::uint64_t total = 0;
  DWORD write_error = ERROR_SUCCESS;
  const bool streamed = input.Stream(
      kPrintChunk,
      [&](const std::uint8_t* bytes, std::size_t count) {
        DWORD written = 0;
        if (stall_guard) stall_guard->WriteBegins();
        const BOOL wrote = WritePrinter(printer, bytes, static_cast<DWORD>(count), &written);
        if (stall_guard) stall_guard->WriteEnded();
        if (!wrote || written != count) {
          write_error = GetLastError();
          return false;
        }
        total += count;
        return true;
      },
      message);
  if (stall_guard && stall_guard->GaveUp()) {
    const auto printed = static_cast<unsigned long long>(stall_guard->PassedOn());
    stall_guard.reset();
    // What held the job, as the spooler says; nothing said: the job held its port, which took nothing.
    std::string held = JobStatusWords(printer, job);
    if (held.empty()) held = "the port takes no data";
    AbortPrinter(printer);
    return Fail("job %u on '%s' made no progress for %d s (%s printed): %s; a document "
                "that its printer prints directly cannot wait in the queue, so it was cancelled",
                job, typed.c_str(), port_stall_seconds, toolsupport::Counted(printed, "byte").c_str(), held.c_str());
  }
  stall_guard.reset();
  // A job cancelled while it is still being written is reported from the
  // spooler's record of how it ended, in the words used when it is cancelled
  // later; nothing when that record says otherwise.
  auto cancelled_while_written = [&](DWORD error) -> std::optional<std::string> {
    if (error != ERROR_PRINT_CANCELLED || hold) return std::nullopt;
    const auto report = toolsupport::WaitForPrintJob(name, job, wait);
    if (report.outcome != toolsupport::JobOutcome::kCancelled) return std::nullopt;
    return toolsupport::DescribeUnprintedJob(typed, job, report, wait);
  };
  if (!streamed) {
    // What the spooler says of the port (a direct printer's), before the job goes.
    const std::string port_words = write_error != ERROR_SUCCESS ? JobStatusWords(printer, job) : std::string();
    AbortPrinter(printer);
    if (write_error == ERROR_SUCCESS) return Fail("%s; job %u abandoned", message.c_str(), job);
    if (auto cancelled = cancelled_while_written(write_error)) return Fail("%s", cancelled->c_str());
    return Fail("cannot write job %u to '%s': %s%s", job, typed.c_str(),
                port_words.empty() ? "" : (port_words + ": ").c_str(), SpoolerErrorWords(write_error).c_str());
  }
  if (!stop_watch.EndDocument()) {
    const DWORD error = GetLastError();
    // The document stays open when its end could not be recorded.
    const bool abandoned = AbortPrinter(printer);
    if (auto cancelled = cancelled_while_written(error)) return Fail("%s", cancelled->c_str());
    return Fail("cannot end job %u on '%s': %s%s", job, typed.c_str(), SpoolerErrorWords(error).c_str(),
                abandoned ? "; the job is abandoned" : "");
  }
  std::string mapping, destination;
  if (words.size() > 2) {
    if (!platform::DescribeSpoolerPort(words[2], mapping, destination)) destination = words[2];
    if (destination != words[2]) destination = words[2] + " (" + destination + ")";
  } else {
    platform::DescribeSpoolerPort(port, mapping, destination);
  }
  const std::string bytes = toolsupport::Counted(total, "byte");
  if (hold) {
    std::printf("job %u: %s of data type %s held in the queue of %s until cancelled\n", job, bytes.c_str(),
                datatype.c_str(), typed.c_str());
    return 0;
  }
  if (!wait.wait && direct) {
    // Nothing was queued: every byte went to the port as it was written.
    std::printf("job %u: %s went to the port of %s (the printer prints directly, nothing was spooled)\n", job,
                bytes.c_str(), destination.c_str());
    return 0;
  }
  if (!wait.wait) {
    // The job goes to the sender when this program leaves.
    std::string why;
    if (!platform::StartSpoolSender(why))
      return Fail("job %u: %s spooled for %s, but %s", job, bytes.c_str(), destination.c_str(), why.c_str());
    std::printf("job %u: %s spooled for %s; not waiting (see `machine jobs %s`)\n", job, bytes.c_str(),
                destination.c_str(), toolsupport::ShellWord(typed).c_str());
    return 0;
  }
  auto report = toolsupport::WaitForPrintJob(name, job, wait);
  if (report.outcome != toolsupport::JobOutcome::kPrinted)
    return Fail("%s", toolsupport::DescribeUnprintedJob(typed, job, report, wait).c_str());
  std::printf("job %u: %s printed to %s\n", job, bytes.c_str(), destination.c_str());
  return 0;
}
