/*
 * Opens non-blocking UDP sockets and IPv4 TCP listeners, and moves datagrams singly or in batches.
 * Addresses travel as raw sockaddr bytes in NetAddress, where a length of 0 means no address and
 * makes a send fail. On Linux the batch calls use recvmmsg and sendmmsg, with UDP segmentation
 * where the kernel knows it; two process-wide atomics remember what the system refused, and the
 * work then drops to the single-datagram functions. Elsewhere those functions do all of it. Failed
 * reads become NET_RECV_* codes, so callers can tell an idle socket from a broken one.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#ifdef __linux__
#include <netinet/udp.h>
#ifndef UDP_SEGMENT
// Older system headers lack the name although the running kernel may know the option;
// segments_usable still asks the kernel at run time.
#define UDP_SEGMENT 103
#endif
#endif

// The bytes are cast to sockaddr types and filled by the kernel or the resolver, so there must be
// room for the largest family.
static_assert(sizeof(sockaddr_storage) <= sizeof(NetAddress::storage), "address record too small");

static bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Any family but 6 means IPv4. The caller owns the descriptor; a socket that cannot be made
// non-blocking, or broadcasting when asked, is closed and gives -1.
int net_udp_open(int family, bool broadcast) {
    int fd = socket(family == 6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    if ((broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) ||
        !set_nonblocking(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A null ip binds every interface. Port 0 lets the system choose one, which net_socket_port then
// tells.
int net_udp_open_bound(const char* ip, uint16_t port, bool broadcast) {
    NetAddress a;
    if (!net_address_ipv4(ip ? ip : "0.0.0.0", port, &a)) return -1;
    int fd = net_udp_open(4, broadcast);
    if (fd < 0) return -1;
    // A server port takes bursts from many members (and floods from a hostile one): a
    // larger receive buffer keeps a busy tick from dropping the others' datagrams.
    int rcvbuf = 4 << 20;
    // The result is ignored on purpose: the system may grant less than these 4 MiB, and the socket
    // works all the same.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Deliberately no SO_REUSEADDR: a second server on the port must fail here.
    if (bind(fd, (const sockaddr*)a.storage, (socklen_t)a.len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void net_socket_close(int fd) {
    if (fd >= 0) close(fd);
}

// The port comes back in host byte order; 0 stands for a failure and also for a socket that has no
// port yet.
uint16_t net_socket_port(int fd) {
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (fd < 0 || getsockname(fd, (sockaddr*)&ss, &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(((sockaddr_in*)&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(((sockaddr_in6*)&ss)->sin6_port);
    return 0;
}

// What a failed read means: nothing waiting, one earlier datagram refused or reset (not
// the socket's fault), or the socket itself failed.
static int recv_failure(int e) {
    // An interrupted read counts as nothing waiting: it took no datagram, so a later read still
    // finds it.
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return NET_RECV_NONE;
    if (e == ECONNREFUSED || e == ECONNRESET || e == EHOSTUNREACH || e == ENETUNREACH ||
        e == EMSGSIZE)
        return NET_RECV_SKIP;
    return NET_RECV_ERROR;
}

// True means the kernel took the whole datagram, not that it arrived. On a non-blocking socket a
// full send buffer gives false, and nothing is kept for a retry.
bool net_udp_send(int fd, const NetAddress* to, const void* data, size_t len) {
    if (fd < 0 || !to || to->len == 0) return false;
    ssize_t n = sendto(fd, data, len, MSG_NOSIGNAL, (const sockaddr*)to->storage, (socklen_t)to->len);
    return n == (ssize_t)len;
}

int net_udp_recv(int fd, void* buf, size_t cap, NetAddress* from) {
    if (fd < 0) return NET_RECV_ERROR;
    sockaddr_storage ss;
    iovec iov{buf, cap};
    msghdr msg{};
    msg.msg_name = &ss;
    msg.msg_namelen = sizeof ss;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = recvmsg(fd, &msg, MSG_TRUNC);
    if (n < 0) return recv_failure(errno);
    // With MSG_TRUNC the result is the full datagram length; a longer one was cut.
    if ((size_t)n > cap || (msg.msg_flags & MSG_TRUNC)) return NET_RECV_SKIP;
    if (from) {
        memset(from, 0, sizeof *from);
        // The kernel may report an address length larger than the buffer it filled, so the copy is
        // capped.
        size_t alen = msg.msg_namelen <= sizeof ss ? msg.msg_namelen : sizeof ss;
        memcpy(from->storage, &ss, alen);
        from->len = (unsigned)alen;
    }
    return (int)n;
}

// Compares port and address rather than raw bytes, because padding and IPv6's flow label may
// differ for the same peer. Two empty addresses are not equal.
bool net_address_equal(const NetAddress* a, const NetAddress* b) {
    if (!a || !b || a->len == 0 || b->len == 0) return false;
    const sockaddr* sa = (const sockaddr*)a->storage;
    const sockaddr* sb = (const sockaddr*)b->storage;
    if (sa->sa_family != sb->sa_family) return false;
    if (sa->sa_family == AF_INET) {
        const sockaddr_in* x = (const sockaddr_in*)a->storage;
        const sockaddr_in* y = (const sockaddr_in*)b->storage;
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (sa->sa_family == AF_INET6) {
        const sockaddr_in6* x = (const sockaddr_in6*)a->storage;
        const sockaddr_in6* y = (const sockaddr_in6*)b->storage;
        return x->sin6_port == y->sin6_port &&
               memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
    }
    return false;
}

// Takes numeric dotted form only, so it never waits for a name lookup. A failed parse leaves the
// length at 0, which the send functions refuse.
bool net_address_ipv4(const char* dotted, uint16_t port, NetAddress* out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    if (!dotted || inet_pton(AF_INET, dotted, &sin.sin_addr) != 1) return false;
    memcpy(out->storage, &sin, sizeof sin);
    out->len = sizeof sin;
    return true;
}

// Can block for as long as the name lookup takes. The first IPv4 result wins, and the port may be
// a number or a service name.
bool net_resolve_ipv4(const char* host, const char* port, NetAddress* out) {
    if (!out) return false;
    memset(out, 0, sizeof *out);
    if (!host || !host[0] || !port) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, port, &hints, &res) != 0 || !res) return false;
    bool ok = false;
    if (res->ai_addr && res->ai_addrlen <= sizeof out->storage) {
        memcpy(out->storage, res->ai_addr, res->ai_addrlen);
        out->len = (unsigned)res->ai_addrlen;
        ok = true;
    }
    freeaddrinfo(res);
    return ok;
}

// The numeric flags avoid a reverse lookup. IPv6 gets no brackets, so ::1 with port 7000 reads
// "::1:7000". On failure the text is empty.
void net_address_text(const NetAddress* a, char* buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = 0;
    if (!a || a->len == 0) return;
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (getnameinfo((const sockaddr*)a->storage, (socklen_t)a->len, host, sizeof host, serv,
                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV | NI_DGRAM) != 0)
        return;
    snprintf(buf, size, "%s:%s", host, serv);
}

int net_address_family(const NetAddress* a) {
    if (!a || a->len == 0) return 0;
    int f = ((const sockaddr*)a->storage)->sa_family;
    return f == AF_INET ? 4 : f == AF_INET6 ? 6 : 0;
}

// One system call a datagram: where the system has no batch calls.
static int recv_one_by_one(int fd, NetRecvSlot* slots, int count) {
    int n = 0;
    while (n < count) {
        int r = net_udp_recv(fd, slots[n].data, slots[n].cap, &slots[n].from);
        // An error after the first filled slot is held back in favour of the slots already filled.
        // With two datagrams waiting and three slots, the third read finds nothing and the result
        // is 2.
        if (r == NET_RECV_NONE || r == NET_RECV_ERROR) return n ? n : r;
        // A skipped datagram uses up a slot too, so the count alone does not mean data: each
        // slot's result must be checked.
        slots[n++].result = r;
    }
    return n;
}

// Runs with no address, no data or no datagram send nothing, on either path.
static bool run_usable(const NetSendRun& run) {
    return run.to && run.to->len != 0 && run.data && run.seg_len != 0 && run.count > 0;
}

static int send_one_by_one(int fd, const NetSendRun* runs, int count) {
    int sent = 0;
    for (int r = 0; r < count; r++) {
        const NetSendRun& run = runs[r];
        if (!run_usable(run)) continue;
        // The datagrams of a run lie back to back: with seg_len 1200, k = 2 starts at byte 2400. A
        // refused one does not stop the rest.
        for (int k = 0; k < run.count; k++)
            sent += net_udp_send(fd, run.to, (const uint8_t*)run.data + (size_t)k * run.seg_len,
                                 run.seg_len);
    }
    return sent;
}

#ifdef __linux__

// Set for the process when the batch calls are missing (ENOSYS).
static std::atomic<bool> g_batch_off{false};

// Returns how many slots were filled, each with its own result, or a NET_RECV_* code when there
// were none. At most NET_BATCH_MAX are used, however many are passed.
int net_udp_recv_many(int fd, NetRecvSlot* slots, int count) {
    if (fd < 0 || !slots || count <= 0) return NET_RECV_ERROR;
    if (count > NET_BATCH_MAX) count = NET_BATCH_MAX;
    if (g_batch_off.load(std::memory_order_relaxed)) return recv_one_by_one(fd, slots, count);
    mmsghdr msg[NET_BATCH_MAX];
    iovec iov[NET_BATCH_MAX];
    for (int i = 0; i < count; i++) {
        // The kernel writes the sender straight into the slot. The length stays 0 until the
        // datagram is accepted below, so a skipped slot has no usable address.
        memset(&slots[i].from, 0, sizeof slots[i].from);
        iov[i] = iovec{slots[i].data, slots[i].cap};
        msg[i] = mmsghdr{};
        msg[i].msg_hdr.msg_name = slots[i].from.storage;
        msg[i].msg_hdr.msg_namelen = sizeof slots[i].from.storage;
        msg[i].msg_hdr.msg_iov = &iov[i];
        msg[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_WAITFORONE: never waits for more than the first, as a single read would.
    int n = recvmmsg(fd, msg, (unsigned)count, MSG_TRUNC | MSG_WAITFORONE, nullptr);
    if (n < 0) {
        if (errno == ENOSYS) {
            // Relaxed order is enough, as the flag guards no other data: a thread that still reads
            // the old value meets ENOSYS itself and falls back the same way.
            g_batch_off.store(true, std::memory_order_relaxed);
            return recv_one_by_one(fd, slots, count);
        }
        int r = recv_failure(errno);
        if (r != NET_RECV_SKIP) return r;
        // The error becomes one skipped slot, just as recv_one_by_one would show it, so the caller
        // keeps reading instead of taking the socket for idle or failed.
        slots[0].result = NET_RECV_SKIP;
        return 1;
    }
    for (int i = 0; i < n; i++) {
        NetRecvSlot& s = slots[i];
        // With MSG_TRUNC the length is the full datagram's; a longer one was cut.
        if ((size_t)msg[i].msg_len > s.cap || (msg[i].msg_hdr.msg_flags & MSG_TRUNC)) {
            s.result = NET_RECV_SKIP;
            continue;
        }
        socklen_t alen = msg[i].msg_hdr.msg_namelen;
        if (alen > sizeof(sockaddr_storage)) alen = sizeof(sockaddr_storage);
        s.from.len = (unsigned)alen;
        s.result = (int)msg[i].msg_len;
    }
    return n;
}

namespace {

// Segmented sends: 0 not yet known, 1 in use, -1 off for the process. A kernel without
// them must never see one (it would send the run as one long datagram); they are turned
// off too once one is refused where plain sends pass (a device without checksum offload,
// a path whose MTU is below the datagram).
std::atomic<int> g_segments{0};

bool segments_usable(int fd) {
    int state = g_segments.load(std::memory_order_relaxed);
    if (state == 0) {
        int v = 0;
        socklen_t len = sizeof v;
        // Reading the option succeeds only where the kernel knows it, and sends nothing. The
        // answer is stored for all sockets of the process.
        state = getsockopt(fd, SOL_UDP, UDP_SEGMENT, &v, &len) == 0 ? 1 : -1;
        g_segments.store(state, std::memory_order_relaxed);
    }
    return state > 0;
}
constexpr size_t kSegmentBytes = 60000;  // one segmented send stays below 64 KB
constexpr int kSegmentsMax = 64;         // the oldest kernels' limit

// Entry i of each array belongs to message i. The messages point into iov and ctl of the same
// object, so a filled batch must not be copied, and the payload and addresses must outlive the
// flush. The last three arrays before the count serve the resend and the tally.
struct SendBatch {
    mmsghdr msg[NET_BATCH_MAX];
    iovec iov[NET_BATCH_MAX];
    alignas(cmsghdr) unsigned char ctl[NET_BATCH_MAX][CMSG_SPACE(sizeof(uint16_t))];
    const NetAddress* to[NET_BATCH_MAX];
    size_t seg_len[NET_BATCH_MAX];
    int segs[NET_BATCH_MAX];
    int n;
};

// Needs a free entry; net_udp_send_runs ensures it by flushing as soon as the batch is full.
void batch_add(SendBatch& b, const NetAddress* to, const uint8_t* data, size_t seg_len, int segs) {
    int i = b.n++;
    b.to[i] = to;
    b.seg_len[i] = seg_len;
    b.segs[i] = segs;
    b.iov[i] = iovec{(void*)data, seg_len * (size_t)segs};
    b.msg[i] = mmsghdr{};
    msghdr& h = b.msg[i].msg_hdr;
    h.msg_name = (void*)to->storage;
    h.msg_namelen = (socklen_t)to->len;
    h.msg_iov = &b.iov[i];
    h.msg_iovlen = 1;
    // The control message has the kernel cut the buffer every seg_len bytes. A single datagram
    // goes without it, as a plain send.
    if (segs > 1) {
        memset(b.ctl[i], 0, sizeof b.ctl[i]);
        h.msg_control = b.ctl[i];
        h.msg_controllen = sizeof b.ctl[i];
        cmsghdr* c = CMSG_FIRSTHDR(&h);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        // Nothing is lost in the cast: more than one segment requires 60000 / seg_len to be at
        // least 2, so seg_len is at most 30000.
        uint16_t g = (uint16_t)seg_len;
        memcpy(CMSG_DATA(c), &g, sizeof g);
    }
}

// Sends in order, empties the batch and returns datagrams, not messages. sendmmsg stops at a
// refused message and reports only those before it: if the fourth of ten is refused, the first
// call returns 3, and the next starts at that message and brings its error.
int batch_flush(int fd, SendBatch& b) {
    int sent = 0;
    int i = 0;
    while (i < b.n) {
        int r = sendmmsg(fd, b.msg + i, (unsigned)(b.n - i), MSG_NOSIGNAL);
        if (r > 0) {
            for (int j = i; j < i + r; j++) sent += b.segs[j];
            i += r;
            continue;
        }
        // Message i was refused. A segmented one goes again datagram by datagram; when
        // those pass, segmenting is what the system refused.
        int e = errno;
        bool no_batch = e == ENOSYS;
        if (no_batch) g_batch_off.store(true, std::memory_order_relaxed);
        // A plain message refused for any other reason, such as a full send buffer, is dropped, as
        // a failed net_udp_send would be. Without batch calls, each remaining message passes
        // through here in turn.
        if (b.segs[i] > 1 || no_batch) {
            bool refused_segments = e == EIO || e == EINVAL || e == EMSGSIZE ||
                                    e == ENOPROTOOPT || e == EOPNOTSUPP;
            const uint8_t* d = (const uint8_t*)b.iov[i].iov_base;
            int ok = 0;
            for (int k = 0; k < b.segs[i]; k++)
                ok += net_udp_send(fd, b.to[i], d + (size_t)k * b.seg_len[i], b.seg_len[i]);
            // At least one plain datagram must have passed. If they all fail as well, the cause
            // may be the address or the network, and segmenting stays on.
            if (ok && refused_segments && b.segs[i] > 1)
                g_segments.store(-1, std::memory_order_relaxed);
            sent += ok;
        }
        i++;
    }
    b.n = 0;
    return sent;
}

}  // namespace

// Messages of several runs share one batch, so a single system call can serve many destinations.
// Returns the number of datagrams the kernel took.
int net_udp_send_runs(int fd, const NetSendRun* runs, int count) {
    if (fd < 0 || !runs) return 0;
    if (g_batch_off.load(std::memory_order_relaxed)) return send_one_by_one(fd, runs, count);
    SendBatch b;
    b.n = 0;
    int sent = 0;
    bool segments = segments_usable(fd);
    for (int r = 0; r < count; r++) {
        const NetSendRun& run = runs[r];
        if (!run_usable(run)) continue;
        int per = 1;
        if (segments && run.seg_len <= 0xFFFF) {
            // At 1200 bytes 50 datagrams fit, so a run of 120 becomes messages of 50, 50 and 20.
            // At 100 bytes 600 would fit, cut to 64. At 40000 just one does, and it goes plain.
            // The floor of 1 keeps the loop below advancing.
            size_t fit = kSegmentBytes / run.seg_len;
            per = fit < 1 ? 1 : fit > (size_t)kSegmentsMax ? kSegmentsMax : (int)fit;
        }
        const uint8_t* d = (const uint8_t*)run.data;
        for (int off = 0; off < run.count;) {
            int k = run.count - off < per ? run.count - off : per;
            batch_add(b, run.to, d + (size_t)off * run.seg_len, run.seg_len, k);
            off += k;
            if (b.n == NET_BATCH_MAX) sent += batch_flush(fd, b);
        }
    }
    return sent + batch_flush(fd, b);
}

#else

// Keeps the batch path's limit, so callers see the same maximum on each system.
int net_udp_recv_many(int fd, NetRecvSlot* slots, int count) {
    if (fd < 0 || !slots || count <= 0) return NET_RECV_ERROR;
    return recv_one_by_one(fd, slots, count > NET_BATCH_MAX ? NET_BATCH_MAX : count);
}

int net_udp_send_runs(int fd, const NetSendRun* runs, int count) {
    if (fd < 0 || !runs) return 0;
    return send_one_by_one(fd, runs, count);
}

#endif

// Gives 1 when a read is worthwhile, 0 on timeout and -1 on failure. A signal also gives 0,
// possibly before the time is up; a negative timeout waits without limit.
int net_socket_wait_readable(int fd, int timeout_ms) {
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    // POLLERR counts as readable because the next read collects the pending error and classifies
    // it.
    return (p.revents & (POLLIN | POLLERR)) ? 1 : -1;
}

int net_tcp_listen(const char* ip, uint16_t port, int backlog) {
    NetAddress a;
    if (!net_address_ipv4(ip, port, &a)) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a restarted server bind while connections of its previous run linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, (const sockaddr*)a.storage, (socklen_t)a.len) != 0 || listen(fd, backlog) != 0 ||
        !set_nonblocking(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// On a listener from net_tcp_listen, -1 also means that no connection is waiting; errno tells the
// cases apart.
int net_tcp_accept(int listen_fd) {
    if (listen_fd < 0) return -1;
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            int one = 1;
            // Small writes go out at once instead of waiting for earlier data to be acknowledged.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        // A connection reset while it waited is gone: try the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return -1;
    }
}

// After false, part of the data may already be in the stream, so sending it all again on this
// connection could repeat bytes. MSG_NOSIGNAL turns a closed peer into an error instead of a
// SIGPIPE, which by default ends the process.
bool net_tcp_send(int fd, const void* data, size_t len) {
    if (fd < 0) return false;
    ssize_t n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n == (ssize_t)len;
}
