// Channel level overrides.
#include "storage/db_channel_level.h"

#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Keeps a small table of channel level overrides and answers level queries from it. A level is
// first bounded into an update, which changes nothing yet, and applying that update then stores,
// replaces or removes the channel's row. Lookups and updates match rows by channel number and skip
// unused ones.
struct Row {
    uint16_t channel;
    uint8_t level;
    uint8_t used;
};
Row g_rows[DB_CHANNEL_LEVELS];
uint32_t g_next;  // the slot a new channel takes when all are used

Row* Find(uint16_t channel) {
    for (Row& r : g_rows) {
        if (r.used != 0 && r.channel == channel) return &r;
    }
    return nullptr;
}

}  // namespace

extern "C" {

DB_ChannelLevelUpdate DB_SetChannelLevel(uint16_t channel, uint32_t level) {
    if (level > DB_CHANNEL_LEVEL_FULL) {
        SYSERR_Report(DB_ERR_CHANNEL_LEVEL_RANGE, SYSERR_HERE(), channel, level);
        level = DB_CHANNEL_LEVEL_FULL;
    }
    return DB_ChannelLevelUpdate{channel, static_cast<uint8_t>(level)};
}

void DB_ApplyChannelLevel(const DB_ChannelLevelUpdate* update) {
    OS_SchedLock lock;
    Row* row = Find(update->channel);
    if (update->level >= DB_CHANNEL_LEVEL_FULL) {
        if (row != nullptr) *row = Row{};
        return;
    }
    if (row == nullptr) {
        for (Row& r : g_rows) {
            if (r.used == 0) {
                row = &r;
                break;
            }
        }
    }
    if (row == nullptr) {
        row = &g_rows[g_next];
        // Advances only when a row was replaced, so with 8 slots the replaced slot runs 0, 1, up
        // to 7, then 0 again.
        g_next = (g_next + 1) % DB_CHANNEL_LEVELS;
    }
    *row = Row{update->channel, update->level, 1};
}

uint8_t DB_GetChannelLevel(uint16_t channel) {
    OS_SchedLock lock;
    const Row* row = Find(channel);
    return row != nullptr ? row->level : DB_CHANNEL_LEVEL_FULL;
}

void DB_ChannelLevelsResetForTest(void) {
    for (Row& r : g_rows) r = Row{};
    g_next = 0;
}

}  // extern "C"
