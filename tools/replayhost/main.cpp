// replayhost: prints or previews a recorded job through the replay engine, as
// the job-queue program would, reporting progress as it goes.
//   replayhost print   PRINTER OBJECTS SHEET PAGE... [--copies N] [--kind spooler|pipe|file|append]
//                      [--output FILE] [--quiet]
//   replayhost preview PRINTER OBJECTS SHEET PAGE... --dpi N --png OUT.png
// Paths of the recorded files and the output file are Windows paths of the
// machine root (C:\...).
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/spm_progress.h"
#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/printer_names.h"
#include "common/toolsupport/stop_signals.h"
#include "platform/exports.h"
#include "png_writer.h"
#include "replay_session.h"
#include "whole_output.h"

namespace {

bool g_quiet = false;

// The progress callback the engine finds as ordinal 100 of the program. The
// engine counts what is done: copies, bands of the copy in hand, bytes.
int SpoolerSetReplayProgress(void*, const replaycore::ProgressPair* copy, const replaycore::ProgressPair* band,
                             DWORD bytes) {
  if (toolsupport::StopSignalNoted()) return 0;  // the engine ends the print; the output undoes it
  if (!g_quiet && copy && band)
    std::fprintf(stderr, "copies done %lu of %lu, bands done %lu of %lu, %s\n", static_cast<unsigned long>(copy->index),
                 static_cast<unsigned long>(copy->count), static_cast<unsigned long>(band->index),
                 static_cast<unsigned long>(band->count), toolsupport::Counted(bytes, "byte").c_str());
  return 1;
}

constexpr const char* kUsage =
    "usage: replayhost print PRINTER OBJECTS SHEET PAGE... [--copies N] [--kind spooler|pipe|file|append]\n"
    "                        [--output FILE] [--quiet]\n"
    "       replayhost preview PRINTER OBJECTS SHEET PAGE... --dpi N --png OUT.png\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "replayhost: %s\n", message.c_str());
  return 1;
}

bool ParseNumber(std::string_view text, DWORD low, DWORD high, DWORD& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

bool SavePreview(const replayhost::Preview& preview, const std::string& path, std::string& error) {
  rasterpng::PngWriter png;
  if (!png.Open(path, preview.width, preview.height, 3)) return error = png.error(), false;
  std::vector<BYTE> row(static_cast<std::size_t>(preview.width) * 3);
  for (DWORD y = 0; y < preview.height; ++y) {
    const BYTE* source = preview.pixels.data() + static_cast<std::size_t>(y) * preview.stride;
    for (DWORD x = 0; x < preview.width; ++x) {  // blue-green-red to red-green-blue
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
    if (!png.WriteRow(row.data())) return error = png.error(), false;
  }
  if (!png.Close()) return error = png.error(), false;
  return true;
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, SpoolerSetReplayProgress));

int main(int argc, char** argv) {
  if (argc < 2) return Fail(std::string("a command is needed\n") + kUsage);
  const std::string command = argv[1];
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command != "print" && command != "preview") return Fail("unknown command '" + command + "'\n" + kUsage);
  // Both replay a sheet for a printer of the machine.
  if (!toolsupport::MachineRootServes("replayhost", toolsupport::kNeedsMachine)) return 1;
  replayhost::Job job;
  DWORD dpi = 0;
  std::string png;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (arg == "--copies") {
      const char* v = value("--copies");
      if (!v || !ParseNumber(v, 1, 9999, job.copies)) return Fail("--copies takes a number from 1 to 9999");
    } else if (arg == "--kind") {
      const char* v = value("--kind");
      const std::string_view kind = v ? v : "";
      if (kind == "spooler") job.output_kind = 1;
      else if (kind == "pipe") job.output_kind = 2;
      else if (kind == "file") job.output_kind = 3;
      else if (kind == "append") job.output_kind = 4;
      else return Fail("--kind takes spooler, pipe, file or append");
    } else if (arg == "--output") {
      const char* v = value("--output");
      if (!v || !*v) return Fail("--output needs a file");
      job.output_file = v;
    } else if (arg == "--dpi") {
      const char* v = value("--dpi");
      if (!v || !ParseNumber(v, 1, 720, dpi)) return Fail("--dpi takes a number from 1 to 720");
    } else if (arg == "--png") {
      const char* v = value("--png");
      if (!v || !*v) return Fail("--png needs a file");
      png = v;
    } else if (arg == "--quiet") {
      g_quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option '" + std::string(arg) + "'\n" + kUsage);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() < 4) return Fail(std::string("a printer, the draw-object file, the sheet and a page are needed\n") + kUsage);
  job.printer = toolsupport::GivenPrinterName(positional[0]);  // the spooler keeps code-page names
  job.object_file = positional[1];
  job.sheet = positional[2];
  job.pages.assign(positional.begin() + 3, positional.end());
  if (job.pages.size() > 0x7FFF) return Fail("too many pages for one sheet");

  replayhost::ReplaySession session;
  std::string error;
  if (command == "print") {
    // A pipe whose reader left fails the write in words instead of ending the
    // program; a handler, unlike an ignored signal, does not pass to children.
    std::signal(SIGPIPE, [](int) {});
    replayhost::WholeOutput output;
    if (!output.Begin(job, error)) {
      const int signal = output.Abandon();
      const int status = Fail(error);
      if (signal) toolsupport::EndAsSignalled(signal);
      return status;
    }
    const bool printed = session.Print(job, error);
    output.PrintReturned(printed, error);
    if (!printed || !output.Commit(error)) {
      const int signal = output.Abandon();
      // A stop ends the engine's print with its failure words, which say nothing of the stop.
      if (!printed && signal) error = output.StoppedWords(signal);
      const int status = Fail(error);
      if (signal) toolsupport::EndAsSignalled(signal);
      return status;
    }
    if (const int signal = output.Close()) {
      Fail("stopped by " + toolsupport::SignalName(signal) + " as the print ended, once its output was whole");
      toolsupport::EndAsSignalled(signal);
    }
    std::printf("printed %s, %s\n", toolsupport::Counted(job.pages.size(), "page").c_str(),
                toolsupport::Counted(job.copies, "copy", "copies").c_str());
    return 0;
  }
  if (dpi == 0 || png.empty()) return Fail("preview needs --dpi and --png");
  replayhost::Preview preview;
  if (!session.RenderPreview(job, static_cast<WORD>(dpi), preview, error)) return Fail(error);
  if (!SavePreview(preview, png, error)) return Fail(error);
  std::printf("%s: preview of %lu x %lu at %lu dpi\n", png.c_str(), static_cast<unsigned long>(preview.width),
              static_cast<unsigned long>(preview.height), static_cast<unsigned long>(dpi));
  return 0;
}
