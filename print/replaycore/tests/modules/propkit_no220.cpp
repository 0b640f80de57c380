// A print-properties library that lacks ordinal 220: every other entry the
// replay engine binds forwards to the real propkit.DLL, so only the missing
// entry tells the two apart.
#include "platform/exports.h"
#include "platform/modules.h"
#include "propkit.h"

namespace {

HMODULE RealLibrary() {
  // The static is set on the first forwarded call, not while this library is being loaded, and
  // later calls reuse the same handle.
  static HMODULE library = LoadLibraryA("propkit.DLL");
  return library;
}

template <class F>
F Real(WORD ordinal) {
  // The ordinal is looked up again on each call; only the module handle is kept.
  return platform::EntryAs<F>(GetProcAddress(RealLibrary(), MAKEINTRESOURCEA(ordinal)));
}

// decltype takes the signature from propkit.h without calling the function, so a forwarder whose
// arguments no longer fit the header stops compiling.
HGLOBAL ForwardCreate(LPCSTR path) { return Real<decltype(&CreatePrintProperties)>(200)(path); }
BOOL ForwardRelease(HGLOBAL handle) { return Real<decltype(&ReleasePrintProperties)>(201)(handle); }
BOOL ForwardIsSame(HGLOBAL a, HGLOBAL b, int mode) { return Real<decltype(&IsSameProperty)>(202)(a, b, mode); }
int ForwardDevMode(HGLOBAL handle, LPVOID devmode) { return Real<decltype(&Get_DevModeProperty)>(203)(handle, devmode); }
int ForwardGetOption(HGLOBAL handle, int id, int variant, LPVOID out, int size) {
  return Real<decltype(&Get_ReplayOption)>(204)(handle, id, variant, out, size);
}
int ForwardSetOption(HGLOBAL handle, int id, int variant, LPVOID in, int size) {
  return Real<decltype(&Set_ReplayOption)>(205)(handle, id, variant, in, size);
}
int ForwardPaper(HGLOBAL handle, int kind, LPSTR out, int size) {
  return Real<decltype(&Get_PaperString)>(206)(handle, kind, out, size);
}
int ForwardRotate(LPVOID target, LPVOID source) { return Real<decltype(&DoAutoRotate)>(207)(target, source); }
// The numbers jump from 207 to 221 here, so a lookup of 220 in this library finds nothing.
BOOL ForwardGetStruct(HGLOBAL handle, int kind, LPVOID structure) {
  return Real<decltype(&GetStruct)>(221)(handle, kind, structure);
}
BOOL ForwardDestroyStruct(HGLOBAL handle, int kind, LPVOID structure) {
  return Real<decltype(&DestroyStruct)>(222)(handle, kind, structure);
}
// Answering 1 lets the load succeed; a 0 on process attach would make LoadLibrary fail.
BOOL LibraryMain(HINSTANCE, DWORD, LPVOID) { return 1; }

}  // namespace

// Each number must equal the one its forwarder passes to Real, or a caller would reach a different
// function with the wrong signature.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(200, ForwardCreate), PLATFORM_EXPORT(201, ForwardRelease),
                      PLATFORM_EXPORT(202, ForwardIsSame), PLATFORM_EXPORT(203, ForwardDevMode),
                      PLATFORM_EXPORT(204, ForwardGetOption), PLATFORM_EXPORT(205, ForwardSetOption),
                      PLATFORM_EXPORT(206, ForwardPaper), PLATFORM_EXPORT(207, ForwardRotate),
                      PLATFORM_EXPORT(221, ForwardGetStruct), PLATFORM_EXPORT(222, ForwardDestroyStruct));
PLATFORM_DLL_MAIN(LibraryMain)
