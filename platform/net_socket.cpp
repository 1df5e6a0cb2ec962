#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

static_assert(sizeof(sockaddr_storage) <= sizeof(NetAddress::storage), "address record too small");

static bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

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

int net_udp_open_bound(const char* ip, uint16_t port, bool broadcast) {
    NetAddress a;
    if (!net_address_ipv4(ip ? ip : "0.0.0.0", port, &a)) return -1;
    int fd = net_udp_open(4, broadcast);
    if (fd < 0) return -1;
    // A server port takes bursts from many members (and floods from a hostile one): a
    // larger receive buffer keeps a busy tick from dropping the others' datagrams.
    int rcvbuf = 4 << 20;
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

uint16_t net_socket_port(int fd) {
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (fd < 0 || getsockname(fd, (sockaddr*)&ss, &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(((sockaddr_in*)&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(((sockaddr_in6*)&ss)->sin6_port);
    return 0;
}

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
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return NET_RECV_NONE;
        // A refused or reset report belongs to one earlier datagram, not to the socket.
        if (errno == ECONNREFUSED || errno == ECONNRESET || errno == EHOSTUNREACH ||
            errno == ENETUNREACH || errno == EMSGSIZE)
            return NET_RECV_SKIP;
        return NET_RECV_ERROR;
    }
    // With MSG_TRUNC the result is the full datagram length; a longer one was cut.
    if ((size_t)n > cap || (msg.msg_flags & MSG_TRUNC)) return NET_RECV_SKIP;
    if (from) {
        memset(from, 0, sizeof *from);
        size_t alen = msg.msg_namelen <= sizeof ss ? msg.msg_namelen : sizeof ss;
        memcpy(from->storage, &ss, alen);
        from->len = (unsigned)alen;
    }
    return (int)n;
}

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
