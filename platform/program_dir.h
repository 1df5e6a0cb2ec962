// The program's own folder and the log redirection of start-up.
#pragma once
#include <cstddef>

// Folder of the running program file, ending in '/'. False when it cannot be found.
bool program_dir(char* out, size_t out_size);
// Makes the program's folder the current folder.
bool program_dir_enter();
// Sends standard output and standard error to the file (truncated), line-buffered.
bool log_redirect(const char* path);
// Sends standard error alone to the file (truncated), unbuffered; standard output stays.
bool log_redirect_stderr(const char* path);
