// Share lookups among 50 shared printers beside one EnumPrintersA level-2
// call, in one run:
//   wardex_bench --benchmark_filter='Share|EnumPrinters'
// KnownShareLookup: a share the list holds (rebuilt by the table itself at
// most once a second). UnknownShareLookup: a share no printer has, which
// rebuilds the list each time. EnumPrintersLevel2: the fetch alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/spooler/spooler.h"
#include "tables/printer_port_table.h"

namespace {

void AddFiftyPrinters() {
  static bool added = false;
  if (added) return;
  added = true;
  platform::SetSpoolerPort("LPT1:", "");
  for (int i = 0; i < 50; ++i) {
    std::string name = "Bench Printer " + std::to_string(i);
    std::string port = "IP_10.0.0." + std::to_string(i);
    std::string share = "Share" + std::to_string(i);
    platform::SetSpoolerPort(port, "");
    PRINTER_INFO_2A info{};
    info.pPrinterName = name.data();
    info.pPortName = i % 10 == 0 ? const_cast<LPSTR>("LPT1:") : port.data();
    info.pDriverName = const_cast<LPSTR>("Demo Driver");
    info.pShareName = share.data();
    info.Attributes = PRINTER_ATTRIBUTE_SHARED;
    HANDLE added_printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (added_printer) ClosePrinter(added_printer);
  }
}

void KnownShareLookup(benchmark::State& state) {
  AddFiftyPrinters();
  wardex::PrinterPortTable table;
  std::string target;
  for (auto _ : state) {
    table.Lookup("share37", target);
    benchmark::DoNotOptimize(target.data());
  }
}
BENCHMARK(KnownShareLookup);

void UnknownShareLookup(benchmark::State& state) {
  AddFiftyPrinters();
  wardex::PrinterPortTable table;
  std::string target;
  for (auto _ : state) benchmark::DoNotOptimize(table.Lookup("NoSuchShare", target));
}
BENCHMARK(UnknownShareLookup);

void EnumPrintersLevel2(benchmark::State& state) {
  AddFiftyPrinters();
  DWORD needed = 0, returned = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed);
  for (auto _ : state) {
    EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, nullptr, 2, buffer.data(), needed, &needed, &returned);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(EnumPrintersLevel2);

}  // namespace
