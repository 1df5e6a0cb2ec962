// What the 6809 and M740 kits share: a 64 KB image with labels and the fix-ups of label
// references (8-bit and big-endian 16-bit relative offsets, 16-bit words of either byte
// order), and a flat 64 KB bus that records every access.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kit8 {

[[noreturn]] inline void fail(const char* cpu, const char* what, unsigned opcode, uint16_t at) {
    fprintf(stderr, "[KIT] %s %s: opcode %02X at %04X\n", cpu, what, opcode, at);
    abort();
}

// A branch or jump target: an address or a label.
struct Target {
    Target(int a) : addr((uint16_t)a) {}
    Target(const char* l) : label(l) {}
    uint16_t addr = 0;
    const char* label = nullptr;
};

enum FixKind { kRel8, kRel16Be, kWordBe, kWordLe };

// The image being laid out, its labels and instruction starts.
class Image {
public:
    explicit Image(const char* cpu) : cpu_(cpu), image_(0x10000, 0) {}
    uint16_t here() const { return pc_; }
    uint16_t addr(const std::string& name) const {
        auto it = labels_.find(name);
        if (it == labels_.end()) fail(cpu_, ("unknown label " + name).c_str(), 0, pc_);
        return it->second;
    }
    void put_word(uint16_t at, uint16_t v, bool big_endian) {
        image_[at] = (uint8_t)(big_endian ? v >> 8 : v);
        image_[(uint16_t)(at + 1)] = (uint8_t)(big_endian ? v : v >> 8);
    }
    void data(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) image_[at++] = b;
    }
    // Resolves label references; aborts on an unknown label or an 8-bit offset too far.
    void finish() {
        for (const Fix& f : fixes_) {
            uint16_t v = addr(f.label);
            if (f.kind == kWordBe || f.kind == kWordLe) {
                put_word(f.at, v, f.kind == kWordBe);
            } else if (f.kind == kRel16Be) {
                put_word(f.at, (uint16_t)(v - f.next), true);
            } else {
                int d = (int)v - (int)f.next;
                if (d < -128 || d > 127) fail(cpu_, ("branch out of range to " + f.label).c_str(), 0, f.at);
                image_[f.at] = (uint8_t)d;
            }
        }
        fixes_.clear();
    }
    const std::vector<uint8_t>& image() const { return image_; }
    std::vector<uint8_t>& image() { return image_; }
    const std::vector<uint16_t>& starts() const { return starts_; }

protected:
    // A label reference at `at`; gives the target's address now when it is known.
    void fix(Target& t, FixKind kind, int at, uint16_t next = 0) {
        if (!t.label) return;
        fixes_.push_back({kind, (uint16_t)at, next, t.label});
        t.addr = labels_.count(t.label) ? labels_[t.label] : (kind == kWordBe || kind == kWordLe ? 0 : next);
    }
    // An 8-bit branch offset from next to t.
    uint8_t rel8(Target& t, int at, uint16_t next, unsigned opcode) {
        fix(t, kRel8, at, next);
        int d = (int)t.addr - next;
        if (!t.label && (d < -128 || d > 127)) fail(cpu_, "branch out of range", opcode, pc_);
        return (uint8_t)d;
    }
    void start(const std::vector<uint8_t>& bytes) {
        starts_.push_back(pc_);
        for (uint8_t b : bytes) image_[pc_++] = b;
    }
    const char* cpu_;
    uint16_t pc_ = 0;
    std::vector<uint8_t> image_;
    std::vector<uint16_t> starts_;
    std::map<std::string, uint16_t> labels_;

private:
    struct Fix {
        FixKind kind;
        uint16_t at;
        uint16_t next;
        std::string label;
    };
    std::vector<Fix> fixes_;
};

// A flat 64 KB bus that records every access, for driving a core in tests.
struct Bus {
    struct Access {
        char kind;  // 'r' or 'w'
        uint16_t addr;
        uint8_t value;
        bool operator==(const Access& o) const { return kind == o.kind && addr == o.addr && value == o.value; }
    };
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
    std::vector<Access> trace;
    bool record = true;
    static uint8_t read(void* u, uint16_t a) {
        auto* b = static_cast<Bus*>(u);
        uint8_t v = b->mem[a];
        if (b->record) b->trace.push_back({'r', a, v});
        return v;
    }
    static void write(void* u, uint16_t a, uint8_t v) {
        auto* b = static_cast<Bus*>(u);
        b->mem[a] = v;
        if (b->record) b->trace.push_back({'w', a, v});
    }
    template <class State>
    void attach(State* s) {
        s->read = read;
        s->write = write;
        s->user = this;
    }
};

}  // namespace kit8
