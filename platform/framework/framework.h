// The application framework in one include.
#pragma once

#include "platform/framework/app.h"
#include "platform/framework/collections.h"
#include "platform/framework/control_bars.h"
#include "platform/framework/controls.h"
#include "platform/framework/dialog.h"
#include "platform/framework/frame.h"
#include "platform/framework/gdi.h"
#include "platform/framework/menu.h"
#include "platform/framework/message_map.h"
#include "platform/framework/module_state.h"
#include "platform/framework/object.h"
#include "platform/framework/splitter.h"
#include "platform/framework/strings.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/view.h"
#include "platform/framework/window.h"
