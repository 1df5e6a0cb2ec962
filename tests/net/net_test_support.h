// Test support for the network client: a stepped project clock and the Python fake
// lobby server as a child process driven over pipes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/net_client.h"

struct SteppedClock {
    uint64_t ns;
    void install();
    void advance_ms(uint32_t ms) { ns += (uint64_t)ms * 1000000ull; }
    static void remove();
};

struct LobbyRx {
    int ver, type, value, token;
    std::vector<uint8_t> payload;
};

class FakeLobby {
public:
    bool start();
    void stop();
    int port() const { return port_; }
    // Sends the datagram that the Python expression builds.
    void tx(const std::string& expr);
    // The same from another port of the same host.
    void tx_other(const std::string& expr);
    // Waits (real time) for n datagrams of a type.
    std::vector<LobbyRx> expect(int type, int n = 1, int ms = 2000);
    // Everything received since the last take or expect.
    std::vector<LobbyRx> take();
    void set_auto(bool on);
    ~FakeLobby() { stop(); }

private:
    std::vector<std::string> command(const std::string& cmd, const char* last);
    int pid_ = -1, to_ = -1;
    FILE* from_ = nullptr;
    int port_ = 0;
};

// Ticks the client (the project clock standing still) until pred holds, for up to 10 s
// of real time.
bool net_tick_until(bool (*pred)());
std::string net_test_hex(const std::vector<uint8_t>& v);
// Starts the lobby answering by itself and connects the client to it until it is online.
bool net_test_join_auto_lobby(FakeLobby& lobby);
// Starts, in the background for 3 s, a responder on 127.0.0.1:27750 that answers LAN
// discovery probes as one open game hosted by "HOSTY" (inside the test's namespace).
bool net_test_start_lan_responder();

// The client record of the tests: the defaults with a two-letter game tag, the version,
// capacity, frame size and switch prefix given, and the session noun "race".
inline NetConfig net_test_config(const char* tag, int version, int capacity, int frame_size, const char* env_prefix) {
    NetConfig c = net_default_config;
    c.game_tag[0] = tag[0];
    c.game_tag[1] = tag[1];
    c.version = version;
    c.capacity = capacity;
    c.frame_size = frame_size;
    c.env_prefix = env_prefix;
    c.session_noun = "race";
    return c;
}
