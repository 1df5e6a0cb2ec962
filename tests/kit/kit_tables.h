// The sorted dispatch tables of a hand-written translation, for any guest CPU whose
// translated functions take the guest address and whose table holds an ascending address
// list, a parallel 16-bit handler index and the handler functions (addrs, index, fns,
// count).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

// A translated routine: named, taking the guest address it is entered at, and covering
// the guest addresses lo..hi. The head opens the body; each CPU's kit adds its state and
// the dispatch switch.
#define KIT_ROUTINE_DECL(name) int name(uint32_t pc)

#define KIT_ROUTINE_HEAD(name, lo, hi)    \
    KIT_ROUTINE_DECL(name) {              \
        constexpr uint32_t kit_lo = (lo); \
        constexpr uint32_t kit_hi = (hi); \
        (void)kit_hi;

template <class Fn>
struct KitFnEntryT {
    Fn fn;
    uint32_t entry;
    std::vector<uint32_t> insns;  // instruction addresses; the entry is added when missing
};

template <class Fn, class Table>
struct KitTablesT {
    std::vector<uint32_t> addrs;
    std::vector<uint16_t> index;
    std::vector<Fn> fns;
    Table table;  // points into the vectors above
};

// Builds the sorted tables; false (with one line) when two routines claim an address or
// there are more routines than a 16-bit index holds.
template <class Fn, class Table>
inline bool kit_build_tables(KitTablesT<Fn, Table>* out, const std::vector<KitFnEntryT<Fn>>& routines) {
    out->addrs.clear();
    out->index.clear();
    out->fns.clear();
    out->table = Table{};
    if (routines.size() > 65536) {
        fprintf(stderr, "[KIT] %zu routines do not fit a 16-bit index\n", routines.size());
        return false;
    }
    std::vector<std::pair<uint32_t, uint16_t>> pairs;
    for (size_t i = 0; i < routines.size(); i++) {
        const KitFnEntryT<Fn>& r = routines[i];
        out->fns.push_back(r.fn);
        bool has_entry = false;
        for (uint32_t a : r.insns) {
            pairs.push_back({a, (uint16_t)i});
            has_entry |= a == r.entry;
        }
        if (!has_entry) pairs.push_back({r.entry, (uint16_t)i});
    }
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 0; i < pairs.size(); i++) {
        if (i > 0 && pairs[i].first == pairs[i - 1].first) {
            if (pairs[i].second == pairs[i - 1].second) continue;  // listed twice by one routine
            fprintf(stderr, "[KIT] address %06X claimed by routines %u and %u\n", pairs[i].first,
                    pairs[i - 1].second, pairs[i].second);
            return false;
        }
        out->addrs.push_back(pairs[i].first);
        out->index.push_back(pairs[i].second);
    }
    out->table.addrs = out->addrs.data();
    out->table.index = out->index.data();
    out->table.fns = out->fns.data();
    out->table.count = (uint32_t)out->addrs.size();
    return true;
}
