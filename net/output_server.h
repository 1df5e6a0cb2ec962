// The cabinet output server: lamp and recoil bits to outside tools over TCP, one text
// line a change, in the network-output protocol lamp and force-feedback utilities speak.
// The instance record holds every socket; who calls it (a frame poll, a thread of its
// own) is the driver's business, so nothing here waits or keeps a thread.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int OUTPUT_SERVER_CLIENTS = 4;
constexpr int OUTPUT_SERVER_BACKLOG = 4;

struct OutputServer {
    int listen_fd;  // -1: no server (outputs still drive recoil)
    int clients[OUTPUT_SERVER_CLIENTS];
    char set_name[32];
    uint16_t previous;  // the last word published, 0 at start
};

// Empty: no sockets, previous word 0, the set name as output_server_set_name gives it.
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
