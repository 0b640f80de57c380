// The one application object of the process's statwin. The module builds it
// as it loads (statwin_exports.cpp); a program that links the window's parts
// itself builds it when it first uses it, inside the machine root it has
// chosen by then.
#include "app/statwin_app.h"

namespace statwin {

CStatwinApp& StatwinApp() {
  static CStatwinApp app;
  return app;
}

}  // namespace statwin
