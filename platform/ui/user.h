// The window system in one include: windows, messages, timers, painting,
// input, the virtual screen and the modal loop.
#pragma once

#include "platform/ui/dc_factory.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/window.h"
