// The one application object of the module, built when the library loads.
#include "app/statwin_app.h"

namespace statwin {

namespace {
CStatwinApp the_app;
}  // namespace

CStatwinApp& StatwinApp() { return the_app; }

}  // namespace statwin
