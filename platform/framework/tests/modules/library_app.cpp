// A library built on the framework (built twice, as fwfirst.so and
// fwsecond.so): its application object reports InitInstance and
// ExitInstance to the host program's export at ordinal 100, and its entries
// answer from this module's framework state.
#include "platform/exports.h"
#include "platform/framework/app.h"
#include "platform/framework/async_socket.h"
#include "platform/framework/module_state.h"
#include "platform/modules.h"

namespace {

using HostEvent = void (*)(LPCSTR library, LPCSTR event);

void Report(LPCSTR event) {
  auto sink = platform::EntryAs<HostEvent>(GetProcAddress(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)));
  if (sink) sink(LIBRARY_NAME, event);
}

// The attaches since the library was mapped: 1 after every fresh load.
int g_attaches = 0;

class CLibraryApp : public CWinApp {
 public:
  CLibraryApp() : CWinApp(LIBRARY_NAME) {}
  BOOL InitInstance() override {
    ++g_attaches;
    Report("InitInstance");
    return TRUE;
  }
  int ExitInstance() override {
    Report("ExitInstance");
    return CWinApp::ExitInstance();
  }
};

CLibraryApp the_app;

// String 1 of the current resource module.
LPCSTR FwResourceText() {
  static CString text;
  text.LoadString(1);
  return text;
}

HINSTANCE FwResourceHandle() { return AfxGetResourceHandle(); }
HINSTANCE FwInstanceHandle() { return AfxGetInstanceHandle(); }
LPCSTR FwAppName() { return AfxGetApp() ? AfxGetApp()->m_pszAppName : ""; }
void FwSetResourceHandle(HINSTANCE module) { AfxSetResourceHandle(module); }
int FwAttachCount() { return g_attaches; }

// A socket of this module bound to an IPX socket number (wire order) on the
// calling thread until FwCloseSocket, counting the datagrams it reads.
class CountingSocket : public CAsyncSocket {
 public:
  void OnReceive(int) override {
    char buffer[64];
    if (ReceiveFrom(buffer, sizeof buffer, nullptr, nullptr) >= 0) ++received;
  }
  int received = 0;
};

CountingSocket* the_socket = nullptr;
BOOL FwOpenSocket(USHORT wire_number) {
  if (the_socket) return FALSE;
  auto* socket = new CountingSocket;
  SOCKADDR_IPX address{};
  address.sa_family = AF_IPX;
  address.sa_socket = wire_number;
  if (!socket->Socket(SOCK_DGRAM, FD_READ, NSPROTO_IPX, AF_IPX) ||
      !socket->Bind(reinterpret_cast<const SOCKADDR*>(&address), sizeof address)) {
    delete socket;
    return FALSE;
  }
  the_socket = socket;
  return TRUE;
}
int FwSocketReceived() { return the_socket ? the_socket->received : -1; }
void FwCloseSocket() {
  delete the_socket;
  the_socket = nullptr;
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, FwResourceText), PLATFORM_EXPORT(2, FwResourceHandle),
                      PLATFORM_EXPORT(3, FwInstanceHandle), PLATFORM_EXPORT(4, FwAppName),
                      PLATFORM_EXPORT(5, FwSetResourceHandle), PLATFORM_EXPORT(6, FwOpenSocket),
                      PLATFORM_EXPORT(7, FwSocketReceived), PLATFORM_EXPORT(8, FwCloseSocket), PLATFORM_EXPORT(9, FwAttachCount));
PLATFORM_DLL_MAIN(AfxDllMain)
