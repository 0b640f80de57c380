#include "imports/library_imports.h"

#include <mutex>

#include "platform/modules.h"

namespace replaycore {
namespace {

template <class Entry>
bool Bind(HMODULE module, WORD ordinal, Entry& out) {
  out = platform::EntryAs<Entry>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  return out != nullptr;
}

// The imported libraries, bound on first use and released when the engine's
// own library is detached. Never freed from a static destructor: at process
// exit the engine's code may be gone before it.
struct Imports {
  std::mutex lock;
  HMODULE textcat_module = nullptr;
  HMODULE pagepipe_module = nullptr;
  TextcatImports textcat{};
  PagepipeImports pagepipe{};
};

Imports& TheImports() {
  static Imports* imports = new Imports;  // outlives every user; released explicitly
  return *imports;
}

template <class Table, class BindAll>
const Table* Get(const char* name, HMODULE& module, Table& table, BindAll bind_all) {
  Imports& imports = TheImports();
  std::lock_guard guard(imports.lock);
  if (module) return &table;
  HMODULE loaded = LoadLibraryA(name);
  if (!loaded) return nullptr;
  Table bound{};
  if (!bind_all(loaded, bound)) {
    FreeLibrary(loaded);
    return nullptr;
  }
  table = bound;
  module = loaded;
  return &table;
}

}  // namespace

const TextcatImports* Textcat() {
  Imports& i = TheImports();
  return Get("textcat.DLL", i.textcat_module, i.textcat, [](HMODULE m, TextcatImports& t) {
    return Bind(m, 10, t.create) && Bind(m, 11, t.get_string) && Bind(m, 12, t.get_plural_strings) &&
           Bind(m, 13, t.destroy);
  });
}

const PagepipeImports* Pagepipe() {
  Imports& i = TheImports();
  return Get("pagepipe.DLL", i.pagepipe_module, i.pagepipe, [](HMODULE m, PagepipeImports& t) {
    return Bind(m, 1, t.open_printer) && Bind(m, 2, t.close_printer) && Bind(m, 3, t.start_doc_printer) &&
           Bind(m, 4, t.end_doc_printer) && Bind(m, 7, t.write_printer);
  });
}

void ReleaseImports() {
  Imports& i = TheImports();
  std::lock_guard guard(i.lock);
  for (HMODULE* module : {&i.pagepipe_module, &i.textcat_module}) {
    if (*module) FreeLibrary(*module);
    *module = nullptr;
  }
  i.textcat = TextcatImports{};
  i.pagepipe = PagepipeImports{};
}

}  // namespace replaycore
