// Flash file system: volume start, scan and recovery, allocation,
// reclamation and wear levelling.
//
// Heat: every block header carries a 16-bit erase counter, compared modulo
// 65536 against the coolest block. An erase raises a block's heat only while
// it is less than 20 above the coolest one, so the spread never exceeds 20;
// selection prefers cool blocks (cost 7 per unit of heat) and moves cold data
// into the hottest empty block when a block is about to be held back.
//
// Reclaimer steps run from flash-job completions in the "DATABASE task"; the
// start runs synchronously in that task's init.
#include "storage/fs_volume.h"

#include <cstring>

#include "storage/flash.h"
#include "storage/fs_class.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/syserr_log.h"

namespace {

constexpr uint32_t kWindow = FS_BLOCK_HEAT_WINDOW;
constexpr uint32_t kNone = 0xFFFFFFFF;
// The window's base (highest heat - 20) when no block tells the heats: a
// blank flash, or after the heats were reset. Blocks without a valid header
// then take the middle of the window, 0xFFF8, and count up from there.
constexpr uint16_t kBlankWindowBase = 0xFFE4;

enum class Step : uint8_t {
    kNone,
    kSetInUse,      // victim header 0xE0, then idle
    kErase,         // erase job
    kFreshHeader,   // 0x4FFC with the heat after an erase
    kDestInUse,     // destination header 0xE0, then copy
    kDestMoveMark,  // destination header 0xF8, then copy
    kCopyPage,      // one page programmed into the destination
    kSourceObsolete,
    kMovedInto,     // destination header 0xF0
    kMoveDone,      // destination header 0xE0 after the source was retired
};

struct Reclaimer {
    uint32_t state;
    bool gc_busy;
    uint32_t free_count;
    int32_t current;
    uint32_t dest;
    uint32_t source;
    uint32_t coolest;
    uint32_t next_coolest;
    uint32_t cursor;
    bool whole;
    Step step;
    bool erase_for_gc;
    uint32_t erase_block;
    uint16_t copy_from;
    FLASH_ProgramJob pjob;
    FLASH_EraseJob ejob;
    uint8_t header[4];
    uint8_t image[FS_PAGE_BYTES];
    // The header program after a garbage erase. The garbage erase and the
    // selection never run at once, but each has its own job and buffer.
    FLASH_ProgramJob gc_job;
    uint8_t gc_header[4];
};

struct Volume {
    uint32_t state;
    FS_VolumeCallback* callback;
    uint32_t blocks;
    FS_BlockInfo info[FS_MAX_BLOCKS];
    uint8_t state_byte[FS_MAX_BLOCKS];  // header state as last known (0 not a valid block)
    Reclaimer r;
};
Volume g;

[[noreturn]] void Fatal(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

uint16_t HeatDiff(uint32_t block) {
    return static_cast<uint16_t>(g.info[block].heat - g.info[g.r.coolest].heat);
}

// ---- flash jobs of the reclaimer

void ProgramDone(FLASH_ProgramJob* job);
void EraseDone(FLASH_EraseJob* job);

// Markers: the bits programmed first and last (none when equal).
struct Markers {
    uint32_t first, second;
};
constexpr Markers kNoMarkers{0, 0};
constexpr Markers kPageMarkers{FS_PAGE_FIRST_MARKER, FS_PAGE_SECOND_MARKER};
constexpr Markers kObsoleteMarkers{FS_OBSOLETE_FIRST_MARKER, FS_OBSOLETE_SECOND_MARKER};

void QueueProgram(uint32_t block, uint32_t offset, uint32_t length, const uint8_t* data,
                  Markers markers, Step step) {
    g.r.step = step;
    FLASH_ProgramJob& j = g.r.pjob;
    j.region = FS_REGION;
    j.sector = block;
    j.offset = offset;
    j.length = length;
    j.first_marker = markers.first;
    j.second_marker = markers.second;
    j.data = data;
    j.done = &ProgramDone;
    FLASH_QueueProgram(&j);
}

void QueueBlockState(uint32_t block, uint8_t pattern, Step step) {
    const uint32_t word = FS_WithBlockState(FS_ReadBlockHeader(block), pattern);
    FS_HeaderToBytes(word, g.r.header);
    g.state_byte[block] = static_cast<uint8_t>(word);
    QueueProgram(block, 0, 4, g.r.header, kNoMarkers, step);
}

void QueuePageState(uint16_t loc, uint32_t state, Step step) {
    const uint32_t block = FS_LocationBlock(loc);
    const uint32_t page = FS_LocationPage(loc);
    const uint32_t word = FS_WithPageState(FS_ReadPageHeader(block, page), state);
    FS_HeaderToBytes(word, g.r.header);
    QueueProgram(block, FS_PageOffset(page), 4, g.r.header, state == 0 ? kObsoleteMarkers : kNoMarkers, step);
}

void GcKick();
bool Select(uint32_t allowance);

// The reclaimer's work is over: idle, and the class writers go on.
void Finish() {
    g.r.state = FS_RECLAIMER_IDLE;
    g.r.step = Step::kNone;
    FS_RunClassWriters();
    FS_VolumeCheck();
}

void StartErase(uint32_t block, bool gc) {
    FS_BlockInfo& b = g.info[block];
    if (b.live != 0) Fatal(block, SYSERR_CALLER());
    if (b.pending != 0) {
        g.r.state = FS_RECLAIMER_WAIT_PENDING;
        return;
    }
    if (block == g.r.coolest) g.r.coolest = g.r.next_coolest;
    g.r.erase_for_gc = gc;
    g.r.erase_block = block;
    if (!gc) g.r.step = Step::kErase;
    g.state_byte[block] = 0;
    FLASH_EraseJob& j = g.r.ejob;
    j.region = FS_REGION;
    j.sector = block;
    j.done = &EraseDone;
    FLASH_QueueErase(&j);
}

// A garbage block is ready again: on to the next one.
void GcHeaderDone(FLASH_ProgramJob* /*job*/) {
    g.r.gc_busy = false;
    FS_VolumeCheck();
}

void EraseDone(FLASH_EraseJob* /*job*/) {
    const uint32_t block = g.r.erase_block;
    FS_BlockInfo& b = g.info[block];
    if (HeatDiff(block) <= kWindow - 1) ++b.heat;
    b.erased = FS_PAGES_PER_BLOCK;
    const uint32_t word = (uint32_t{b.heat} << 16) | FS_BLOCK_HEADER_FRESH;
    g.state_byte[block] = FS_BLOCK_FREE;
    if (g.r.erase_for_gc) {
        FLASH_ProgramJob& gc_job = g.r.gc_job;
        FS_HeaderToBytes(word, g.r.gc_header);
        gc_job.region = FS_REGION;
        gc_job.sector = block;
        gc_job.offset = 0;
        gc_job.length = 4;
        gc_job.first_marker = FS_PAGE_FIRST_MARKER;
        gc_job.second_marker = FS_PAGE_SECOND_MARKER;
        gc_job.data = g.r.gc_header;
        gc_job.done = &GcHeaderDone;
        FLASH_QueueProgram(&gc_job);
        return;
    }
    FS_HeaderToBytes(word, g.r.header);
    QueueProgram(block, 0, 4, g.r.header, kPageMarkers, Step::kFreshHeader);
}

// ---- copying

bool PageIsLive(uint32_t word) {
    const uint32_t s = FS_PageStateOf(word);
    return s != 0 && FS_ClassOfPage(word) < FS_CLASS_COUNT &&
           FS_PageNumberOf(word) < FS_CLASS_LIMITS[FS_ClassOfPage(word)];
}

void CopyNext() {
    for (; g.r.cursor < FS_PAGES_PER_BLOCK; ++g.r.cursor) {
        const uint32_t word = FS_ReadPageHeader(g.r.source, g.r.cursor);
        if (!PageIsLive(word)) continue;
        FS_BlockInfo& d = g.info[g.r.dest];
        if (d.erased == 0) {
            if (g.r.whole) Fatal(g.r.dest, SYSERR_HERE());
            g.r.current = -1;
            g.r.dest = kNone;
            Finish();
            return;
        }
        const uint32_t page = FS_PAGES_PER_BLOCK - d.erased;
        FLASH_ReadRegionOrStop(FS_REGION, g.r.source, FS_PageOffset(g.r.cursor), FS_PAGE_BYTES,
                               g.r.image);
        g.r.copy_from = FS_Location(g.r.source, g.r.cursor);
        QueueProgram(g.r.dest, FS_PageOffset(page), FS_PAGE_BYTES, g.r.image, kPageMarkers, Step::kCopyPage);
        return;
    }
    if (g.r.whole) {
        QueueBlockState(g.r.dest, FS_BLOCK_MOVED_INTO, Step::kMovedInto);
        return;
    }
    Finish();
}

void ProgramDone(FLASH_ProgramJob* /*job*/) {
    switch (g.r.step) {
        case Step::kSetInUse:
        case Step::kFreshHeader:
        case Step::kMoveDone:
            Finish();
            return;
        case Step::kDestInUse:
        case Step::kDestMoveMark:
            CopyNext();
            return;
        case Step::kCopyPage: {
            FS_BlockInfo& d = g.info[g.r.dest];
            const uint16_t to = FS_Location(g.r.dest, FS_PAGES_PER_BLOCK - d.erased);
            const uint32_t word = FS_HeaderFromBytes(g.r.image);
            FS_ClassMovePage(FS_ClassOfPage(word), FS_PageNumberOf(word), FS_PageStateOf(word),
                             g.r.copy_from, to);
            --d.erased;
            ++d.live;
            if (g.r.whole) {
                ++g.r.cursor;
                CopyNext();
            } else {
                QueuePageState(g.r.copy_from, 0, Step::kSourceObsolete);
            }
            return;
        }
        case Step::kSourceObsolete:
            --g.info[g.r.source].live;
            ++g.r.cursor;
            CopyNext();
            return;
        case Step::kMovedInto: {
            FS_BlockInfo& s = g.info[g.r.source];
            s.erased = 0;
            s.live = 0;
            g.state_byte[g.r.source] = 0;
            FS_RetireBlockSync(g.r.source);
            QueueBlockState(g.r.dest, FS_BLOCK_IN_USE, Step::kMoveDone);
            return;
        }
        case Step::kNone:
        case Step::kErase:
            Fatal(0, SYSERR_HERE());
    }
}

// ---- selection

// What one pass over the blocks tells the selection.
struct Ranking {
    uint32_t best_cost, second_cost;  // the two lowest costs (earliest block on ties)
    uint32_t best, second;            // and their blocks
    bool wait;                        // a block held back by pending marks would have ranked
    uint32_t fewest;                  // full block with the fewest live pages
    uint32_t dest;                    // block with room or without live pages, hottest first
    uint32_t dest_heat;               // its heat above the coolest
    uint32_t empty_count;             // blocks without live pages
    uint32_t next_coolest;            // another block as cool as the coolest
    uint32_t free_sum;                // free pages counted block by block
};

// Cost of taking a block: 7 per unit of heat, and for a full block its live
// pages (to be copied) plus the erase.
uint32_t BlockCost(const FS_BlockInfo& i, uint32_t heat) {
    return i.erased != 0 ? 7 * heat : 7 * heat + i.live + 7;
}

Ranking RankBlocks() {
    constexpr uint32_t kInf = 0xFFFFFFFF;
    Ranking k{kInf, kInf, kNone, kNone, false, kNone, kNone, 0, 0, kNone, 0};
    for (uint32_t b = 0; b < g.blocks; ++b) {
        const FS_BlockInfo& i = g.info[b];
        const uint32_t d = HeatDiff(b);
        if (d > kWindow) Fatal((b << 16) | d, SYSERR_HERE());
        const uint32_t cost = BlockCost(i, d);
        const bool excluded = i.pending != 0 && i.erased == 0;
        if (!excluded) {
            if (cost < k.best_cost) {
                k.second_cost = k.best_cost;
                k.second = k.best;
                k.best_cost = cost;
                k.best = b;
            } else if (cost < k.second_cost) {
                k.second_cost = cost;
                k.second = b;
            }
        } else if (cost < k.second_cost) {
            k.wait = true;
        }
        if (i.erased == 0 && (k.fewest == kNone || i.live < g.info[k.fewest].live)) k.fewest = b;
        if ((i.erased != 0 || i.live == 0) && (k.dest == kNone || d > k.dest_heat)) {
            k.dest = b;
            k.dest_heat = d;
        }
        if (i.live == 0) ++k.empty_count;
        if (d == 0 && b != g.r.coolest) k.next_coolest = b;
        k.free_sum += FS_PAGES_PER_BLOCK - i.live;
    }
    return k;
}

// The lowest-cost block, but one empty block stays in reserve.
uint32_t ChooseVictim(const Ranking& k) {
    const uint32_t victim = k.best;
    if (victim != kNone && g.info[victim].live == 0 && k.empty_count == 1) return k.second;
    return victim;
}

// Moves a whole block into the reserve block dest: the full block with the
// fewest live pages, or the coolest block when dest is hot (cold data into
// a hot block).
void StartWholeMove(const Ranking& k) {
    Reclaimer& r = g.r;
    r.whole = true;
    r.source = k.dest_heat > kWindow - 1 ? r.coolest : k.fewest;
    if (FS_BlockStateOf(FS_ReadBlockHeader(k.dest)) != 1) {
        StartErase(k.dest, false);
        return;
    }
    if (r.source == kNone || r.source == k.dest) Fatal(k.dest, SYSERR_HERE());
    QueueBlockState(k.dest, FS_BLOCK_MOVE_DEST, Step::kDestMoveMark);
}

// Makes room by moving the live pages of the full block victim.
void StartCopy(const Ranking& k, uint32_t victim) {
    Reclaimer& r = g.r;
    FS_BlockInfo& d = g.info[k.dest];
    r.dest = k.dest;
    r.cursor = 0;
    if (d.erased == 0) {
        StartErase(k.dest, false);
        return;
    }
    if (d.live == 0 && k.empty_count == 1) {
        StartWholeMove(k);
        return;
    }
    r.whole = false;
    r.source = victim;
    if (d.erased == FS_PAGES_PER_BLOCK) {
        QueueBlockState(k.dest, FS_BLOCK_IN_USE, Step::kDestInUse);
    } else {
        CopyNext();
    }
}

// Waits for pending marks to clear when a held-back block could serve; with
// none, the counts are broken.
bool WaitPending(const Ranking& k, uint32_t info) {
    if (!k.wait) Fatal(info, SYSERR_HERE());
    g.r.state = FS_RECLAIMER_WAIT_PENDING;
    return false;
}

// Chooses the next allocation block or starts the work that makes one.
// True when the current allocation block has erased pages now.
bool Select(uint32_t allowance) {
    Reclaimer& r = g.r;
    if (r.current >= 0 && g.info[r.current].erased > 0) {
        r.state = FS_RECLAIMER_IDLE;
        return true;
    }
    r.current = -1;
    if (FS_BusyClassCount() > allowance || r.gc_busy) {
        r.state = FS_RECLAIMER_WAIT_CLASSES;
        return false;
    }
    r.state = FS_RECLAIMER_WORKING;

    const Ranking k = RankBlocks();
    if (k.free_sum != r.free_count + FS_PAGES_PER_BLOCK || k.dest == kNone) {
        Fatal(k.free_sum, SYSERR_HERE());
    }
    r.next_coolest = k.next_coolest != kNone ? k.next_coolest : r.coolest;

    const uint32_t victim = ChooseVictim(k);
    if (victim == kNone) return WaitPending(k, 0);
    FS_BlockInfo& v = g.info[victim];
    if (v.erased == FS_PAGES_PER_BLOCK) {
        r.current = static_cast<int32_t>(victim);
        QueueBlockState(victim, FS_BLOCK_IN_USE, Step::kSetInUse);
        return false;
    }
    if (v.erased != 0) {
        r.current = static_cast<int32_t>(victim);
        r.state = FS_RECLAIMER_IDLE;
        return true;
    }
    if (HeatDiff(victim) == kWindow) return WaitPending(k, victim);
    if (v.live == 0) {
        StartErase(victim, false);
        return false;
    }
    StartCopy(k, victim);
    return false;
}

// ---- garbage erase

void GcKick() {
    Reclaimer& r = g.r;
    if (g.state == FS_VOLUME_STOPPED) return;
    if (r.gc_busy || r.state == FS_RECLAIMER_WORKING) return;
    if (r.state == FS_RECLAIMER_WAIT_CLASSES) {
        if (Select(0)) FS_RunClassWriters();
        return;
    }
    for (uint32_t b = 0; b < g.blocks; ++b) {
        const FS_BlockInfo& i = g.info[b];
        if (i.pending == 0 && i.erased == 0 && i.live == 0 && b != r.coolest &&
            static_cast<int32_t>(b) != r.current) {
            r.gc_busy = true;
            StartErase(b, true);
            return;
        }
    }
}

// ---- start

struct ScanContext {
    bool unfinished[FS_CLASS_COUNT];
    uint16_t unfinished_page[FS_CLASS_COUNT];
    bool recovery;
    uint16_t slot_block;
    uint16_t slot_page;
    bool any_valid;
    uint32_t lowest;
    uint16_t base;
    bool heat_reset;
};

void HeatWindow(ScanContext& s, uint32_t block) {
    FS_BlockInfo& info = g.info[block];
    if (s.heat_reset) {
        info.heat = 0;
        return;
    }
    if (!s.any_valid) {
        s.any_valid = true;
        s.lowest = kWindow;
        s.base = static_cast<uint16_t>(info.heat - kWindow);
        g.r.coolest = block;
        return;
    }
    const uint32_t d = static_cast<uint16_t>(info.heat - s.base);
    if (d > s.lowest + kWindow) {
        SYSERR_LogText("Recovering LBM block over heating");
        for (uint32_t b = 0; b <= block; ++b) g.info[b].heat = 0;
        g.r.coolest = 0;
        s.lowest = kWindow;
        s.base = kBlankWindowBase;
        s.heat_reset = true;
    } else if (d > kWindow) {
        s.base = static_cast<uint16_t>(info.heat - kWindow);
        s.lowest = s.lowest + kWindow - d;
    } else if (d < s.lowest) {
        s.lowest = d;
        g.r.coolest = block;
    }
}

// A free block must have every page erased; a block whose header survived a
// cut erase while its pages kept old bits is not usable as it is.
bool FreeBlockPagesErased(uint32_t block) {
    for (uint32_t p = 0; p < FS_PAGES_PER_BLOCK; ++p) {
        if (FS_ReadPageHeader(block, p) != 0xFFFFFFFFu) return false;
    }
    return true;
}

void RecoverObsolete(uint16_t loc);

void ScanPages(ScanContext& s, uint32_t block, bool moved_into, uint32_t* source) {
    FS_BlockInfo& info = g.info[block];
    bool seen_erased = false;
    for (uint32_t j = 0; j < FS_PAGES_PER_BLOCK; ++j) {
        const uint32_t word = FS_ReadPageHeader(block, j);
        if (FS_PageIsErased(word)) {
            ++info.erased;
            seen_erased = true;
            continue;
        }
        if (moved_into && seen_erased) Fatal((block << 8) | j, SYSERR_HERE());
        info.erased = 0;
        const uint32_t state = FS_PageStateOf(word);
        if (state == 0) continue;
        const uint32_t cls = FS_ClassOfPage(word);
        if (cls >= FS_CLASS_COUNT) {
            FS_ObsoletePageSync(block, j, 0);
            continue;
        }
        const uint32_t pn = FS_PageNumberOf(word);
        if (pn >= FS_CLASS_LIMITS[cls]) continue;
        ++info.live;
        --g.r.free_count;
        const uint16_t loc = FS_Location(block, j);
        if (state == 2) s.recovery = true;
        if (state == 1) {
            s.recovery = true;
            s.unfinished[cls] = true;
            s.unfinished_page[cls] = loc;
        }
        if (state == 3) {
            uint16_t& e = FS_ClassLatest(cls)->map[pn];
            if ((e & FS_ENTRY_KIND_MASK) == FS_ENTRY_NO_DATA) {
                e = loc;
            } else if ((e & FS_ENTRY_KIND_MASK) == FS_ENTRY_FLASH) {
                if (moved_into) {
                    const uint32_t from = FS_LocationBlock(e);
                    if (*source != kNone && *source != from) Fatal(from, SYSERR_HERE());
                    *source = from;
                    e = loc;
                } else if (s.slot_block != FS_NO_LOCATION) {
                    // The one slot is taken: this copy is damage, not the
                    // trace of a cut. It goes at once; the first copy found
                    // stays, as for the duplicate in the slot.
                    SYSERR_Report(FS_ERR_DUPLICATE_PAGE_DROPPED, SYSERR_HERE(), loc, e);
                    RecoverObsolete(loc);
                } else {
                    s.slot_block = static_cast<uint16_t>(block);
                    s.slot_page = static_cast<uint16_t>(j);
                }
            } else {
                Fatal(e, SYSERR_HERE());
            }
        }
    }
}

// Sets a page to state 0 during recovery (synchronous).
void RecoverObsolete(uint16_t loc) {
    const uint32_t block = FS_LocationBlock(loc);
    const uint32_t page = FS_LocationPage(loc);
    FS_ObsoletePageSync(block, page, FS_WithPageState(FS_ReadPageHeader(block, page), 0));
    --g.info[block].live;
    ++g.r.free_count;
}

// A moved-into block is taken over only as a complete whole-block move leaves
// it: pages written from page 0 on without a gap, and the committed pages the
// classes already hold copied from one source block, each page once. Returns
// the first page that does not fit, kNone when every page does.
uint32_t MovedBlockMisfit(uint32_t block) {
    uint32_t source = kNone;
    bool seen_erased = false;
    for (uint32_t j = 0; j < FS_PAGES_PER_BLOCK; ++j) {
        const uint32_t word = FS_ReadPageHeader(block, j);
        if (FS_PageIsErased(word)) {
            seen_erased = true;
            continue;
        }
        if (seen_erased) return j;
        const uint32_t cls = FS_ClassOfPage(word);
        const uint32_t pn = FS_PageNumberOf(word);
        if (FS_PageStateOf(word) != 3 || cls >= FS_CLASS_COUNT || pn >= FS_CLASS_LIMITS[cls]) continue;
        for (uint32_t i = 0; i < j; ++i) {
            const uint32_t other = FS_ReadPageHeader(block, i);
            if (FS_PageStateOf(other) == 3 && FS_ClassOfPage(other) == cls && FS_PageNumberOf(other) == pn) {
                return j;
            }
        }
        const uint16_t e = FS_ClassLatest(cls)->map[pn];
        if ((e & FS_ENTRY_KIND_MASK) != FS_ENTRY_FLASH) continue;
        const uint32_t from = FS_LocationBlock(e);
        if (source != kNone && source != from) return j;
        source = from;
    }
    return kNone;
}

void Recover(ScanContext& s) {
    // 1. a duplicate committed page
    if (s.slot_block != FS_NO_LOCATION && s.slot_page != FS_NO_LOCATION) {
        RecoverObsolete(FS_Location(s.slot_block, s.slot_page));
    }
    // 2. a whole-block move whose copy is complete
    if (s.slot_block != FS_NO_LOCATION && s.slot_page == FS_NO_LOCATION) {
        const uint32_t block = s.slot_block;
        const uint32_t misfit = MovedBlockMisfit(block);
        if (misfit != kNone) {
            // Damage, not a cut: a move marks its destination moved-into
            // only once the copy is complete. The source keeps the data.
            SYSERR_Report(FS_ERR_MOVED_BLOCK_DOUBTFUL, SYSERR_HERE(), block, misfit);
            FS_RetireBlockSync(block);
            g.state_byte[block] = 0;
        } else {
            uint32_t source = kNone;
            ScanPages(s, block, true, &source);
            if (source != kNone) {
                FS_BlockInfo& src = g.info[source];
                g.r.free_count += src.live;
                src.erased = 0;
                src.live = 0;
                g.state_byte[source] = 0;
                FS_RetireBlockSync(source);
            }
            FS_WriteHeaderSync(block, 0, FS_WithBlockState(FS_ReadBlockHeader(block), FS_BLOCK_IN_USE));
            g.state_byte[block] = FS_BLOCK_IN_USE;
        }
    }
    // 3. pages of unfinished versions and of versions past their commit point
    if (s.recovery) {
        for (uint32_t b = 0; b < g.blocks; ++b) {
            if (g.state_byte[b] != FS_BLOCK_IN_USE) continue;
            for (uint32_t j = 0; j < FS_PAGES_PER_BLOCK; ++j) {
                const uint32_t word = FS_ReadPageHeader(b, j);
                const uint32_t state = FS_PageStateOf(word);
                if (state != 1 && state != 2) continue;
                const uint32_t cls = FS_ClassOfPage(word);
                const uint32_t pn = FS_PageNumberOf(word);
                if (cls >= FS_CLASS_COUNT || pn >= FS_CLASS_LIMITS[cls]) continue;
                const uint16_t loc = FS_Location(b, j);
                if (s.unfinished[cls]) {
                    if (loc != s.unfinished_page[cls]) RecoverObsolete(loc);
                    continue;
                }
                uint16_t& e = FS_ClassLatest(cls)->map[pn];
                if ((e & FS_ENTRY_KIND_MASK) == FS_ENTRY_FLASH) {
                    RecoverObsolete(e);
                    e = FS_ENTRY_NO_DATA | FS_ENTRY_OLDER;
                }
                FS_WriteHeaderSync(b, FS_PageOffset(j), FS_WithPageState(word, 3));
                e = loc;
            }
        }
        for (uint32_t k = 0; k < FS_CLASS_COUNT; ++k) {
            if (s.unfinished[k] && g.state_byte[FS_LocationBlock(s.unfinished_page[k])] == FS_BLOCK_IN_USE) {
                RecoverObsolete(s.unfinished_page[k]);
            }
        }
    }
    // 4. heats back to 0 after an over-heating
    if (s.heat_reset) {
        for (uint32_t b = 0; b < g.blocks; ++b) {
            if (g.state_byte[b] == 0) continue;
            FS_WriteHeaderSync(b, 0, FS_ReadBlockHeader(b) & 0xFFFF);
        }
    }
}

// Every block full and holding live pages: the reclaimer has no block to
// move pages into and could never make room again. No cut leaves this (one
// block always stays in reserve); the block with the fewest live pages (the
// least data) gives them up and becomes the reserve.
void KeepAReserveBlock() {
    uint32_t fewest = kNone;
    for (uint32_t b = 0; b < g.blocks; ++b) {
        const FS_BlockInfo& i = g.info[b];
        if (i.erased != 0 || i.live == 0) return;
        if (fewest == kNone || i.live < g.info[fewest].live) fewest = b;
    }
    if (fewest == kNone) return;
    SYSERR_Report(FS_ERR_RESERVE_BLOCK_FREED, SYSERR_HERE(), fewest, g.info[fewest].live);
    for (uint32_t j = 0; j < FS_PAGES_PER_BLOCK; ++j) {
        const uint32_t word = FS_ReadPageHeader(fewest, j);
        if (!PageIsLive(word)) continue;
        const uint16_t loc = FS_Location(fewest, j);
        uint16_t& e = FS_ClassLatest(FS_ClassOfPage(word))->map[FS_PageNumberOf(word)];
        if (e == loc) e = FS_ENTRY_NO_DATA | FS_ENTRY_OLDER;
        RecoverObsolete(loc);
    }
}

void Scan(ScanContext& s) {
    s.slot_block = s.slot_page = FS_NO_LOCATION;
    for (uint32_t b = 0; b < g.blocks; ++b) {
        const uint32_t word = FS_ReadBlockHeader(b);
        uint32_t state = FS_BlockStateOf(word);
        if (state == 1 && !FreeBlockPagesErased(b)) state = 0;
        if (state == 2 && s.slot_block != FS_NO_LOCATION) {
            // The slot is taken: this block is damage, not the trace of a
            // cut; its source block, still valid, keeps the data.
            SYSERR_Report(FS_ERR_EXTRA_MOVED_BLOCK_RETIRED, SYSERR_HERE(), b, s.slot_block);
            state = 0;
        }
        if (state == 0) {
            FS_RetireBlockSync(b);
            g.state_byte[b] = 0;
            continue;
        }
        g.state_byte[b] = static_cast<uint8_t>(word);
        g.info[b].heat = FS_BlockHeatOf(word);
        HeatWindow(s, b);
        if (state == 1) {
            g.info[b].erased = FS_PAGES_PER_BLOCK;
        } else if (state == 2) {
            s.slot_block = static_cast<uint16_t>(b);
            s.slot_page = FS_NO_LOCATION;
        } else {
            ScanPages(s, b, false, nullptr);
        }
    }
    if (!s.any_valid && !s.heat_reset) {
        g.r.coolest = 0;
        s.lowest = kWindow;
        s.base = kBlankWindowBase;
    }
    if (!s.heat_reset) {
        const uint16_t middle = static_cast<uint16_t>(s.base + s.lowest + (kWindow - s.lowest) / 2);
        for (uint32_t b = 0; b < g.blocks; ++b) {
            if (g.state_byte[b] == 0) g.info[b].heat = middle;
        }
    }
}

void RunVolumeCallback(void* payload) {
    uint32_t fn = 0, code = 0;
    std::memcpy(&fn, payload, 4);
    std::memcpy(&code, static_cast<uint8_t*>(payload) + 4, 4);
    reinterpret_cast<FS_VolumeCallback*>(static_cast<uintptr_t>(fn))(code);
}

void PostVolumeCallback(FS_VolumeCallback* cb, uint32_t code) {
    if (cb == nullptr) return;
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_DATABASE, &RunVolumeCallback, 8));
    p[0] = OS_FnToU32(cb);
    p[1] = code;
    OS_SendCallMsg(OS_TASK_DATABASE);
}

}  // namespace

extern "C" {

void FS_StartVolume(FS_VolumeCallback* callback) {
    if (g.state != FS_VOLUME_STOPPED) Fatal(g.state, SYSERR_CALLER());
    g.state = FS_VOLUME_STARTING;
    g.blocks = FS_BlockCount();
    std::memset(g.info, 0, sizeof g.info);
    g.r = Reclaimer{};
    g.r.current = -1;
    g.r.dest = kNone;
    g.r.free_count = g.blocks * FS_PAGES_PER_BLOCK - FS_PAGES_PER_BLOCK;
    FS_ClassesCreate();
    ScanContext s{};
    Scan(s);
    Recover(s);
    KeepAReserveBlock();
    g.state = FS_VOLUME_READY;
    GcKick();
    PostVolumeCallback(callback, 0);
}

void FS_FlushVolume(FS_VolumeCallback* callback) {
    if (g.state != FS_VOLUME_READY) Fatal(g.state, SYSERR_CALLER());
    g.state = FS_VOLUME_FLUSHING;
    g.callback = callback;
    FS_ClassesSetFlushTargets();
    FS_VolumeCheck();
}

uint32_t FS_GetVolumeState(void) { return g.state; }

bool FS_AllocatePage(uint16_t* location) {
    Reclaimer& r = g.r;
    if (r.state != FS_RECLAIMER_IDLE) return false;
    if (r.current < 0 || g.info[r.current].erased == 0) {
        if (!Select(1)) return false;
    }
    FS_BlockInfo& b = g.info[r.current];
    *location = FS_Location(static_cast<uint32_t>(r.current), FS_PAGES_PER_BLOCK - b.erased);
    --b.erased;
    ++b.live;
    --r.free_count;
    return true;
}

uint32_t FS_FreePageCount(void) { return g.r.free_count; }
bool FS_ReclaimerBusy(void) { return g.r.state == FS_RECLAIMER_WORKING; }

void FS_VolumePageObsolete(uint16_t location) {
    FS_BlockInfo& b = g.info[FS_LocationBlock(location)];
    if (b.live == 0) Fatal(location, SYSERR_CALLER());
    --b.live;
    ++g.r.free_count;
    if (b.live == 0) GcKick();
}

void FS_VolumeAddPending(uint32_t block) {
    FS_BlockInfo& b = g.info[block];
    if (b.pending >= FS_PAGES_PER_BLOCK) Fatal(block, SYSERR_CALLER());
    ++b.pending;
}

void FS_VolumeRemovePending(uint32_t block) {
    FS_BlockInfo& b = g.info[block];
    if (b.pending == 0) Fatal(block, SYSERR_CALLER());
    if (--b.pending != 0) return;
    if (g.r.state == FS_RECLAIMER_WAIT_PENDING) {
        if (Select(0)) FS_RunClassWriters();
    }
    GcKick();
}

void FS_VolumeCheck(void) {
    GcKick();
    if (g.state == FS_VOLUME_FLUSHING && FS_ClassesFlushed()) {
        g.state = FS_VOLUME_READY;
        FS_VolumeCallback* cb = g.callback;
        g.callback = nullptr;
        PostVolumeCallback(cb, 0);
    }
}

const FS_BlockInfo* FS_GetBlockInfo(uint32_t block) {
    return block < g.blocks ? &g.info[block] : nullptr;
}
uint32_t FS_GetReclaimerState(void) { return g.r.state; }
int32_t FS_GetCurrentBlock(void) { return g.r.current; }
uint32_t FS_GetCoolestBlock(void) { return g.r.coolest; }

bool FS_VolumeIdle(void) {
    if (g.r.state != FS_RECLAIMER_IDLE) return false;
    for (uint32_t b = 0; b < g.blocks; ++b) {
        const FS_BlockInfo& i = g.info[b];
        if (i.erased == 0 && i.live == 0 && i.pending == 0 && b != g.r.coolest &&
            static_cast<int32_t>(b) != g.r.current) {
            return false;
        }
    }
    return true;
}

void FS_ClearVolumeRam(void) { std::memset(&g, 0, sizeof g); }

}  // extern "C"
