#!/usr/bin/env python3
"""Fake clients against the LAN server (netd_host on a stepped clock) on 127.0.0.1.
Run inside a private network namespace by lan_server_suite (run_python.cpp)."""
import os
import select
import socket
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
import netwire_ref as ref  # noqa: E402

HOST = os.path.join(os.environ.get("NET2_BIN_DIR", "."), "netd_host")
PORT = 27750
FS = 8  # frame size of the test server
SERVER = ("127.0.0.1", PORT)
HELLO, JOIN, ROSTER, READY, START, GO, LEAVE, INPUT, PING, PONG, GOACK, DISC, DISCR, CHAT = range(1, 15)
RENAME = 17


def parse(d):
    if d[:4] == b"VLN2":
        t, _, v, n, tag, gv, tok = struct.unpack("<BBHH2sHH", d[4:16])
        return 2, t, v, tok, d[16:16 + n]
    t, _, v, n = struct.unpack("<BBHH", d[4:10])
    return 1, t, v, 0, d[10:10 + n]


class Server:
    def __init__(self, capacity=4, frame_size=FS, port=PORT, alone=0):
        self.p = subprocess.Popen([HOST, str(port), str(capacity), str(frame_size), str(alone)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = []
        first = self.p.stdout.readline()
        while first.startswith("[NETD]"):
            self.lines.append(first.strip())
            first = self.p.stdout.readline()
        self.started = first.strip() == "ready"

    def cmd(self, c):
        self.p.stdin.write(c + "\n")
        self.p.stdin.flush()
        while True:
            line = self.p.stdout.readline()
            if not line or line.strip() == "ok":
                return
            self.lines.append(line.strip())

    def tick(self, adv=0):
        if adv:
            self.cmd("adv %d" % adv)
        self.cmd("tick")

    def close(self):
        if self.p.poll() is None:
            self.p.stdin.write("quit\n")
            self.p.stdin.flush()
            self.p.wait(5)


class Member:
    def __init__(self):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.s.bind(("127.0.0.1", 0))
        self.token = 0
        self.slot = None
        self.ver = 2

    def send(self, ver, t, value=0, payload=b"", token=None, **kw):
        self.s.sendto(ref.datagram(ver, t, value, payload, self.token if token is None else token, **kw),
                      SERVER)

    def raw(self, d):
        self.s.sendto(d, SERVER)

    def rx(self, wait=0.05):
        out = []
        while select.select([self.s], [], [], wait)[0]:
            out.append(parse(self.s.recv(2048)))
            wait = 0.01
        return out

    def of(self, t, msgs):
        return [m for m in msgs if m[1] == t]

    def close(self):
        self.s.close()


class Base(unittest.TestCase):
    capacity = 4
    alone = 0  # 1: a running session ends with a single player left

    def setUp(self):
        self.srv = Server(self.capacity, alone=self.alone)
        self.assertTrue(self.srv.started)
        self.members = []

    def tearDown(self):
        self.srv.close()
        for m in self.members:
            m.close()

    def member(self, name=b"P", ver=2):
        m = Member()
        m.ver = ver
        self.members.append(m)
        return m

    def join(self, name=b"P", ver=2):
        m = self.member(name, ver)
        if ver == 2:
            m.send(2, HELLO, 7, ref.hello_v2(name, 0, 8, FS))
        else:
            m.send(1, HELLO, 7, ref.hello_v1(name))
        self.srv.tick()
        msgs = m.rx()
        j = m.of(JOIN, msgs)
        self.assertEqual(len(j), 1)
        ver_, _, value, tok, p = j[0]
        self.assertEqual(value, 7)
        self.assertNotEqual(p[0], 255)
        m.slot, m.token = p[0], tok
        if ver == 2:
            self.assertNotEqual(tok, 0)
        for o in self.members:
            o.rx(0.01)
        return m

    def session(self, n=2):
        ms = [self.join(b"P%d" % i) for i in range(n)]
        for m in ms:
            m.send(2, READY, 1, b"\x01")
        self.srv.tick()
        ms[0].send(2, START, 2)
        self.srv.tick()
        gos = {}
        for m in ms:
            g = m.of(GO, m.rx())
            self.assertEqual(len(g), 1)
            gos[m.slot] = g[0]
        sid = struct.unpack("<I", gos[ms[0].slot][4][:4])[0]
        for m in ms:
            m.send(2, GOACK, 0, struct.pack("<H", gos[m.slot][2]))
        self.srv.tick()
        for m in ms:
            m.rx(0.01)
        return ms, sid


class Validation(Base):
    def test_bad_datagrams_get_no_answer(self):
        m = self.member()
        good = ref.datagram(2, DISC, 0, b"")
        cases = [
            b"",
            b"VLN2",
            b"XXXX" + good[4:],
            good[:15],
            ref.header(2, DISC, 0, 5) + b"abc",          # length field too long
            ref.header(2, DISC, 0, 0) + b"ab",           # length field too short
            ref.datagram(2, DISC, 0, b"", tag=b"qq"),    # another game
            b"\xff" * 1113,
        ]
        for d in cases:
            m.raw(d)
            self.srv.tick()
            self.assertEqual(m.rx(0.02), [], d[:20])
        m.raw(good)
        self.srv.tick()
        r = m.of(DISCR, m.rx())
        self.assertEqual(len(r), 1)
        p = r[0][4]
        self.assertEqual(p[1:1 + p[0]], b"HOST")

    def test_hello_refusals(self):
        cases = [
            ("short v2 hello", ref.datagram(2, HELLO, 9, b"\x05ab"), 7),
            ("frame size", ref.datagram(2, HELLO, 9, ref.hello_v2(b"A", 0, 8, FS + 1)), 4),
            ("game version", ref.datagram(2, HELLO, 9, ref.hello_v2(b"A", 0, 8, FS), game_version=4), 4),
        ]
        for what, d, reason in cases:
            m = self.member()
            m.raw(d)
            self.srv.tick()
            j = m.of(JOIN, m.rx())
            self.assertEqual(len(j), 1, what)
            self.assertEqual(j[0][2], 9, what)
            self.assertEqual(j[0][4][0], 255, what)
            self.assertEqual(j[0][4][6], reason, what)

    def test_non_member_ping_is_refused_as_not_member(self):
        m = self.member()
        m.send(2, PING, 0, b"\x01\x02\x03")  # too short: nothing
        self.srv.tick()
        self.assertEqual(m.rx(0.02), [])
        m.send(2, PING, 0, b"\x01\x02\x03\x04")
        self.srv.tick()
        j = m.of(JOIN, m.rx())
        self.assertEqual(len(j), 1)
        self.assertEqual(j[0][4][0], 255)
        self.assertEqual(j[0][4][6], 8)
        m.send(1, PING, 0, b"\x01\x02\x03\x04")
        self.srv.tick()
        j = m.of(JOIN, m.rx())
        self.assertEqual(j[0][0], 1)

    def test_names_are_cleaned(self):
        m = self.join(b"A\x01B\x7fC")
        m.send(2, RENAME, 0, bytes([20]) + b"x\x02" + b"y" * 30)
        self.srv.tick()
        r = m.of(ROSTER, m.rx())
        self.assertEqual(len(r), 1)
        p = r[0][4]
        self.assertEqual(p[9:9 + p[8]], b"x" + b"y" * 14)
        # a hello's name keeps its printable bytes only
        b = self.member()
        hello = bytes([5]) + b"A\x01B\x7fC" + struct.pack("<BBHB", 0, 8, FS, 0)
        b.send(2, HELLO, 4, hello + bytes(128 - len(hello)))
        self.srv.tick()
        r = b.of(ROSTER, b.rx())
        self.assertIn(b"\x03ABC", r[0][4])


class Membership(Base):
    def test_v1_datagram_from_v2_member_not_heard(self):
        m = self.join()
        for _ in range(3):
            self.srv.tick(2000)
            m.send(1, PING, 0, b"\x00\x00\x00\x00")
            self.srv.tick()
        self.assertTrue(any("timeout slot %d" % m.slot in l for l in self.srv.lines), self.srv.lines)

    def test_forged_token_from_member_address_ignored(self):
        a = self.join(b"A")
        b = self.join(b"B")
        a.send(2, LEAVE, 0, b"", token=(a.token ^ 0x5555) or 1)
        self.srv.tick()
        self.assertEqual(b.of(ROSTER, b.rx()), [])
        a.send(2, PING, 0, b"\x01\x00\x00\x00", token=a.token ^ 1)
        self.srv.tick()
        self.assertEqual(a.of(PONG, a.rx()), [])
        a.send(2, PING, 0, b"\x01\x00\x00\x00")
        self.srv.tick()
        self.assertEqual(len(a.of(PONG, a.rx())), 1)
        a.send(2, LEAVE)
        self.srv.tick()
        r = b.of(ROSTER, b.rx())
        self.assertEqual(len(r), 1)
        self.assertEqual(r[0][4][5], 1)  # one member left

    def test_tokens_differ_between_members(self):
        ms = [self.join(b"M%d" % i) for i in range(4)]
        self.assertEqual(len({m.token for m in ms}), 4)

    def test_minimum_payloads(self):
        a = self.join(b"A")
        cases = [(READY, b"", ROSTER), (PING, b"\x01\x02\x03", PONG), (CHAT, b"", CHAT),
                 (RENAME, b"", ROSTER), (GOACK, b"\x01", None)]
        for t, p, answer in cases:
            a.send(2, t, 0, p)
            self.srv.tick()
            self.assertEqual(a.rx(0.02), [], t)

    def test_start_needs_everyone_ready(self):
        a = self.join(b"A")
        b = self.join(b"B")
        a.send(2, READY, 0, b"\x01")
        self.srv.tick()
        a.rx(), b.rx()
        a.send(2, START)
        self.srv.tick()
        self.assertEqual(a.rx(0.02), [])
        self.assertEqual(b.rx(0.02), [])
        b.send(2, READY, 0, b"\x01")
        b.send(2, START)
        self.srv.tick()
        self.assertEqual(len(a.of(GO, a.rx())), 1)
        self.assertTrue(any("race start: session" in l for l in self.srv.lines))

    def test_joining_a_running_session_is_refused(self):
        self.session(2)
        m = self.member()
        m.send(2, HELLO, 3, ref.hello_v2(b"late", 0, 8, FS))
        self.srv.tick()
        j = m.of(JOIN, m.rx())
        self.assertEqual(j[0][4][0], 255)
        self.assertEqual(j[0][4][6], 2)


class Capacity(Base):
    def fill(self, expected):
        taken = 0
        for i in range(18):
            m = self.member()
            m.send(2, HELLO, 1, ref.hello_v2(b"C%d" % i, 0, 8, FS))
            self.srv.tick()
            j = m.of(JOIN, m.rx(0.02))
            if j and j[0][4][0] != 255:
                taken += 1
            elif j:
                self.assertEqual(j[0][4][6], 1)  # room full
        self.assertEqual(taken, expected)

    def test_limits(self):
        for cap, expected in [(1, 2), (3, 3), (20, 16)]:
            self.srv.close()
            for m in self.members:
                m.close()
            self.members = []
            self.srv = Server(cap)
            self.fill(expected)


class Session(Base):
    def test_input_relay_rules(self):
        (a, b, c), sid = self.session(3)
        good = ref.input_frame(sid, 0, a.slot, b"12345678")
        cases = [
            ("wrong session", ref.input_frame(sid ^ 1, 0, a.slot, b"12345678"), False),
            ("other slot", ref.input_frame(sid, 0, b.slot, b"12345678"), False),
            ("short", good[:-1], False),
            ("long", good + b"x", False),
            ("good", good, True),
        ]
        for what, p, relayed in cases:
            a.send(2, INPUT, 0, p)
            self.srv.tick()
            for o in (b, c):
                got = o.of(INPUT, o.rx(0.02))
                self.assertEqual(len(got), 1 if relayed else 0, what)
                if relayed:
                    self.assertEqual(got[0][4], p)
                    self.assertEqual(got[0][3], o.token)  # each recipient's own token
            self.assertEqual(a.of(INPUT, a.rx(0.01)), [], what)

    def test_relays_keep_their_order_among_other_messages(self):
        # Everything one tick makes reaches each member in the order it was made, relays
        # held for a batch included.
        (a, b, c), sid = self.session(3)
        a.send(2, INPUT, 0, ref.input_frame(sid, 0, a.slot, b"a0a0a0a0"))
        b.send(2, INPUT, 0, ref.input_frame(sid, 0, b.slot, b"b0b0b0b0"))
        a.send(2, CHAT, 0, b"hi")
        a.send(2, INPUT, 0, ref.input_frame(sid, 1, a.slot, b"a1a1a1a1"))
        b.send(2, PING, 0, b"\1\2\3\4")
        self.srv.tick()

        def seen(m):
            return [(t, p[9:] if t == INPUT else p) for _, t, _, _, p in m.rx()]

        chat = (CHAT, bytes([a.slot]) + b"hi")
        self.assertEqual(seen(c), [(INPUT, b"a0a0a0a0"), (INPUT, b"b0b0b0b0"), chat,
                                   (INPUT, b"a1a1a1a1")])
        self.assertEqual(seen(b), [(INPUT, b"a0a0a0a0"), chat, (INPUT, b"a1a1a1a1"),
                                   (PONG, b"\1\2\3\4")])
        self.assertEqual(seen(a), [(INPUT, b"b0b0b0b0"), chat])

    def test_input_outside_session_dropped(self):
        a = self.join(b"A")
        b = self.join(b"B")
        a.send(2, INPUT, 0, ref.input_frame(0, 0, a.slot, b"12345678"))
        self.srv.tick()
        self.assertEqual(b.rx(0.02), [])

    def test_go_resent_until_acked(self):
        a = self.join(b"A")
        b = self.join(b"B")
        for m in (a, b):
            m.send(2, READY, 0, b"\x01")
        a.send(2, START)
        self.srv.tick()
        ga = a.of(GO, a.rx())[0]
        gb = b.of(GO, b.rx())[0]
        self.assertNotEqual(ga[2], gb[2])
        a.send(2, GOACK, 0, struct.pack("<H", ga[2]))
        self.srv.tick()
        for step, expect in [(400, 0), (100, 1), (200, 0), (300, 1), (500, 1)]:
            for m in (a, b):
                m.send(2, PING, 0, b"\0\0\0\0")
            self.srv.tick(step)
            self.assertEqual(len(a.of(GO, a.rx(0.02))), 0)
            g = b.of(GO, b.rx(0.02))
            self.assertEqual(len(g), expect, step)
            if g:
                self.assertEqual(g[0][2], gb[2])
        b.send(2, GOACK, 0, struct.pack("<H", gb[2] ^ 1))  # wrong token: still resent
        self.srv.tick(500)
        self.assertEqual(len(b.of(GO, b.rx(0.02))), 1)
        b.send(2, GOACK, 0, struct.pack("<H", gb[2]))
        self.srv.tick(600)
        self.assertEqual(b.of(GO, b.rx(0.02)), [])

    def test_session_end_reasons(self):
        # everyone left
        (a, b), sid = self.session(2)
        a.send(2, LEAVE)
        self.srv.tick()
        self.assertFalse(any("session over" in l for l in self.srv.lines))
        b.send(2, LEAVE)
        self.srv.tick()
        self.assertTrue(any("session over (everyone left); back to lobby" in l for l in self.srv.lines))

    def keep_alive(self, ms, total, step, with_input=None):
        t = 0
        frame = 0
        while t < total:
            for m in ms:
                m.send(2, PING, 0, b"\0\0\0\0")
            if with_input:
                a, sid = with_input
                a.send(2, INPUT, 0, ref.input_frame(sid, frame, a.slot, b"abcdefgh"))
                frame += 1
            self.srv.tick(step)
            for m in ms:
                m.rx(0.0)
            t += step

    def test_no_traffic_and_time_limit(self):
        (a, b), sid = self.session(2)
        self.keep_alive([a, b], 88000, 4000)
        self.assertFalse(any("session over" in l for l in self.srv.lines))
        self.keep_alive([a, b], 4000, 4000)
        self.assertTrue(any("session over (no traffic); back to lobby" in l for l in self.srv.lines))
        r = a.of(ROSTER, a.rx())
        self.srv.lines.clear()
        for m in (a, b):
            m.send(2, READY, 0, b"\x01")
        self.srv.tick()
        a.send(2, START)
        self.srv.tick()
        g = a.of(GO, a.rx())[0]
        sid2 = struct.unpack("<I", g[4][:4])[0]
        self.assertNotEqual(sid2, sid)
        self.keep_alive([a, b], 896000, 4000, with_input=(a, sid2))
        self.assertFalse(any("session over" in l for l in self.srv.lines), self.srv.lines[-3:])
        self.keep_alive([a, b], 8000, 4000, with_input=(a, sid2))
        self.assertTrue(any("session over (time limit); back to lobby" in l for l in self.srv.lines))

    def test_session_goes_on_when_one_of_three_leaves(self):
        (a, b, c), sid = self.session(3)
        c.send(2, LEAVE)
        self.srv.tick()
        a.send(2, INPUT, 0, ref.input_frame(sid, 1, a.slot, b"12345678"))
        self.srv.tick()
        self.assertEqual(len(b.of(INPUT, b.rx())), 1)
        self.assertFalse(any("session over" in l for l in self.srv.lines))


class TwoCabinets(Base):
    """A link of two cabinets: the session is over for one when the other quits."""
    capacity = 2
    alone = 1

    def running_rosters(self, m):
        return [r[4][0] for r in m.of(ROSTER, m.rx())]

    def test_one_leaving_ends_it_for_the_other(self):
        (a, b), sid = self.session(2)
        b.rx()
        a.send(2, LEAVE)
        self.srv.tick()
        self.assertTrue(any("session over (a player left); back to lobby" in l for l in self.srv.lines))
        self.assertEqual(self.running_rosters(b)[-1], 0)

    def test_a_silent_member_ends_it_too(self):
        (a, b), sid = self.session(2)
        for _ in range(3):
            b.send(2, PING, 0, b"\0\0\0\0")
            self.srv.tick(2000)
        self.assertTrue(any("timeout slot %d" % a.slot in l for l in self.srv.lines), self.srv.lines[-3:])
        self.assertTrue(any("session over (a player left)" in l for l in self.srv.lines))

    def test_the_host_stopping_ends_it(self):
        (a, b), sid = self.session(2)
        a.rx()
        self.srv.close()
        self.assertEqual(self.running_rosters(a)[-1], 0)


class Chat(Base):
    def test_cleaning_and_flood_limit(self):
        a = self.join(b"A")
        b = self.join(b"B")
        a.send(2, CHAT, 0, b"   hello \x01there   ")
        self.srv.tick()
        got = b.of(CHAT, b.rx())
        self.assertEqual(got[0][4], bytes([a.slot]) + b"hello there")
        self.assertEqual(len(a.of(CHAT, a.rx())), 1)  # the sender too
        a.send(2, CHAT, 0, b"    ")
        self.srv.tick()
        self.assertEqual(b.rx(0.02), [])
        a.send(2, CHAT, 0, b"ab\xe2\x82")  # cut UTF-8 sequence at the end
        self.srv.tick()
        self.assertEqual(b.of(CHAT, b.rx())[0][4][1:], b"ab")
        self.srv.tick(2000)
        passed = 0
        for i in range(6):
            a.send(2, CHAT, 0, b"line %d" % i)
            self.srv.tick(100)
            passed += len(b.of(CHAT, b.rx(0.02)))
        self.assertEqual(passed, 5)
        self.srv.tick(1500)  # 2 s after the first of the six
        a.send(2, CHAT, 0, b"again")
        self.srv.tick()
        self.assertEqual(len(b.of(CHAT, b.rx())), 1)


class Port(unittest.TestCase):
    def test_busy_port_fails(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("0.0.0.0", PORT))
        srv = Server()
        self.assertFalse(srv.started)
        srv.p.wait(5)
        s.close()
        srv = Server()
        self.assertTrue(srv.started)
        self.assertTrue(any("hosting on UDP port 27750 (zv, 4 players)" in l for l in srv.lines))
        srv.close()


if __name__ == "__main__":
    unittest.main(verbosity=1)
