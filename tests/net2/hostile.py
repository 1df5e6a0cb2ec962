#!/usr/bin/env python3
"""A hostile member of a LAN game on 127.0.0.1:27750: junk, truncated, oversized and
forged datagrams, floods of chat and pings, input for other slots and sessions, from its
join until a few seconds into the session (or a minute without one). Tag and game
version of the test game's network identity. Exits 1 when it was never taken in.

As an outsider (hostile.py SECONDS --tag TG --frame N --outsider) it floods a game that
is full for SECONDS and also sprays the players' own sockets (found in /proc/net/udp) with
forged server datagrams; it then exits 1 when it was taken in after all."""
import os
import random
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
import netwire_ref as ref  # noqa: E402

TAG = b"te"
GV = 1
FRAME = 40
OUTSIDER = False
SERVER = ("127.0.0.1", 27750)
seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 8.0
args = sys.argv[2:]
while args:
    a = args.pop(0)
    if a == "--tag":
        TAG = args.pop(0).encode()
    elif a == "--frame":
        FRAME = int(args.pop(0))
    elif a == "--outsider":
        OUTSIDER = True
rng = random.Random(1234)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.setblocking(False)
token, slot, session = 0, 2, 0


def dg(t, value=0, payload=b"", tok=None, ver=2):
    return ref.datagram(ver, t, value, payload, token if tok is None else tok, tag=TAG, game_version=GV)


def send(d):
    try:
        s.sendto(d, SERVER)
    except OSError:
        pass


def drain():
    global token, slot, session, go_at
    while True:
        try:
            d = s.recv(4096)
        except (BlockingIOError, OSError):
            return
        if d[:4] == b"VLN2" and len(d) >= 16:
            t = d[4]
            p = d[16:]
            if t == 2 and p and p[0] != 255:
                slot, token = p[0], struct.unpack("<H", d[14:16])[0]
            if t == 6 and len(p) >= 4:
                session = struct.unpack("<I", p[:4])[0]
                if go_at is None:
                    go_at = time.time()


# The flood runs on into the session by its own clock, so a slow start of the games
# does not use it up in the lobby.
give_up = time.time() + (seconds if OUTSIDER else 60.0)
go_at = None
hello = dg(1, 1, ref.hello_v2(b"%s\x01EVIL\x7f" % b"##", 0, 8, FRAME))


def player_ports():
    """The UDP ports bound on 127.0.0.1 or any address in this namespace, but the server's and ours."""
    ports = set()
    try:
        with open("/proc/net/udp") as f:
            for line in f.readlines()[1:]:
                local = line.split()[1]
                port = int(local.split(":")[1], 16)
                if port not in (SERVER[1], s.getsockname()[1]):
                    ports.add(port)
    except OSError:
        pass
    return sorted(ports)


def spray(n):
    """Forged server datagrams at the players' sockets from a stranger's address."""
    forged = [
        dg(3, 0, ref.roster(0, 0, [(0, 1, b"%s%n")])),  # session over
        dg(6, 0, ref.go(0x12345678, [(0, 1, b"A"), (1, 1, b"B")])),  # a GO of a session nobody started
        dg(8, 0, ref.input_frame(session, n, 0, b"\xff" * FRAME)),  # peer input
        dg(8, 0, ref.input_frame(session, n, 1, b"\x04" + b"\xff" * (FRAME - 1))),
        dg(2, 0, bytes([255, 0]) + bytes(8)),  # a refusal
        dg(14, 0, b"%s%s%s%n"),
        bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 600))),
    ]
    for port in player_ports():
        for d in forged:
            try:
                s.sendto(d, ("127.0.0.1", port))
            except OSError:
                pass

send(hello)
n = 0
while time.time() < (give_up if go_at is None else min(give_up, go_at + seconds)):
    drain()
    if token == 0 and n % 500 == 499:
        send(hello)  # not taken in yet
    n += 1
    kind = n % 12
    if kind == 0:
        send(bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 64))))
    elif kind == 1:
        send(dg(8, 0, ref.input_frame(session, n, slot, bytes(FRAME)))[:-7])  # truncated
    elif kind == 2:
        send(b"VLN2" + bytes(4000))  # oversized
    elif kind == 3:
        send(dg(8, 0, ref.input_frame(session, n, (slot + 1) % 2, b"\xee" * FRAME)))  # another slot
    elif kind == 4:
        send(dg(8, 0, ref.input_frame(session ^ 0x5A5A, n, slot, b"\xdd" * FRAME)))  # another session
    elif kind == 5:
        send(dg(7, 0, b"", tok=token ^ 0x1234))  # forged leave
    elif kind == 6:
        send(dg(14, 0, b"%s %%s %%n flood" % b"##"))
    elif kind == 7:
        send(dg(9, 0, b"\0\0\0\0"))
    elif kind == 8:
        send(dg(4, 0, b"\x01"))
    elif kind == 9:
        send(dg(8, 0, ref.input_frame(session, 0xFFFFFFFF - n, slot, b"\xcc" * FRAME)))  # huge frame numbers
    elif kind == 10:
        send(dg(17, 0, bytes([200]) + b"\xff" * 3))  # rename with a lying length
    else:
        send(ref.datagram(1, 8, 0, b"\x00" * 49))  # version 1 from a version-2 member
    if OUTSIDER and n % 40 == 0:
        spray(n)
    if n % 50 == 0:
        time.sleep(0.002)
print("hostile sent %d datagrams, %s" % (n, "in a session" if go_at else "no session"))
if OUTSIDER:
    sys.exit(1 if token else 0)
sys.exit(0 if token else 1)
