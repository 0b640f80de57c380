// Documents of other data types are held, not despooled; printers of another
// machine root are opened as "\\SERVER\NAME" through the host table, read only.
#include "platform/host_table.h"
#include "platform/rpc/rpc.h"
#include "platform/system_info.h"
#include "platform/tests/spooler/spooler_fixture.h"

namespace spooler_test {
namespace {

// Returns the new job's id, or 0 with the reason in GetLastError. The casts are there because
// DOC_INFO_1A takes non-const strings; the null member is the output file, so the document goes to
// the printer's own port.
DWORD StartTyped(HANDLE printer, const char* document, const char* datatype) {
  DOC_INFO_1A info{const_cast<LPSTR>(document), nullptr, const_cast<LPSTR>(datatype)};
  return StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
}

// Returns a failure as text such as "(error 5)", so that a comparison with the expected data type
// fails with the error code in its message.
std::string JobDatatype(HANDLE printer, DWORD id) {
  DWORD needed = 0;
  // The call without a buffer is expected to fail; it is made for the size in needed. For a job
  // that can't be read the second call fails too and gives the error.
  GetJobA(printer, id, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (!GetJobA(printer, id, 2, buffer.data(), needed, &needed)) return "(error " + std::to_string(GetLastError()) + ")";
  JOB_INFO_2A info;
  // Only the fixed part is copied out: pDatatype still points into buffer, so the returned string
  // has to be built before buffer goes.
  std::memcpy(&info, buffer.data(), sizeof info);
  return info.pDatatype ? info.pDatatype : "";
}

TEST_F(SpoolerTest, AnEmfDocumentIsHeldUntilCancelledWhileRawOnesPrint) {
  auto port_file = root_.path() / "port.out";
  ASSERT_EQ(platform::SetSpoolerPort("OUT:", port_file.string()), ERROR_SUCCESS);
  AddPrinter("laser", "OUT:");
  HANDLE printer = Open("laser");
  DWORD held = StartTyped(printer, "drawing", "NT EMF 1.008");
  ASSERT_NE(held, 0u) << GetLastError();
  ASSERT_TRUE(Write(printer, Pattern(100)));
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_EQ(JobDatatype(printer, held), "NT EMF 1.008");

  // A RAW job behind it is not kept waiting by it.
  DWORD raw = StartTyped(printer, "text", "RAW");
  // 64 bytes of another pattern than the held document's 100, so equality with the port file shows
  // that the RAW job alone reached it.
  auto bytes = Pattern(64, 2);
  ASSERT_TRUE(Write(printer, bytes));
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_TRUE(WaitUntil([&] { return ReadHostFile(port_file) == bytes; })) << "the RAW job did not print";
  // The bytes can be in the file before the job has left the queue, so despooling has to finish
  // before the queue is looked at.
  EXPECT_TRUE(platform::WaitForAllDespooling(5000));
  EXPECT_FALSE(GetJobSnapshot(printer, raw));
  ASSERT_TRUE(GetJobSnapshot(printer, held)) << "the held job went";
  EXPECT_EQ(ReadHostFile(port_file), bytes);

  ASSERT_TRUE(SetJobA(printer, held, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_TRUE(WaitUntil([&] { return !GetJobSnapshot(printer, held); }));
  // A data type has to be a known one even to be held: version 1.008 gets a job id, 9.9 gets 0 and
  // no job.
  EXPECT_EQ(StartTyped(printer, "x", "NT EMF 9.9"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
  ClosePrinter(printer);
}

class RemotePrinterTest : public ::testing::Test {
 protected:
  // The order matters: printer, share and job are made while the server's root is the current one,
  // and only then does the root change to the client's, where the tests run.
  void SetUp() override {
    // The server: printer "laser" shared as "LaserShare", with a held EMF job.
    platform::SetMachineRoot(server_.path());
    AddPrinter("laser", "LPT1:", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
    HANDLE printer = Open("laser");
    PRINTER_INFO_2A share{};
    std::vector<BYTE> buffer(4096);
    DWORD needed = 0;
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), 4096, &needed));
    std::memcpy(&share, buffer.data(), sizeof share);
    // The other fields go back as they were read. Their strings lie in buffer, which must
    // therefore live until SetPrinterA returns.
    share.pShareName = const_cast<LPSTR>("LaserShare");
    ASSERT_TRUE(SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&share), 0));
    // An EMF job stays in the queue, so the tests can count on finding exactly this one.
    job_ = StartTyped(printer, "report", "NT EMF 1.008");
    ASSERT_NE(job_, 0u);
    ASSERT_TRUE(Write(printer, Pattern(10)));
    ASSERT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);
    platform::SetMachineRoot(client_.path());
    ASSERT_TRUE(platform::SetMachineComputerName("CLIENT"));
    ASSERT_EQ(platform::AddHost("srv", server_.path()), ERROR_SUCCESS);
  }

  platform::testing::ScopedMachineRoot server_;
  platform::testing::ScopedMachineRoot client_;
  DWORD job_ = 0;
};

TEST_F(RemotePrinterTest, TheServersSpoolerAnswersGetPrinterAndGetJob) {
  // Once by printer name and once by share name, with the host in another case than the "srv" in
  // the table.
  for (const char* name : {"\\\\srv\\laser", "\\\\SRV\\LaserShare"}) {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA(name, &printer, nullptr)) << name << " error " << GetLastError();
    EXPECT_EQ(JobDatatype(printer, job_), "NT EMF 1.008");
    DWORD needed = 0;
    // The server's queue holds only job_, so an id 100 higher has to fail through the remote
    // handle too.
    EXPECT_FALSE(GetJobA(printer, job_ + 100, 1, nullptr, 0, &needed));
    std::vector<BYTE> buffer(4096);
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), 4096, &needed));
    PRINTER_INFO_2A info;
    std::memcpy(&info, buffer.data(), sizeof info);
    // The name comes back as it was opened, host and share included, not as the server's own
    // "laser".
    EXPECT_STREQ(info.pPrinterName, name);
    EXPECT_EQ(info.cJobs, 1u);
    // Read only: nothing of the server changes through it.
    EXPECT_FALSE(SetJobA(printer, job_, 0, nullptr, JOB_CONTROL_CANCEL));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(StartTyped(printer, "x", "RAW"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ClosePrinter(printer);
  }
}

// A known host without such a printer, or a name with no printer part, is an invalid name; a host
// missing from the table is an unavailable server.
TEST_F(RemotePrinterTest, UnavailableIsToldApartFromUnknown) {
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"\\\\srv\\nosuch", ERROR_INVALID_PRINTER_NAME},
      {"\\\\other\\laser", static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE)},
      {"\\\\CLIENT\\laser", ERROR_INVALID_PRINTER_NAME},  // this machine has no laser
      {"\\\\srv", ERROR_INVALID_PRINTER_NAME},
  };
  for (const auto& c : cases) {
    HANDLE printer = nullptr;
    EXPECT_FALSE(OpenPrinterA(c.name, &printer, nullptr)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA("\\\\srv\\laser", &printer, nullptr));
  // The server goes away under an open handle: both that handle and a fresh open must then report
  // it as unavailable, although the host table still lists it.
  std::filesystem::remove_all(server_.path() / "state");
  DWORD needed = 0;
  EXPECT_FALSE(GetJobA(printer, job_, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  ClosePrinter(printer);
  EXPECT_FALSE(OpenPrinterA("\\\\srv\\laser", &printer, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(SpoolerTest, ThisMachinesOwnNameOpensTheLocalPrinterOrShare) {
  ASSERT_TRUE(platform::SetMachineComputerName("HOME"));
  AddPrinter("inkjet", "LPT1:", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA("\\\\home\\inkjet", &printer, nullptr)) << GetLastError();
  // A job id is the proof of write access: the remote handles above get 0 and ERROR_ACCESS_DENIED
  // for the same call.
  DWORD id = StartTyped(printer, "local", "RAW");
  EXPECT_NE(id, 0u) << "a local printer named with this machine's name is not read only";
  AbortPrinter(printer);
  ClosePrinter(printer);
}

}  // namespace
}  // namespace spooler_test
