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

// Keeps a library for the rest of the process once all its entries bound.
class ImportedLibrary {
 public:
  template <class Table, class BindAll>
  const Table* Get(const char* name, Table& table, BindAll bind_all) {
    std::call_once(once_, [&] {
      HMODULE module = LoadLibraryA(name);
      if (!module) return;
      if (!bind_all(module, table)) {
        FreeLibrary(module);
        return;
      }
      module_ = module;
    });
    return module_ ? &table : nullptr;
  }
  ~ImportedLibrary() {
    if (module_) FreeLibrary(module_);
  }

 private:
  std::once_flag once_;
  HMODULE module_ = nullptr;
};

}  // namespace

const TextcatImports* Textcat() {
  static TextcatImports table{};
  static ImportedLibrary library;
  return library.Get("textcat.DLL", table, [](HMODULE m, TextcatImports& t) {
    return Bind(m, 10, t.create) && Bind(m, 11, t.get_string) && Bind(m, 12, t.get_plural_strings) &&
           Bind(m, 13, t.destroy);
  });
}

const PagepipeImports* Pagepipe() {
  static PagepipeImports table{};
  static ImportedLibrary library;
  return library.Get("pagepipe.DLL", table, [](HMODULE m, PagepipeImports& t) {
    return Bind(m, 1, t.open_printer) && Bind(m, 2, t.close_printer) && Bind(m, 3, t.start_doc_printer) &&
           Bind(m, 4, t.end_doc_printer) && Bind(m, 7, t.write_printer);
  });
}

}  // namespace replaycore
