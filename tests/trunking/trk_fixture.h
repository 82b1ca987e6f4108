// Shared helpers of the trunking tests that run the firmware in a boot: the
// reader of the trace lines the "MAP27 task" took, and the reset of every
// trunking module between boots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signalling/stun/sig_stun.h"
#include "tests/drivers/driver_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_protocol_notes.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_background.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"
#include "trunking/hunting/trk_hunt_procs.h"

namespace trktest {

// Forgets the RAM of every trunking module of the core and of hunting (and
// the stun listeners), as at a start: their blocks and timers belong to an
// earlier boot's heap.
inline void ForgetTrunkingModules() {
    TRK_HuntProcsResetForTest();
    TRK_HuntResetForTest();
    TRK_CandidatesResetForTest();
    TRK_BackgroundResetForTest();
    TRK_AcqResetForTest();
    TRK_SystemCheckResetForTest();
    TRK_ErrorCheckResetForTest();
    TRK_LevelResetForTest();
    TRK_TraceResetForTest();
    TRK_ForgetNetworkForTest();
    TRK_ChannelTableResetForTest();
    TRK_StateResetForTest();
    TRK_ProtocolNotesResetForTest();
    SIG_StunResetForTest();
    TRKAPP_ListsResetForTest();
    TRKAPP_EventsForgetForTest();  // its timers belonged to the last boot
}

// A line's text without its time stamp head and line end (a line too short
// to have both is returned as it is).
inline std::string TraceText(const std::string& line) {
    if (line.size() < TRK_TRACE_HEAD_BYTES + 2) return line;
    return line.substr(TRK_TRACE_HEAD_BYTES, line.size() - TRK_TRACE_HEAD_BYTES - 2);
}

// Every line the "MAP27 task" keeps, oldest first, whole; its queued
// messages are run here first (the tests have no task threads).
inline std::vector<std::string> AllTraceLines() {
    drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) { MAP27_TaskHandleMessage(m); });
    const uint32_t count = MAP27_GetTraceLineCount();
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count && i < MAP27_KEPT_LINES; ++i) {
        char text[MAP27_KEPT_LINE_BYTES + 1];
        const uint32_t n = MAP27_GetTraceLine(i, text, sizeof text);
        out.emplace_back(text, n);
    }
    return out;
}

// The lines the "MAP27 task" took since the reader's last call (of those it
// still keeps), oldest first; its queued messages are run here first.
class TraceReader {
public:
    // Whole lines, as written.
    std::vector<std::string> Lines() {
        drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) { MAP27_TaskHandleMessage(m); });
        const uint32_t count = MAP27_GetTraceLineCount();
        const uint32_t kept = count < MAP27_KEPT_LINES ? count : MAP27_KEPT_LINES;
        std::vector<std::string> out;
        for (uint32_t i = 0; i < kept; ++i) {
            if (count - kept + i < seen_) continue;
            char text[MAP27_KEPT_LINE_BYTES + 1];
            const uint32_t n = MAP27_GetTraceLine(i, text, sizeof text);
            out.emplace_back(text, n);
        }
        seen_ = count;
        return out;
    }
    // The lines' texts (TraceText).
    std::vector<std::string> Texts() {
        std::vector<std::string> out = Lines();
        for (std::string& l : out) l = TraceText(l);
        return out;
    }
    // Starts over (after MAP27_ResetForTest): every kept line is new again.
    void Restart() { seen_ = 0; }

private:
    uint32_t seen_ = 0;
};

}  // namespace trktest
