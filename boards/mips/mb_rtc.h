// The sub-CPU's clock chip: latched from the local time by two port bits, then read bit by
// bit over the sub-CPU's clock-synchronous serial channel.
#pragma once
#include <cstdint>
#include <ctime>

// Fills the local time; false when none is available. Tests inject a fixed one.
using MbTimeSource = bool (*)(void* user, struct tm* out);

struct MbRtc {
    MbTimeSource source;  // null: the host's local time
    void* user;
    bool latched;
    uint64_t word;  // 52 bits
    int pos;        // 0-52
};

void mb_rtc_init(MbRtc* r, MbTimeSource source, void* user);
// The time word: seconds, minutes, hours (bits 0-23), weekday Monday 1 ... Sunday 7 (24-27),
// day, month, year within the century (28-51), two-digit fields in BCD.
uint64_t mb_rtc_word(const struct tm* t);
// After a write to port 10 or 11 of the sub-CPU: port 11 bit 5 and port 10 bit 0 both set
// latch the time (once), either clear unlatches.
void mb_rtc_control(MbRtc* r, uint8_t port10, uint8_t port11);
// The next byte (bit k = word bit min(pos + k, 51)) while latched, else -1.
int mb_rtc_read(MbRtc* r);
