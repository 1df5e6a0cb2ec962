/*
 * Publishes a 16-bit output word to TCP clients as short text lines, one for a bit that changed. A
 * frame poll can call the server functions directly on its own thread. In the threaded driver,
 * output_thread_send copies a line into the ring and signals; output_thread_main empties the ring
 * into its private batch under the lock, then opens, accepts and sends with the lock released, so
 * a slow socket holds up no caller. Init must come before start, since it makes the lock and
 * condition that the other calls test for.
 */
#include "net/output_server.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/net_socket.h"

void output_server_set_name(const char* zip_name, char out[32]) {
    // The cut to 31 characters comes before the search for the dot, so a name whose only dot lies
    // past the cut keeps all 31.
    snprintf(out, 32, "%s", zip_name && zip_name[0] ? zip_name : "kvra");
    char* dot = strrchr(out, '.');
    if (dot) *dot = 0;
}

void output_server_init(OutputServer* s, const char* zip_name) {
    s->listen_fd = -1;
    for (int& c : s->clients) c = -1;
    output_server_set_name(zip_name, s->set_name);
    s->previous = 0;
    s->log = stdout;
}

// 127.0.0.0/8 only: anything else can be reached from another machine.
static bool loopback_address(const char* a) {
    unsigned b0, b1, b2, b3;
    char tail;
    return sscanf(a, "%u.%u.%u.%u%c", &b0, &b1, &b2, &b3, &tail) == 4 && b0 == 127;
}

bool output_server_open(OutputServer* s, const char* address, long port) {
    if (port <= 0) return false;
    if (!address || !address[0]) address = "127.0.0.1";
    // The range test guards the cast, which would wrap 65537 to port 1.
    int fd = port <= 65535 ? net_tcp_listen(address, (uint16_t)port, OUTPUT_SERVER_BACKLOG) : -1;
    if (fd < 0) {
        fprintf(s->log, "[OUT] output port %s:%ld not available (another emulator running?): outputs are not published\n",
                address, port);
        fflush(s->log);
        return false;
    }
    s->listen_fd = fd;
    if (!loopback_address(address))
        fprintf(s->log, "[OUT] warning: outputs bound to %s: any host that reaches it can read the outputs\n", address);
    fprintf(s->log, "[OUT] outputs on tcp %s:%ld (MAME network-output protocol, set '%s')\n", address, port,
            s->set_name);
    fflush(s->log);
    return true;
}

static void drop(OutputServer* s, int i) {
    net_socket_close(s->clients[i]);
    s->clients[i] = -1;
}

void output_server_accept(OutputServer* s) {
    if (s->listen_fd < 0) return;
    for (;;) {
        int fd = net_tcp_accept(s->listen_fd);
        if (fd < 0) return;
        int slot = -1;
        for (int i = 0; i < OUTPUT_SERVER_CLIENTS && slot < 0; i++)
            if (s->clients[i] < 0) slot = i;
        // With no slot free the connection is still accepted, then closed, so it does not linger
        // in the backlog.
        if (slot < 0) {
            net_socket_close(fd);
            continue;
        }
        char hello[64];
        // At most 13 + 31 + 1 = 45 characters, so n is the true length and not a truncated one.
        int n = snprintf(hello, sizeof hello, "mame_start = %s\r", s->set_name);
        if (!net_tcp_send(fd, hello, (size_t)n)) {
            net_socket_close(fd);
            continue;
        }
        // Stored only after the greeting went out, so the greeting precedes any broadcast line and
        // a failed client takes no slot.
        s->clients[slot] = fd;
    }
}

void output_server_broadcast(OutputServer* s, const char* line, size_t len) {
    for (int i = 0; i < OUTPUT_SERVER_CLIENTS; i++)
        if (s->clients[i] >= 0 && !net_tcp_send(s->clients[i], line, len)) drop(s, i);
}

uint16_t output_server_send_changes(OutputServer* s, uint16_t word, uint32_t frame, bool debug) {
    // With previous 0x0005 and word 0x0006, changed is 0x0003: bit 0 sends "mcuout0 = 0", bit 1
    // sends "mcuout1 = 1", and the result is 0x0002.
    const uint16_t changed = word ^ s->previous;
    for (int bit = 0; bit < 16; bit++) {
        if (!(changed >> bit & 1)) continue;
        char line[32];
        int n = snprintf(line, sizeof line, "mcuout%d = %d\r", bit, word >> bit & 1);
        if (debug) fprintf(s->log, "[OUT] f%u %s\n", frame, line);
        output_server_broadcast(s, line, (size_t)n);
    }
    if (debug && changed) fflush(s->log);
    s->previous = word;
    return changed & word;
}

int output_server_client_count(const OutputServer* s) {
    int n = 0;
    for (int c : s->clients) n += c >= 0;
    return n;
}

void output_server_close(OutputServer* s, const char* stop_line) {
    if (stop_line) output_server_broadcast(s, stop_line, strlen(stop_line));
    for (int i = 0; i < OUTPUT_SERVER_CLIENTS; i++)
        if (s->clients[i] >= 0) drop(s, i);
    net_socket_close(s->listen_fd);
    s->listen_fd = -1;
}

// ---- The threaded driver ----

static_assert(std::is_trivially_destructible_v<OutputThread>, "a static instance must need no destructor");

bool output_thread_init(OutputThread* t, const OutputThreadConfig* cfg) {
    // Made once: a later init (a test's next run) keeps them.
    if (!t->lock) t->lock = plat_mutex_create();
    if (!t->wake) t->wake = plat_cond_create();
    t->thread = nullptr;
    t->write = t->read = 0;
    t->wanted = cfg->wanted && cfg->port > 0;
    t->bind_failed = false;
    t->stop = false;
    output_server_init(&t->server, cfg->zip_name);
    if (cfg->log) t->server.log = cfg->log;
    snprintf(t->address, sizeof t->address, "%s", cfg->address && cfg->address[0] ? cfg->address : "127.0.0.1");
    t->port = cfg->port;
    t->stop_line = cfg->stop_line;
    t->lines_queued = 0;
    t->lines_sent = 0;
    t->lines_dropped = 0;
    t->listening = false;
    return t->lock && t->wake;
}

// Runs on every pass while not serving; the descriptor test lets the stop line go out once per
// opened server.
static void close_server(OutputThread* t) {
    if (t->server.listen_fd < 0) return;
    output_server_close(&t->server, t->stop_line);
    t->listening = false;
}

static void output_thread_main(void* arg) {
    auto* t = static_cast<OutputThread*>(arg);
    for (;;) {
        plat_mutex_lock(t->lock);
        // A single wait is enough: a timeout or early wake just takes no lines, and the pass still
        // accepts new clients.
        if (t->write == t->read && !t->stop) plat_cond_wait_ms(t->wake, t->lock, OUTPUT_THREAD_WAIT_MS);
        int taken = 0;
        // The uint8_t index wraps from 255 to 0, matching the 256 slots.
        for (; t->read != t->write; t->read++) memcpy(t->batch[taken++], t->ring[t->read], OUTPUT_LINE_CHARS);
        const bool stop = t->stop;
        const bool serve = t->wanted && !t->bind_failed;
        plat_mutex_unlock(t->lock);
        if (!serve) {
            close_server(t);
        } else if (t->server.listen_fd < 0 && !stop) {
            if (output_server_open(&t->server, t->address, t->port)) {
                t->listening = true;
            } else {
                // The main thread clears this flag in output_thread_set_wanted, so it is written
                // under the lock.
                plat_mutex_lock(t->lock);
                t->bind_failed = true;
                plat_mutex_unlock(t->lock);
            }
        }
        output_server_accept(&t->server);
        for (int i = 0; i < taken; i++) {
            if (t->server.listen_fd < 0) break;
            output_server_broadcast(&t->server, t->batch[i], strlen(t->batch[i]));
            t->lines_sent++;
        }
        // Tested after the sends, so lines taken together with the stop flag still reach clients
        // of an open server.
        if (stop) break;
    }
    close_server(t);
}

bool output_thread_start(OutputThread* t) {
    if (t->thread) return true;
    if (!t->lock || !t->wake) return false;
    t->stop = false;  // no thread runs yet: nothing else reads it
    t->thread = plat_thread_start(output_thread_main, t);
    return t->thread != nullptr;
}

bool output_thread_send(OutputThread* t, const char* line) {
    if (!t->lock) return false;
    plat_mutex_lock(t->lock);
    // One slot stays empty so that equal indexes mean an empty ring. The cast matters: with write
    // 255 and read 0, the int sum 256 must become 0 to show the ring is full.
    const bool room = (uint8_t)(t->write + 1) != t->read;
    if (room) {
        snprintf(t->ring[t->write], OUTPUT_LINE_CHARS, "%s", line);
        t->write++;
        plat_cond_signal(t->wake);
    }
    plat_mutex_unlock(t->lock);
    (room ? t->lines_queued : t->lines_dropped)++;
    return room;
}

int output_thread_waiting(OutputThread* t) {
    if (!t->lock) return 0;
    plat_mutex_lock(t->lock);
    // The cast handles wrap: write 3 and read 250 give -247, which becomes 9.
    const int n = (uint8_t)(t->write - t->read);
    plat_mutex_unlock(t->lock);
    return n;
}

void output_thread_set_wanted(OutputThread* t, bool wanted) {
    if (!t->lock) return;
    plat_mutex_lock(t->lock);
    t->wanted = wanted && t->port > 0;
    t->bind_failed = false;
    plat_cond_signal(t->wake);
    plat_mutex_unlock(t->lock);
}

void output_thread_stop(OutputThread* t) {
    if (!t->thread) return;
    plat_mutex_lock(t->lock);
    t->stop = true;
    plat_cond_signal(t->wake);
    plat_mutex_unlock(t->lock);
    // Joined with the lock released, because the thread needs it to see the stop flag.
    plat_thread_join(t->thread);
    t->thread = nullptr;
}
