// The three entry points that open a printer's status window: the job
// watcher, the port-library binding, the language library and the model's
// ink library around one modal status dialog.
#pragma once

namespace statwin {

// 0 after the window closed; 1 when it could not be started.
int StartStatusWindow(int view, const char* printer, const char* port, const char* model, const char* profile_path,
                      const char* resource_library_path, int job);

// The caller's thread is no framework thread: nothing else frees the
// wrappers that handles were given on it while a window ran.
void ReleaseTemporaryWrappers();

}  // namespace statwin
