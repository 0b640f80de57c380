// The exports of vigilhub, the status-window dispatcher library, by ordinal
// and name. The window exports return the entry's result (statwin's or
// vigilprefs'), 2 when vigilhub refused or raised a window already open, and
// 0 when the loaded library lacks the entry.
#pragma once

extern "C" {
// 1: the simple status window.
int PrnPopupSimple(const char* printer, const char* port, const char* model);
// 2: the detailed status window.
int PrnPopupDetail(const char* printer, const char* port, const char* model);
// 3: the progress window of a spooler job.
int PrnPopupProgress(const char* printer, const char* port, const char* model, int job);
// 4: the monitoring preferences.
int IvgSetEnv(const char* printer, const char* port, const char* model);
// 5: closes every window the window table lists; the result has no meaning.
int IvgAllClose();
// 6: runs the task-bar icon program of every printer with a Run value.
void IvgIconRestart();
// 7: closes the windows of the printer or port; the result has no meaning.
int IvgPrnClose(const char* printer, const char* port);
}
