// drawfix: writes recorded jobs (draw-command pages and their draw-object
// file) from a description or from a built-in sample.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/tool_files.h"
#include "drawfix/description.h"
#include "drawfix/page_dump.h"
#include "drawfix/samples.h"
#include "platform/exports.h"
#include "platform/path_mapping.h"
#include "status/thread_status.h"

namespace {

constexpr std::uintmax_t kMaxDescriptionBytes = 16u << 20;

// The usage on standard error (status 2) or, when asked for, on standard output (status 0).
int Usage(std::FILE* out = stderr) {
  std::fprintf(out,
               "usage: drawfix write <description> <folder>   the job a description gives\n"
               "       drawfix sample <name> <folder>         a built-in job: every-kind, demo, bench-page,\n"
               "                                              photo, photo-whole, photo-broken\n"
               "       drawfix dump <page> [--objects <file>] the page as the replay engine's store serves it\n"
               "write puts %s and the pages into the folder (created if missing);\n"
               "sample puts <name>.drawcmd and <name>.drawobj there. dump takes Windows paths in the\n"
               "machine root (C:\\...), or host paths of files in its drive folders: a line per record\n"
               "with its bounds, element kind, sizes and the\n"
               "checksum of the bytes the element decoded, then the pens and brushes the page names.\n\n%s\n",
               std::string(drawfix::kObjectFileName).c_str(), drawfix::kDescriptionForm);
  if (out == stderr) return 2;
  return std::fflush(out) == 0 ? 0 : 1;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "drawfix: %s\n", what.c_str());
  return 1;
}

int WriteJob(const std::filesystem::path& folder, const std::string& objects_name, const drawfix::Bytes& objects,
             const std::vector<std::pair<std::string, drawfix::Bytes>>& pages) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code || !std::filesystem::is_directory(folder))
    return Fail("cannot create the folder " + folder.string() + ": " + (code ? code.message() : "not a folder"));
  // Every file is written before any replaces its earlier one, so a failure
  // leaves the earlier job as it was, never a new object file beside old pages.
  std::vector<std::pair<std::string, const drawfix::Bytes*>> files{{objects_name, &objects}};
  for (const auto& [name, bytes] : pages) files.emplace_back(name, &bytes);
  std::vector<toolsupport::OutputFile> outputs(files.size());
  std::string error;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [name, bytes] = files[i];
    if (!outputs[i].Create((folder / name).string(), error) || !outputs[i].Write(bytes->data(), bytes->size(), error) ||
        !outputs[i].Finish(error))
      return Fail(error);
  }
  for (auto& output : outputs)
    if (!output.Close(error)) return Fail(error);
  return 0;
}

int Write(const std::string& description, const std::filesystem::path& folder) {
  std::error_code code;
  const std::uintmax_t size = std::filesystem::file_size(description, code);
  if (code) return Fail("cannot read " + description + ": " + code.message());
  if (size > kMaxDescriptionBytes) return Fail(description + " is larger than 16 MB");
  std::ifstream in(description, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return Fail("cannot read " + description + ": " + std::strerror(errno));
  try {
    const drawfix::DescribedJob job = drawfix::ReadDescription(text.str());
    return WriteJob(folder, std::string(drawfix::kObjectFileName), job.objects, job.pages);
  } catch (const drawfix::DescriptionError& e) {
    return Fail(description + ", " + e.what());
  }
}

int Sample(const std::string& name, const std::filesystem::path& folder) {
  const auto job = drawfix::Sample(name);
  if (!job) {
    std::string names;
    for (std::string_view known : drawfix::SampleNames()) names += (names.empty() ? "" : ", ") + std::string(known);
    return Fail("no sample named \"" + name + "\" (" + names + ")");
  }
  return WriteJob(folder, name + ".drawobj", job->objects, {{name + ".drawcmd", job->page}});
}

// The Windows path the engine opens for a file named on the command line: a
// path with a drive is one already; a host path (absolute, or a file that
// exists from here) is taken when it lies in a drive folder of the machine
// root. False with the reason otherwise.
bool EnginePath(const std::string& path, std::string& windows, std::string& error) {
  const bool has_drive = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
  std::error_code failure;
  if (has_drive || (path.front() != '/' && !std::filesystem::exists(path, failure))) {
    windows = path;
    return true;
  }
  const std::filesystem::path host = std::filesystem::absolute(path, failure);
  std::optional<std::string> mapped = failure ? std::nullopt : platform::WindowsPathFromHostPath(host.parent_path());
  if (!mapped) {
    error = "'" + path + "' is not in a drive folder of the machine root: dump reads files there, by Windows path "
            "(C:\\...) or host path";
    return false;
  }
  windows = *mapped + "\\" + host.filename().string();
  return true;
}

int Dump(const std::string& page_argument, const std::optional<std::string>& objects_argument) {
  std::string error;
  std::string page;
  std::optional<std::string> objects;
  if (page_argument.empty() || !EnginePath(page_argument, page, error)) return Fail(error.empty() ? "the page needs a path" : error);
  if (objects_argument) {
    objects.emplace();
    if (objects_argument->empty() || !EnginePath(*objects_argument, *objects, error))
      return Fail(error.empty() ? "--objects needs a path" : error);
  }
  // The engine keeps a per-thread status record, set up as its module's attach would.
  if (!replaycore::ReplayDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr)) return Fail("the replay engine did not start");
  const bool ok = drawfix::DumpPage(page, objects, stdout, error);
  replaycore::ReplayDllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
  return ok ? 0 : Fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return Usage(stdout);
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "dump") {
    if (argc != 3 && !(argc == 5 && std::string_view(argv[3]) == "--objects")) return Usage();
    // It reads a page in the machine root.
    if (!toolsupport::MachineRootServes("drawfix", toolsupport::kNeedsMachine)) return 1;
    return Dump(argv[2], argc == 5 ? std::optional<std::string>(argv[4]) : std::nullopt);
  }
  // write and sample write host files only and use no machine.
  if (argc != 4) return Usage();
  if (command == "write") return Write(argv[2], argv[3]);
  if (command == "sample") return Sample(argv[2], argv[3]);
  return Usage();
}
