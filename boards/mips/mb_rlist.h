// The render list: the frame's 3D entries as the command processor completes them, in
// two lists (one being filled, one holding the previous interval's entries). The frame
// snapshot copies entries as raw records. Main thread only.
#pragma once
#include <cstdint>
#include <type_traits>

constexpr int MB_RLIST_MAX = 10000;

enum MbEntryKind { MB_ENTRY_MODEL = 1, MB_ENTRY_POLY = 2, MB_ENTRY_DIRECT = 3 };

struct MbRenderEntry {
    int32_t kind;
    int16_t prio;         // register 1; low 3 bits: priority band of the depth key
    uint16_t morph;       // register 5: weight (1.14) of model2 against model
    int16_t light_scale;  // register 7
    int16_t light_bias;   // register 8
    int32_t tex_offset;   // (register 3 << 16) | register 2 when asked for
    uint16_t vp_x, vp_y;  // viewport half-size and projection centre
    int16_t offset_x, offset_y;  // viewport centre from (320, 240), y downwards negative
    float focal;          // P23
    union {
        struct {  // kind 1
            int16_t model;
            int16_t model2;
            float scale;
            int32_t transpose;
            int32_t flag13;
            int16_t matrix[9];
            int32_t vector[3];
            int32_t shared_vector[3];  // the light direction of lit polygons
        };
        struct {  // kind 2
            uint16_t poly_word;
            int32_t nverts;
            int32_t poly_flags;   // bit 10 blend, bit 11 stencil
            int32_t poly_colour;  // bits 8-14 palette bank, bit 15 no fog
            int32_t poly_depth;
            int32_t vshade[4];
            int32_t uv_u[4], uv_v[4];
            int32_t pos_x[4], pos_y[4], pos_z[4];
        };
        struct {  // kind 3
            uint16_t direct_words[28];
        };
    };
};
static_assert(std::is_trivially_copyable_v<MbRenderEntry>, "entries are copied as raw records");
static_assert(sizeof(MbRenderEntry) == 144, "the record's size is fixed");

struct MbRenderList {
    int32_t count;
    MbRenderEntry entries[MB_RLIST_MAX];
};

// A zeroed entry of that kind carrying the processor's registers and projection words,
// appended to the list being filled; null when the list is full (the caller drops it).
MbRenderEntry* mb_rlist_add_entry(int kind);
// A kind-3 entry from the processor's 28-word direct buffer; nothing when full.
void mb_rlist_add_direct();
// Names an entry independently of its place in the list; 0 for kinds never paired.
uint64_t mb_entry_match_key(const MbRenderEntry& e);

// The list being filled, and the other one (the previous interval's entries).
const MbRenderList& mb_rlist_filling();
const MbRenderList& mb_rlist_finished();
// The snapshot's swap: the finished list becomes the list being filled, emptied.
void mb_rlist_swap();
void mb_rlist_reset_for_test();
