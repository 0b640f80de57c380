// The Win32-shaped calls: size queries, levels, handles, names and driver data.
#include <cstring>
#include <functional>

#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

using SizedCall = std::function<BOOL(LPBYTE buffer, DWORD size, LPDWORD needed)>;

// Calls with different signatures become one shape: make ties a call to its handle and job id,
// leaving just the buffer, its size and the needed count for the loop below to vary.
struct SizeQueryCase {
  const char* name;
  std::function<SizedCall(HANDLE printer, DWORD job)> make;
  // Checks the filled buffer.
  std::function<void(const BYTE* buffer)> check;
};

// The expected values in the table rest on this setup: one printer that is both local and shared,
// paused, with one job on it. Changing the name, port, attributes or document title here breaks
// the checks further down.
TEST_F(SpoolerTest, EverySizedCallFollowsTheSizeQueryProtocol) {
  AddPrinter("Laser One", "LPT1:", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  HANDLE printer = Open("Laser One");
  ASSERT_TRUE(SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));  // keeps the job listed
  // No EndDocPrinter follows in this test, so the document is still open while the table runs.
  // That is why GetJob 2 can expect JOB_STATUS_SPOOLING.
  DWORD job = StartDoc(printer, "Quarterly report");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(Write(printer, Pattern(1000)));

  const SizeQueryCase cases[] = {
      {"GetPrinter 1", [](HANDLE h, DWORD) { return SizedCall([h](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterA(h, 1, b, s, n); }); },
       [](const BYTE* b) {
         // The string members of the copied record are pointers, and Win32 places their text in
         // the caller's buffer behind the records. Copying the struct out avoids reading it
         // through a BYTE pointer, but the strings can be read just as long as the buffer lives.
         PRINTER_INFO_1A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pName, "Laser One");
       }},
      {"GetPrinter 2", [](HANDLE h, DWORD) { return SizedCall([h](LPBYTE b, DWORD s, LPDWORD n) { return GetPrinterA(h, 2, b, s, n); }); },
       [](const BYTE* b) {
         PRINTER_INFO_2A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pPrinterName, "Laser One");
         EXPECT_STREQ(info.pPortName, "LPT1:");
         EXPECT_STREQ(info.pDriverName, "Test Driver");
         EXPECT_EQ(info.Status & PRINTER_STATUS_PAUSED, PRINTER_STATUS_PAUSED);
         EXPECT_EQ(info.Attributes & PRINTER_ATTRIBUTE_SHARED, PRINTER_ATTRIBUTE_SHARED);
         EXPECT_EQ(info.cJobs, 1u);
       }},
      {"EnumPrinters local|shared 2",
       [](HANDLE, DWORD) {
         return SizedCall([](LPBYTE b, DWORD s, LPDWORD n) {
           // The API wants a count argument, but this table looks at the size protocol and the
           // first record, so the count is dropped.
           DWORD count = 0;
           return EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, nullptr, 2, b, s, n, &count);
         });
       },
       [](const BYTE* b) {
         PRINTER_INFO_2A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pPrinterName, "Laser One");
       }},
      {"EnumPrinters local 1",
       [](HANDLE, DWORD) {
         return SizedCall([](LPBYTE b, DWORD s, LPDWORD n) {
           DWORD count = 0;
           return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, s, n, &count);
         });
       },
       [](const BYTE* b) {
         PRINTER_INFO_1A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pName, "Laser One");
       }},
      {"EnumPorts 1",
       [](HANDLE, DWORD) {
         return SizedCall([](LPBYTE b, DWORD s, LPDWORD n) {
           DWORD count = 0;
           return EnumPortsA(nullptr, 1, b, s, n, &count);
         });
       },
       [](const BYTE* b) {
         PORT_INFO_1A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pName, "FILE:");
       }},
      {"EnumPorts 2",
       [](HANDLE, DWORD) {
         return SizedCall([](LPBYTE b, DWORD s, LPDWORD n) {
           DWORD count = 0;
           return EnumPortsA(nullptr, 2, b, s, n, &count);
         });
       },
       [](const BYTE* b) {
         // Two records are copied because LPT1: is expected second, after the FILE: port that the
         // level 1 case finds first. The check depends on this port order and on at least two
         // ports being listed.
         PORT_INFO_2A info[2];
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info[1].pPortName, "LPT1:");
         EXPECT_EQ(info[1].fPortType & PORT_TYPE_WRITE, PORT_TYPE_WRITE);
       }},
      {"GetJob 1", [](HANDLE h, DWORD j) { return SizedCall([h, j](LPBYTE b, DWORD s, LPDWORD n) { return GetJobA(h, j, 1, b, s, n); }); },
       [](const BYTE* b) {
         JOB_INFO_1A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pDocument, "Quarterly report");
         EXPECT_STREQ(info.pDatatype, "RAW");
       }},
      {"GetJob 2", [](HANDLE h, DWORD j) { return SizedCall([h, j](LPBYTE b, DWORD s, LPDWORD n) { return GetJobA(h, j, 2, b, s, n); }); },
       [](const BYTE* b) {
         JOB_INFO_2A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pDocument, "Quarterly report");
         EXPECT_EQ(info.Status & JOB_STATUS_SPOOLING, JOB_STATUS_SPOOLING);
         // Positions count from 1, so the single job in the queue is at 1 and not 0.
         EXPECT_EQ(info.Position, 1u);
       }},
      {"EnumJobs 2",
       [](HANDLE h, DWORD) {
         return SizedCall([h](LPBYTE b, DWORD s, LPDWORD n) {
           DWORD count = 0;
           // Starts at the first job and asks for at most 10; the one open job is what comes back.
           return EnumJobsA(h, 0, 10, 2, b, s, n, &count);
         });
       },
       [](const BYTE* b) {
         JOB_INFO_2A info;
         std::memcpy(&info, b, sizeof info);
         EXPECT_STREQ(info.pPrinterName, "Laser One");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = c.make(printer, job);
    DWORD needed = 0;
    // Cleared so that an error left by an earlier case cannot pass for the one expected here.
    SetLastError(0);
    EXPECT_FALSE(call(nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, 0u);
    // The 16 extra bytes are a guard zone. If needed is 100, the buffer has 116 bytes, the short
    // call is told 99, the full call is told 100, and buffer[100] must still hold 0xCD afterwards.
    std::vector<BYTE> buffer(needed + 16, 0xCD);
    DWORD short_needed = 0;
    // One byte too few is the tightest short size, so an off-by-one in the size comparison shows
    // up here. The result goes to its own variable so that it can be compared with the first
    // answer.
    EXPECT_FALSE(call(buffer.data(), needed - 1, &short_needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(short_needed, needed);
    EXPECT_EQ(buffer[0], 0xCD) << "a short buffer is left as it was";
    // The size goes in by value while the same variable receives the result, so the guard check on
    // the next line uses the size that the successful call reported.
    ASSERT_TRUE(call(buffer.data(), needed, &needed));
    EXPECT_EQ(buffer[needed], 0xCD) << "nothing is written past the size";
    c.check(buffer.data());
  }
  // Drops the document that is still open instead of ending it, so no finished job is left waiting
  // on the paused printer.
  EXPECT_TRUE(AbortPrinter(printer));
  EXPECT_TRUE(ClosePrinter(printer));
}

TEST_F(SpoolerTest, AStoppedSpoolerOpensNoPrinterUntilItRunsAgain) {
  AddPrinter("Laser One", "LPT1:");
  // The printer is added before the spooler stops, so a failed open can only be due to the stopped
  // spooler. The same name must open again after the restart.
  ASSERT_TRUE(platform::SetSpoolerRunning(false));
  EXPECT_FALSE(platform::SpoolerRunning());
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA("Laser One", &printer, nullptr));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE) << "not the answer that the printer does not exist";
  ASSERT_TRUE(platform::SetSpoolerRunning(true));
  ASSERT_TRUE(OpenPrinterA("Laser One", &printer, nullptr));
  EXPECT_TRUE(ClosePrinter(printer));
}

TEST_F(SpoolerTest, BadNamesHandlesAndLevelsGiveTheWindowsErrors) {
  AddPrinter("Laser One", "LPT1:");
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA("No Such Printer", &printer, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(printer, nullptr);
  // This open also supplies the handle for the table below. The lambdas capture it by reference
  // and expect it to be valid, with no document started on it.
  EXPECT_TRUE(OpenPrinterA("laser one", &printer, nullptr)) << "names match without case";
  DWORD needed = 0;
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"GetPrinter level 3", [&] { return GetPrinterA(printer, 3, nullptr, 0, &needed); }, ERROR_INVALID_LEVEL},
      {"GetJob level 5", [&] { return GetJobA(printer, 1, 5, nullptr, 0, &needed); }, ERROR_INVALID_LEVEL},
      {"GetJob unknown job", [&] { return GetJobA(printer, 999, 2, nullptr, 0, &needed); }, ERROR_INVALID_PARAMETER},
      {"SetJob unknown job", [&] { return SetJobA(printer, 999, 0, nullptr, JOB_CONTROL_PAUSE); }, ERROR_INVALID_PARAMETER},
      {"WritePrinter without a document",
       [&] {
         DWORD written = 0;
         return WritePrinter(printer, "x", 1, &written);
       },
       ERROR_SPL_NO_STARTDOC},
      {"EndDocPrinter without a document", [&] { return EndDocPrinter(printer); }, ERROR_SPL_NO_STARTDOC},
      {"StartDocPrinter level 3", [&] { return static_cast<BOOL>(StartDocPrinterA(printer, 3, nullptr)); }, ERROR_INVALID_LEVEL},
      {"StartDocPrinter of another data type",
       [&] {
         // The struct has non-const string members, hence the casts. StartDocPrinterA returns a
         // job id, where 0 means failure, so it can be read as a BOOL like the other calls.
         DOC_INFO_1A info{const_cast<LPSTR>("doc"), nullptr, const_cast<LPSTR>("EMF")};
         return static_cast<BOOL>(StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info)));
       },
       ERROR_INVALID_DATATYPE},
      {"GetPrinter on a stale handle", [&] { return GetPrinterA(reinterpret_cast<HANDLE>(0x7777), 2, nullptr, 0, &needed); },
       ERROR_INVALID_HANDLE},
      {"ClosePrinter on a stale handle", [&] { return ClosePrinter(reinterpret_cast<HANDLE>(0x7777)); }, ERROR_INVALID_HANDLE},
      {"EnumPrinters level 4",
       [&] {
         DWORD count;
         return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
       },
       ERROR_INVALID_LEVEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Stands outside the table because GetPrinterDataA returns its error code directly instead of a
  // BOOL with GetLastError.
  EXPECT_EQ(GetPrinterDataA(reinterpret_cast<HANDLE>(0x7777), "x", nullptr, nullptr, 0, &needed), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(ClosePrinter(printer));
  EXPECT_FALSE(ClosePrinter(printer)) << "a closed handle is refused";
}

TEST_F(SpoolerTest, EmptyListsNeedNoBuffer) {
  // Starting from 99 shows that the call itself wrote the zeros.
  DWORD needed = 99;
  DWORD count = 99;
  // A null buffer is no error here: an empty list needs 0 bytes, so the call succeeds where a list
  // with entries would fail with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
  AddPrinter("Laser One", "LPT1:");
  HANDLE printer = Open("Laser One");
  needed = count = 99;
  EXPECT_TRUE(EnumJobsA(printer, 0, 10, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
  needed = count = 99;
  // The flags narrow each other: Laser One is local but not shared, so asking for both finds
  // nothing.
  EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, nullptr, 1, nullptr, 0, &needed, &count))
      << "no shared printer";
  EXPECT_EQ(count, 0u);
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, DriverDataKeepsTypeAndBytesAndAnswersShortBuffers) {
  AddPrinter("Laser One", "LPT1:");
  HANDLE printer = Open("Laser One");
  BYTE record[48];
  // The largest value is 47 * 3 = 141, which fits a byte, so all 48 bytes differ and a shifted or
  // cut copy would be noticed.
  for (int i = 0; i < 48; ++i) record[i] = static_cast<BYTE>(i * 3);
  EXPECT_EQ(SetPrinterDataA(printer, "QNCNF2Data", 3 /* REG_BINARY */, record, sizeof record), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD needed = 0;
  BYTE small[8];
  // 48 stored bytes do not fit into 8, so the full size is reported along with the error. The
  // lower-case name also shows that value names match without case.
  EXPECT_EQ(GetPrinterDataA(printer, "qncnf2data", &type, small, sizeof small, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 48u);
  BYTE back[64] = {};
  EXPECT_EQ(GetPrinterDataA(printer, "QNCNF2Data", &type, back, sizeof back, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(std::memcmp(back, record, 48), 0);
  EXPECT_EQ(GetPrinterDataA(printer, "Missing", &type, back, sizeof back, &needed), ERROR_FILE_NOT_FOUND);
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, DocumentPropertiesAndCapabilitiesComeFromTheDefaultDeviceMode) {
  AddPrinter("Laser One", "LPT1:");
  HANDLE printer = Open("Laser One");
  // With mode 0 and no buffers the call just returns the size a device mode needs.
  LONG size = DocumentPropertiesA(nullptr, printer, "Laser One", nullptr, nullptr, 0);
  ASSERT_EQ(size, static_cast<LONG>(sizeof(DEVMODEA)));
  DEVMODEA in{};
  // dmFields tells which members of a DEVMODEA count; a value set without its flag would be
  // ignored.
  in.dmFields = DM_PAPERSIZE | DM_DEFAULTSOURCE;
  in.dmPaperSize = 11;
  in.dmDefaultSource = 4;
  DEVMODEA out{};
  // The input settings are merged into the printer's default mode and written to out; 1 is IDOK.
  // The device name was left empty in the input, so it must come from the printer.
  EXPECT_EQ(DocumentPropertiesA(nullptr, printer, "Laser One", &out, &in, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
  EXPECT_EQ(out.dmPaperSize, 11);
  EXPECT_EQ(out.dmDefaultSource, 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.dmDeviceName), "Laser One");
  WORD bins[4] = {};
  // The answer follows the device mode passed in: out carries source 4 and paper 11, so one bin
  // and one paper are returned.
  EXPECT_EQ(DeviceCapabilitiesA("Laser One", "LPT1:", DC_BINS, reinterpret_cast<LPSTR>(bins), &out), 1);
  EXPECT_EQ(bins[0], 4);
  WORD papers[4] = {};
  EXPECT_EQ(DeviceCapabilitiesA("Laser One", "LPT1:", DC_PAPERS, reinterpret_cast<LPSTR>(papers), &out), 1);
  EXPECT_EQ(papers[0], 11);
  EXPECT_EQ(DeviceCapabilitiesA("Nobody", "LPT1:", DC_BINS, nullptr, nullptr), -1);
  // Without a form name in the device mode, a paper is named as the spooler's
  // built-in form of its id; an id without one by its number.
  const struct {
    short id;
    const char* name;
  } papers_named[] = {{9, "A4"}, {1, "Letter"}, {11, "A5"}, {41, "German Legal Fanfold"}, {42, "Paper 42"},
                      {256, "Paper 256"}};
  for (const auto& c : papers_named) {
    // Each round starts from a fresh copy and sets dmFields to the paper size alone, so no form
    // name can decide the result.
    DEVMODEA mode = out;
    mode.dmFields = DM_PAPERSIZE;
    mode.dmPaperSize = c.id;
    char name[64];
    // Filling with 'x' makes sure the terminating zero comes from the call. A DC_PAPERNAMES entry
    // is 64 characters long, so the array holds exactly one.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(DeviceCapabilitiesA("Laser One", "LPT1:", DC_PAPERNAMES, name, &mode), 1) << c.id;
    EXPECT_STREQ(name, c.name);
  }
  // A form name in the device mode names the paper.
  DEVMODEA named = out;
  named.dmFields = DM_PAPERSIZE | DM_FORMNAME;
  // Paper 9 alone would be named "A4", as the table above shows, so getting the form name back
  // proves that it takes precedence.
  named.dmPaperSize = 9;
  std::strcpy(reinterpret_cast<char*>(named.dmFormName), "Photo 10x15");
  char name[64] = {};
  EXPECT_EQ(DeviceCapabilitiesA("Laser One", "LPT1:", DC_PAPERNAMES, name, &named), 1);
  EXPECT_STREQ(name, "Photo 10x15");
  ClosePrinter(printer);
}

}  // namespace
}  // namespace spooler_test
