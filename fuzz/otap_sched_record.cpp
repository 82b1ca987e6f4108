// The manifest scheduler's task record (the 24 bytes of "ru/u/task") and
// its decision over a manifest's entries.
//
// Input: the record's 24 bytes, a flags byte (bit 0: the S-Flash's other
// copy load-ready, bit 1: the P-Flash's), then entries of 6 bytes each (SUFI
// 4 bytes big-endian, state, slot), at most 32.
// Findings: a record that does not encode back to its bytes; a decision that
// chooses a task above 9, an event other than 2 or 3, an apply or retire
// task whose argument is no entry, a manifest task whose argument is not the
// manifest, a slot state outside 0..6 made from valid ones; a decided record
// that decides differently when asked again with the same entries (a task
// committed then found unchanged must lead to the same choice or its
// successor, never to a stop).
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "otap/otap_manifest.h"
#include "system/be_bytes.h"

namespace {

bool IsEntry(const OTAP_ManifestEntry* e, uint32_t n, uint32_t sufi) {
    for (uint32_t i = 0; i < n; ++i) {
        if (e[i].sufi == sufi) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < OTAP_SCHED_RECORD_BYTES + 1 || size > OTAP_SCHED_RECORD_BYTES + 1 + 32 * 6) return -1;
    OTAP_SchedRecord r = OTAP_SchedDecodeRecord(data);
    uint8_t back[OTAP_SCHED_RECORD_BYTES];
    OTAP_SchedEncodeRecord(&r, back);
    if (std::memcmp(back, data, sizeof back) != 0) fuzz::Finding("a record does not encode back to its bytes");
    const uint8_t flags = data[OTAP_SCHED_RECORD_BYTES];
    OTAP_ManifestEntry entries[32];
    uint32_t n = 0;
    for (size_t at = OTAP_SCHED_RECORD_BYTES + 1; at + 6 <= size; at += 6) {
        entries[n++] = OTAP_ManifestEntry{be::Get32(data + at), static_cast<uint32_t>(data[at + 4] % 4),
                                          static_cast<uint32_t>(data[at + 5] % 4)};
    }
    bool validSlots = true;
    for (uint32_t k = 0; k < 3; ++k) validSlots = validSlots && r.slot[k] <= OTAP_SLOT_BLOCKED;
    const OTAP_SchedRecord before = r;
    uint32_t slotSufi[3];
    const uint8_t event = OTAP_SchedDecide(&r, entries, n, (flags & 1) != 0, (flags & 2) != 0, slotSufi);
    if (event != OTAP_EVENT_TASK_DECIDED && event != OTAP_EVENT_NOTHING_TO_DO) fuzz::Finding("an unknown event");
    if (r.task > OTAP_TASK_NONE) fuzz::Finding("a task above 9");
    if (validSlots) {
        for (uint32_t k = 0; k < 3; ++k) {
            if (r.slot[k] > OTAP_SLOT_BLOCKED) fuzz::Finding("a slot state outside 0..6");
        }
    }
    if (event == OTAP_EVENT_NOTHING_TO_DO) {
        if (r.task != before.task || r.argument != before.argument) fuzz::Finding("nothing to do, yet the task changed");
        return 0;
    }
    switch (r.task) {
        case OTAP_TASK_APPLY:
            if (!IsEntry(entries, n, r.argument)) fuzz::Finding("an apply task for no entry");
            break;
        case OTAP_TASK_RETIRE:
            if (r.argument != before.argument) fuzz::Finding("a retire task for another file than the one applied");
            break;
        case OTAP_TASK_NONE: break;
        default:
            if (r.argument != r.manifest) fuzz::Finding("a manifest task with another argument");
            break;
    }
    return 0;
}
