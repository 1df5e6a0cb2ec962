/*
 * Moves the calling process into a network namespace of its own and raises the loopback interface
 * there, which a new namespace starts with down. The outcome is kept, so later calls repeat the
 * first answer and never unshare twice.
 */
#include "tests/net/netns.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static bool loopback_up() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strcpy(ifr.ifr_name, "lo");
    // The current flags are read first so that setting the two bits keeps the others.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    close(fd);
    return ok;
}

bool net_test_private_netns() {
    static int state = 0;  // 0 untried, 1 in, -1 failed
    if (state) return state > 0;
    // Failure is recorded before trying, so each early return leaves -1 behind for later calls.
    state = -1;
    // As root (CI) a plain network namespace; otherwise one inside a user namespace.
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        perror("unshare");
        return false;
    }
    if (!loopback_up()) {
        perror("loopback up");
        return false;
    }
    state = 1;
    return true;
}
