/*
 * Runs a remote client's progress-channel calls against a library loaded on its behalf. Opening
 * the library creates a Context, which the client's RPC handle then carries into the later calls;
 * DispatchProgressCall finds the library's function by ordinal and passes it the reader or channel
 * handle kept there, so the client does not supply those itself. A Context ends either when the
 * client closes the library or in RundownProgressContext when the client goes away. Selected calls
 * leave a line in the log through LogLine.
 */
#include "progress_service.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/ivgpmrpc/ivgpmrpc.h"
#include "common/ivgpmrpc/remote_arguments.h"
#include "common/progchan/progchan.h"
#include "platform/directories.h"
#include "platform/machine_root.h"
#include "platform/modules.h"

namespace progserver {
namespace {

// Owns one reference to the module and at most one open reader; 0 in reader or channel means there
// is none.
struct Context {
  std::string library;
  HMODULE module = nullptr;
  DWORD reader = 0;
  DWORD channel = 0;  // a channel the client created through this context
};

// Null when there is no module or it lacks the ordinal. Callers test for that and otherwise leave
// their result at 0, so a missing function looks to the client like a failed call.
template <class Proc>
Proc Entry(const Context& context, WORD ordinal) {
  if (!context.module) return nullptr;
  return platform::EntryAs<Proc>(GetProcAddress(context.module, MAKEINTRESOURCEA(ordinal)));
}

// A library name from a client is a file of the system folder, never a path.
bool PlainFileName(const char* name) {
  // A name of 64 characters passes and one of 65 does not.
  if (!name || !*name || std::strlen(name) > 64) return false;
  // The colon is refused along with the separators because a drive prefix such as "C:x.dll" also
  // leads out of the folder.
  if (std::strpbrk(name, "\\/:") != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The bytes of an array as the library reads them: whatever its item's size,
// it never reads past what came, and a string ends.
std::vector<std::uint8_t> Padded(const RpcArgument& arg) {
  std::vector<std::uint8_t> bytes(arg.bytes, arg.bytes + arg.size);
  // Seventeen zero bytes follow the client's data: an empty array still covers a 16-byte item, and
  // text sent without a terminator gains one.
  bytes.resize(bytes.size() + 17, 0);
  return bytes;
}

bool IsPlaceholder(const RpcArgument& arg) {
  // The size is compared first, so memcmp does not run over an array shorter than the placeholder.
  return arg.size == kPlaceholderSize && std::memcmp(arg.bytes, kPlaceholderBytes, kPlaceholderSize) == 0;
}

std::int32_t OpenLibrary(RpcArgument* args) {
  const char* name = args[1].string;
  if (!PlainFileName(name)) {
    LogLine("PgOpenLibrary(\"%s\") -> 0 (not a file name)", name ? name : "");
    return 0;
  }
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  // With a full path, LoadLibrary does not search other folders for the name.
  std::string path = std::string(system) + "\\" + name;
  HMODULE module = LoadLibraryA(path.c_str());
  LogLine("PgOpenLibrary(\"%s\") -> %d", path.c_str(), module ? 1 : 0);
  if (!module) return 0;
  // Ownership passes to the client's context handle. On the two failing paths above nothing is
  // allocated and the handle is left untouched.
  auto* context = new Context;
  context->library = name;
  context->module = module;
  *args[0].context = context;
  return 1;
}

void CloseReader(Context& context) {
  if (!context.reader) return;
  if (auto close = Entry<BOOL (*)(DWORD)>(context, kOrdinalPgCloseReader)) close(context.reader);
  // Forgotten even if the library refuses or lacks the function, so the same handle is not closed
  // twice.
  context.reader = 0;
}

}  // namespace

void LogLine(const char* format, ...) {
  static std::mutex lock;
  char line[512];
  va_list args;
  va_start(args, format);
  // A line longer than 511 characters is cut off rather than overflowing. The text is formatted
  // before the lock is taken, which then covers just the file work.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard guard(lock);
  std::error_code ec;
  std::filesystem::create_directories(platform::StateFolder(), ec);
  // Opened and closed again for each line, so the log follows the current state folder and the
  // line is written out at once.
  std::ofstream(platform::StateFolder() / "progserver.log", std::ios::app) << line << '\n';
}

std::int32_t DispatchProgressCall(unsigned procedure, RpcArgument* args) {
  // Handled before the context is looked at, because this is the call that creates it.
  if (procedure == kPgOpenLibrary) return OpenLibrary(args);
  auto* context = static_cast<Context*>(*args[0].context);
  if (!context) return 0;
  std::int32_t result = 0;
  switch (procedure) {
    case kPgCloseLibrary:
      // The reader must be closed before FreeLibrary, since closing it calls into the module. The
      // handle is set to null at the end so that a later call with it returns 0 and does not reach
      // the deleted Context.
      CloseReader(*context);
      FreeLibrary(context->module);
      delete context;
      *args[0].context = nullptr;
      LogLine("PgCloseLibrary -> 1");
      return 1;
    case kPgCreate:
      if (auto create = Entry<DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD)>(*context, kOrdinalPgCreate))
        result = static_cast<std::int32_t>(context->channel = create(args[1].string, args[2].string,
                                                                       static_cast<DWORD>(args[3].value), 0));
      break;
    case kPgDestroy:
      if (auto destroy = Entry<BOOL (*)(DWORD)>(*context, kOrdinalPgDestroy)) result = destroy(context->channel);
      if (result) context->channel = 0;
      break;
    case kPgOpenReader: {
      // A context holds one reader, so a reader opened earlier is closed before its handle is
      // replaced.
      CloseReader(*context);
      // The bytes arrive with a length and perhaps no terminator; the copy supplies one for the
      // library. A placeholder array stands for a null pointer and is passed on as such.
      std::string data(reinterpret_cast<const char*>(args[4].bytes), args[4].size);
      if (auto open = Entry<DWORD (*)(LPCSTR, LPCSTR, DWORD, LPCSTR)>(*context, kOrdinalPgOpenReader))
        result = static_cast<std::int32_t>(open(args[1].string, args[2].string, static_cast<DWORD>(args[3].value),
                                                IsPlaceholder(args[4]) ? nullptr : data.c_str()));
      context->reader = static_cast<DWORD>(result);
      LogLine("PgOpenReader(\"%s\", \"%s\", %d) -> %#x", args[1].string, args[2].string, args[3].value,
              static_cast<unsigned>(result));
      return result;
    }
    case kPgCloseReader:
      if (auto close = Entry<BOOL (*)(DWORD)>(*context, kOrdinalPgCloseReader)) result = close(context->reader);
      // The handle is kept when the library refuses, so the client can try again or the cleanup
      // can close it.
      if (result == 1) context->reader = 0;
      LogLine("PgCloseReader -> %d", result);
      return result;
    case kPgHasJobs:
      if (auto has = Entry<BOOL (*)(DWORD)>(*context, kOrdinalPgHasJobs)) result = has(context->reader);
      break;
    case kPgOpen: {
      DWORD job = 0;
      // Fewer than 4 bytes leave the job id at 0. The copy avoids reading a DWORD from an address
      // that may not be aligned for one.
      if (args[2].size >= 4) std::memcpy(&job, args[2].bytes, 4);
      if (auto open = Entry<DWORD (*)(DWORD, DWORD, const DWORD*)>(*context, kOrdinalPgOpen))
        result = static_cast<std::int32_t>(open(context->channel, static_cast<DWORD>(args[1].value), &job));
      break;
    }
    case kPgClose:
      if (auto close = Entry<BOOL (*)(DWORD, DWORD)>(*context, kOrdinalPgClose))
        result = close(context->channel, static_cast<DWORD>(args[1].value));
      break;
    case kPgNextJob:
      if (auto next = Entry<DWORD (*)(DWORD)>(*context, kOrdinalPgNextJob))
        result = static_cast<std::int32_t>(next(context->reader));
      break;
    // These three functions share one signature, so only the ordinal differs.
    case kPgJobAlive:
    case kPgBeginJob:
    case kPgEndJob: {
      WORD ordinal = procedure == kPgJobAlive ? kOrdinalPgJobAlive
                     : procedure == kPgBeginJob ? kOrdinalPgBeginJob
                                                : kOrdinalPgEndJob;
      if (auto call = Entry<BOOL (*)(DWORD, DWORD)>(*context, ordinal))
        result = call(context->reader, static_cast<DWORD>(args[1].value));
      break;
    }
    case kPgSetItem: {
      auto bytes = Padded(args[3]);
      // Items are written through the reader, as a status window does with the command, whereas
      // kPgSignalItem below uses the channel.
      if (auto set = Entry<BOOL (*)(DWORD, DWORD, DWORD, LPCVOID)>(*context, kOrdinalPgSetItem))
        result = set(context->reader, static_cast<DWORD>(args[1].value), static_cast<DWORD>(args[2].value),
                     bytes.data());
      LogLine("PgSetItem(job %#x, item %d, %u bytes) -> %d", static_cast<unsigned>(args[1].value), args[2].value,
              args[3].size, result);
      return result;
    }
    case kPgSignalItem:
      if (auto signal = Entry<BOOL (*)(DWORD, DWORD, DWORD, DWORD)>(*context, kOrdinalPgSignalItem))
        result = signal(context->channel, static_cast<DWORD>(args[1].value), static_cast<DWORD>(args[2].value),
                        static_cast<DWORD>(args[3].value));
      break;
    case kPgGetItem: {
      // Stays 0 if the function is missing, so the client gets a defined size. The library may
      // report the item's full length, which can exceed the args[3].size bytes offered for the
      // copy.
      DWORD size = 0;
      if (auto get = Entry<BOOL (*)(DWORD, DWORD, DWORD, LPVOID, DWORD, LPDWORD)>(*context, kOrdinalPgGetItem))
        result = get(context->reader, static_cast<DWORD>(args[1].value), static_cast<DWORD>(args[2].value),
                     args[3].bytes, args[3].size, &size);
      *args[4].in_out_value = static_cast<std::int32_t>(size);
      break;
    }
    default:
      break;
  }
  return result;
}

void RundownProgressContext(RPC_CONTEXT_HANDLE state) {
  auto* context = static_cast<Context*>(state);
  if (!context) return;
  // Logged first, because CloseReader zeroes the reader and the delete takes the library name with
  // it.
  LogLine("rundown: the client went away; reader %#x closed, %s freed", static_cast<unsigned>(context->reader),
          context->library.c_str());
  CloseReader(*context);
  if (context->module) FreeLibrary(context->module);
  delete context;
}

}  // namespace progserver
