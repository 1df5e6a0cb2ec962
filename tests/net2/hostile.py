#!/usr/bin/env python3
"""A hostile member of a LAN game on 127.0.0.1:27750: junk, truncated, oversized and
forged datagrams, floods of chat and pings, input for other slots and sessions, from its
join until a few seconds into the session (or a minute without one). Tag and game
version of the test game's network identity. Exits 1 when it was never taken in."""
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
SERVER = ("127.0.0.1", 27750)
seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 8.0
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
give_up = time.time() + 60.0
go_at = None
hello = dg(1, 1, ref.hello_v2(b"%s\x01EVIL\x7f" % b"##", 0, 8, 40))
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
        send(dg(8, 0, ref.input_frame(session, n, slot, bytes(40)))[:-7])  # truncated
    elif kind == 2:
        send(b"VLN2" + bytes(4000))  # oversized
    elif kind == 3:
        send(dg(8, 0, ref.input_frame(session, n, (slot + 1) % 2, b"\xee" * 40)))  # another slot
    elif kind == 4:
        send(dg(8, 0, ref.input_frame(session ^ 0x5A5A, n, slot, b"\xdd" * 40)))  # another session
    elif kind == 5:
        send(dg(7, 0, b"", tok=token ^ 0x1234))  # forged leave
    elif kind == 6:
        send(dg(14, 0, b"%s %%s %%n flood" % b"##"))
    elif kind == 7:
        send(dg(9, 0, b"\0\0\0\0"))
    elif kind == 8:
        send(dg(4, 0, b"\x01"))
    elif kind == 9:
        send(dg(8, 0, ref.input_frame(session, 0xFFFFFFFF - n, slot, b"\xcc" * 40)))  # huge frame numbers
    elif kind == 10:
        send(dg(17, 0, bytes([200]) + b"\xff" * 3))  # rename with a lying length
    else:
        send(ref.datagram(1, 8, 0, b"\x00" * 49))  # version 1 from a version-2 member
    if n % 50 == 0:
        time.sleep(0.002)
print("hostile sent %d datagrams, %s" % (n, "in a session" if go_at else "no session"))
sys.exit(0 if token else 1)
