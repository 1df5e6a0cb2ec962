#!/usr/bin/env python3
"""Independent encoder of the network play datagrams, for golden tests and the fake
lobby server. Written with struct, apart from the C++ codec."""
import struct
import sys

PORT = 27750
TAG = b"zv"
GAME_VERSION = 3


def printable(b):
    return bytes(c for c in b if c >= 0x20 and c != 0x7F)


def header(ver, mtype, value, length, token=0, tag=TAG, game_version=GAME_VERSION):
    if ver == 1:
        return b"ZVN1" + struct.pack("<BBHH", mtype, 0, value, length)
    return b"VLN2" + struct.pack("<BBHH2sHH", mtype, 0, value, length, tag, game_version, token)


def datagram(ver, mtype, value=0, payload=b"", token=0, **kw):
    return header(ver, mtype, value, len(payload), token, **kw) + payload


def wire_name(name):
    n = printable(name)[:16]
    return n if n else b"?"


def hello_v1(name, room=0):
    n = wire_name(name)
    out = bytes([len(n)]) + n
    if 1 <= room <= 254:
        out += bytes([room])
    return out


def hello_v2(name, mode, capacity, frame_size, room_name=b""):
    n = wire_name(name)
    r = printable(room_name)[:24] if mode == 2 else b""
    out = bytes([len(n)]) + n + struct.pack("<BBHB", mode, capacity, frame_size, len(r)) + r
    assert len(out) <= 128
    return out + bytes(128 - len(out))


def roster_block(entries):
    out = bytes([len(entries)])
    for slot, ready, name in entries:
        out += struct.pack("<BBB", slot, ready, len(name)) + name
    return out


def join_reply(ver, slot, running, session, reason=0, limit=0, frame_size=0, entries=()):
    out = struct.pack("<BBI", slot, running, session)
    if ver == 2:
        out += struct.pack("<BBH", reason, limit, frame_size)
    return out + roster_block([] if slot == 255 else list(entries))


def roster(running, session, entries):
    return struct.pack("<BI", running, session) + roster_block(entries)


def go(session, entries):
    return struct.pack("<I", session) + roster_block(entries)


def input_frame(session, frame, slot, data):
    return struct.pack("<IIB", session, frame, slot) + data


def discover_reply_v2(host, players, rooms, is_open):
    h = printable(host)[:16]
    return bytes([len(h)]) + h + struct.pack("<HHH", players, rooms, is_open)


def discover_reply_v1(running, players, host):
    h = printable(host)[:16]
    return struct.pack("<BBB", running, players, len(h)) + h


def room_list(ver, rooms):
    out = bytes([len(rooms)])
    for rid, gver, running, players, cap, mine, name in rooms:
        if ver == 1:
            out += struct.pack("<BBBBB", rid, running, players, mine, len(name)) + name
        else:
            out += struct.pack("<HHBBBBB", rid, gver, running, players, cap, mine, len(name)) + name
    return out


def rename(name):
    n = wire_name(name)
    return bytes([len(n)]) + n


def chat_history(age, name, text):
    n = printable(name)[:16]
    return struct.pack("<IB", age, len(n)) + n + printable(text)[:96]


ROSTER = [(0, 1, b"ALICE"), (3, 0, b"BOB")]
ROOMS = [(1, 3, 0, 2, 8, 1, b"Main"), (7, 3, 1, 4, 6, 0, b"Night race")]


def golden_cases():
    """(name, datagram) pairs; the C++ test builds the same names with the codec."""
    c = []
    for v in (1, 2):
        t = 0x1234 if v == 2 else 0
        c.append((f"v{v}_hello_plain", datagram(v, 1, 5, hello_v1(b"ALICE") if v == 1
                  else hello_v2(b"ALICE", 0, 2, 1), 0)))
        c.append((f"v{v}_join_ok", datagram(v, 2, 5, join_reply(v, 3, 0, 0, 0, 8, 1, ROSTER), t)))
        c.append((f"v{v}_join_refused", datagram(v, 2, 5, join_reply(v, 255, 1, 0, 2, 8, 1), t)))
        c.append((f"v{v}_roster", datagram(v, 3, 0, roster(1, 0xDEADBEEF, ROSTER), t)))
        c.append((f"v{v}_ready", datagram(v, 4, 9, b"\x01", t)))
        c.append((f"v{v}_start", datagram(v, 5, 10, b"", t)))
        c.append((f"v{v}_go", datagram(v, 6, 0x4321, go(0x01020304, ROSTER), t)))
        c.append((f"v{v}_leave", datagram(v, 7, 0, b"", t)))
        c.append((f"v{v}_input", datagram(v, 8, 0, input_frame(0xA1B2C3D4, 258, 3, b"\x10\x20\x30\x40"), t)))
        c.append((f"v{v}_ping", datagram(v, 9, 0, struct.pack("<I", 0x89ABCDEF), t)))
        c.append((f"v{v}_ping_reply", datagram(v, 10, 0, struct.pack("<I", 0x89ABCDEF), t)))
        c.append((f"v{v}_go_ack", datagram(v, 11, 0, struct.pack("<H", 0x4321), t)))
        c.append((f"v{v}_discover", datagram(v, 12, 0, b"", 0)))
        c.append((f"v{v}_discover_reply", datagram(v, 13, 0, discover_reply_v1(1, 2, b"host\x01A") if v == 1
                  else discover_reply_v2(b"host\x01A", 2, 1, 0), 0)))
        c.append((f"v{v}_chat", datagram(v, 14, 0, b"hello there", t)))
        c.append((f"v{v}_chat_relay", datagram(v, 14, 0, b"\x03hi", t)))
        c.append((f"v{v}_room_list_req", datagram(v, 15, 0, b"", t)))
        c.append((f"v{v}_room_list", datagram(v, 16, 0, room_list(v, ROOMS), t)))
        c.append((f"v{v}_rename", datagram(v, 17, 0, rename(b"\x7fNEW NAME"), t)))
        c.append((f"v{v}_close_room", datagram(v, 18, 0, b"\x07", 0) if v == 1 else datagram(v, 18, 0, b"", 7)))
        c.append((f"v{v}_chat_history", datagram(v, 19, 0, chat_history(3600, b"CARL", b"old\x02 line"), t)))
    # The hello table: name cut and filtered, "?" for empty, room modes, room byte.
    c.append(("v1_hello_room3", datagram(1, 1, 6, hello_v1(b"BOB", 3))))
    c.append(("v1_hello_room255", datagram(1, 1, 6, hello_v1(b"BOB", 255))))
    c.append(("v1_hello_empty", datagram(1, 1, 6, hello_v1(b""))))
    c.append(("v1_hello_long", datagram(1, 1, 6, hello_v1(b"ABCDEFGHIJKLMNOPQRST"))))
    c.append(("v2_hello_empty", datagram(2, 1, 6, hello_v2(b"", 0, 2, 1))))
    c.append(("v2_hello_unprintable", datagram(2, 1, 6, hello_v2(b"\x01\x02\x7f", 0, 2, 1))))
    c.append(("v2_hello_utf8", datagram(2, 1, 6, hello_v2("Jos\u00e9".encode(), 0, 8, 24))))
    c.append(("v2_hello_join7", datagram(2, 1, 6, hello_v2(b"BOB", 1, 8, 24), 7)))
    c.append(("v2_hello_create", datagram(2, 1, 6, hello_v2(b"BOB", 2, 8, 1024, b"My\x01 Room"))))
    c.append(("v2_hello_create_long", datagram(2, 1, 6,
              hello_v2(b"ABCDEFGHIJKLMNOPQRST", 2, 16, 1024, b"R" * 40))))
    return c


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "golden":
        for name, d in golden_cases():
            print(name, d.hex())
    else:
        print("usage: netwire_ref.py golden", file=sys.stderr)
        sys.exit(2)
