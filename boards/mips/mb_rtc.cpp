// The sub-CPU's clock chip.
#include "boards/mips/mb_rtc.h"

namespace {

bool host_local_time(void*, struct tm* out) {
    time_t now = time(nullptr);
    return localtime_r(&now, out) != nullptr;
}
// Packs two decimal digits: 47 becomes 4 << 4 | 7 = 0x47.
uint64_t bcd(int v) { return (uint64_t)((v / 10 % 10) << 4 | v % 10); }

}  // namespace

void mb_rtc_init(MbRtc* r, MbTimeSource source, void* user) {
    *r = MbRtc{};
    r->source = source ? source : host_local_time;
    r->user = user;
}

uint64_t mb_rtc_word(const struct tm* t) {
    int weekday = t->tm_wday == 0 ? 7 : t->tm_wday;
    return bcd(t->tm_sec) | bcd(t->tm_min) << 8 | bcd(t->tm_hour) << 16 | (uint64_t)weekday << 24 |
           bcd(t->tm_mday) << 28 | bcd(t->tm_mon + 1) << 36 | bcd(t->tm_year % 100) << 44;
}

void mb_rtc_control(MbRtc* r, uint8_t port10, uint8_t port11) {
    if (!(port11 & 0x20) || !(port10 & 0x01)) {
        r->latched = false;
        return;
    }
    // A further port write while latched keeps both word and pos, so a read in progress is not
    // restarted.
    if (r->latched) return;
    struct tm t {};
    // Without a time the word is 0 but still latched, so reads deliver zero bits instead of -1.
    r->word = r->source(r->user, &t) ? mb_rtc_word(&t) : 0;
    r->latched = true;
    r->pos = 0;
}

int mb_rtc_read(MbRtc* r) {
    if (!r->latched) return -1;
    int b = 0;
    for (int k = 0; k < 8; k++) {
        // Past the end the last bit repeats: at pos 48 the byte holds bits 48-51 and then four
        // more copies of bit 51.
        int bit = r->pos + k < 51 ? r->pos + k : 51;
        b |= (int)(r->word >> bit & 1) << k;
    }
    r->pos = r->pos + 8 < 52 ? r->pos + 8 : 52;
    return b;
}
