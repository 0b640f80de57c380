// Message-map speed: a command through a 40-entry map chained over three
// classes and an idle-time update of 40 toolbar commands, each beside a
// window procedure with a switch over the same ids (the baseline), all
// through SendMessage as callers send them.
#include <benchmark/benchmark.h>

#include "platform/framework/framework.h"
#include "platform/framework/toolbar.h"

namespace {

// Volatile, so the load and store in a handler or switch case cannot be optimised away. Both sides
// of a comparison do this same small piece of work, which leaves the dispatch as the difference
// between them.
volatile int sink = 0;

// Root of the three-class chain, with 14 of the 40 commands; the two classes derived from it add
// 13 each (14 + 13 + 13 = 40).
class CBenchBase : public CFrameWnd {
 public:
  void On1000() { sink = sink + 1000; }
  void On1001() { sink = sink + 1001; }
  void On1002() { sink = sink + 1002; }
  void On1003() { sink = sink + 1003; }
  void On1004() { sink = sink + 1004; }
  void On1005() { sink = sink + 1005; }
  void On1006() { sink = sink + 1006; }
  void On1007() { sink = sink + 1007; }
  void On1008() { sink = sink + 1008; }
  void On1009() { sink = sink + 1009; }
  void On1010() { sink = sink + 1010; }
  void On1011() { sink = sink + 1011; }
  void On1012() { sink = sink + 1012; }
  void On1013() { sink = sink + 1013; }
  DECLARE_MESSAGE_MAP()
};
// The second argument names the map that is searched next when an id is not found here. In chain
// order the 26 entries of the two derived classes come before these, so 1000 is the command to
// send for a long search.
BEGIN_MESSAGE_MAP(CBenchBase, CFrameWnd)
  ON_COMMAND(1000, On1000)
  ON_COMMAND(1001, On1001)
  ON_COMMAND(1002, On1002)
  ON_COMMAND(1003, On1003)
  ON_COMMAND(1004, On1004)
  ON_COMMAND(1005, On1005)
  ON_COMMAND(1006, On1006)
  ON_COMMAND(1007, On1007)
  ON_COMMAND(1008, On1008)
  ON_COMMAND(1009, On1009)
  ON_COMMAND(1010, On1010)
  ON_COMMAND(1011, On1011)
  ON_COMMAND(1012, On1012)
  ON_COMMAND(1013, On1013)
END_MESSAGE_MAP()

class CBenchMiddle : public CBenchBase {
 public:
  void On1014() { sink = sink + 1014; }
  void On1015() { sink = sink + 1015; }
  void On1016() { sink = sink + 1016; }
  void On1017() { sink = sink + 1017; }
  void On1018() { sink = sink + 1018; }
  void On1019() { sink = sink + 1019; }
  void On1020() { sink = sink + 1020; }
  void On1021() { sink = sink + 1021; }
  void On1022() { sink = sink + 1022; }
  void On1023() { sink = sink + 1023; }
  void On1024() { sink = sink + 1024; }
  void On1025() { sink = sink + 1025; }
  void On1026() { sink = sink + 1026; }
  DECLARE_MESSAGE_MAP()
};
// Middle link: an id below 1014 is not listed here and passes on to CBenchBase.
BEGIN_MESSAGE_MAP(CBenchMiddle, CBenchBase)
  ON_COMMAND(1014, On1014)
  ON_COMMAND(1015, On1015)
  ON_COMMAND(1016, On1016)
  ON_COMMAND(1017, On1017)
  ON_COMMAND(1018, On1018)
  ON_COMMAND(1019, On1019)
  ON_COMMAND(1020, On1020)
  ON_COMMAND(1021, On1021)
  ON_COMMAND(1022, On1022)
  ON_COMMAND(1023, On1023)
  ON_COMMAND(1024, On1024)
  ON_COMMAND(1025, On1025)
  ON_COMMAND(1026, On1026)
END_MESSAGE_MAP()

class CBenchLeaf : public CBenchMiddle {
 public:
  void On1027() { sink = sink + 1027; }
  void On1028() { sink = sink + 1028; }
  void On1029() { sink = sink + 1029; }
  void On1030() { sink = sink + 1030; }
  void On1031() { sink = sink + 1031; }
  void On1032() { sink = sink + 1032; }
  void On1033() { sink = sink + 1033; }
  void On1034() { sink = sink + 1034; }
  void On1035() { sink = sink + 1035; }
  void On1036() { sink = sink + 1036; }
  void On1037() { sink = sink + 1037; }
  void On1038() { sink = sink + 1038; }
  void On1039() { sink = sink + 1039; }
  DECLARE_MESSAGE_MAP()
};
// The search starts in this map because the benchmark creates a CBenchLeaf. An id listed here,
// such as 1027, would end it without touching the other two maps and so would not measure the
// chain.
BEGIN_MESSAGE_MAP(CBenchLeaf, CBenchMiddle)
  ON_COMMAND(1027, On1027)
  ON_COMMAND(1028, On1028)
  ON_COMMAND(1029, On1029)
  ON_COMMAND(1030, On1030)
  ON_COMMAND(1031, On1031)
  ON_COMMAND(1032, On1032)
  ON_COMMAND(1033, On1033)
  ON_COMMAND(1034, On1034)
  ON_COMMAND(1035, On1035)
  ON_COMMAND(1036, On1036)
  ON_COMMAND(1037, On1037)
  ON_COMMAND(1038, On1038)
  ON_COMMAND(1039, On1039)
END_MESSAGE_MAP()

LRESULT CALLBACK SwitchProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The command id is the low word of wparam. The ids and the additions must stay in step with the
  // three message maps, or the two command benchmarks no longer do the same work.
  if (message != WM_COMMAND) return DefWindowProcA(window, message, wparam, lparam);
  switch (LOWORD(wparam)) {
    case 1000: sink = sink + 1000; return 0;
    case 1001: sink = sink + 1001; return 0;
    case 1002: sink = sink + 1002; return 0;
    case 1003: sink = sink + 1003; return 0;
    case 1004: sink = sink + 1004; return 0;
    case 1005: sink = sink + 1005; return 0;
    case 1006: sink = sink + 1006; return 0;
    case 1007: sink = sink + 1007; return 0;
    case 1008: sink = sink + 1008; return 0;
    case 1009: sink = sink + 1009; return 0;
    case 1010: sink = sink + 1010; return 0;
    case 1011: sink = sink + 1011; return 0;
    case 1012: sink = sink + 1012; return 0;
    case 1013: sink = sink + 1013; return 0;
    case 1014: sink = sink + 1014; return 0;
    case 1015: sink = sink + 1015; return 0;
    case 1016: sink = sink + 1016; return 0;
    case 1017: sink = sink + 1017; return 0;
    case 1018: sink = sink + 1018; return 0;
    case 1019: sink = sink + 1019; return 0;
    case 1020: sink = sink + 1020; return 0;
    case 1021: sink = sink + 1021; return 0;
    case 1022: sink = sink + 1022; return 0;
    case 1023: sink = sink + 1023; return 0;
    case 1024: sink = sink + 1024; return 0;
    case 1025: sink = sink + 1025; return 0;
    case 1026: sink = sink + 1026; return 0;
    case 1027: sink = sink + 1027; return 0;
    case 1028: sink = sink + 1028; return 0;
    case 1029: sink = sink + 1029; return 0;
    case 1030: sink = sink + 1030; return 0;
    case 1031: sink = sink + 1031; return 0;
    case 1032: sink = sink + 1032; return 0;
    case 1033: sink = sink + 1033; return 0;
    case 1034: sink = sink + 1034; return 0;
    case 1035: sink = sink + 1035; return 0;
    case 1036: sink = sink + 1036; return 0;
    case 1037: sink = sink + 1037; return 0;
    case 1038: sink = sink + 1038; return 0;
    case 1039: sink = sink + 1039; return 0;
    default: return DefWindowProcA(window, message, wparam, lparam);
  }
}

void BM_CommandThroughChainedMap(benchmark::State& state) {
  // On the heap because a frame window object deletes itself once its window is destroyed.
  // DestroyWindow after the loop is therefore the whole cleanup, and no delete may follow it.
  auto* frame = new CBenchLeaf;
  // The window is made outside the timed loop, so only the sends are measured.
  frame->Create(nullptr, "bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200));
  // The command the base class handles: the whole chain is searched.
  for (auto _ : state) frame->SendMessage(WM_COMMAND, 1000, 0);
  frame->DestroyWindow();
}
BENCHMARK(BM_CommandThroughChainedMap);

void BM_CommandThroughSwitchBaseline(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. A
  // repeated registration then fails because the class exists, and the first one, with the same
  // procedure, goes on serving.
  WNDCLASSA window_class{0, &SwitchProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "BenchSwitch"};
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "BenchSwitch", "b", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Same message and id as in the chained-map benchmark; 1000 is the first case of the switch.
  for (auto _ : state) SendMessageA(window, WM_COMMAND, 1000, 0);
  DestroyWindow(window);
}
BENCHMARK(BM_CommandThroughSwitchBaseline);

// Frame whose toolbar holds the 40 commands to update. The toolbar is a member, so its object
// lives exactly as long as the frame's.
class CIdleFrame : public CFrameWnd {
 public:
  CToolBar bar;
  int OnCreate(LPCREATESTRUCT cs) {
    // The base class sets up the frame before a toolbar is added; -1 from here makes the window's
    // creation fail.
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    UINT ids[40];
    // Gives ids 2000 to 2039, the same span as the update range in the message map below. A button
    // outside that range would not reach OnUpdate.
    for (UINT i = 0; i < 40; ++i) ids[i] = 2000 + i;
    // The order matters: buttons can be set only once the toolbar has its window, and the short
    // circuit skips SetButtons when Create fails.
    if (!bar.Create(this) || !bar.SetButtons(ids, 40)) return -1;
    return 0;
  }
  // Enables odd ids and disables even ones: 2001 & 1 is 1, so on; 2000 & 1 is 0, so off. The
  // answer depends on the id alone, so repeated passes ask for the same 20 enabled and 20 disabled
  // buttons.
  void OnUpdate(CCmdUI* ui) { ui->Enable((ui->m_nID & 1) != 0); }
  DECLARE_MESSAGE_MAP()
};
// Both ends of the range are included, so one entry serves all 40 ids, unlike the command
// benchmark with its entry per id.
BEGIN_MESSAGE_MAP(CIdleFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_UPDATE_COMMAND_UI_RANGE(2000, 2039, OnUpdate)
END_MESSAGE_MAP()

void BM_IdleUpdateOf40Commands(benchmark::State& state) {
  auto* frame = new CIdleFrame;
  frame->Create(nullptr, "idle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 1200, 200));
  // Called directly, past Run and OnIdle, so that no message loop is timed. The update message
  // goes to the frame first and then to its descendants, the toolbar among them.
  for (auto _ : state) AfxUpdateIdleCommandUI(frame);
  frame->DestroyWindow();
}
BENCHMARK(BM_IdleUpdateOf40Commands);

void BM_IdleUpdateSwitchBaseline(benchmark::State& state) {
  // The same kind of frame as in the idle benchmark, so both sides set states on an identical
  // toolbar.
  auto* frame = new CIdleFrame;
  frame->Create(nullptr, "idle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 1200, 200));
  // Taken once before the loop, so the sends go straight to the control with no wrapper, CCmdUI or
  // map lookup in between.
  HWND toolbar = frame->bar.m_hWnd;
  // The same 40 button states set by a loop with a switch deciding each.
  for (auto _ : state) {
    for (UINT id = 2000; id < 2040; ++id) {
      BOOL on;
      // Repeats the odd-is-on rule of CIdleFrame::OnUpdate; a change to one needs the same change
      // in the other.
      switch (id & 1) {
        case 1: on = TRUE; break;
        default: on = FALSE; break;
      }
      // TB_ENABLEBUTTON takes the button's command id in wParam and the state in the low word of
      // lParam, so id 2039 is sent with MAKELONG(TRUE, 0), which is 1.
      SendMessageA(toolbar, TB_ENABLEBUTTON, id, MAKELONG(on, 0));
    }
  }
  frame->DestroyWindow();
}
BENCHMARK(BM_IdleUpdateSwitchBaseline);

}  // namespace

