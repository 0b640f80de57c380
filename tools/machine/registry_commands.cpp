// Commands that set, read, delete and dump registry keys and values of the
// machine root, for fixtures and inspection. Key paths and value names are
// typed and shown in UTF-8 and kept in the machine's code page.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "tools/machine/command.h"
#include "tools/machine/registry_names.h"
#include "tools/machine/registry_text.h"
#include "common/toolsupport/messages.h"

namespace machine_tool {
namespace {

std::string Words(LSTATUS status) { return toolsupport::ErrorWords(static_cast<DWORD>(status)); }

// Deeper trees are refused rather than followed (the registry's own limit).
constexpr int kMaxDepth = 512;

// Owns one key handle and closes it at scope end. out() does not close a handle already held, so
// it may be filled again only after an open that failed, as reg-set does before it creates the
// key.
class OpenedKey {
 public:
  OpenedKey() = default;
  ~OpenedKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  HKEY* out() { return &key_; }
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Prints the failure itself, so a caller that gets false just returns 1 and need not report again.
bool parse_key(const std::string& text, HKEY& root, std::string& sub_key) {
  if (ParseKeyPath(text, root, sub_key)) return true;
  Fail("'%s' does not start with a root key (HKLM, HKCU, HKCR, HKU or HKDD)", text.c_str());
  return false;
}

std::string child_path(const std::string& path, const std::string& name) {
  return name.empty() ? path : path + "\\" + name;
}

// Opens the key that a typed path below `root` names: its code-page form,
// else (when that is not found) the bytes as given. `stored` gets the form
// opened, or the last form tried when none opens, whose status is returned.
LSTATUS open_typed_key(HKEY root, const std::string& typed, REGSAM access, OpenedKey& key, std::string& stored) {
  LSTATUS status = ERROR_FILE_NOT_FOUND;
  for (const std::string& form : StoredForms(typed)) {
    stored = form;
    status = RegOpenKeyExA(root, form.c_str(), 0, access, key.out());
    // Only "not found" moves on to the next form; another failure, such as denied access, ends the
    // search and is returned with this form in stored.
    if (status != ERROR_FILE_NOT_FOUND) break;
  }
  return status;
}

// The form of a typed value name that the key holds: its code-page form,
// else the bytes as given; nullopt when it holds neither.
std::optional<std::string> held_value_name(HKEY key, const std::string& typed) {
  // Asks for no type or data, only whether the name is there. Any status but "not found" counts as
  // held, which leaves other errors to the caller's own call on that name.
  for (const std::string& form : StoredForms(typed))
    if (RegQueryValueExA(key, form.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_FILE_NOT_FOUND) return form;
  return std::nullopt;
}

// Deletes a key and everything below it, depth first.
LSTATUS delete_tree(HKEY parent, const std::string& name, int depth) {
  // The start key is depth 0, so depth 512 is still handled and 513 refused. A refusal or failure
  // ends the whole walk, but sub-keys deleted before it stay deleted.
  if (depth > kMaxDepth) return ERROR_INVALID_PARAMETER;
  {
    OpenedKey key;
    if (LSTATUS status = RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, key.out()); status != ERROR_SUCCESS)
      return status;
    char child[kRegistryMaxKeyNameLength + 1];
    // Index 0 each time: deleting the first child moves the next one into its place, so a rising
    // index would skip keys. A child that cannot be deleted has to end the loop by the return, or
    // index 0 would give it again for ever.
    while (RegEnumKeyA(key, 0, child, sizeof child) == ERROR_SUCCESS) {
      if (LSTATUS status = delete_tree(key, child, depth + 1); status != ERROR_SUCCESS) return status;
    }
  }
  // The block above has closed this key's own handle and emptied it of sub-keys, so the parent can
  // now drop it by name.
  return RegDeleteKeyA(parent, name.c_str());
}

// Reads one value by index. False means either the end or a failure, which the caller tells apart
// by status: ERROR_NO_MORE_ITEMS is the normal end.
bool read_value(HKEY key, DWORD index, std::string& name, DWORD& type, std::string& data, LSTATUS& status) {
  for (;;) {
    DWORD max_name = 0, max_data = 0;
    status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                              &max_data, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return false;
    // The longest name is counted without its NUL, so the buffer and the size passed need one
    // more; the size that comes back leaves the NUL out again, and the resize below cuts it off.
    name.assign(max_name + 1, '\0');
    data.assign(max_data, '\0');
    DWORD name_size = max_name + 1, data_size = max_data;
    status = RegEnumValueA(key, index, name.data(), &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &data_size);
    if (status == ERROR_MORE_DATA) continue;  // changed in between: ask again
    if (status != ERROR_SUCCESS) return false;
    name.resize(name_size);
    data.resize(data_size);
    return true;
  }
}

// Prints a key's header and values, then its sub-keys, in enumeration order.
int dump(HKEY key, const std::string& path, int depth) {
  const std::string shown = ShownKeyPath(path);
  if (depth > kMaxDepth) return Fail("%s: deeper than %d levels", shown.c_str(), kMaxDepth);
  std::printf("[%s]\n", shown.c_str());
  std::string name, data;
  DWORD type = 0;
  LSTATUS status = ERROR_SUCCESS;
  for (DWORD index = 0; read_value(key, index, name, type, data, status); ++index)
    std::printf("%s = %s\n", ShownValueName(name).c_str(), RenderValue(type, data).c_str());
  if (status != ERROR_NO_MORE_ITEMS) return Fail("%s: cannot read values: %s", shown.c_str(), Words(status).c_str());
  std::printf("\n");
  char child[kRegistryMaxKeyNameLength + 1];
  DWORD index = 0;
  for (; (status = RegEnumKeyA(key, index, child, sizeof child)) == ERROR_SUCCESS; ++index) {
    OpenedKey sub;
    if (LSTATUS opened = RegOpenKeyExA(key, child, 0, KEY_READ, sub.out()); opened != ERROR_SUCCESS)
      return Fail("%s: cannot open: %s", ShownKeyPath(path + "\\" + child).c_str(), Words(opened).c_str());
    // A failure below has already been reported; passing its result up stops the whole dump there.
    if (int result = dump(sub, path + "\\" + child, depth + 1); result != 0) return result;
  }
  if (status != ERROR_NO_MORE_ITEMS) return Fail("%s: cannot list sub-keys: %s", shown.c_str(), Words(status).c_str());
  return 0;
}

}  // namespace
}  // namespace machine_tool

using namespace machine_tool;

MACHINE_COMMAND("reg-set", machine_tool::kMakesMachine, "KEY VALUE TYPE DATA...: set a registry value (\"\" is the default value)") {
  if (args.size() < 3) return Fail("usage: reg-set KEY VALUE TYPE DATA...");
  HKEY root;
  std::string sub_key;
  if (!parse_key(args[0], root, sub_key)) return 1;
  DWORD type = 0;
  std::string bytes, error;
  // Parsed before the machine root is touched, so a wrong type or data word creates nothing. The
  // data words may be missing: type binary with none stores zero bytes.
  if (!ParseValueWords(args[2], std::vector<std::string>(args.begin() + 3, args.end()), type, bytes, error))
    return Fail("%s", error.c_str());
  if (!platform::EnsureMachineRootLayout()) return Fail("cannot create %s", platform::MachineRoot().c_str());
  // A key or value that exists is set under the form it is stored with; a
  // new one gets its code-page form, and a name the code page cannot hold is
  // refused before anything is made.
  OpenedKey key;
  std::string stored_key;
  const bool key_exists =
      open_typed_key(root, sub_key, KEY_SET_VALUE | KEY_QUERY_VALUE, key, stored_key) == ERROR_SUCCESS;
  std::optional<std::string> value_name = key_exists ? held_value_name(key, args[1]) : std::nullopt;
  if (!value_name && !(value_name = NewStoredName(args[1], "its name", error)))
    return Fail("%s: cannot set %s: %s", args[0].c_str(), TypedValueName(args[1]).c_str(), error.c_str());
  if (!key_exists) {
    const std::optional<std::string> new_key = NewStoredName(sub_key, "its path", error);
    if (!new_key) return Fail("%s: cannot create the key: %s", args[0].c_str(), error.c_str());
    // Fills the same key object that a successful open would have filled, so the set below serves
    // both cases.
    if (LSTATUS status = RegCreateKeyExA(root, new_key->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                         nullptr, key.out(), nullptr);
        status != ERROR_SUCCESS)
      return Fail("%s: cannot create the key: %s", args[0].c_str(), Words(status).c_str());
  }
  if (LSTATUS status = RegSetValueExA(key, value_name->c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
      status != ERROR_SUCCESS)
    return Fail("%s: cannot set %s: %s", args[0].c_str(), TypedValueName(args[1]).c_str(), Words(status).c_str());
  return 0;
}

MACHINE_COMMAND("reg-get", machine_tool::kNeedsMachine, "KEY VALUE: print a registry value as TYPE DATA") {
  if (args.size() != 2) return Fail("usage: reg-get KEY VALUE");
  HKEY root;
  std::string sub_key;
  if (!parse_key(args[0], root, sub_key)) return 1;
  OpenedKey key;
  std::string stored_key;
  if (LSTATUS status = open_typed_key(root, sub_key, KEY_QUERY_VALUE, key, stored_key); status != ERROR_SUCCESS)
    return Fail("%s: cannot open the key: %s", args[0].c_str(), Words(status).c_str());
  // When neither form is held, the typed name is queried anyway, so that the loop below gets "not
  // found" and reports it.
  const std::string value_name = held_value_name(key, args[1]).value_or(args[1]);
  std::string data;
  DWORD type = 0;
  // The first pass offers zero bytes and so only learns the size, unless the value is empty. It
  // loops because the value may grow between two calls. For a 12-byte value, 0 is offered, 12 is
  // asked for, then 12 are read.
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    LSTATUS status =
        RegQueryValueExA(key, value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      continue;
    }
    if (status != ERROR_SUCCESS)
      return Fail("%s: cannot read %s: %s", args[0].c_str(), TypedValueName(args[1]).c_str(), Words(status).c_str());
    data.resize(size);
    break;
  }
  std::printf("%s\n", RenderValue(type, data).c_str());
  return 0;
}

MACHINE_COMMAND("reg-delete", machine_tool::kNeedsMachine, "KEY [VALUE]: delete a registry value, or a key with everything below it") {
  if (args.empty() || args.size() > 2) return Fail("usage: reg-delete KEY [VALUE]");
  HKEY root;
  std::string sub_key;
  if (!parse_key(args[0], root, sub_key)) return 1;
  std::string stored_key;
  if (args.size() == 2) {
    OpenedKey key;
    LSTATUS status = open_typed_key(root, sub_key, KEY_SET_VALUE | KEY_QUERY_VALUE, key, stored_key);
    if (status == ERROR_SUCCESS) status = RegDeleteValueA(key, held_value_name(key, args[1]).value_or(args[1]).c_str());
    if (status != ERROR_SUCCESS)
      return Fail("%s: cannot delete %s: %s", args[0].c_str(), TypedValueName(args[1]).c_str(), Words(status).c_str());
    return 0;
  }
  {
    OpenedKey key;
    // Only finds the form the key is stored under. The status is not needed, since a missing key
    // fails again below, and the block closes the handle before the key is deleted.
    open_typed_key(root, sub_key, KEY_READ, key, stored_key);
  }
  // A key is deleted through its parent, so the path is cut at the last backslash:
  // Software\Fonts\Extra gives parent Software\Fonts and name Extra. Software alone gives an empty
  // parent path, which opens the root itself.
  std::size_t last = stored_key.find_last_of('\\');
  std::string parent_path = last == std::string::npos ? std::string() : stored_key.substr(0, last);
  std::string name = last == std::string::npos ? stored_key : stored_key.substr(last + 1);
  // A bare root word such as HKLM leaves the name empty. delete_tree must not get that, as opening
  // an empty name opens the parent itself and its sub-keys would be deleted.
  if (name.empty()) return Fail("%s: a root key is never deleted", args[0].c_str());
  OpenedKey parent;
  LSTATUS status = RegOpenKeyExA(root, parent_path.c_str(), 0, KEY_ALL_ACCESS, parent.out());
  if (status == ERROR_SUCCESS) status = delete_tree(parent, name, 0);
  if (status != ERROR_SUCCESS) return Fail("%s: cannot delete the key: %s", args[0].c_str(), Words(status).c_str());
  return 0;
}

MACHINE_COMMAND("reg-dump", machine_tool::kNeedsMachine, "[KEY]: print a key and everything below it (default: every root)") {
  if (args.size() > 1) return Fail("usage: reg-dump [KEY]");
  if (args.empty()) {
    // HKCU and HKCR are left out: in Windows they are views of keys under HKU and HKLM, which this
    // loop prints anyway.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_DYN_DATA})
      if (int result = dump(root, RootName(root), 0); result != 0) return result;
    return 0;
  }
  HKEY root;
  std::string sub_key;
  if (!parse_key(args[0], root, sub_key)) return 1;
  OpenedKey key;
  std::string stored_key;
  if (LSTATUS status = open_typed_key(root, sub_key, KEY_READ, key, stored_key); status != ERROR_SUCCESS)
    return Fail("%s: cannot open the key: %s", args[0].c_str(), Words(status).c_str());
  // Trailing backslashes are not part of the name shown.
  while (!stored_key.empty() && stored_key.back() == '\\') stored_key.pop_back();
  if (!stored_key.empty() && stored_key.front() == '\\') stored_key.erase(0, 1);
  return dump(key, child_path(RootName(root), stored_key), 0);
}
