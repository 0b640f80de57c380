// What a page draws: its text control and the animation of its picture.
#pragma once

#include "entry/ink_wizard_state.h"
#include "platform/ui/controls.h"

namespace inkwizard {

constexpr int kPictureControl = 20310;
constexpr UINT_PTR kAnimationTimer = 4;
constexpr UINT kFrameIntervalMs = 1000;

// A read-only rich-edit control over the placeholder, in its place and size:
// 8-point "MS Sans Serif" on the button-face colour. 1, or 0 when the
// control cannot be made.
int CreatePageText(HWND page, HWND* text_control, HWND placeholder);
// Takes the border off the text control when its text needs no scrolling.
void FlattenPageText(INKWIZSTATE* state);

// Counts the frames from first_id up (at most 16), starts at the first and
// starts the frame timer.
void StartAnimation(HWND page, INKWIZSTATE* state, LONG first_id);
// A tick of the frame timer: the next frame, drawn.
void NextFrame(HWND page, INKWIZSTATE* state, LONG first_id);
void StopAnimation(HWND page, INKWIZSTATE* state);
// Draws the current frame: into the drawn item (centred there) or into the
// picture control at the last origin. Nothing while the page has no frames.
void PaintFrame(HWND page, const DRAWITEMSTRUCT* item, INKWIZSTATE* state);

}  // namespace inkwizard
