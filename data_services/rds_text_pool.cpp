// The text pool of the received message store (see the header).
#include "data_services/rds_text_pool.h"

#include <cstring>

#include "system/be_bytes.h"

namespace {

struct Slot {
    uint16_t offset;
    uint16_t length;  // 0: free
};

struct Pool {
    uint16_t used;
    uint8_t slots_used;
    Slot slot[RDS_TEXT_POOL_SLOTS];
    char text[RDS_TEXT_POOL_TEXT_BYTES];
};

Pool g{};

constexpr uint32_t kSlotTable = 4;
constexpr uint32_t kText = kSlotTable + 4 * RDS_TEXT_POOL_SLOTS;
static_assert(kText + RDS_TEXT_POOL_TEXT_BYTES == RDS_TEXT_POOL_IMAGE_BYTES);

bool ValidSlot(uint8_t slot) { return slot >= 1 && slot <= RDS_TEXT_POOL_SLOTS && g.slot[slot - 1].length != 0; }

}  // namespace

extern "C" {

void RDS_TextPoolClear(void) { g = Pool{}; }

uint8_t RDS_TextPoolStore(uint16_t length, const char* text) {
    if (length == 0 || text == nullptr) return 0;
    if (g.used + length > RDS_TEXT_POOL_TEXT_BYTES) return 0;
    for (uint8_t i = 0; i < RDS_TEXT_POOL_SLOTS; ++i) {
        if (g.slot[i].length != 0) continue;
        // Texts are kept packed from the start, so the free bytes follow `used`.
        std::memcpy(g.text + g.used, text, length);
        g.slot[i] = Slot{g.used, length};
        g.used = static_cast<uint16_t>(g.used + length);
        g.slots_used++;
        return static_cast<uint8_t>(i + 1);
    }
    return 0;
}

void RDS_TextPoolFree(uint8_t slot) {
    if (!ValidSlot(slot)) return;
    const Slot gone = g.slot[slot - 1];
    const uint32_t end = uint32_t{gone.offset} + gone.length;
    std::memmove(g.text + gone.offset, g.text + end, g.used - end);
    std::memset(g.text + g.used - gone.length, 0, gone.length);
    for (Slot& s : g.slot) {
        if (s.length != 0 && s.offset > gone.offset) s.offset = static_cast<uint16_t>(s.offset - gone.length);
    }
    g.slot[slot - 1] = Slot{};
    g.used = static_cast<uint16_t>(g.used - gone.length);
    g.slots_used--;
}

uint16_t RDS_TextPoolLength(uint8_t slot) { return ValidSlot(slot) ? g.slot[slot - 1].length : 0; }

uint16_t RDS_TextPoolRead(uint8_t slot, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (!ValidSlot(slot)) return 0;
    const Slot s = g.slot[slot - 1];
    const uint32_t n = s.length < capacity - 1 ? s.length : capacity - 1;
    std::memcpy(out, g.text + s.offset, n);
    out[n] = '\0';
    return static_cast<uint16_t>(n);
}

bool RDS_TextPoolFull(void) {
    return RDS_TEXT_POOL_TEXT_BYTES - g.used < RDS_TEXT_POOL_RESERVE || g.slots_used >= RDS_TEXT_POOL_SLOTS;
}

uint16_t RDS_TextPoolBytesUsed(void) { return g.used; }
uint8_t RDS_TextPoolSlotsUsed(void) { return g.slots_used; }

void RDS_TextPoolEncode(uint8_t* image) {
    std::memset(image, 0, RDS_TEXT_POOL_IMAGE_BYTES);
    be::Put16(image, g.used);
    be::Put16(image + 2, g.slots_used);
    for (uint32_t i = 0; i < RDS_TEXT_POOL_SLOTS; ++i) {
        be::Put16(image + kSlotTable + 4 * i, g.slot[i].offset);
        be::Put16(image + kSlotTable + 4 * i + 2, g.slot[i].length);
    }
    std::memcpy(image + kText, g.text, RDS_TEXT_POOL_TEXT_BYTES);
}

bool RDS_TextPoolDecode(const uint8_t* image) {
    if (image == nullptr) return false;
    Pool p{};
    p.used = be::Get16(image);
    const uint16_t slots = be::Get16(image + 2);
    if (p.used > RDS_TEXT_POOL_TEXT_BYTES || slots > RDS_TEXT_POOL_SLOTS) return false;
    // The texts must tile [0, used) exactly: no overlap, no gap.
    uint32_t total = 0;
    bool covered[RDS_TEXT_POOL_TEXT_BYTES] = {};
    for (uint32_t i = 0; i < RDS_TEXT_POOL_SLOTS; ++i) {
        const uint16_t off = be::Get16(image + kSlotTable + 4 * i);
        const uint16_t len = be::Get16(image + kSlotTable + 4 * i + 2);
        if (len == 0) {
            if (off != 0) return false;
            continue;
        }
        if (uint32_t{off} + len > p.used) return false;
        for (uint32_t b = off; b < uint32_t{off} + len; ++b) {
            if (covered[b]) return false;
            covered[b] = true;
        }
        p.slot[i] = Slot{off, len};
        p.slots_used++;
        total += len;
    }
    if (p.slots_used != slots || total != p.used) return false;
    std::memcpy(p.text, image + kText, RDS_TEXT_POOL_TEXT_BYTES);
    std::memset(p.text + p.used, 0, RDS_TEXT_POOL_TEXT_BYTES - p.used);
    g = p;
    return true;
}

}  // extern "C"
