// The preview frame in process (recording device contexts) driven from
// bytes: the job and page records, area counts, flags, ids and rectangles,
// callback failures, sequences of page messages, commands, go-to texts,
// clicks and render results. Whatever happens, the host hears PreviewEnd
// exactly once and no render call follows it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

#include "testing/fake_host.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/responder.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

using namespace peekview::testing;

namespace {

// The do-while makes the macro a single statement, usable under an if without braces. The abort is
// what the fuzzer records as a failing input.
#define Check(condition)                                                         \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "preview frame: line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

// The member root is constructed before the constructor body runs, so the modules are installed
// with the machine root already in place.
struct Machine {
  Machine() { platform::testing::InstallBuiltModules(); }
  platform::testing::ScopedMachineRoot root;
};

constexpr UINT kCommands[] = {57607, 32817, 32818, 32823, 32824, 32792, 32794, 32797, 32795, 32796,
                              32802, 32822, 32805, 32806, 32821, 32813, 32814, 32815, 57643};

// The four edges are drawn independently, so inverted, empty and partly negative rectangles all
// occur. Braces evaluate left to right, which fixes the order in which the input is consumed.
RECT PickRect(FuzzedDataProvider& in) {
  return RECT{in.ConsumeIntegralInRange<LONG>(-100, 9000), in.ConsumeIntegralInRange<LONG>(-100, 9000),
              in.ConsumeIntegralInRange<LONG>(-100, 9000), in.ConsumeIntegralInRange<LONG>(-100, 9000)};
}

// Fills the host's records and failure switches from the input. The order of the draws is part of
// the input's meaning: moving or adding one changes how saved inputs replay.
void Arrange(FuzzedDataProvider& in, FakeHost& host) {
  const int pages = in.ConsumeIntegralInRange(1, 4);
  const int resolutions[] = {0, 72, 300, 360, 720};
  host.SetJob(pages, resolutions[in.ConsumeIntegralInRange(0, 4)], in.ConsumeBool());
  if (host.job.resolution == 0) host.job.resolution = 0;
  host.job.colour_mode = in.ConsumeBool();
  host.job.mirrored = in.ConsumeBool();
  host.job.continuation_mode = in.ConsumeIntegralInRange(0, 2);
  host.job.pages_per_sheet = in.ConsumeIntegralInRange(0, 6);
  if (in.ConsumeBool()) {
    // Names may be longer than the 260 bytes copied, and no terminator is copied with them.
    const std::string name = in.ConsumeRandomLengthString(300);
    std::memcpy(host.job.document_name, name.data(), std::min<std::size_t>(name.size(), 260));
  }
  for (HostPage& page : host.pages) {
    if (in.ConsumeBool()) continue;  // the default page
    page.record.paper_width = in.ConsumeIntegralInRange<DWORD>(0, 9000);
    page.record.paper_height = in.ConsumeIntegralInRange<DWORD>(0, 9000);
    page.record.page_frame = PickRect(in);
    page.record.images[0] = PickRect(in);
    page.record.flags = in.ConsumeIntegralInRange<DWORD>(0, 9);
    page.record.select = in.ConsumeIntegralInRange<DWORD>(0, 2);
    // A count of -1 is kept in the page while both lists stay empty; otherwise each list gets
    // exactly that many entries. Ids come from -2 to 3, so negative and repeated ones occur.
    page.area_count = in.ConsumeIntegralInRange(-1, 4);
    page.area_flags.clear();
    page.area_ids.clear();
    for (int k = 0; k < std::max(page.area_count, 0); ++k) {
      page.area_flags.push_back(in.ConsumeIntegralInRange(0, 2) == 0 ? 1 : 0);
      page.area_ids.push_back(in.ConsumeIntegralInRange(-2, 3));
    }
  }
  // Failures are switched on by one drawn value in four or eight, so that many inputs still get
  // through to the later steps.
  host.page_info_failures = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 22) : 0;
  host.area_ids_fail = in.ConsumeIntegralInRange(0, 7) == 0;
  host.area_rect_fail = in.ConsumeIntegralInRange(0, 7) == 0;
  host.job_info_fails = in.ConsumeIntegralInRange(0, 7) == 0;
  host.render_answer = in.ConsumeIntegralInRange(0, 3) == 0 ? 0 : 1;
  host.render_form = in.ConsumeBool() ? RenderForm::kPreview32 : RenderForm::kHost24TopDown;
  host.bitmap_width = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 3000) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both statics are built on the first input and kept for the whole process, while the host is
  // new for each input.
  static Machine machine;
  static ClockDriver clock;
  FuzzedDataProvider in(data, size);
  FakeHost host;
  Arrange(in, host);
  std::string goto_text = "1";
  int close_answer = 1;
  // Answers modal windows in place of a user. It holds references to goto_text and close_answer,
  // so steps can change the answers later, and it must be removed before those locals go away.
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.template_id == 165) {
      HWND dialog = event.window;
      SetWindowTextA(GetDlgItem(dialog, 1007), goto_text.c_str());
      SendMessageA(dialog, WM_COMMAND, 1008, 0);
      // If the command did not close the dialog, it is cancelled here, so that the modal loop does
      // not wait for more input.
      if (IsWindow(dialog)) event.Answer(IDCANCEL);
    } else {
      event.Answer(event.template_id == 159 ? close_answer : IDCANCEL);
    }
  });
  HMODULE library = LoadLibraryA("peekview.dll");
  Check(library != nullptr);
  {
    // The inner block destroys the session before the library is freed.
    PreviewSession session(library, host, in.ConsumeBool() ? 1 : 0);
    Check(session.frame() != nullptr);
    int announced = 0;
    const int steps = in.ConsumeIntegralInRange(0, 12);
    for (int step = 0; step < steps && !session.Ended(); ++step) {
      // Two of the seven values announce a page, so pages come up more often than the other steps.
      // The final call may come before any page, or more than once.
      switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
        case 1:
          if (announced < static_cast<int>(host.pages.size())) session.Page(++announced);
          break;
        case 2:
          session.Final();
          break;
        case 3: {
          const UINT id = kCommands[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCommands) - 1)];
          goto_text = in.ConsumeRandomLengthString(12);
          if (id == 57607 || id == 32817) {
            session.PostCommand(id);
          } else {
            session.Command(id);
          }
          break;
        }
        case 4: {
          HWND view = GetDlgItem(GetDlgItem(session.frame(), 0xE900), 0xE901);
          const UINT message = in.ConsumeBool() ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
          // Negative positions are included; MAKELONG keeps the low 16 bits of each, so x = -10
          // and y = 5 travel as 0x0005FFF6.
          const int x = in.ConsumeIntegralInRange(-10, 900), y = in.ConsumeIntegralInRange(-10, 900);
          if (view != nullptr) SendMessageA(view, message, 0, MAKELONG(x, y));
          break;
        }
        case 5:
          // Chosen before the close message is posted, since the responder reads it when the
          // question appears: 1 is IDOK, 2 is IDCANCEL.
          close_answer = in.ConsumeBool() ? 1 : 2;
          PostMessageA(session.frame(), WM_CLOSE, 0, 0);
          break;
        default:
          host.render_answer = in.ConsumeBool() ? 1 : 0;
          break;
      }
    }
    // Every run is cancelled, whatever the steps did, and must then come to its end.
    session.Cancel();
    Check(session.WaitEnded());
  }
  platform::ui::SetResponder({});
  FreeLibrary(library);
  // The log is read after the library is released, so calls made during shutdown are checked too.
  const auto log = host.Log();
  int ends = 0;
  for (const std::string& entry : log) {
    if (entry.rfind("PreviewEnd", 0) == 0) ++ends;
    // rfind with position 0 tests for a prefix. Since the end is counted first, a render entry
    // before PreviewEnd passes and one after it aborts.
    if (ends > 0) Check(entry.rfind("PreviewRenderBands", 0) != 0);
  }
  Check(ends == 1);
  return 0;
}
