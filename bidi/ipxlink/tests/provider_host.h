// The provider module loaded as the router loads it, in real time: the table
// is taken on a thread of its own, which then pumps that thread's messages
// (the provider's socket and timers live there) until the object ends; the
// operations are called from other threads. The tests and the tool ipxhost
// host the provider through it.
#pragma once

#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "provider/ipxlink.h"

namespace ipxlink::host_testing {

class LoadedProvider {
 public:
  LoadedProvider() {
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { Run(); });
    WaitForSingleObject(ready_, INFINITE);
  }
  ~LoadedProvider() {
    if (thread_id_ != 0) PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    CloseHandle(ready_);
  }
  LoadedProvider(const LoadedProvider&) = delete;
  LoadedProvider& operator=(const LoadedProvider&) = delete;

  ProviderInfo* info() const { return info_; }
  // Why info() is null: the module did not load (module_error() says why),
  // it has no entry at ordinal 1 (entry_error() is the last error), or the
  // entry's result().
  bool module_loaded() const { return module_loaded_; }
  const std::string& module_error() const { return module_error_; }
  bool entry_found() const { return get_info_ != nullptr; }
  DWORD entry_error() const { return entry_error_; }
  int result() const { return result_; }
  // Milliseconds that KLPGetProviderInfo took.
  DWORD load_ms() const { return load_ms_; }
  // KLPGetProviderInfo once more, from the calling thread: a new provider channel.
  int GetProviderInfoAgain() {
    ProviderInfo* info = nullptr;
    return get_info_ ? get_info_(&info) : PROV_RET_FAILED;
  }

 private:
  void Run() {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
    thread_id_ = GetCurrentThreadId();
    HMODULE module = LoadLibraryA("ipxlink.DLL");
    module_loaded_ = module != nullptr;
    if (!module) module_error_ = platform::LastModuleLoadError();
    if (module) {
      get_info_ = platform::EntryAs<KLPGetProviderInfoFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
      if (!get_info_) entry_error_ = GetLastError();
      if (get_info_) {
        const DWORD start = GetTickCount();
        result_ = get_info_(&info_);
        load_ms_ = GetTickCount() - start;
        if (result_ != 0) info_ = nullptr;
      }
    }
    SetEvent(ready_);
    if (!module) return;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    FreeLibrary(module);
  }

  HANDLE ready_ = nullptr;
  std::thread thread_;
  DWORD thread_id_ = 0;
  KLPGetProviderInfoFunction get_info_ = nullptr;
  ProviderInfo* info_ = nullptr;
  int result_ = PROV_RET_FAILED;
  DWORD load_ms_ = 0;
  bool module_loaded_ = false;
  std::string module_error_;
  DWORD entry_error_ = 0;
};

}  // namespace ipxlink::host_testing
