// The wizard's hot paths beside their baselines, in one run:
// - a page change (main or back button to the next page shown, its text laid
//   out), p50 against opening and closing an empty dialog of the same template;
// - FindDataFile over 256 data files against a bare FindFirstFile scan that
//   reads the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "inkwizard.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/responder.h"
#include "platform/ui/scripted_user.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

INT_PTR CALLBACK EmptyPage(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Opening and closing the page template with a procedure that does nothing.
std::vector<double> EmptyDialogSamples(int count) {
  HMODULE strings = LoadLibraryA("INKRES_EN.DLL");
  std::vector<double> samples;
  platform::ui::SetResponder([](platform::ui::ModalEvent& event) { event.Answer(1); });
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    DialogBoxParamA(strings, MAKEINTRESOURCEA(20000), nullptr, EmptyPage, 0);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  platform::ui::SetResponder(nullptr);
  FreeLibrary(strings);
  return samples;
}

void BM_EmptyDialog(benchmark::State& state) {
  HMODULE strings = LoadLibraryA("INKRES_EN.DLL");
  platform::ui::SetResponder([](platform::ui::ModalEvent& event) { event.Answer(1); });
  for (auto _ : state) DialogBoxParamA(strings, MAKEINTRESOURCEA(20000), nullptr, EmptyPage, 0);
  platform::ui::SetResponder(nullptr);
  FreeLibrary(strings);
}
BENCHMARK(BM_EmptyDialog)->Unit(benchmark::kMicrosecond);

// Pages 4 and 5 back and forth: each iteration is one page change, timed from
// the button press to the next page's first idle moment.
void BM_PageChange(benchmark::State& state) {
  std::ofstream(platform::SystemFolder() / "INKPAGE1a.DXT")
      << "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=INKRES_EN.DLL\n[COMMON]\nRESOURCE=INKPIC.DLL\n";
  HMODULE wizard = LoadLibraryA("inkwizard.DLL");
  auto entry = platform::EntryAs<inkwizard::InkReplaceWindowFunction>(GetProcAddress(wizard, "InkReplaceWindow"));
  const double empty_p50 = Median(EmptyDialogSamples(200));
  std::vector<double> samples;
  Clock::time_point pressed{};
  int page = 0;
  bool measuring = false;
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    ++page;
    if (page < 4) {  // pages 1 to 3: on to page 4
      platform::ui::ClickControl(event.window, 20100);
      return;
    }
    if (measuring) {
      double elapsed = std::chrono::duration<double>(Clock::now() - pressed).count();
      state.SetIterationTime(elapsed);
      samples.push_back(elapsed * 1e6);
    }
    if (!state.KeepRunning()) {
      platform::ui::PressKeys({VK_ESCAPE});
      return;
    }
    measuring = true;
    pressed = Clock::now();
    platform::ui::ClickControl(event.window, page % 2 == 0 ? 20100 : 20101);  // 4: next, 5: back
  });
  entry("Bench Printer", "Demo Driver", "FILE:", 0, 0);
  platform::ui::SetResponder(nullptr);
  FreeLibrary(wizard);
  const double p50 = Median(samples);
  state.counters["p50_us"] = p50;
  state.counters["empty_dialog_p50_us"] = empty_p50;
  state.counters["ratio"] = empty_p50 > 0 ? p50 / empty_p50 : 0;
}
BENCHMARK(BM_PageChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

void WriteDataFiles() {
  static bool written = false;
  if (written) return;
  written = true;
  std::string filler;
  for (int line = 0; line < 30; ++line) filler += "Key" + std::to_string(line) + "=some value of a data file\n";
  for (int index = 0; index < 256; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "INKPAGE%02x.DXT", index);
    std::ofstream out(platform::SystemFolder() / name);
    out << "Name=\"Driver " << index << "\"\n" << filler;
    if (index == 0xff) out << "Name=\"X\"\n";
  }
}

void BM_FindDataFile(benchmark::State& state) {
  WriteDataFiles();
  for (auto _ : state) benchmark::DoNotOptimize(inkwizard::FindDataFile("X", "C:\\WINDOWS\\SYSTEM\\"));
}
BENCHMARK(BM_FindDataFile)->Unit(benchmark::kMicrosecond);

// The baseline: the same search and the same bytes read, nothing looked at.
void BM_BareScanReadingTheFiles(benchmark::State& state) {
  WriteDataFiles();
  std::vector<char> buffer(8192);
  for (auto _ : state) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA("C:\\WINDOWS\\SYSTEM\\INKPAGE**.DXT", &found);
    std::size_t bytes = 0;
    do {
      HANDLE file = CreateFileA((std::string("C:\\WINDOWS\\SYSTEM\\") + found.cFileName).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      DWORD got = 0;
      while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got) bytes += got;
      CloseHandle(file);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BareScanReadingTheFiles)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  if (platform::testing::RunChildIfRequested(argc, argv, exit_code)) return exit_code;
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  return benchsupport::RunBenchmarks(argc, argv);
}
