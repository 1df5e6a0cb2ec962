// Runs a program the way a user does: a copy of the binary in a temporary folder of its
// own (the program makes its folder current and writes its log there).
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "core/rom_set.h"

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string log;  // the program's log file after the run
    std::string err;  // what reached the standard error it was started with
};

class ProgramFolder {
public:
    // Copies binary into a new temporary folder; log_name is the program's log file.
    ProgramFolder(const std::string& binary, const std::string& log_name);
    ~ProgramFolder();
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Copies every file of from_dir into dir()/to_name.
    bool copy_folder(const std::string& from_dir, const std::string& to_name) const;
    bool write_file(const std::string& name, const std::string& data) const;
    // A new folder dir()/name holding every file of the list, zero-filled to its size.
    bool write_zero_roms(const std::string& name, const RomFileSpec* list, int count) const;
    bool exists(const std::string& name) const;
    long file_size(const std::string& name) const;
    std::string read_file(const std::string& name) const;
    // Runs the copy with args and extra environment; killed after timeout_s seconds.
    // interrupt_ms >= 0 sends SIGINT once after that many milliseconds (Ctrl-C); with
    // interrupt_after, not before the log holds that text (the program is then ready for it).
    ProgramRun run(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   int timeout_s = 60, int interrupt_ms = -1, const std::string& interrupt_after = "") const;

    // Runs the copy from its own folder under xvfb-run, on a virtual screen of w x h with
    // Mesa's software renderer and no sound unless env says otherwise; the exit status, or
    // -1 after timeout_s seconds. A beside command (a shell line, such as xdotool moving
    // the pointer) runs in the background on the same screen while the program runs.
    int run_on_screen(int w, int h, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env, int timeout_s = 90,
                      const std::string& beside = "") const;

private:
    std::string dir_, exe_, log_name_;
};
