/*
 * Connects to loopback and collects what a server sends as one string, with the end of the
 * connection written into it, so a test can compare lines and closing together. The caller closes
 * the returned descriptor.
 */
#include "tests/net/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int tcp_client_connect(int port, int tries) {
    for (int i = 0; i < tries; i++) {
        // Each try takes a new socket, since one whose connect failed is not reliably reusable.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr*)&a, sizeof a) == 0) return fd;
        close(fd);
        if (i + 1 < tries) usleep(1000);
    }
    return -1;
}

std::string tcp_client_read(int fd, const std::string& want, int wait_ms) {
    std::string out;
    pollfd p{fd, POLLIN, 0};
    // The timeout applies to each wait for data, not to the whole read.
    while ((want.empty() || out.find(want) == std::string::npos) && poll(&p, 1, wait_ms) > 0) {
        char buf[512];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // An orderly end and an error such as a reset both read as "<closed>".
        if (n <= 0) {
            out += "<closed>";
            break;
        }
        out.append(buf, (size_t)n);
        // Once data has come, 50 ms of silence ends the read.
        if (want.empty()) wait_ms = 50;
    }
    return out;
}
