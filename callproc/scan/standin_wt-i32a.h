// Stand-in until the scan mode machine, the vote-channel machine, the hold
// rules, the channel-check machine, the traces and the vote-scan
// notifications land: their queries answer what a test sets here, and their
// actions are counted.
#pragma once

#include <cstdint>

struct CP_VoteNeighbourStandIn {
    uint32_t group;
    uint32_t rf_state;
    bool word_one_or_two;
    uint16_t channel_current;
    uint8_t hold_blocked, hold_suspended;
    uint16_t window_db;  // 0: 5 below -1249, else 4
    uint32_t hold_armed, set_current, notified_member, reference_lines, ranking_lines;
};
CP_VoteNeighbourStandIn& CP_VoteNeighbourStandInGet();
