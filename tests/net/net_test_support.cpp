/*
 * Drives a client test from outside the client: a stepped time source replaces the project clock,
 * and a Python child process plays the lobby. Commands go down one pipe as text lines and replies
 * come back on another, read until a closing line, so each command finishes before the next is
 * sent. Start must succeed before any command is given. The waiting helper ticks the client in
 * real time, which works even while the stepped clock stands still.
 */
#include "tests/net/net_test_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "net/net_client.h"
#include "platform/clock.h"

static uint64_t stepped_source(void* ctx) { return ((SteppedClock*)ctx)->ns; }
// The clock keeps a pointer to this object, so remove() has to run before the object goes away.
void SteppedClock::install() { clock_set_source(stepped_source, this); }
void SteppedClock::remove() { clock_set_source(nullptr, nullptr); }

bool FakeLobby::start() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must not keep the write end of its own input, or it would never see end of
        // file there.
        close(in[1]);
        close(out[0]);
        std::string script = std::string(NET_TEST_DIR) + "/fake_lobby.py";
        execlp("python3", "python3", script.c_str(), (char*)nullptr);
        // Reached only if python3 could not be started. _exit skips the exit handlers and buffered
        // output copied from the parent.
        _exit(127);
    }
    close(in[0]);
    // With the parent's copy of the write end closed, the fgets below gets end of file if the
    // child dies early, instead of blocking forever.
    close(out[1]);
    to_ = in[1];
    from_ = fdopen(out[0], "r");
    char line[256];
    if (!from_ || !fgets(line, sizeof line, from_) || sscanf(line, "port %d", &port_) != 1) return false;
    return true;
}

void FakeLobby::stop() {
    if (pid_ > 0) {
        if (write(to_, "quit\n", 5) < 0) {
        }
        close(to_);
        fclose(from_);
        int status;
        // Polls for up to about a second, 200 times 5 ms. Once the child has been reaped, the next
        // waitpid returns -1 and not 0, so the kill below is skipped.
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; i++) usleep(5000);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
}

std::vector<std::string> FakeLobby::command(const std::string& cmd, const char* last) {
    std::vector<std::string> lines;
    std::string c = cmd + "\n";
    if (write(to_, c.data(), c.size()) != (ssize_t)c.size()) return lines;
    char line[8192];
    while (fgets(line, sizeof line, from_)) {
        line[strcspn(line, "\n")] = 0;
        // The closing line itself is not returned. End of file also ends the loop, with the lines
        // read so far.
        if (strcmp(line, last) == 0) break;
        lines.push_back(line);
    }
    return lines;
}

void FakeLobby::tx(const std::string& expr) { command("tx " + expr, "ok"); }
void FakeLobby::tx_other(const std::string& expr) { command("txo " + expr, "ok"); }
void FakeLobby::set_auto(bool on) { command(on ? "auto on" : "auto off", "ok"); }

static std::vector<LobbyRx> parse_rx(const std::vector<std::string>& lines) {
    std::vector<LobbyRx> out;
    for (const std::string& l : lines) {
        LobbyRx r{};
        char hex[8192];
        if (sscanf(l.c_str(), "rx %d %d %d %d %8191s", &r.ver, &r.type, &r.value, &r.token, hex) != 5)
            continue;
        // A lone "-" stands for an empty payload. Otherwise two digits make a byte, so "0aff"
        // gives 0x0a and 0xff.
        if (strcmp(hex, "-") != 0)
            for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
                unsigned b;
                sscanf(hex + i, "%2x", &b);
                r.payload.push_back((uint8_t)b);
            }
        out.push_back(r);
    }
    return out;
}

std::vector<LobbyRx> FakeLobby::expect(int type, int n, int ms) {
    char cmd[64];
    snprintf(cmd, sizeof cmd, "expect %d %d %d", type, n, ms);
    return parse_rx(command(cmd, "end"));
}

std::vector<LobbyRx> FakeLobby::take() { return parse_rx(command("take", "end")); }

// Real time, not the project clock (which the tests step by hand): a loaded machine can
// stall the fake lobby or this process for a second or two, and the wait ends as soon
// as pred holds anyway.
bool net_tick_until(bool (*pred)()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        net_client_tick();
        if (pred()) return true;
        // The deadline is checked after pred, so even a late pass gets one tick and one test.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(5000);
    }
}

std::string net_test_hex(const std::vector<uint8_t>& v) {
    std::string s;
    char b[3];
    for (uint8_t c : v) {
        snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

namespace {

const char kResponder[] =
    "import socket,sys,time\n"
    "sys.path.insert(0, sys.argv[1])\n"
    "import netwire_ref as r\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('127.0.0.1', 27750))\n"
    "s.settimeout(0.2)\n"
    "end = time.time() + 3\n"
    "while time.time() < end:\n"
    "    try:\n"
    "        d, a = s.recvfrom(2048)\n"
    "    except socket.timeout:\n"
    "        continue\n"
    "    if len(d) >= 16 and d[4] == 12:\n"
    "        s.sendto(r.datagram(2, 13, 0, r.discover_reply_v2(b'HOSTY', 1, 1, 1), 0), a)\n";

}  // namespace

bool net_test_start_lan_responder() {
    // The quoted EOF keeps the shell from expanding anything in the script. Because of the &,
    // system returns at once, and its result does not tell whether the responder came up.
    std::string cmd = std::string("python3 - ") + NET_TEST_DIR + " >/dev/null 2>&1 <<'EOF' &\n" + kResponder + "EOF\n";
    if (system(cmd.c_str()) != 0) return false;
    usleep(300000);  // bound before the first probe
    return true;
}

bool net_test_join_auto_lobby(FakeLobby& lobby) {
    if (!lobby.start()) return false;
    // Automatic answers must be on before the client connects, as nothing here replies by hand.
    lobby.set_auto(true);
    net_set_server(("127.0.0.1:" + std::to_string(lobby.port())).c_str());
    return net_connect() && net_tick_until([] { return net_is_online(); });
}
