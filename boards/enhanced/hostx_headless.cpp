// Stand-in for the shared host until it is built: process start is real (folder and
// log); there is no window and no off-screen picture.
#include <cstdio>

#include "host/hostx.h"
#include "platform/program_dir.h"

void hostx_process_start(const char* log_name) {
    program_dir_enter();
    if (log_name && log_redirect(log_name)) {
        setvbuf(stdout, nullptr, _IONBF, 0);
        setvbuf(stderr, nullptr, _IONBF, 0);
    }
}
bool hostx_start(const HostxConfig* config, int window, bool fullscreen) { return false; }
bool hostx_open_offscreen() { return false; }
bool hostx_has_window() { return false; }
int hostx_frame() { return 1; }
int hostx_quit_code() { return 0; }
bool hostx_screenshot(const char* path) { return false; }
void hostx_close() {}
