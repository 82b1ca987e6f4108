// Flash file system: volume start (scan and recovery after a power loss),
// page allocation, reclamation of garbage and wear levelling.
//
// The start scans every block, rebuilds the page maps of the eight classes
// from the committed pages, finishes or undoes what a power loss interrupted
// and declares the volume ready. While running, free pages are handed to the
// class writers, blocks holding only garbage are erased, and live pages are
// moved out of full blocks, with erases steered so that the heat (erase
// count) of all blocks stays within a window of 20.
// The start runs in the "DATABASE task" init, reclaimer steps in that
// task's flash-job completions; the queries from any task.
#pragma once

#include <cstdint>

#include "storage/fs_format.h"

inline constexpr uint32_t FS_VOLUME_STOPPED = 0;
inline constexpr uint32_t FS_VOLUME_STARTING = 1;
inline constexpr uint32_t FS_VOLUME_READY = 2;
inline constexpr uint32_t FS_VOLUME_FLUSHING = 3;

// Error report of the start: a second duplicate committed page (damage no
// power cut leaves: a cut leaves at most one) was set obsolete; aux 1 its
// location, aux 2 the location of the copy kept.
inline constexpr uint32_t FS_ERR_DUPLICATE_PAGE_DROPPED = 1282;
// Error report of the start: a block in the moved-into state found while the
// one slot of the start already held a moved-into block or a duplicate page
// (a cut leaves one of them at most) was retired, its pages left to their
// source block, which is still valid; aux 1 the block, aux 2 the slot's block.
inline constexpr uint32_t FS_ERR_EXTRA_MOVED_BLOCK_RETIRED = 1284;
// Error report of the start: a block in the moved-into state whose pages are
// not as a complete whole-block move leaves them (a written page after an
// erased one, committed pages copied from two source blocks, or one page
// twice) was retired instead of taken over; its source blocks, still valid,
// keep the data. Aux 1 the block, aux 2 the first page that does not fit.
inline constexpr uint32_t FS_ERR_MOVED_BLOCK_DOUBTFUL = 1285;
// Error report of the start: every block was full and held live pages, so
// the reclaimer could never make room again (a cut never leaves this: one
// block is always kept free in reserve). The block with the fewest live
// pages gave them up (set obsolete, their pages read as never written) to
// become that reserve. Aux 1 the block, aux 2 the pages given up.
inline constexpr uint32_t FS_ERR_RESERVE_BLOCK_FREED = 1286;

inline constexpr uint32_t FS_RECLAIMER_IDLE = 0;
inline constexpr uint32_t FS_RECLAIMER_WAIT_CLASSES = 1;
inline constexpr uint32_t FS_RECLAIMER_WORKING = 2;
inline constexpr uint32_t FS_RECLAIMER_WAIT_PENDING = 3;

struct FS_BlockInfo {
    uint16_t erased;   // erased pages at the end of the block
    uint16_t live;     // pages holding state 1, 2 or 3 data
    uint16_t heat;
    uint16_t pending;  // obsolete pages an older version's reader still holds
};
static_assert(sizeof(FS_BlockInfo) == 8);

typedef void FS_VolumeCallback(uint32_t code);

extern "C" {
void FS_StartVolume(FS_VolumeCallback* callback);
void FS_FlushVolume(FS_VolumeCallback* callback);
uint32_t FS_GetVolumeState(void);

// A free page for a class writer (counted live at once); false when none is
// available now (the reclaimer then works and restarts the class writers).
bool FS_AllocatePage(uint16_t* location);
uint32_t FS_FreePageCount(void);
bool FS_ReclaimerBusy(void);

// Accounting of page state changes made by the class layer (after the
// header is on flash).
void FS_VolumePageObsolete(uint16_t location);
void FS_VolumeAddPending(uint32_t block);
void FS_VolumeRemovePending(uint32_t block);
// Runs after every class step: a waiting reclaimer retries, garbage is
// erased, a flush finishes.
void FS_VolumeCheck(void);

// ---- inspection (tests, console)
const FS_BlockInfo* FS_GetBlockInfo(uint32_t block);
uint32_t FS_GetReclaimerState(void);
int32_t FS_GetCurrentBlock(void);
uint32_t FS_GetCoolestBlock(void);
// True when the volume has nothing left to do in the background: the
// reclaimer idle and no block waiting for its garbage erase.
bool FS_VolumeIdle(void);

// The module's RAM (all of it) as every start finds it on the target
// (zeroed); the host runs several starts in one process.
void FS_ClearVolumeRam(void);
}
