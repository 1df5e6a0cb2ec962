/*
 * Runs a program as a child process from its own temporary folder, so each test sees only the
 * files it put there. The constructor makes the folder and copies the binary in, the helpers fill
 * and inspect it by relative name, and the destructor deletes it. One way of running polls the
 * child directly and brings back its status, log and early standard error; the other wraps it in a
 * virtual X display and returns only a status. Files stay between runs of the same object, so
 * later runs see what earlier ones left.
 */
#include "tests/e2e/run_program.h"
#include "tests/platform/temp_dir.h"
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
    FILE* in = fopen(from.c_str(), "rb");
    if (!in) return false;
    FILE* out = fopen(to.c_str(), "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) ok &= fwrite(buf, 1, n, out) == n;
    fclose(in);
    // Buffered bytes may reach the disk only at the close, so its result counts as well.
    ok &= fclose(out) == 0;
    // An explicit chmod is not trimmed by the umask, so a copied binary stays executable.
    chmod(to.c_str(), mode);
    return ok;
}
}  // namespace

ProgramFolder::ProgramFolder(const std::string& binary, const std::string& log_name) : log_name_(log_name) {
    char tmpl[] = "/tmp/eng_e2e_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    // The copy keeps the binary's last path component: "/b/game" becomes dir_ + "/game".
    const char* base = strrchr(binary.c_str(), '/');
    exe_ = dir_ + "/" + (base ? base + 1 : binary.c_str());
    copy_file(binary, exe_, 0755);
}

ProgramFolder::~ProgramFolder() {
    // ENG_E2E_KEEP set to any value, even an empty one, leaves the folder for inspection.
    if (dir_.empty() || getenv("ENG_E2E_KEEP")) return;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir_.c_str());
}

bool ProgramFolder::copy_folder(const std::string& from_dir, const std::string& to_name) const {
    std::string to = path(to_name);
    // The result is ignored, so copying into a folder that already exists works.
    mkdir(to.c_str(), 0755);
    DIR* d = opendir(from_dir.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." along with hidden files.
        if (e->d_name[0] == '.') continue;
        ok &= copy_file(from_dir + "/" + e->d_name, to + "/" + e->d_name, 0644);
    }
    closedir(d);
    return ok;
}

bool ProgramFolder::write_file(const std::string& name, const std::string& data) const {
    // Without the leading :: the name would resolve to this member instead of the global helper.
    return ::write_file(path(name), data);
}

bool ProgramFolder::write_zero_roms(const std::string& name, const RomFileSpec* list, int count) const {
    // Unlike copy_folder, this fails when the folder already exists.
    if (mkdir(path(name).c_str(), 0755) != 0) return false;
    for (int i = 0; i < count; i++)
        if (!write_file(name + "/" + list[i].name, std::string(list[i].size, '\0'))) return false;
    return true;
}

bool ProgramFolder::exists(const std::string& name) const {
    struct stat st;
    return stat(path(name).c_str(), &st) == 0;
}

long ProgramFolder::file_size(const std::string& name) const {
    struct stat st;
    // -1 tells a missing file from an empty one, which gives 0.
    return stat(path(name).c_str(), &st) == 0 ? (long)st.st_size : -1;
}

std::string ProgramFolder::read_file(const std::string& name) const { return ::read_file(path(name), ""); }

ProgramRun ProgramFolder::run(const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env,
                              int timeout_s, int interrupt_ms, const std::string& interrupt_after) const {
    ProgramRun r;
    pid_t pid = fork();
    if (pid == 0) {
        // Started from another folder on purpose: the program must find its own.
        if (chdir("/") != 0) _exit(125);
        // What the program writes before it redirects its output to its log.
        std::string err_path = dir_ + "/started_stderr.txt";
        if (!freopen(err_path.c_str(), "w", stderr)) _exit(125);
        for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe_.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe_.c_str(), argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    if (pid < 0) return r;
    int st = 0;
    time_t end = time(nullptr) + timeout_s;
    bool interrupted = false;
    for (int waited_ms = 0;; waited_ms += 10) {
        // WNOHANG returns 0 while the child still runs, so the loop can also watch the clock and
        // the log.
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        // Once, at the first poll at or past the time and the awaited log text.
        if (interrupt_ms >= 0 && !interrupted && waited_ms >= interrupt_ms &&
            (interrupt_after.empty() || read_file(log_name_).find(interrupt_after) != std::string::npos)) {
            kill(pid, SIGINT);
            interrupted = true;
        }
        if (time(nullptr) > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        usleep(10000);
    }
    // A signal death maps to 128 plus its number, so a run killed at the timeout (SIGKILL, 9)
    // reports 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.log = read_file(log_name_);
    r.err = read_file("started_stderr.txt");
    return r;
}

int ProgramFolder::run_on_screen(int w, int h, const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env, int timeout_s,
                                 const std::string& beside) const {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0) _exit(126);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);  // the caller's win
        std::string screen = "-screen 0 " + std::to_string(w) + "x" + std::to_string(h) + "x24";
        // Parallel runs start their searches for a free display far apart.
        std::string num = std::to_string(100 + getpid() % 800);
        // With -a, xvfb-run searches upwards from num, which lies in 100 to 899: process 4321
        // starts at 421.
        std::vector<std::string> argv_s = {"xvfb-run", "-a", "-n", num, "-s", screen};
        if (!beside.empty()) {
            // sh receives the program as $0 and its arguments as $@. The exec replaces the shell,
            // so the program's own status is the one passed on while the side command runs in the
            // background.
            argv_s.insert(argv_s.end(), {"sh", "-c", "(" + beside + ") & exec \"$0\" \"$@\""});
        }
        argv_s.push_back(exe_);
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its own process group lets the parent signal xvfb-run and its descendants together
        // through kill(-pid).
        setpgid(0, 0);
        // A pending alarm survives exec, so it limits xvfb-run itself.
        alarm((unsigned)timeout_s);
        execvp("xvfb-run", argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    // The alarm ends xvfb-run itself at the limit, without its clean-up: what it started
    // (the X server, the program) is ended then, before the child is reaped, while its
    // group id cannot have been taken by another process.
    siginfo_t info{};
    bool ended = false;
    // Polls every 100 ms until about five seconds past the alarm: a limit of 60 allows 650 polls,
    // or 65 seconds.
    for (int waited = 0; waited < timeout_s * 10 + 50 && !ended; waited++) {
        // waitid also returns 0 when nothing has ended yet; only si_pid tells the two apart, so it
        // is cleared before each poll.
        info.si_pid = 0;
        ended = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        if (!ended) usleep(100000);
    }
    const bool timed_out = !ended || (info.si_code == CLD_KILLED && info.si_status == SIGALRM);
    if (timed_out) {
        kill(-pid, SIGTERM);  // the X server removes its lock file
        usleep(500000);
        kill(-pid, SIGKILL);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (timed_out) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
