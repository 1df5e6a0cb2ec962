// Non-blocking UDP sockets for network play, and the few TCP calls of a small text server. Plain file descriptors and an address record
// that carries no system header; every call reports failure by result.
#pragma once
#include <cstddef>
#include <cstdint>

// An IPv4 or IPv6 socket address, as the system hands it out.
struct NetAddress {
    alignas(8) unsigned char storage[128];
    unsigned len;  // 0 = no address
};

enum NetRecvResult {
    NET_RECV_NONE = -1,   // nothing waiting (would block)
    NET_RECV_SKIP = -2,   // one datagram lost (truncated, refused, reset): go on
    NET_RECV_ERROR = -3,  // the socket itself failed
};

// A UDP socket of the family (4 or 6), non-blocking; broadcast allowed when asked.
// Returns the descriptor, or -1.
int net_udp_open(int family, bool broadcast);
// An IPv4 UDP socket bound to ip:port ("0.0.0.0" for any), non-blocking. No address
// reuse: a port that is taken fails to bind (-1). Port 0 takes a free one.
int net_udp_open_bound(const char* ip, uint16_t port, bool broadcast);
void net_socket_close(int fd);
// Local port of a bound socket, 0 when unknown.
uint16_t net_socket_port(int fd);

// Sends one datagram; false when the system refused it (nothing is retried).
bool net_udp_send(int fd, const NetAddress* to, const void* data, size_t len);
// Receives one datagram into buf (cap bytes). Returns its length, or a NetRecvResult.
// A datagram longer than cap is dropped whole (NET_RECV_SKIP), never cut.
int net_udp_recv(int fd, void* buf, size_t cap, NetAddress* from);

// Same family, address and port (nothing else of the record is compared).
bool net_address_equal(const NetAddress* a, const NetAddress* b);
// Numeric IPv4 text and port; false for anything that is not a dotted quad.
bool net_address_ipv4(const char* dotted, uint16_t port, NetAddress* out);
// Looks a host up for IPv4 datagram use (getaddrinfo) and keeps the first address.
// The port is a decimal text; false on any failure, with out cleared.
bool net_resolve_ipv4(const char* host, const char* port, NetAddress* out);
// "%s:%u" with the numeric host and the port; empty text for no address.
void net_address_text(const NetAddress* a, char* buf, size_t size);
// 4 or 6, 0 for no address.
int net_address_family(const NetAddress* a);

// ---- Batches: fewer system calls on busy sockets ----

// One datagram of a receive batch, into cap bytes at data.
struct NetRecvSlot {
    void* data;
    size_t cap;
    int result;  // the datagram's length, or NET_RECV_SKIP for one that was lost
    NetAddress from;
};
// Receives up to count datagrams (at most NET_BATCH_MAX), each as net_udp_recv would.
// Returns how many slots were filled, or NET_RECV_NONE / NET_RECV_ERROR when none was.
int net_udp_recv_many(int fd, NetRecvSlot* slots, int count);

// count datagrams of seg_len bytes each, back to back at data, all for one address.
struct NetSendRun {
    const NetAddress* to;
    const void* data;
    size_t seg_len;
    int count;
};
// Sends the runs in order, each datagram as net_udp_send would; a run may leave as one
// segmented send where the system offers that. Returns the number of datagrams the
// system took; refused ones are not retried.
int net_udp_send_runs(int fd, const NetSendRun* runs, int count);

// Waits up to timeout_ms for a datagram to read: 1 when one is waiting, 0 on time-out,
// -1 on failure.
int net_socket_wait_readable(int fd, int timeout_ms);

constexpr int NET_BATCH_MAX = 64;

// ---- TCP: a small non-blocking server ----

// An IPv4 TCP socket listening on ip:port (numeric dotted quad only), with address reuse
// so a restarted program gets its port back, non-blocking. Returns the descriptor, or -1
// when the address is not numeric or binding or listening failed.
int net_tcp_listen(const char* ip, uint16_t port, int backlog);
// Takes one pending connection, made non-blocking with no send delay. -1 when none waits.
int net_tcp_accept(int listen_fd);
// Sends without waiting and without SIGPIPE for a vanished peer; true only when the
// system took all len bytes.
bool net_tcp_send(int fd, const void* data, size_t len);
