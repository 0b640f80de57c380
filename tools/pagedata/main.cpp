// pagedata PRINTER OUTPUT-FILE
//
// Loads "pagepipe.DLL" from the machine's system folder and binds it by
// ordinal, as the job-queue program does; writes a page-data document into an
// in-process pipe on one thread while this thread reads it back through the
// page-data readers; then prints what was read, raw, on PRINTER through the
// spooler with OUTPUT-FILE as the document's output file.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pagepipe.h"
#include "platform/last_error.h"
#include "platform/modules.h"

namespace {

struct Transport {
  decltype(&SplOpenPrinter) open_printer;
  decltype(&SplClosePrinter) close_printer;
  decltype(&SplStartDocPrinter) start_doc;
  decltype(&SplEndDocPrinter) end_doc;
  decltype(&SplWritePrinter) write_printer;
  decltype(&SplOpenPrintingData) open_data;
  decltype(&SplClosePrintingData) close_data;
  decltype(&SplReadPrintingData) read_data;
  decltype(&SplStartPagePrinter) size_of_data;  // ordinal 105 shares this entry
};

template <class F>
bool bind(HMODULE module, WORD ordinal, F& entry) {
  entry = platform::EntryAs<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  return entry != nullptr;
}

// A small document in the shape of printer data: a header, raster rows, a form feed.
std::vector<BYTE> sample_document() {
  std::string text = "\x1b@PAGEDATA 1\r\n";
  for (int row = 0; row < 2000; ++row) {
    text += "\x1b" "R";
    for (int column = 0; column < 64; ++column) text += static_cast<char>('A' + (row + column) % 26);
    text += "\r\n";
  }
  text += "\f";
  return std::vector<BYTE>(text.begin(), text.end());
}

bool write_through_pipe(const Transport& t, const char* path, const std::vector<BYTE>& document) {
  SplOpenOptions options{1, SPLKIND_PIPE};
  HANDLE writer = nullptr;
  if (!t.open_printer(const_cast<LPSTR>("pagedata"), &writer, nullptr, &options)) return false;
  DOC_INFO_2A info{const_cast<LPSTR>("Page data"), const_cast<LPSTR>(path), const_cast<LPSTR>("RAW"), 0, 0};
  bool ok = t.start_doc(writer, 2, reinterpret_cast<LPBYTE>(&info)) != 0;
  // Written in pieces, as a command generator hands over its bands.
  for (std::size_t at = 0; ok && at < document.size(); at += 4096) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(4096, document.size() - at));
    DWORD written = 0;
    ok = t.write_printer(writer, const_cast<BYTE*>(document.data() + at), piece, &written) && written == piece;
  }
  ok = t.end_doc(writer) && ok;
  return t.close_printer(writer) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pagedata PRINTER OUTPUT-FILE\n");
    return 2;
  }
  HMODULE module = LoadLibraryA("pagepipe.DLL");
  if (!module) {
    std::fprintf(stderr, "pagedata: cannot load pagepipe.DLL (error %u); run 'machine install-modules'\n", GetLastError());
    return 1;
  }
  Transport t{};
  bool bound = bind(module, 1, t.open_printer) && bind(module, 2, t.close_printer) && bind(module, 3, t.start_doc) &&
               bind(module, 4, t.end_doc) && bind(module, 7, t.write_printer) && bind(module, 101, t.open_data) &&
               bind(module, 102, t.close_data) && bind(module, 103, t.read_data) && bind(module, 105, t.size_of_data);
  if (!bound) {
    std::fprintf(stderr, "pagedata: pagepipe.DLL lacks an entry\n");
    return 1;
  }

  const char* pipe_path = "C:\\WINDOWS\\SPOOL\\PRINTERS\\pagedata.001";
  std::vector<BYTE> document = sample_document();
  bool written = false;
  std::thread writer([&] { written = write_through_pipe(t, pipe_path, document); });

  // The reader opens the pipe once the writer has started its document.
  HANDLE reader = nullptr;
  while (!t.open_data(pipe_path, &reader)) std::this_thread::yield();
  std::vector<BYTE> received;
  BYTE chunk[4096];
  while (received.size() < document.size()) {
    DWORD read = 0;
    if (!t.read_data(reader, chunk, sizeof chunk, &read)) break;
    received.insert(received.end(), chunk, chunk + read);
    if (read == 0) std::this_thread::yield();
  }
  writer.join();
  t.close_data(reader);
  std::printf("page data: %zu bytes written through the pipe, %zu read back, %s\n", document.size(), received.size(),
              written && received == document ? "identical" : "DIFFERENT");
  if (!written || received != document) return 1;

  // The same bytes go raw to the printer through the spooler.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{const_cast<LPSTR>("RAW"), nullptr, 8};
  if (!t.open_printer(argv[1], &printer, &defaults, nullptr)) {
    std::fprintf(stderr, "pagedata: cannot open printer '%s' (error %u)\n", argv[1], GetLastError());
    return 1;
  }
  DOC_INFO_2A info{const_cast<LPSTR>("Page data"), argv[2], const_cast<LPSTR>("RAW"), 0, 0};
  DWORD job = t.start_doc(printer, 2, reinterpret_cast<LPBYTE>(&info));
  DWORD sent = 0;
  bool printed = job != 0 && t.write_printer(printer, received.data(), static_cast<DWORD>(received.size()), &sent);
  printed = t.end_doc(printer) && printed;
  t.close_printer(printer);
  FreeLibrary(module);
  std::printf("printed as job %u on '%s': %u bytes to %s\n", job, argv[1], sent, argv[2]);
  return printed ? 0 : 1;
}
