// The entries the engine imports by ordinal from the string catalogue and the
// spool transport. Each library is loaded on first use and stays loaded until
// the engine's library is detached, as an import would; NULL when it or one
// of its entries is missing.
#pragma once

#include "pagepipe.h"
#include "textcat.h"

namespace replaycore {

struct TextcatImports {
  int (*create)(FLNHANDLE*, LPCSTR, LPCSTR);              // 10
  LPSTR (*get_string)(FLNHANDLE, int);                     // 11
  LPSTR (*get_plural_strings)(FLNHANDLE, int, DWORD*);     // 12
  int (*destroy)(FLNHANDLE);                               // 13
};

struct PagepipeImports {
  BOOL (*open_printer)(LPSTR, HANDLE*, PRINTER_DEFAULTSA*, SplOpenOptions*);  // 1
  BOOL (*close_printer)(HANDLE);                                             // 2
  DWORD (*start_doc_printer)(HANDLE, DWORD, LPBYTE);                         // 3
  BOOL (*end_doc_printer)(HANDLE);                                           // 4
  BOOL (*write_printer)(HANDLE, LPVOID, DWORD, LPDWORD);                     // 7
};

const TextcatImports* Textcat();
const PagepipeImports* Pagepipe();
// Frees both libraries (the engine's process detach).
void ReleaseImports();

}  // namespace replaycore
