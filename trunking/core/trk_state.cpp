// The trunking core's current channel and system state, its persisted copy
// (settings item 14) and the reports built from them.
#include "trunking/core/trk_state.h"

#include <cstdlib>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "callproc/audio/cp_rf_tracker.h"
#include "mpt1327/stack/mpt_common.h"
#include "pers/pers_rxgate.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_trace.h"
#include "trunking/core/trk_acq.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// ---- item 14's image: field offsets
constexpr uint32_t kImgChannel = 0;       // u16
constexpr uint32_t kImgAttr = 2;          // byte
constexpr uint32_t kImgSpare = 3;         // byte
constexpr uint32_t kImgAllowed = 4;       // byte, then 3 bytes 0
constexpr uint32_t kImgSystemCode = 8;    // u16
constexpr uint32_t kImgSystemSecond = 10; // u16
constexpr uint32_t kImgSystemWord = 12;   // u32
constexpr uint32_t kImgSystemHalf = 16;   // u16
constexpr uint32_t kImgSystemHalf2 = 18;  // u16
constexpr uint32_t kImgTrace = 20;        // u16
constexpr uint32_t kImgTraceSet = 22;     // byte, then 1 byte 0
// The block ends the image: 4 networks x 20 slots x 4 bytes are 320 bytes, and 24 + 320 gives the
// 344 bytes of the item. A new field has to fit before offset 24 or the item grows.
constexpr uint32_t kImgCandidates = 24;   // 4 x 20 x {u16, u16}
static_assert(kImgCandidates + TRK_STORED_NETWORKS * TRK_STORED_CANDIDATES * 4 == TRK_STATE_BYTES);

constexpr uint16_t kSystemUnknownCode = 0x8000;
constexpr uint32_t kSystemUnknownWord = 2;
// The reference for the first trace line's level test. With a first level of 105 the difference is
// 45, above the limit of 3, so the line is written whatever the channel and system are.
constexpr int16_t kTracedLevelStart = 150;
constexpr int16_t kLevelNoSignalDbm = -140;
constexpr uint32_t kFrequenciesKind = 10;

// The persisted current state.
struct Persisted {
    uint16_t channel;
    uint8_t attr;
    // Travels unchanged from the item through Decode and Encode and is handed out with the channel
    // pair; the setters here leave it alone.
    uint8_t spare;
    uint8_t allowed;
    TRK_SystemPair system;
    uint16_t system_half;
    uint16_t system_half2;
    uint16_t trace;
    // Tells a switch word of 0 that was set from one that was never set. An item never written
    // reads as zeros, so 0 here has to mean unset.
    uint8_t trace_set;
    TRK_StoredCandidate candidates[TRK_STORED_NETWORKS][TRK_STORED_CANDIDATES];
};

struct HistoryEntry {
    uint16_t system;
    uint16_t channel;
    uint16_t level;  // tenths of dBm without the sign
};

// The site history message 0x1CE9 as it is built up.
struct SiteHistory {
    // The number of entries filled from the front, 0 to 6; it also serves as the index of the next
    // free entry while the summary is built.
    uint16_t count;
    // An index into entries, not a channel number; 0xFFFF when the reported channel is not among
    // them.
    uint16_t serving;
    HistoryEntry entries[TRK_SITE_HISTORY_ENTRIES];
};

struct State {
    // channel state
    TRK_ChannelWord control;
    // Decides how word1 and word2 are read: only with detail 0 does the frequency report take them
    // as frequencies, otherwise it derives them from the channel number.
    uint8_t detail;
    uint32_t word1;
    uint32_t word2;
    uint8_t attr;
    uint16_t traffic;
    uint16_t system_code;
    uint8_t in_service;
    uint8_t on_control;
    uint8_t mode_override;
    // The two flags remember on which side of its threshold each quality last was, one for control
    // and one for traffic channels, so that a journal event marks a crossing and not every poor
    // report.
    uint8_t cc_quality_low;
    uint8_t tc_quality_low;
    // The three traced values are those of the last line written. They change only together with a
    // written line, while the reported pair below follows each on-control report even with the
    // trace switched off.
    uint16_t traced_channel;
    uint16_t traced_system;
    int16_t traced_level;
    uint16_t reported_channel;
    uint16_t reported_system;
    SiteHistory history;
    // exclusion list
    uint8_t excluded_count;
    // Entries are taken off in place, so free ones (0) can lie between used ones and a search has
    // to cover the whole array. excluded_count must equal the number of non-zero entries.
    uint16_t excluded[TRK_EXCLUDED_MAX];
    // current state
    bool loaded;
    Persisted cur;
};

// Gives the values that differ from zero at a start: the radio counts as listening to the control
// channel, and the history has no serving entry.
State MakeStart() {
    State s{};
    s.on_control = 1;
    s.traced_level = kTracedLevelStart;
    s.history.serving = 0xFFFF;
    return s;
}

State g = MakeStart();

// ---- item 14

void Encode(const Persisted& p, uint8_t* b) {
    // Clears the padding at offsets 5 to 7 and 23, which no field below writes, so that equal
    // states give equal images.
    std::memset(b, 0, TRK_STATE_BYTES);
    be::Put16(b + kImgChannel, p.channel);
    b[kImgAttr] = p.attr;
    b[kImgSpare] = p.spare;
    b[kImgAllowed] = p.allowed;
    be::Put16(b + kImgSystemCode, p.system.code);
    be::Put16(b + kImgSystemSecond, p.system.second);
    be::Put32(b + kImgSystemWord, p.system.word);
    be::Put16(b + kImgSystemHalf, p.system_half);
    be::Put16(b + kImgSystemHalf2, p.system_half2);
    be::Put16(b + kImgTrace, p.trace);
    b[kImgTraceSet] = p.trace_set;
    // Slots follow each other network by network. Slot 3 of network 2 lies at 24 + (2 x 20 + 3) x
    // 4 = 196. Decode has to walk in the same order.
    uint8_t* c = b + kImgCandidates;
    for (const auto& network : p.candidates) {
        for (const TRK_StoredCandidate& e : network) {
            be::Put16(c, e.channel);
            be::Put16(c + 2, e.preferred);
            c += 4;
        }
    }
}

// The mirror of Encode: a field added to one must be added to the other at the same offset. Values
// are taken as they are stored, without a range check.
void Decode(const uint8_t* b, Persisted& p) {
    p.channel = be::Get16(b + kImgChannel);
    p.attr = b[kImgAttr];
    p.spare = b[kImgSpare];
    p.allowed = b[kImgAllowed];
    p.system.code = be::Get16(b + kImgSystemCode);
    p.system.second = be::Get16(b + kImgSystemSecond);
    p.system.word = be::Get32(b + kImgSystemWord);
    p.system_half = be::Get16(b + kImgSystemHalf);
    p.system_half2 = be::Get16(b + kImgSystemHalf2);
    p.trace = be::Get16(b + kImgTrace);
    p.trace_set = b[kImgTraceSet];
    const uint8_t* c = b + kImgCandidates;
    for (auto& network : p.candidates) {
        for (TRK_StoredCandidate& e : network) {
            e.channel = be::Get16(c);
            e.preferred = be::Get16(c + 2);
            c += 4;
        }
    }
}

// Loads on first use and returns the live block, not a copy. A reference obtained here therefore
// shows later changes, also those made by another task.
Persisted& Current() {
    if (!g.loaded) TRK_LoadCurrentState();
    return g.cur;
}

// A change of the persisted state: made under the scheduler lock, then the
// save is posted.
template <typename Change>
void ChangeCurrent(Change&& change) {
    // The lock keeps SaveCall, in its own task, from encoding a half-made change. Callers must
    // have gone through Current() first: a change made before the load would be overwritten when
    // the item is decoded.
    cyg_scheduler_lock();
    change(g.cur);
    cyg_scheduler_unlock();
    // Posted after the lock is released. The save encodes the state as it is when it runs, so of
    // several quick changes the first save may already carry them all.
    TRK_PostSaveCurrentState();
}

void SaveCall(void*) { TRK_SaveCurrentState(); }

// The stored-candidate slots of the current network; null for an index
// without slots.
TRK_StoredCandidate* CandidateSlots() {
    const uint32_t network = TRK_GetCurrentNetwork();
    // The network index comes from outside and is used as an array index, so it is checked before
    // the state is touched.
    if (network >= TRK_STORED_NETWORKS) return nullptr;
    return Current().candidates[network];
}

// ---- exclusion list

int ExcludedIndex(uint16_t c) {
    if (c == 0) return -1;  // 0 marks a free entry
    for (uint32_t i = 0; i < TRK_EXCLUDED_MAX; ++i) {
        if (g.excluded[i] == c) return static_cast<int>(i);
    }
    return -1;
}

// ---- messages

void PutNodeBlock(uint8_t* p) {
    p[0] = OS_GetLocalNodeId();
    p[1] = OS_GetLocalSubAddress();
    p[2] = OS_GetLocalNodeId();
    p[3] = OS_GetLocalSubAddress();
}

template <uint16_t Bytes>
struct Message {
    OS_Message header;
    uint8_t body[Bytes - sizeof(OS_Message)];
};

void InitSiteHistory() {
    g.history = SiteHistory{};
    g.history.serving = 0xFFFF;
}

// Sends all six entries whatever the count is; the unused ones go out as zeros because the history
// is cleared before it is filled.
void PostSiteHistory() {
    Message<TRK_SITE_HISTORY_BYTES> m{};
    m.header = OS_Message{TRK_SITE_HISTORY_BYTES, TRK_MSG_SITE_HISTORY, 0};
    PutNodeBlock(m.body);
    be::Put16(m.body + 4, g.history.count);
    be::Put16(m.body + 6, g.history.serving);
    uint8_t* e = m.body + 8;
    for (const HistoryEntry& h : g.history.entries) {
        be::Put16(e, h.system);
        be::Put16(e + 2, h.channel);
        be::Put16(e + 4, h.level);
        e += 6;
    }
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// ---- trace text

char* Dec4(char* p, uint32_t v) {
    // Exactly four digits are written, with leading zeros and no terminator: 42 gives 0042. A
    // value that does not fit, such as 10000, is shown as 0000.
    if (v > 9999) v = 0;
    for (int i = 3; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + 4;
}

char* Hex4(char* p, uint16_t v) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 3; i >= 0; --i) {
        p[i] = kDigits[v & 0xF];
        v = static_cast<uint16_t>(v >> 4);
    }
    return p + 4;
}

char* Text(char* p, const char* s) {
    const size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    return p + n;
}

// The "CURRENT CHAN=" line, as every trace line: prefix and time stamp, the
// text, then the end of line (whose space is the template's last one); the
// console gate and the length limit decide whether it is written.
void WriteCurrentChannelLine(uint16_t c, uint16_t s, int16_t l) {
    char line[TRK_TRACE_MAX_LINE + 1];
    char* p = TRK_FormatTraceLine(line);
    p = Text(p, "CURRENT CHAN=");
    // The top two bits become a leading digit and the rest is printed in decimal: 0x8123 gives 2
    // and then 0291, so 20291. A word below 0x4000 has no leading digit.
    if (c >= 0x4000) {
        *p++ = c < 0x8000 ? '1' : c < 0xC000 ? '2' : '3';
        p = Dec4(p, c & 0x3FFF);
    } else {
        p = Dec4(p, c);
    }
    p = Text(p, " SYS=");
    p = Hex4(p, s);
    p = Text(p, " RSSI=-");
    // The minus sign is part of the text before it, so l has to be the level without its sign. A
    // negative l would turn into a large unsigned number and print as 0000.
    p = Dec4(p, static_cast<uint16_t>(l));
    p = TRK_FormatTraceEndOfLine(p);
    TRK_WriteTraceIfAllowed(line, static_cast<uint32_t>(p - line));
}

// True when the quality crosses the threshold: down to threshold - 1 or
// below while the flag is clear (the flag is set), or above the threshold
// while it is set (the flag is cleared).
bool QualityCrossed(uint16_t quality, uint16_t threshold, uint8_t& low) {
    // The threshold itself changes nothing in either direction. With 7000, a quality of 6999 sets
    // the flag, 7000 leaves it as it is and 7001 clears it.
    if (low == 0 && quality <= threshold - 1) {
        low = 1;
        return true;
    }
    if (low != 0 && quality > threshold) {
        low = 0;
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// ---- channel state

void TRK_SetControlChannel(TRK_ChannelWord channel, uint8_t detail, uint32_t word1, uint32_t word2) {
    g.control = channel;
    g.detail = detail;
    g.word1 = word1;
    g.word2 = word2;
}
TRK_ChannelWord TRK_GetControlChannel(void) { return g.control; }
uint16_t TRK_GetControlChannel12(void) { return g.control & TRK_CHANNEL_NUMBER_MASK; }
uint16_t TRK_GetControlChannelVariant(void) {
    return g.control & (TRK_CHANNEL_VARIANT_A | TRK_CHANNEL_VARIANT_B);
}
uint8_t TRK_GetControlChannelDetail(void) { return g.detail; }
uint32_t TRK_GetControlChannelWord1(void) { return g.word1; }
uint32_t TRK_GetControlChannelWord2(void) { return g.word2; }

void TRK_SetChannelAttr(uint8_t attr) { g.attr = attr; }
uint8_t TRK_GetChannelAttr(void) {
    // Reports the missing attribute but still returns 0. Code that may run before an attribute is
    // set uses the raw getter, as TRK_SetInService does.
    if (g.attr == 0) SYSERR_Report(TRK_ERR_NO_CHANNEL_ATTR, SYSERR_HERE(), 0, 0);
    return g.attr;
}
uint8_t TRK_GetChannelAttrRaw(void) { return g.attr; }

void TRK_SetTrafficChannel(uint16_t channel) { g.traffic = channel; }
uint16_t TRK_GetTrafficChannel(void) { return g.traffic; }
void TRK_SetSystemCode(uint16_t code) { g.system_code = code; }
uint16_t TRK_GetSystemCode(void) { return g.system_code; }

uint8_t TRK_IsInService(void) { return g.in_service; }
void TRK_SetInServiceRaw(uint8_t flag) { g.in_service = flag; }

void TRK_SetInService(uint8_t flag, uint8_t r) {
    // Has to come before the report, which reads the flag to choose its kind value.
    g.in_service = flag;
    TRK_ReportChannelStatus(r);
    const uint8_t attr = TRK_GetChannelAttrRaw();
    // The trace call takes an index and not the protocol id: 0 for MPT1327, 1 for DMR Tier III, 2
    // for anything else, including no attribute set yet.
    const uint32_t protocol_index = attr == TRK_PROTOCOL_MPT1327 ? 0 : attr == TRK_PROTOCOL_DMR_TIER3 ? 1 : 2;
    TRK_TraceServiceMode(flag != 0 ? 1 : 0, protocol_index);
    // Depends on the two arguments alone and not on the earlier flag, so a repeated call with flag
    // 0 and r set files the event again.
    if (r != 0 && flag == 0) TRK_JournalQosEvent(1);
}

uint8_t TRK_IsOnControlChannel(void) { return g.on_control; }
void TRK_SetOnControlChannel(uint8_t flag) { g.on_control = flag; }

// Stores 1 for a zero flag and 2 for any other, because 0 is kept for no override.
void TRK_SetModeOverride(uint8_t flag) { g.mode_override = flag != 0 ? 2 : 1; }
void TRK_ClearModeOverride(void) { g.mode_override = 0; }
uint8_t TRK_GetModeOverride(void) { return g.mode_override; }

void TRK_PostRadioModeChange(uint32_t mode) {
    const uint32_t word = mode == 0 ? 1 : mode == 2 ? 0 : 2;
    PERS_PostRadioModeToRxGate(&word);
}

void TRK_InitChannelResult(uint32_t kind, CP_RfTrackerConfig* record) {
    // Both values are read before the record is cleared, so an unlisted kind keeps them while
    // every other field still goes to zero.
    uint32_t word = record->kind;
    uint8_t flag = record->detector_option1;
    switch (kind) {
        case 1: word = CP_RF_KIND_DETECTOR_A, flag = 1; break;
        case 0: word = CP_RF_KIND_LEVEL, flag = 0; break;
        case 2: word = CP_RF_KIND_LEVEL_MIN_HOLD, flag = 0; break;
        default: break;
    }
    *record = CP_RfTrackerConfig{};
    record->kind = word;
    record->detector_option1 = flag;
}

// ---- exclusion list

void TRK_ClearChannelList8(void) {
    g.excluded_count = 0;
    std::memset(g.excluded, 0, sizeof g.excluded);
}

bool TRK_IsChannelAllowed(TRK_ChannelWord channel) {
    // The count spares the search while the list is empty. Only the channel number is compared, so
    // variant bits make no difference, and number 0 is never found and counts as allowed.
    return g.excluded_count == 0 || ExcludedIndex(channel & TRK_CHANNEL_NUMBER_MASK) < 0;
}

void TRK_MarkChannelAllowed(uint8_t allowed, TRK_ChannelWord channel) {
    const uint16_t c = channel & TRK_CHANNEL_NUMBER_MASK;
    // Number 0 is no channel, and would read as a free entry.
    if (c == 0) {
        SYSERR_Report(TRK_ERR_EXCLUDE_CHANNEL_ZERO, SYSERR_HERE(), channel, allowed);
        return;
    }
    // Looking the channel up first makes repeated calls harmless: a listed channel is not entered
    // twice, and one that is not listed does not lower the count.
    const int listed = ExcludedIndex(c);
    if (allowed != 0) {
        if (listed >= 0) {
            g.excluded[listed] = 0;
            --g.excluded_count;
        }
    } else if (listed < 0) {
        int free_entry = -1;
        for (uint32_t i = 0; i < TRK_EXCLUDED_MAX && free_entry < 0; ++i) {
            if (g.excluded[i] == 0) free_entry = static_cast<int>(i);
        }
        // A ninth channel finds all eight entries taken. The list is emptied, which also sets the
        // count to 0, and the new channel goes into entry 0, leaving a count of 1.
        if (free_entry < 0) {
            TRK_ClearChannelList8();
            free_entry = 0;
        }
        g.excluded[free_entry] = c;
        ++g.excluded_count;
    }
    const uint32_t state = TRK_GetAcqState();
    // The whole channel word is compared here, variant bits included, unlike the list, which knows
    // only numbers. In any other acquisition state the list changes without an event.
    if (channel != TRK_GetCurrentChannelPair().channel || (state != Svc_St && state != Svc_Possible_St)) return;
    // The event is sent only when the persisted flag says the opposite of the new value, so
    // repeating the same value does not disturb the acquisition machine. The flag itself is not
    // written here.
    const uint8_t was_allowed = TRK_GetAllowedFlag();
    if (allowed == 0 && was_allowed == 1) {
        TRK_AcqEventNoActConn(0);
    } else if (allowed != 0 && was_allowed == 0) {
        TRK_AcqEventNoActConn(1);
    }
}

// ---- persisted current state

void TRK_LoadCurrentState(void) {
    if (g.loaded) return;
    uint8_t image[TRK_STATE_BYTES];
    NV_ReadItem(TRK_STATE_ITEM, image, sizeof image);  // a never-written item reads as zeros
    // The state and its loaded flag change together under the lock, so no other task can see the
    // flag set with only some fields decoded.
    cyg_scheduler_lock();
    Decode(image, g.cur);
    g.loaded = true;
    cyg_scheduler_unlock();
}

void TRK_SaveCurrentState(void) {
    // Without a transaction the change stays in RAM only, and the next save that gets through
    // writes it.
    if (!NV_Begin()) return;
    uint8_t image[TRK_STATE_BYTES];
    cyg_scheduler_lock();
    // Writes the block as it stands without loading it first. The accessors load before they post
    // a save; a save ahead of any load would put the start values over the stored item.
    Encode(g.cur, image);
    NV_WriteItem(TRK_STATE_ITEM, image, sizeof image);
    cyg_scheduler_unlock();
    NV_Commit(nullptr);
}

void TRK_PostSaveCurrentState(void) { OS_PostCall(OS_TASK_PERS, &SaveCall); }

void TRK_SetCurrentChannelPair(TRK_ChannelWord channel, uint8_t attr) {
    const Persisted& p = Current();
    // An unchanged pair returns before the save is posted, so callers may set the same channel
    // repeatedly without a write to the settings. The other setters of persisted values follow the
    // same pattern.
    if (p.channel == channel && p.attr == attr) return;
    ChangeCurrent([&](Persisted& c) {
        c.channel = channel;
        c.attr = attr;
    });
}

TRK_ChannelPair TRK_GetCurrentChannelPair(void) {
    const Persisted& p = Current();
    return TRK_ChannelPair{p.channel, p.attr, p.spare};
}

uint16_t TRK_GetCurrentChannel12(void) { return Current().channel & TRK_CHANNEL_NUMBER_MASK; }

TRK_SystemPair TRK_GetCurrentSystemPair(void) { return Current().system; }

void TRK_SetCurrentSystemPair(const TRK_SystemPair* pair) {
    const TRK_SystemPair& s = Current().system;
    if (s.code == pair->code && s.second == pair->second && s.word == pair->word) return;
    // Copies the caller's pair before the lock is taken, so the change under the lock is a plain
    // assignment from a local value.
    const TRK_SystemPair value = *pair;
    ChangeCurrent([&](Persisted& c) { c.system = value; });
}

uint16_t TRK_GetCurrentSystemHalf(void) { return Current().system_half; }

// Takes and stores the full 16 bits; TRK_ClearRegisteredSystem relies on this to put 0xFFFF here.
void TRK_SetCurrentSystemByte(uint16_t value) {
    if (Current().system_half == value) return;
    ChangeCurrent([&](Persisted& c) { c.system_half = value; });
}

uint16_t TRK_GetSecondSystemHalf(void) { return Current().system_half2; }

void TRK_SetCurrentSystemHalf2(uint16_t value) {
    if (Current().system_half2 == value) return;
    ChangeCurrent([&](Persisted& c) { c.system_half2 = value; });
}

void TRK_SetSystemUnknown(void) {
    const TRK_SystemPair& s = Current().system;
    // The second field takes no part in the unknown mark: it is neither compared nor changed and
    // keeps its last value.
    if (s.code == kSystemUnknownCode && s.word == kSystemUnknownWord) return;
    ChangeCurrent([&](Persisted& c) {
        c.system.code = kSystemUnknownCode;
        c.system.word = kSystemUnknownWord;
    });
}

void TRK_SetAllowedFlag(uint8_t flag) {
    if (Current().allowed == flag) return;
    ChangeCurrent([&](Persisted& c) { c.allowed = flag; });
}

uint8_t TRK_GetAllowedFlag(void) { return Current().allowed; }

uint16_t TRK_GetTraceSwitches(void) { return Current().trace; }

void TRK_SetTraceSwitches(uint16_t word) {
    const Persisted& p = Current();
    // The set mark is tested as well, so that a first call with 0 is not taken for no change: the
    // word is already 0, but the mark still has to be stored.
    if (p.trace == word && p.trace_set == 1) return;
    ChangeCurrent([&](Persisted& c) {
        c.trace = word;
        c.trace_set = 1;
    });
}

bool TRK_IsTraceSwitchUnset(void) { return Current().trace_set == 0; }
bool TRK_IsTraceSwitch1On(void) { return (Current().trace & TRK_TRACE_CHANNEL_STATUS) != 0; }
bool TRK_IsCodewordTraceOn(void) { return (Current().trace & TRK_TRACE_CODEWORD) != 0; }
bool TRK_IsHuntTraceOn(void) { return (Current().trace & TRK_TRACE_HUNT) != 0; }
bool TRK_IsTraceSwitch8On(void) { return (Current().trace & TRK_TRACE_SWITCH_8) != 0; }

void TRK_SetStoredCandidates(const TRK_StoredCandidate* entries, uint32_t n) {
    TRK_StoredCandidate* slots = CandidateSlots();
    if (slots == nullptr) return;  // item 14 has no slots for this network
    // Surplus entries are dropped: of 25 only the first 20 are kept. The slots are a fixed part of
    // the item's image.
    if (n > TRK_STORED_CANDIDATES) n = TRK_STORED_CANDIDATES;
    // Only the first n slots are compared and later written; those behind them keep their
    // contents. With n 0 the loop does not run, same stays true and nothing changes.
    bool same = true;
    for (uint32_t i = 0; i < n && same; ++i) {
        same = slots[i].channel == entries[i].channel && slots[i].preferred == entries[i].preferred;
    }
    if (same) return;
    // The slots pointer already leads into the persisted state, so the change ignores its
    // argument; it goes through ChangeCurrent for the lock and the save.
    ChangeCurrent([&](Persisted&) { std::memcpy(slots, entries, n * sizeof *entries); });
}

TRK_StoredCandidate TRK_GetStoredCandidate(uint32_t i) {
    const TRK_StoredCandidate* slots = CandidateSlots();
    if (slots == nullptr || i >= TRK_STORED_CANDIDATES) return TRK_StoredCandidate{TRK_CANDIDATE_EMPTY, 0};
    return slots[i];
}

// ---- reports

void TRK_ReportChannelStatus(uint8_t r) {
    // On the control channel this bit replaces the measured values: the level becomes -140, the
    // system 0, and the channel 0 as well unless the site is locked. Trace and site history are
    // then skipped too.
    const bool status_bit0 = (MPT_CcFilterFlag & 1) != 0;
    const bool on_control = g.on_control != 0;
    uint16_t channel;
    uint32_t traffic;
    int16_t level;
    uint16_t quality;
    uint32_t kind;
    uint16_t system;
    if (on_control) {
        channel = status_bit0 && TRK_IsSiteLocked() == 0 ? 0 : g.control;
        traffic = 0;
        // The refreshed level is in tenths of dBm and the report carries whole ones. The division
        // cuts towards zero, so -1057 becomes -105.
        level = status_bit0 ? kLevelNoSignalDbm : static_cast<int16_t>(TRK_RefreshChannelLevel() / 10);
        quality = TRK_GetDecodeQuality();
        // The kinds on a control channel: 0 in service, 1 in service on a locked site, 2 out of
        // service, 3 out of service with service possible. A traffic channel always reports 1.
        if (g.in_service != 0) {
            kind = TRK_IsSiteLocked() != 0 ? 1 : 0;
        } else {
            kind = TRK_AcqIsServicePossible() ? 3 : 2;
        }
        system = status_bit0 ? 0 : g.system_code;
    } else {
        channel = g.traffic;
        traffic = 1;
        level = static_cast<int16_t>(TRK_RefreshChannelLevel() / 10);
        quality = TRK_GetFreshAveragedQuality();
        kind = 1;
        system = 0;
    }
    // A measurement made while the radio is out of service clears the report byte whatever the
    // caller asked for; the rest of the record is still sent.
    const uint8_t report = TRK_IsMeasuringInService() && g.in_service == 0 ? 0 : r;

    // Starts at zero because the fields leave gaps, at offsets 2, 14 and 24, which are sent along
    // with them.
    uint8_t record[TRKAPP_CHANNEL_STATUS_SIZE] = {};
    be::Put16(record + TRK_STATUS_CHANNEL, channel);
    be::Put32(record + TRK_STATUS_TRAFFIC, traffic);
    be::Put16(record + TRK_STATUS_LEVEL, static_cast<uint16_t>(level));
    be::Put16(record + TRK_STATUS_QUALITY, quality);
    be::Put16(record + TRK_STATUS_RECENT, TRK_GetRecentQuality());
    be::Put32(record + TRK_STATUS_KIND, kind);
    be::Put16(record + TRK_STATUS_SYSTEM, system);
    record[TRK_STATUS_ALLOWED] = TRK_IsChannelAllowed(channel) ? 1 : 0;
    record[TRK_STATUS_REPORT] = report;

    // The trace and the history want the level without its sign, so -105 is passed as 105.
    if (!status_bit0) TRK_TraceChannelStatus(channel, system, static_cast<int16_t>(-level), g.on_control);
    TRKAPP_PostChannelStatus(record);

    if (on_control) {
        // Each kind of channel has its own flag and threshold, so changing between control and
        // traffic channel does not look like a crossing. An event is filed both when the quality
        // falls below and when it recovers.
        if (QualityCrossed(quality, TRK_CC_QUALITY_THRESHOLD, g.cc_quality_low)) TRK_JournalQosEvent(4);
    } else {
        if (QualityCrossed(quality, TRK_TC_QUALITY_THRESHOLD, g.tc_quality_low)) TRK_JournalQosEvent(0);
    }
}

void TRK_TraceChannelStatus(uint16_t channel, uint16_t system, int16_t level, uint8_t on) {
    if (on == 0) return;
    // A history message goes out only when the channel changes. A channel already in the list just
    // moves the serving index and keeps the measured neighbours; an unknown one starts a new list
    // with itself as the only entry.
    if (channel != g.reported_channel) {
        int found = -1;
        for (uint32_t i = 0; i < g.history.count && found < 0; ++i) {
            if (g.history.entries[i].channel == channel) found = static_cast<int>(i);
        }
        if (found >= 0) {
            g.history.serving = static_cast<uint16_t>(found);
        } else {
            InitSiteHistory();
            // Brings whole dBm back to the tenths the history uses: 105 becomes 1050.
            g.history.entries[0] = HistoryEntry{system, channel, static_cast<uint16_t>(level * 10)};
            g.history.count = 1;
            g.history.serving = 0;
        }
        PostSiteHistory();
    }
    // The level is compared with the last one written and not with the last one reported, so a
    // slow drift adds up. After 105, a level of 108 writes nothing and 109 writes a line.
    if (TRK_IsTraceSwitch1On() &&
        (channel != g.traced_channel || system != g.traced_system || std::abs(level - g.traced_level) > 3)) {
        g.traced_channel = channel;
        g.traced_system = system;
        g.traced_level = level;
        WriteCurrentChannelLine(channel, system, level);
    }
    // Stored last, because the change test above needs the previous channel.
    // TRK_SendMeasurementSummary, TRK_ReportSite and TRK_ReportChannelFrequencies work from these
    // two values.
    g.reported_channel = channel;
    g.reported_system = system;
}

void TRK_SendMeasurementSummary(void) {
    const uint8_t n = TRK_GetMeasurementCount();
    if (n == 0) return;
    // The list is rebuilt from the measurements each time, and a later channel change is looked up
    // in it. The serving index stays 0xFFFF when the reported channel was not measured.
    InitSiteHistory();
    // Measurements beyond the sixth are left out, as the message has room for six entries.
    for (uint8_t i = 0; i < n && i < TRK_SITE_HISTORY_ENTRIES; ++i) {
        const TRK_Measurement m = TRK_GetMeasurement(i);
        g.history.entries[g.history.count] =
            HistoryEntry{m.reported, m.channel, static_cast<uint16_t>(-m.level)};
        // Has to come before the count is raised, while the count is still the index of the entry
        // just filled.
        if (m.channel == g.reported_channel) g.history.serving = g.history.count;
        ++g.history.count;
    }
    if (g.history.count != 0) PostSiteHistory();
}

void TRK_ReportSite(void) {
    Message<TRK_CURRENT_SITE_BYTES> m{};
    m.header = OS_Message{TRK_CURRENT_SITE_BYTES, TRK_MSG_CURRENT_SITE, 0};
    PutNodeBlock(m.body);
    // The byte is 1 only when both the channel and the system are known; the two values are sent
    // in either case.
    m.body[4] = g.reported_channel != 0 && g.reported_system != 0 ? 1 : 0;
    be::Put16(m.body + 12, g.reported_system);
    be::Put16(m.body + 26, g.reported_channel);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void TRK_ReportChannelFrequencies(void) {
    uint32_t f1 = 0, f2 = 0;
    // With detail 0 the stored words are the frequencies themselves. Otherwise they are looked up
    // from the channel number, and both stay 0 when the lookup fails or no channel was reported
    // yet.
    if (g.reported_channel != 0 && g.detail == 0) {
        f1 = g.word1;
        f2 = g.word2;
    } else if (g.reported_channel != 0) {
        TRK_ChannelFrequencies f{};
        if (TRK_ChannelToFrequencies(g.reported_channel & TRK_CHANNEL_NUMBER_MASK, &f) != 0) {
            f1 = f.frequency1;
            f2 = f.frequency2;
        }
    }
    auto* m = static_cast<uint8_t*>(OS_Malloc(TRK_CURRENT_FREQUENCIES_BYTES));
    // Only bytes 0 and 2 of the node block are written below, so bytes 1 and 3 depend on this
    // clearing, as does whatever follows the two frequencies.
    std::memset(m, 0, TRK_CURRENT_FREQUENCIES_BYTES);
    auto* header = reinterpret_cast<OS_Message*>(m);
    *header = OS_Message{TRK_CURRENT_FREQUENCIES_BYTES, TRK_MSG_CURRENT_FREQUENCIES, OS_MSG_KIND_HEAP_BUILT};
    uint8_t* body = m + sizeof(OS_Message);
    body[0] = OS_GetLocalNodeId();
    body[2] = OS_GetLocalNodeId();
    be::Put32(body + 4, kFrequenciesKind);
    be::Put32(body + 8, f1);
    be::Put32(body + 12, f2);
    OS_ForwardMessage(OS_TASK_PERS, TRK_MSG_CURRENT_FREQUENCIES, header);
}

void TRK_StateResetForTest(void) { g = MakeStart(); }

}  // extern "C"

void TRK_ClearRegisteredSystem(void) {
    // The two values are changed one after the other, each under its own lock and with its own
    // save if it differs, so a reader can briefly see the first changed without the second.
    TRK_SetSystemUnknown();
    TRK_SetCurrentSystemByte(0xFFFF);
}

uint16_t TRK_GetTunedChannel(void) { return TRK_GetControlChannel12(); }

void TRK_AddChannelList8(uint8_t flag, TRK_ChannelWord channel) { TRK_MarkChannelAllowed(flag, channel); }
