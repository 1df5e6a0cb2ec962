// The cabinet output server: lamp and recoil bits to outside tools over TCP, one text
// line a change, in the network-output protocol lamp and force-feedback utilities speak.
// The instance record holds every socket and never waits. Two drivers: a frame poll
// calls it directly; the threaded driver (OutputThread, below) gives the sockets to a
// thread of its own, fed through a ring of lines, so a slow client never stalls a frame.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/thread.h"

constexpr int OUTPUT_SERVER_CLIENTS = 4;
constexpr int OUTPUT_SERVER_BACKLOG = 4;

struct OutputServer {
    int listen_fd;  // -1: no server (outputs still drive recoil)
    int clients[OUTPUT_SERVER_CLIENTS];
    char set_name[32];
    uint16_t previous;  // the last word published, 0 at start
    FILE* log;          // where the server's lines go (init: standard output)
};

// Empty: no sockets, previous word 0, the set name as output_server_set_name gives it,
// logging to standard output.
void output_server_init(OutputServer* s, const char* zip_name);
// The set name of a ROM-set zip: "kvra" for none, cut to 31 characters, then at the last
// "." ("brskward.zip" -> "brskward").
void output_server_set_name(const char* zip_name, char out[32]);

// Listens on the numeric IPv4 address and port. A port of 0 or less opens nothing and logs
// nothing; one above 65535, a host name, a taken port or a failed listen log the "not
// available" line. A bind outside loopback logs a warning once. True when listening.
bool output_server_open(OutputServer* s, const char* address, long port);

// Takes every pending connection into a free slot and greets it; a fifth is closed ungreeted.
void output_server_accept(OutputServer* s);
// One line to every client; a client that does not take it whole is closed and dropped.
void output_server_broadcast(OutputServer* s, const char* line, size_t len);
// The bits of word that differ from the previous word, each as its line to every client
// in bit order (logged with the frame when debug is on); then word becomes the previous
// word. Returns the bits that switched on.
uint16_t output_server_send_changes(OutputServer* s, uint16_t word, uint32_t frame, bool debug);

// Open clients.
int output_server_client_count(const OutputServer* s);
// Sends the stop line (null: none) to every client, then closes every socket.
void output_server_close(OutputServer* s, const char* stop_line);

// ---- The threaded driver ----

constexpr int OUTPUT_RING_SLOTS = 256;  // at most 255 lines wait
constexpr int OUTPUT_LINE_CHARS = 48;
constexpr int OUTPUT_THREAD_WAIT_MS = 50;

struct OutputThreadConfig {
    const char* zip_name;   // the set name, as output_server_set_name reads it
    const char* address;    // numeric IPv4; null or empty: "127.0.0.1"
    long port;              // 0 or less: no server, lines still queue
    bool wanted;            // publish
    const char* stop_line;  // sent to every client when the server closes; null: none. Must outlive the thread
    FILE* log;              // the server's log lines; null: standard output
};

// The main thread queues lines and changes the wanted flag; the output thread owns the
// server and its sockets. The ring and the flags are touched only under the lock. The
// lock, condition and thread handles are made once and never freed, so the program may
// exit() from anywhere with the thread still running.
struct OutputThread {
    PlatMutex* lock;
    PlatCond* wake;
    PlatThread* thread;  // main thread only; null: not running
    // Under the lock.
    char ring[OUTPUT_RING_SLOTS][OUTPUT_LINE_CHARS];
    uint8_t write, read;
    bool wanted;       // publish, and the port is not 0
    bool bind_failed;  // not retried until output_thread_set_wanted
    bool stop;
    // Output thread only (set before it starts).
    OutputServer server;
    char batch[OUTPUT_RING_SLOTS][OUTPUT_LINE_CHARS];  // the lines taken from the ring
    char address[64];
    long port;
    const char* stop_line;
    // Read from any thread.
    std::atomic<uint32_t> lines_queued;   // lines taken into the ring
    std::atomic<uint32_t> lines_sent;     // lines handed to the clients
    std::atomic<uint32_t> lines_dropped;  // lines refused by a full ring
    std::atomic<bool> listening;
};

// On a zero-filled record (a static) or one inited before: empty ring, no thread; the server listens while wanted and the port is above 0. False
// when the lock or condition cannot be made (nothing can be queued then). Not while the
// thread runs.
bool output_thread_init(OutputThread* t, const OutputThreadConfig* cfg);
// Starts the thread; false when it cannot start (lines are then queued and never sent).
bool output_thread_start(OutputThread* t);
// Queues one line (cut to 47 characters); false when the ring is full and it was dropped.
bool output_thread_send(OutputThread* t, const char* line);
// Lines waiting in the ring.
int output_thread_waiting(OutputThread* t);
// Turns publishing on or off, clears a failed bind and wakes the thread.
void output_thread_set_wanted(OutputThread* t, bool wanted);
// Stops and joins the thread, which closes every socket (clients get the stop line).
// Returns at once when the thread is not running; safe to call twice.
void output_thread_stop(OutputThread* t);
