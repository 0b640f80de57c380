// CBmp256Ctrl: the picture control of the status window and the guide. It
// shows a bitmap resource of a module, realises the bitmap's own 256-colour
// palette on palette displays, cycles through a list of bitmaps every 500 ms
// and can blink a small icon in its top-right corner with the animation.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "picture/packed_dib.h"

#include "platform/framework/controls.h"

namespace statwin {

class CBmp256Ctrl : public CStatic {
 public:
  CBmp256Ctrl() = default;
  ~CBmp256Ctrl() override;

  // Bitmaps come from this module; none: the current resource module.
  void SetModule(HMODULE module) { module_ = module; }
  void SetSize(int width, int height);
  // Shows ids[0]; more than one id starts the animation. 0 for no ids.
  int SetFrames(int count, const UINT* ids);
  void ShowBitmap(UINT id);
  void StopAnimation();
  // The corner icon from the current resource module; NULL removes it. FALSE
  // when it did not load.
  int SetIcon(LPCSTR name, int size);
  void SetRealizePalette(int on);

  UINT CurrentBitmap() const { return current_; }
  int IconVisible() const { return icon_visible_; }
  bool Animating() const { return timer_ != 0; }

  static constexpr UINT kAnimationTimer = 20;
  static constexpr UINT kAnimationStepMs = 500;

 protected:
  void OnPaint();
  void OnTimer(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  // The bitmap of an id, read once per module while the control shows it.
  const std::optional<PackedDib>& Picture(UINT id);

  LPCSTR icon_name_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  UINT current_ = 0;
  int icon_size_ = 0;
  int icon_visible_ = 0;
  HICON icon_ = nullptr;
  std::vector<UINT> frames_;
  std::size_t frame_index_ = 0;
  UINT_PTR timer_ = 0;
  int realize_palette_ = 1;
  HMODULE module_ = nullptr;
  HMODULE read_from_ = nullptr;
  std::vector<std::pair<UINT, std::optional<PackedDib>>> read_;
};

}  // namespace statwin
