// Codec bytes against the independent Python encoder, and the checks each side makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/net_wire.h"

namespace {

// The encoder's golden output has to be made with the same tag, version and legacy setting, or the
// bytes differ in every case. Legacy is on so that the parsers accept version 1 datagrams too.
NetConfig golden_cfg() {
    NetConfig c = net_default_config;
    c.game_tag[0] = 'z';
    c.game_tag[1] = 'v';
    c.version = 3;
    c.legacy = 1;
    return c;
}

std::string hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// Each output line is a case name and its datagram in hex. If the script cannot run, the map stays
// empty, which the golden test reports as its own failure.
std::map<std::string, std::string> python_golden() {
    std::map<std::string, std::string> out;
    std::string cmd = std::string("python3 ") + NET_TEST_DIR + "/netwire_ref.py golden";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[8192];
    while (fgets(line, sizeof line, p)) {
        char name[128];
        static char h[8192];
        // The widths are one below the array sizes, leaving room for the terminator. Lines without
        // both fields are passed over.
        if (sscanf(line, "%127s %8191s", name, h) == 2) out[name] = h;
    }
    pclose(p);
    return out;
}

const NetRosterEntry kRoster[2] = {{0, 1, "ALICE"}, {3, 0, "BOB"}};
const NetRoomEntry kRooms[2] = {{1, 3, 0, 2, 8, 1, "Main"}, {7, 3, 1, 4, 6, 0, "Night race"}};

// A case is a function and not finished bytes, so the list can be made first and the test supplies
// buffer and configuration when it runs each one.
typedef std::function<size_t(uint8_t* dgram, const NetConfig* cfg)> Builder;

// One datagram: payload from fill, header from the arguments.
Builder msg(int v, uint8_t type, uint16_t value, uint16_t token,
            std::function<size_t(uint8_t*)> fill) {
    // Captures by value, since the builder is called long after msg and its arguments are gone.
    return [=](uint8_t* d, const NetConfig* cfg) {
        uint8_t p[NET_MAX_PAYLOAD];
        // A null fill means a message without payload, as for start and leave.
        size_t n = fill ? fill(p) : 0;
        return net_wire_datagram(d, cfg, v, type, value, token, p, n);
    };
}

// The names are the keys under which the Python side prints its bytes, so a case added or renamed
// here needs the same change there.
std::vector<std::pair<std::string, Builder>> codec_cases() {
    std::vector<std::pair<std::string, Builder>> c;
    for (int v = 1; v <= 2; v++) {
        std::string pre = "v" + std::to_string(v) + "_";
        // Version 1 has no token on the wire, so it gets 0. The two bytes of 0x1234 differ, which
        // makes a swapped byte order visible.
        uint16_t t = v == 2 ? 0x1234 : 0;
        // Hello passes token 0 in both versions, unlike the messages below that use t.
        c.push_back({pre + "hello_plain", msg(v, MSG_HELLO, 5, 0, [v](uint8_t* p) {
                         return v == 1 ? net_wire_hello_v1(p, "ALICE", 0)
                                       : net_wire_hello_v2(p, "ALICE", 0, 2, 1, "");
                     })});
        c.push_back({pre + "join_ok", msg(v, MSG_JOIN_REPLY, 5, t, [v](uint8_t* p) {
                         return net_wire_join_reply(p, v, 3, 0, 0, 0, 8, 1, kRoster, 2);
                     })});
        // Same roster as the accepted reply, but with 255 where that one passes slot 3, and with a
        // reason.
        c.push_back({pre + "join_refused", msg(v, MSG_JOIN_REPLY, 5, t, [v](uint8_t* p) {
                         return net_wire_join_reply(p, v, 255, 1, 0, JOIN_RUNNING, 8, 1, kRoster, 2);
                     })});
        // Four different bytes in the number again show the byte order, as do the numbers in go,
        // input and ping.
        c.push_back({pre + "roster", msg(v, MSG_ROSTER, 0, t, [](uint8_t* p) {
                         return net_wire_roster(p, 1, 0xDEADBEEF, kRoster, 2);
                     })});
        c.push_back({pre + "ready", msg(v, MSG_READY, 9, t, [](uint8_t* p) { return net_wire_byte(p, 1); })});
        c.push_back({pre + "start", msg(v, MSG_START, 10, t, nullptr)});
        c.push_back({pre + "go", msg(v, MSG_GO, 0x4321, t, [](uint8_t* p) {
                         return net_wire_go(p, 0x01020304, kRoster, 2);
                     })});
        c.push_back({pre + "leave", msg(v, MSG_LEAVE, 0, t, nullptr)});
        c.push_back({pre + "input", msg(v, MSG_INPUT, 0, t, [](uint8_t* p) {
                         const uint8_t data[4] = {0x10, 0x20, 0x30, 0x40};
                         return net_wire_input(p, 0xA1B2C3D4, 258, 3, data, 4);
                     })});
        c.push_back({pre + "ping", msg(v, MSG_PING, 0, t, [](uint8_t* p) { return net_wire_u32(p, 0x89ABCDEF); })});
        c.push_back({pre + "ping_reply",
                     msg(v, MSG_PING_REPLY, 0, t, [](uint8_t* p) { return net_wire_u32(p, 0x89ABCDEF); })});
        c.push_back({pre + "go_ack", msg(v, MSG_GO_ACK, 0, t, [](uint8_t* p) { return net_wire_u16(p, 0x4321); })});
        c.push_back({pre + "discover", msg(v, MSG_DISCOVER, 0, 0, nullptr)});
        c.push_back({pre + "discover_reply", msg(v, MSG_DISCOVER_REPLY, 0, 0, [v](uint8_t* p) {
                         // The literal is split because a hex escape takes every hex digit that
                         // follows: "\x01A" would be the single character 0x1A. In the rename and
                         // chat history cases a non-hex character ends the escape.
                         return v == 1 ? net_wire_discover_reply_v1(p, 1, 2, "host\x01" "A")
                                       : net_wire_discover_reply_v2(p, "host\x01" "A", 2, 1, 0);
                     })});
        c.push_back({pre + "chat", msg(v, MSG_CHAT, 0, t, [](uint8_t* p) {
                         return net_wire_chat(p, "hello there", 11);
                     })});
        c.push_back({pre + "chat_relay", msg(v, MSG_CHAT, 0, t, [](uint8_t* p) {
                         return net_wire_chat_relay(p, 3, "hi", 2);
                     })});
        c.push_back({pre + "room_list_req", msg(v, MSG_ROOM_LIST_REQ, 0, t, nullptr)});
        c.push_back({pre + "room_list", msg(v, MSG_ROOM_LIST, 0, t, [v](uint8_t* p) {
                         return net_wire_room_list(p, v, kRooms, 2);
                     })});
        c.push_back({pre + "rename", msg(v, MSG_RENAME, 0, t, [](uint8_t* p) {
                         return net_wire_rename(p, "\x7fNEW NAME");
                     })});
        // The two versions carry the room number in different places: version 1 as a payload byte,
        // version 2 in the header's token field with no payload.
        if (v == 1)
            c.push_back({pre + "close_room",
                         msg(v, MSG_CLOSE_ROOM, 0, 0, [](uint8_t* p) { return net_wire_byte(p, 7); })});
        else
            c.push_back({pre + "close_room", msg(v, MSG_CLOSE_ROOM, 0, 7, nullptr)});
        c.push_back({pre + "chat_history", msg(v, MSG_CHAT_HISTORY, 0, t, [](uint8_t* p) {
                         return net_wire_chat_history(p, 3600, "CARL", "old\x02 line");
                     })});
    }
    // These cases differ only in the hello's contents, so the helpers fix type and value and leave
    // the interesting arguments open.
    auto h1 = [](const char* name, int room) {
        return msg(1, MSG_HELLO, 6, 0, [=](uint8_t* p) { return net_wire_hello_v1(p, name, room); });
    };
    auto h2 = [](const char* name, int mode, int cap, int fs, const char* room, uint16_t token) {
        return msg(2, MSG_HELLO, 6, token, [=](uint8_t* p) {
            return net_wire_hello_v2(p, name, mode, (uint8_t)cap, (uint16_t)fs, room);
        });
    };
    // Room 3 adds a byte after the name, giving 1 + 3 + 1 = 5 bytes of payload. Room 255 adds none
    // and gives 4, as the size table below confirms.
    c.push_back({"v1_hello_room3", h1("BOB", 3)});
    c.push_back({"v1_hello_room255", h1("BOB", 255)});
    c.push_back({"v1_hello_empty", h1("", 0)});
    // Twenty characters, four more than the 16 a name may take on the wire.
    c.push_back({"v1_hello_long", h1("ABCDEFGHIJKLMNOPQRST", 0)});
    c.push_back({"v2_hello_empty", h2("", 0, 2, 1, "", 0)});
    c.push_back({"v2_hello_unprintable", h2("\x01\x02\x7f", 0, 2, 1, "", 0)});
    // The accented letter is two bytes in UTF-8, both outside ASCII, so the two encoders must
    // treat such bytes alike.
    c.push_back({"v2_hello_utf8", h2("Jos\xc3\xa9", 0, 8, 24, "", 0)});
    // The room to join, 7, travels in the token field and not in the payload.
    c.push_back({"v2_hello_join7", h2("BOB", 1, 8, 24, "", 7)});
    c.push_back({"v2_hello_create", h2("BOB", 2, 8, 1024, "My\x01 Room", 0)});
    // Both strings are too long, the name for its 16 bytes and the room name for its 24, so both
    // cuts happen in one datagram.
    c.push_back({"v2_hello_create_long", h2("ABCDEFGHIJKLMNOPQRST", 2, 16, 1024,
                                            "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR", 0)});
    return c;
}

TEST(NetWireGolden, CodecMatchesIndependentEncoder) {
    auto golden = python_golden();
    ASSERT_FALSE(golden.empty()) << "the Python encoder did not run";
    NetConfig cfg = golden_cfg();
    auto cases = codec_cases();
    // Together with the lookup below this catches a case missing on either side. The loop alone
    // would not notice one that only Python has.
    EXPECT_EQ(cases.size(), golden.size()) << "both sides list the same cases";
    for (auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        uint8_t d[NET_MAX_DATAGRAM];
        size_t n = build(d, &cfg);
        ASSERT_GT(n, 0u);
        // Has to come before golden[name], which would insert an empty entry for an unknown name.
        ASSERT_TRUE(golden.count(name)) << "no Python case " << name;
        EXPECT_EQ(hex(d, n), golden[name]);
    }
}

TEST(NetWireHello, SizesFollowTheHelloTable) {
    uint8_t p[NET_MAX_PAYLOAD];
    // v1_len is one length byte plus wire_name, plus one more for a room from 1 to 254: ALICE in
    // room 9 gives 1 + 5 + 1 = 7. wire_name is the length after cutting, dropping unprintable
    // bytes and replacing an empty name.
    struct Row { const char* name; int room; size_t v1_len; size_t wire_name; };
    const Row rows[] = {
        {"ALICE", 0, 6, 5}, {"ALICE", 9, 7, 5}, {"", 0, 2, 1}, {"\x05\x7f", 254, 3, 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", 0, 17, 16}, {"BOB", 255, 4, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(net_wire_hello_v1(p, r.name, r.room), r.v1_len);
        EXPECT_EQ(p[0], r.wire_name);
        for (int mode = 0; mode <= 2; mode++) {
            // The buffer starts out non-zero, so the zero check below proves that the builder
            // clears the tail itself.
            memset(p, 0xAA, sizeof p);
            // The length is 128 whatever the name and mode. The room name passed has 28
            // characters, so mode 2 must cut it to 24.
            EXPECT_EQ(net_wire_hello_v2(p, r.name, mode, 4, 1, "ROOMROOMROOMROOMROOMROOMROOM"), 128u);
            EXPECT_EQ(p[0], r.wire_name);
            size_t n = p[0];
            // The mode follows the name, and the room name's length comes three bytes after the
            // mode. For ALICE, n is 5: mode at 6, room length at 10, room name from 11, and in
            // mode 2 zeros from 35 on.
            EXPECT_EQ(p[n + 1], mode);
            // A room name is written only in mode 2. The other modes store length 0 although the
            // caller passes a name.
            EXPECT_EQ(p[n + 5], mode == 2 ? 24 : 0);
            for (size_t i = n + 6 + p[n + 5]; i < 128; i++) ASSERT_EQ(p[i], 0) << i;
        }
    }
    // An empty name becomes "?".
    net_wire_hello_v2(p, "\x01", 0, 2, 1, "");
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], '?');
}

// ---- Validation ----

std::vector<uint8_t> dg(int v, uint8_t type, const std::vector<uint8_t>& payload, const NetConfig& cfg,
                       uint16_t token = 1) {
    // Starts at the largest size so the builder has room, then shrinks to what was written.
    std::vector<uint8_t> d(NET_MAX_DATAGRAM);
    size_t n = net_wire_datagram(d.data(), &cfg, v, type, 0, token, payload.data(), payload.size());
    d.resize(n);
    return d;
}

// Feeds the same datagrams to the client's and the server's parser, which must agree on which ones
// to accept.
TEST(NetWireCheck, ClientAndServerTable) {
    NetConfig legacy = golden_cfg();
    NetConfig modern = legacy;
    modern.legacy = 0;
    NetConfig other_tag = legacy;
    other_tag.game_tag[1] = 'x';
    NetConfig other_version = legacy;
    other_version.version = 4;

    auto good2 = dg(2, MSG_ROSTER, {0, 0, 0, 0, 0, 0}, legacy, 0x77);
    auto good1 = dg(1, MSG_ROSTER, {0, 0, 0, 0, 0, 0}, legacy);
    // The broken variants are copies of a good datagram with one thing changed, so a rejection can
    // come only from that change.
    auto short2 = good2;
    short2[8]--;  // length field one byte short of the datagram
    auto long2 = good2;
    long2[8]++;
    auto short1 = good1;
    short1[8]--;
    auto foreign_magic = good2;
    foreign_magic[0] = 'X';
    auto tagged_other = dg(2, MSG_ROSTER, {1, 2}, other_tag);
    auto from_other_version = dg(2, MSG_ROSTER, {0}, other_version);
    // Nine bytes are one fewer than the version 1 header of 10.
    std::vector<uint8_t> tiny(good2.begin(), good2.begin() + 9);
    // Twelve bytes would do for a version 1 header, but this datagram's magic calls for the 16 of
    // version 2. The parser must check the length again once it knows the version.
    std::vector<uint8_t> v2_cut(good2.begin(), good2.begin() + 12);

    // The version is compared only in accepted rows, so rejected ones just hold 0.
    struct Row { const char* what; const std::vector<uint8_t>* d; const NetConfig* cfg; bool ok; int version; };
    const Row rows[] = {
        {"v2 good", &good2, &legacy, true, 2},
        {"v2 without legacy", &good2, &modern, true, 2},
        {"v1 with legacy", &good1, &legacy, true, 1},
        {"v1 without legacy", &good1, &modern, false, 0},
        {"v2 one byte short", &short2, &legacy, false, 0},
        {"v2 one byte long", &long2, &legacy, false, 0},
        {"v1 one byte short", &short1, &legacy, false, 0},
        {"foreign magic", &foreign_magic, &legacy, false, 0},
        {"other game tag", &tagged_other, &legacy, false, 0},
        {"another game version", &from_other_version, &legacy, true, 2},
        {"below 10 bytes", &tiny, &legacy, false, 0},
        {"v2 magic, 12 bytes", &v2_cut, &legacy, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NetWireMsg m{};
        EXPECT_EQ(net_wire_parse_client(r.cfg, r.d->data(), r.d->size(), &m), r.ok);
        NetWireMsg s{};
        EXPECT_EQ(net_wire_parse_server(r.cfg, r.d->data(), r.d->size(), &s), r.ok);
        if (r.ok) {
            EXPECT_EQ(m.version, r.version);
            EXPECT_EQ(m.type, MSG_ROSTER);
            // The payload pointer refers into the datagram itself, so the buffer must outlive the
            // message. The header is 10 bytes in version 1 and 16 in version 2, which leaves 22 -
            // 16 = 6 for good2.
            EXPECT_EQ(m.payload, r.d->data() + (r.version == 1 ? 10 : 16));
            EXPECT_EQ(m.length, r.d->size() - (r.version == 1 ? 10 : 16));
        }
    }
    NetWireMsg m{};
    ASSERT_TRUE(net_wire_parse_client(&legacy, good2.data(), good2.size(), &m));
    EXPECT_EQ(m.token, 0x77);
    ASSERT_TRUE(net_wire_parse_server(&legacy, from_other_version.data(), from_other_version.size(), &m));
    EXPECT_EQ(m.game_version, 4) << "the server sees the other version and refuses a hello";
    ASSERT_TRUE(net_wire_parse_client(&legacy, good1.data(), good1.size(), &m));
    // m is reused after a datagram with a non-zero token, so the parser must write 0 for version 1
    // and not leave the field alone.
    EXPECT_EQ(m.token, 0);
}

TEST(NetWireCheck, DiscoveryReplies) {
    NetConfig legacy = golden_cfg();
    NetConfig modern = legacy;
    modern.legacy = 0;
    uint8_t p[NET_MAX_PAYLOAD];
    size_t n2 = net_wire_discover_reply_v2(p, "lan\x01host", 3, 1, 0);
    // The payload is copied out of p here, because the version 1 reply is built in the same buffer
    // next.
    auto v2 = dg(2, MSG_DISCOVER_REPLY, std::vector<uint8_t>(p, p + n2), legacy, 1);
    size_t n1 = net_wire_discover_reply_v1(p, 0, 2, "old");
    auto v1 = dg(1, MSG_DISCOVER_REPLY, std::vector<uint8_t>(p, p + n1), legacy);
    auto v2_short = v2;
    v2_short[8]--;
    auto v2_wrong_type = v2;
    // Byte 4 of the header is the message type. The rest stays a valid reply, so the type alone
    // must cause the rejection.
    v2_wrong_type[4] = MSG_ROSTER;
    auto v2_empty = dg(2, MSG_DISCOVER_REPLY, {}, legacy);
    // The length byte promises a name of 5. With the six bytes that follow the empty name in
    // v2_open_no_rooms, that would take 1 + 5 + 6 = 12 bytes, and only 9 are there.
    auto v2_name_over = dg(2, MSG_DISCOVER_REPLY, {5, 'a', 'b', 0, 0, 0, 0, 0, 0}, legacy);
    // In version 1 the name length is the third byte. It says 2 here and one character follows.
    // The next case ends before that byte.
    auto v1_name_over = dg(1, MSG_DISCOVER_REPLY, {0, 1, 2, 'x'}, legacy);
    auto v1_two = dg(1, MSG_DISCOVER_REPLY, {0, 1}, legacy);
    auto v2_open_no_rooms = dg(2, MSG_DISCOVER_REPLY, {0, 1, 0, 0, 0, 0, 0}, legacy);
    struct Row { const char* what; const std::vector<uint8_t>* d; const NetConfig* cfg; bool ok; };
    const Row rows[] = {
        {"v2", &v2, &legacy, true}, {"v1 legacy", &v1, &legacy, true}, {"v1 modern", &v1, &modern, false},
        {"v2 short", &v2_short, &legacy, false}, {"v2 type", &v2_wrong_type, &legacy, false},
        {"v2 empty", &v2_empty, &legacy, false}, {"v2 name past end", &v2_name_over, &legacy, false},
        {"v1 name past end", &v1_name_over, &legacy, false}, {"v1 two bytes", &v1_two, &legacy, false},
        {"v2 no rooms", &v2_open_no_rooms, &legacy, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NetDiscoverReply rep;
        EXPECT_EQ(net_wire_parse_discovery(r.cfg, r.d->data(), r.d->size(), &rep), r.ok);
    }
    NetDiscoverReply rep;
    ASSERT_TRUE(net_wire_parse_discovery(&legacy, v2.data(), v2.size(), &rep));
    // The unprintable byte between the two halves is gone after the round trip.
    EXPECT_STREQ(rep.host_name, "lanhost");
    EXPECT_EQ(rep.players, 3);
    EXPECT_EQ(rep.running, 1) << "closed with a room: running";
    ASSERT_TRUE(net_wire_parse_discovery(&legacy, v2_open_no_rooms.data(), v2_open_no_rooms.size(), &rep));
    // Running needs both a room and a closed lobby: the earlier reply was closed with one room,
    // this one is open with none.
    EXPECT_EQ(rep.running, 0) << "no rooms: not running";
    ASSERT_TRUE(net_wire_parse_discovery(&legacy, v1.data(), v1.size(), &rep));
    // Neither number given to the version 1 builder is 1, so the room count is supplied by the
    // parser.
    EXPECT_EQ(rep.rooms, 1);
    EXPECT_STREQ(rep.host_name, "old");
}

// A block is a count followed by entries of slot, ready flag, name length and name. The result is
// the number of entries kept, or -1 if the block is malformed.
TEST(NetWireRoster, BlockTable) {
    struct Row { const char* what; std::vector<uint8_t> block; int result; };
    // All 17 entries are really present, so only the count can be the reason for refusing the
    // block. The block of 16 marks the highest count accepted.
    std::vector<uint8_t> seventeen = {17};
    for (int i = 0; i < 17; i++) seventeen.insert(seventeen.end(), {(uint8_t)i, 0, 1, 'a'});
    std::vector<uint8_t> sixteen = {16};
    for (int i = 0; i < 16; i++) sixteen.insert(sixteen.end(), {(uint8_t)i, 0, 1, 'a'});
    const Row rows[] = {
        {"count 0", {0}, 0},
        {"count 17", seventeen, -1},
        {"count 16", sixteen, 16},
        {"missing count", {}, -1},
        {"two entries", {2, 0, 1, 1, 'A', 5, 0, 2, 'B', 'C'}, 2},
        {"entry cut in its fixed bytes", {1, 0, 1}, -1},
        {"name past the end", {1, 0, 1, 3, 'A'}, -1},
        {"slot 16 read past", {2, 16, 1, 1, 'X', 2, 0, 1, 'Y'}, 1},
        {"count says more than present", {3, 0, 1, 1, 'A'}, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NetRosterEntry e[NET_MAX_ROSTER];
        EXPECT_EQ(net_parse_roster(r.block.data(), r.block.size(), 0, e), r.result);
    }
    NetRosterEntry e[NET_MAX_ROSTER];
    // Three entries in one block: slot 16, which is out of range, then slot 2 with ready value 7
    // and a 20-byte name, then slot 9 with a name of one unprintable byte.
    std::vector<uint8_t> odd = {3, 16, 1, 1, 'X', 2, 7, 20};
    // The letters run from a to t, with an unprintable byte in place of d.
    for (int i = 0; i < 20; i++) odd.push_back(i == 3 ? 0x01 : 'a' + i);
    odd.insert(odd.end(), {9, 0, 1, 0x7F});
    // Two and not three, since the entry for slot 16 is read past without being stored. The cut
    // name must still be stepped over by its full 20 bytes, or slot 9 would be read from the wrong
    // place.
    ASSERT_EQ(net_parse_roster(odd.data(), odd.size(), 0, e), 2);
    EXPECT_EQ(e[0].slot, 2);
    // Any non-zero ready byte is stored as 1, here 7.
    EXPECT_EQ(e[0].ready, 1);
    // The cut to 16 comes before the dropping, which leaves 15 characters ending in p. The other
    // order would have kept q as well.
    EXPECT_STREQ(e[0].name, "abcefghijklmnop") << "cut to 16 wire bytes, unprintable dropped";
    EXPECT_EQ(e[1].slot, 9);
    EXPECT_STREQ(e[1].name, "?");
}

TEST(NetWireRooms, ListReadingStopsAtFirstMisfit) {
    uint8_t p[NET_MAX_PAYLOAD];
    NetRoomEntry rooms[40];
    for (int i = 0; i < 40; i++) {
        rooms[i] = NetRoomEntry{(uint16_t)(i + 1), 3, 0, 1, 8, 0, ""};
        snprintf(rooms[i].name, sizeof rooms[i].name, "room%02d-abcdefghijklmnopqrstuvw", i);
    }
    NetRoomEntry out[NET_MAX_ROOMS];
    for (int v = 1; v <= 2; v++) {
        SCOPED_TRACE(v);
        size_t n = net_wire_room_list(p, v, rooms, 2);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(net_wire_parse_room_list(v, p, n, out), 2);
        // One missing byte spoils only the last entry. The list is not refused as a whole, unlike
        // a roster block.
        EXPECT_EQ(net_wire_parse_room_list(v, p, n - 1, out), 1) << "second entry cut";
        EXPECT_STREQ(out[0].name, rooms[0].name);
        EXPECT_EQ(out[0].capacity, v == 1 ? 8 : rooms[0].capacity);
        // Version 1 entries carry neither capacity nor game version, so the parser fills in 8 and
        // 1. The 3 given to the builder is lost on the way.
        EXPECT_EQ(out[0].game_version, v == 1 ? 1 : 3);
        // The bytes of the second entry are still there, but the count byte now says one and must
        // be obeyed.
        p[0] = 1;
        EXPECT_EQ(net_wire_parse_room_list(v, p, n, out), 1) << "count byte limits";
        // One-letter names keep 35 rooms small enough for a single payload, so the limit on rooms
        // is tested and not the payload size.
        NetRoomEntry many[35];
        for (int i = 0; i < 35; i++) many[i] = NetRoomEntry{(uint16_t)i, 3, 0, 0, 8, 0, "r"};
        n = net_wire_room_list(p, v, many, 35);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(net_wire_parse_room_list(v, p, n, out), 32) << "at most 32 kept";
    }
}

// Each limit is tried at the last size that fits and at one more. Builders report a refusal by
// returning 0, so callers must check for that before sending.
TEST(NetWireLimits, OversizedPayloadNotBuilt) {
    NetConfig cfg = golden_cfg();
    uint8_t d[NET_MAX_DATAGRAM + 64];
    uint8_t p[NET_MAX_PAYLOAD + 1] = {};
    EXPECT_EQ(net_wire_datagram(d, &cfg, 2, MSG_INPUT, 0, 0, p, NET_MAX_PAYLOAD), NET_MAX_DATAGRAM);
    EXPECT_EQ(net_wire_datagram(d, &cfg, 2, MSG_INPUT, 0, 0, p, NET_MAX_PAYLOAD + 1), 0u);
    // The input message puts 9 bytes in front of the data, so 1088 bytes of data give 1097.
    EXPECT_EQ(net_wire_input(d, 1, 1, 0, p, 1088), 1097u);
    EXPECT_EQ(net_wire_input(d, 1, 1, 0, p, 1089), 0u);
    EXPECT_EQ(net_wire_chat(d, "x", 0), 0u);
    // The text has no terminator. The chat builder goes by the length passed, accepts 1 to 96
    // bytes and adds none of its own, so 96 in gives 96 out.
    char text[98];
    memset(text, 'a', sizeof text);
    EXPECT_EQ(net_wire_chat(d, text, 96), 96u);
    EXPECT_EQ(net_wire_chat(d, text, 97), 0u);
}

// Runs builder and parser against each other, where the golden test covers the building side only.
TEST(NetWireHello, ServerReadsWhatClientBuilds) {
    uint8_t p[NET_MAX_PAYLOAD];
    NetHello h;
    size_t n = net_wire_hello_v2(p, "RACER", 2, 4, 24, "Fast");
    ASSERT_TRUE(net_wire_parse_hello(2, p, n, &h));
    EXPECT_STREQ(h.name, "RACER");
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.capacity, 4);
    EXPECT_EQ(h.frame_size, 24);
    EXPECT_STREQ(h.room_name, "Fast");
    // The fixed size is part of the format: one byte less is refused even though only padding is
    // missing.
    EXPECT_FALSE(net_wire_parse_hello(2, p, n - 1, &h)) << "v2 hello is 128 bytes";
    n = net_wire_hello_v1(p, "OLD", 5);
    ASSERT_TRUE(net_wire_parse_hello(1, p, n, &h));
    // The room byte follows the name here, so the whole hello is 1 + 3 + 1 = 5 bytes.
    EXPECT_EQ(h.room, 5);
    // Overwrites the length byte of the version 1 hello still in p. A name has to be 1 to 16 bytes
    // long, so 0 and 17 are the nearest values outside.
    p[0] = 0;
    EXPECT_FALSE(net_wire_parse_hello(1, p, n, &h)) << "name length 0";
    p[0] = 17;
    EXPECT_FALSE(net_wire_parse_hello(1, p, n, &h)) << "name length 17";
}

}  // namespace
