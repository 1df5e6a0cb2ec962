#!/usr/bin/env python3
"""A scriptable fake lobby server on 127.0.0.1 for the client tests.

It binds a free UDP port, prints "port N", then reads one command a line on stdin:
  txo <python expression>  the same from another port
  tx <python expression>   send the datagram the expression builds (netwire_ref names)
                           to the last client address; answers "ok"
  expect <type> <n> <ms>   wait until n datagrams of that type arrived since the last
                           take; answers "rx ver type value token payloadhex" per datagram
                           (oldest first, the others stay queued), then "end"
  take                     answers every queued datagram as "rx ..." lines, then "end"
  auto <on|off>            answer hellos (accept, slot 0), pings, readies and chats
  quit
Received datagrams are decoded with the independent encoder's rules."""
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netwire_ref as ref  # noqa: E402

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
sock.setblocking(False)
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(("127.0.0.1", 0))
client = None
queue = []
auto = False
token = 0x5151
names = {}
ready = {}


def decode(d):
    if d[:4] == b"VLN2" and len(d) >= 16:
        mtype, _, value, length, _tag, _ver, tok = struct.unpack("<BBHH2sHH", d[4:16])
        return 2, mtype, value, tok, d[16:]
    if d[:4] == b"ZVN1" and len(d) >= 10:
        mtype, _, value, length = struct.unpack("<BBHH", d[4:10])
        return 1, mtype, value, 0, d[10:]
    return None


def send(d):
    if client is not None:
        sock.sendto(d, client)


def roster_entries():
    return [(0, ready.get(0, 0), names.get(0, b"ME"))]


def auto_answer(ver, mtype, value, tok, payload):
    if mtype == 1:
        n = payload[0]
        names[0] = payload[1:1 + n]
        send(ref.datagram(ver, 2, value, ref.join_reply(ver, 0, 0, 0, 0, 8, 1, roster_entries()), token))
    elif mtype == 9:
        send(ref.datagram(ver, 10, 0, payload[:4], token))
    elif mtype == 4:
        ready[0] = payload[0]
        send(ref.datagram(ver, 3, 0, ref.roster(0, 0, roster_entries()), token))
    elif mtype == 14:
        send(ref.datagram(ver, 14, 0, b"\x00" + payload, token))
    elif mtype == 17:
        names[0] = payload[1:1 + payload[0]]
        send(ref.datagram(ver, 3, 0, ref.roster(0, 0, roster_entries()), token))


def drain():
    global client
    while True:
        try:
            d, addr = sock.recvfrom(4096)
        except BlockingIOError:
            return
        client = addr
        m = decode(d)
        if m is None:
            continue
        queue.append(m)
        if auto:
            auto_answer(*m)


def line(m):
    ver, mtype, value, tok, payload = m
    return "rx %d %d %d %d %s" % (ver, mtype, value, tok, payload.hex() or "-")


def out(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


out("port %d" % sock.getsockname()[1])
while True:
    r, _, _ = select.select([sys.stdin, sock], [], [], 1.0)
    if sock in r:
        drain()
    if sys.stdin not in r:
        continue
    cmd = sys.stdin.readline()
    if not cmd:
        break
    cmd = cmd.strip()
    drain()
    if cmd.startswith("tx "):
        send(eval(cmd[3:], vars(ref)))
        out("ok")
    elif cmd.startswith("txo "):
        if client is not None:
            other.sendto(eval(cmd[4:], vars(ref)), client)
        out("ok")
    elif cmd.startswith("expect "):
        _, mtype, n, ms = cmd.split()
        mtype, n = int(mtype), int(n)
        deadline = time.monotonic() + int(ms) / 1000.0
        while True:
            drain()
            got = [m for m in queue if m[1] == mtype]
            if len(got) >= n or time.monotonic() >= deadline:
                break
            time.sleep(0.002)
        for m in got[:n]:
            queue.remove(m)
            out(line(m))
        out("end")
    elif cmd == "take":
        time.sleep(0.02)
        drain()
        for m in queue:
            out(line(m))
        queue.clear()
        out("end")
    elif cmd.startswith("auto "):
        auto = cmd.split()[1] == "on"
        out("ok")
    elif cmd == "quit":
        break
