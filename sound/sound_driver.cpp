// Translated sound driver: per-address lookup, guards, idle skip and chunked run.
#include "sound/sound_driver.h"

#include <cstdio>
#include <cstdlib>

#include "sound/m37702_exec.h"
#include "sound/m37702_internal.h"

namespace {

// Lookup: 24-bit address -> 256-byte page -> per-address, per-M/X entry index + 1.
constexpr int kPages = 1 << 16;
struct XlatPage {
    const SndXlat* slot[256][4];
};

// Per entry, what the run loop needs: its key (addr | M/X << 24) and its guess of the
// next instruction, the entry that ran after it last time (at first the one that follows
// it in memory under the same M/X). The guess is used only when its key matches PG:PC
// and M/X, so branches, calls and returns mostly skip the lookup too.
// The entry's prefix, RAM check, operand bytes and handler are copied in beside them.
struct XlatRun {
    uint32_t key;
    uint8_t prefixed;
    uint8_t checked;
    const uint8_t* operands;  // after the opcode
    M377OpFn handler;         // kM377Ops[opcode]
    const SndXlat* x;
    XlatRun* next;
};
// Matches no key (M/X is at most 3): the guess when there is none.
XlatRun g_no_guess = {0xFFFFFFFFu, 0, 0, nullptr, nullptr, nullptr, &g_no_guess};

inline uint32_t xlat_key(uint32_t addr, unsigned mx) { return addr | mx << 24; }

struct XlatIndex {
    const SndXlatTable* table;
    XlatPage** page_of;  // kPages entries; null = no translation in that page
    XlatPage* pages;
    XlatRun* runs;       // one per entry
    // Where a run stopped: the first guess of the next run.
    XlatRun* resume;
};
XlatIndex g_index;

void free_index() {
    free(g_index.page_of);
    free(g_index.pages);
    free(g_index.runs);
    g_index = XlatIndex{};
}

bool g_skip_running;

inline uint32_t pgpc(const M377State* s) { return (uint32_t)s->PG << 16 | s->PC; }

// Whether m377_check_irqs has anything to do now: a due timer or conversion, or a
// pending line that interrupts are open for. Skipping it otherwise changes nothing.
inline bool irq_check_due(const M377State* s) {
    uint32_t open = (s->PS & M377_I) ? 0u : s->pending;
    if (open | s->timer_running) {  // one test for both in the common case
        if (open) return true;
        for (uint32_t r = s->timer_running; r; r &= r - 1)
            if (s->timer_due[__builtin_ctz(r)] <= s->cycles) return true;
    }
    return s->analog_due - 1 < s->cycles;  // 0 (no conversion) wraps to the largest count
}

}  // namespace

extern const SndXlatTable snd_translated_program __attribute__((weak)) = {nullptr, 0};

bool snd_xlat_install(const SndXlatTable* table) {
    free_index();
    if (!table) return true;
    if (table->count < 0 || (table->count > 0 && !table->entries)) {
        printf("[SND] translated driver table is malformed (%d entries)\n", (int)table->count);
        return false;
    }
    // Validate and count pages first.
    uint16_t* page_of = (uint16_t*)calloc(kPages, sizeof(uint16_t));  // page index + 1 while building
    if (!page_of) {
        printf("[SND] no memory for the translated driver lookup\n");
        return false;
    }
    int32_t pages = 0;
    for (int32_t i = 0; i < table->count; i++) {
        const SndXlat& x = table->entries[i];
        int need = x.len > 0 && x.len <= (int)sizeof x.bytes
                       ? (x.prefixed ? 1 : 0) + m377_insn_length(x.bytes + (x.prefixed ? 1 : 0), x.mx)
                       : -1;
        bool sorted = i == 0 || table->entries[i - 1].addr < x.addr ||
                      (table->entries[i - 1].addr == x.addr && table->entries[i - 1].mx < x.mx);
        bool opcode_ok = x.len > 0 && x.len <= (int)sizeof x.bytes && x.bytes[x.prefixed ? 1 : 0] == x.opcode &&
                         (!x.prefixed || x.bytes[0] == 0x42);
        if (x.addr > 0xFFFFFF || x.mx > 3 || need != x.len || !sorted || !opcode_ok) {
            printf("[SND] translated driver entry %d at %06X (M/X=%u) is malformed or out of order\n", (int)i,
                   (unsigned)(x.addr & 0xFFFFFF), (unsigned)x.mx);
            free(page_of);
            return false;
        }
        uint32_t p = x.addr >> 8;
        if (!page_of[p]) page_of[p] = (uint16_t)++pages;
    }
    XlatPage* pool = (XlatPage*)calloc((size_t)(pages ? pages : 1), sizeof(XlatPage));
    XlatPage** direct = (XlatPage**)calloc(kPages, sizeof(XlatPage*));
    XlatRun* runs = (XlatRun*)calloc((size_t)(uint32_t)table->count + 1, sizeof(XlatRun));
    if (!pool || !direct || !runs) {
        printf("[SND] no memory for the translated driver lookup\n");
        free(page_of);
        free(pool);
        free(direct);
        free(runs);
        return false;
    }
    for (int32_t i = 0; i < table->count; i++) {
        const SndXlat& x = table->entries[i];
        XlatPage* page = &pool[page_of[x.addr >> 8] - 1];
        direct[x.addr >> 8] = page;
        page->slot[x.addr & 0xFF][x.mx] = &x;
    }
    free(page_of);
    for (int32_t i = 0; i < table->count; i++) {
        const SndXlat& x = table->entries[i];
        uint32_t after = (x.addr & 0xFF0000) | ((x.addr + x.len) & 0xFFFF);
        XlatPage* page = direct[after >> 8];
        const SndXlat* follow = page ? page->slot[after & 0xFF][x.mx] : nullptr;
        runs[i].key = xlat_key(x.addr, x.mx);
        runs[i].prefixed = x.prefixed;
        runs[i].checked = x.checked;
        runs[i].operands = x.bytes + 1 + x.prefixed;
        runs[i].handler = kM377Ops[x.opcode];
        runs[i].x = &x;
        runs[i].next = follow ? &runs[follow - table->entries] : &g_no_guess;
    }
    g_index.runs = runs;
    g_index.resume = &g_no_guess;
    g_index.table = table;
    g_index.page_of = direct;
    g_index.pages = pool;
    return true;
}

const SndXlatTable* snd_xlat_table() { return g_index.table; }

int m377_code_matches(M377State* s, uint32_t addr, const uint8_t* expected, int n) {
    for (int i = 0; i < n; i++)
        if (s->read8(s->user, (addr + (uint32_t)i) & 0xFFFFFF) != expected[i]) return 0;
    return 1;
}

void m377_xlat_fault(M377State* s, uint32_t addr, const char* reason) {
    printf("[SND] TRANSLATED DRIVER: %s at %06X (M/X=%u) -- sound stopped\n", reason, (unsigned)addr,
           (unsigned)((s->PS >> 4) & 3));
    fflush(stdout);
    s->halted = 1;
    s->fault_addr = addr;
    s->fault_opcode = 0xFFFF;
}

void snd_xlat_banner() {
    printf("[SND] translated sound program (%d instructions)\n", g_index.table ? (int)g_index.table->count : 0);
}

namespace {

// The translation for addr under mx when the prediction missed; null after a fault.
__attribute__((noinline)) const SndXlat* xlat_lookup(M377State* s, uint32_t addr, unsigned mx) {
    const XlatPage* page = g_index.page_of ? g_index.page_of[addr >> 8] : nullptr;
    if (!page) {
        m377_xlat_fault(s, addr, "no translation for this address");
        return nullptr;
    }
    const SndXlat* const* slots = page->slot[addr & 0xFF];
    const SndXlat* x = slots[mx];
    if (!x) {
        bool any = slots[0] || slots[1] || slots[2] || slots[3];
        m377_xlat_fault(s, addr, any ? "no translation for this M/X" : "no translation for this address");
    }
    return x;
}

__attribute__((noinline)) bool xlat_code_differs(M377State* s, const SndXlat* x) {
    if (m377_code_matches(s, x->addr, x->bytes, x->len)) return false;
    m377_xlat_fault(s, x->addr, "RAM code differs from ROM");
    return true;
}

}  // namespace

void snd_xlat_run(M377State* s, uint64_t target) {
    XlatRun* const runs = g_index.runs;  // the table does not change during a run
    const SndXlat* const base = g_index.table ? g_index.table->entries : nullptr;
    XlatRun* guess = g_index.resume ? g_index.resume : &g_no_guess;
    XlatRun* prev = nullptr;
    uint8_t at = s->pc_history_pos;  // only this loop moves it
    while (s->cycles < target) {
        if (__builtin_expect(s->halted, 0)) break;
        if (__builtin_expect(irq_check_due(s), 0)) m377_check_irqs(s);
        if (__builtin_expect(s->wait, 0)) {
            s->cycles = target;
            break;
        }
        uint16_t pc = s->PC;
        uint32_t addr = (uint32_t)s->PG << 16 | pc;
        uint32_t key = addr | (uint32_t)(s->PS & (M377_M | M377_X)) << 20;
        XlatRun* r = guess;
        if (__builtin_expect(r->key != key, 0)) {
            const SndXlat* found = xlat_lookup(s, addr, key >> 24);
            if (!found) break;
            r = &runs[found - base];
            if (prev) prev->next = r;
        }
        prev = r;
        guess = r->next;
        if (__builtin_expect(r->checked, 0) && xlat_code_differs(s, r->x)) break;
        s->pc_history[at] = pc;
        at = (uint8_t)((at + 1) & 63);
        s->pc_history_pos = at;
        // The opcode (and prefix) fetch through the translation's bytes.
        uint8_t pre = r->prefixed;
        s->b_select = pre;
        s->fetch_ptr = r->operands;
        s->PC = (uint16_t)(pc + 1 + pre);
        s->cycles += 2u + pre;
        r->handler(s);  // m377_execute without the extra call and table
        s->fetch_ptr = nullptr;
    }
    g_index.resume = guess;
}

bool snd_idle_guard_dp_internal(const M377State* s) {
    uint16_t a = (uint16_t)(s->DPR + 0x81);
    return a >= 0x0080 && a <= 0x03FF;
}

bool snd_idle_guard_stack(const M377State* s) { return (uint32_t)s->S + 3 <= 0x37F; }

uint64_t m377_idle_skip(M377State* s, uint64_t target, const SndIdleConfig* cfg) {
    if (!cfg || g_skip_running || s->pending || s->halted || s->wait || (s->PS & 0x30) != 0x20) return 0;
    uint32_t at = pgpc(s);
    const SndIdleLoop* loop = nullptr;
    for (int32_t i = 0; i < cfg->count; i++)
        if (at == cfg->loops[i].head || at == cfg->loops[i].second) loop = &cfg->loops[i];
    if (!loop) return 0;
    uint64_t next = m377_next_event(s);
    uint64_t limit = target < next ? target : next;
    uint64_t start = s->cycles;
    if (start + 96 >= limit || (cfg->guard && !cfg->guard(s))) return 0;
    g_skip_running = true;
    uint64_t irqs = s->irq_count;
    auto disturbed = [&]() { return s->halted || s->irq_count != irqs; };
    if (at == loop->second) {
        snd_xlat_run(s, s->cycles + 1);
        if (disturbed() || pgpc(s) != loop->head) goto done;
    }
    {
        uint64_t p = s->cycles;
        snd_xlat_run(s, s->cycles + 1);
        if (disturbed()) goto done;
        snd_xlat_run(s, s->cycles + 1);
        if (disturbed() || pgpc(s) != loop->head) goto done;
        uint64_t q = s->cycles, period = q - p;
        if (period == 0 || q + 3 * period >= limit) goto done;
        s->cycles = q + ((limit - q) / period - 2) * period;
    }
done:
    g_skip_running = false;
    return s->cycles - start;
}

void m377_run_chunked(M377State* s, uint64_t target, const SndIdleConfig* cfg) {
    while (s->cycles < target && !s->halted) {
        m377_idle_skip(s, target, cfg);
        if (s->cycles >= target) break;
        uint64_t left = target - s->cycles;
        snd_xlat_run(s, s->cycles + (left < 64 ? left : 64));
    }
}

static const SndIdleLoop kBaseLoops[2] = {{0x00C0DD, 0x00C0DF}, {0x00C0FF, 0x00C101}};
const SndIdleConfig kSndIdleBase = {kBaseLoops, 2, snd_idle_guard_dp_internal};

uint64_t snd_idle_skip(M377State* s, uint64_t target) { return m377_idle_skip(s, target, &kSndIdleBase); }
