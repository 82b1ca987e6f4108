// Last-over recording, voice annunciation playback and the voice
// annunciation store test of the "PERS task" table.
#include "maintenance/cctm_record.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/dsp_audioctl.h"
#include "radio_hw/dsp_va_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Tests the voice annunciation store, plays announcements and maps recorder keywords onto the
// DSP's over recorder. The store test is a chain of events: the command fills a pattern and starts
// the first operation, and each store callback is posted to the "PERS task", where
// CCTM_OnVoiceStoreEvent picks the next step. The usual path plays the slot, writes the pattern in
// blocks, reads it back and compares, plays again, starts programming and checks the slot. g_test
// carries the position and flags from one event to the next, so there is room for one test at a
// time. A reply with final_part 0 keeps the command open, and 1 closes it.
constexpr uint32_t kIdNotSupported = 186;
constexpr uint32_t kIdPlay = 187;
constexpr uint32_t kIdStore = 188;
constexpr uint32_t kIdRecorder = 189;
constexpr uint32_t kAnnouncementKind = 3;
constexpr uint32_t kAnnouncementLevel = 50;
constexpr int32_t kStoreTest = 7;

constexpr const char* kRecorderHelp[CCTM_RECORDER_HELP_TEXTS] = {
    "LAST_OVER_REPEAT_CONTROL", "   p - Play",   "   s - Stop",          "   c - Check Capability",
    "   a - Check Availability", "   m - Mark Start", "   n - Mark End",  "   d - Disable recording",
    "   r - Release lock",      "   x - Delete", "   l - Length",        "   t - Stop Time",
};
constexpr const char* kStoreHelp[CCTM_VA_HELP_TEXTS] = {
    "VOICE_ANNUNCIATION_SLOT_PROGRAMMING", " 517 t                         -- Test Serial Flash", "  "};

// Indexed by the store's error code. Entry 0 only fills the place of success, and
// CCTM_VoiceStoreErrorName does not return it.
constexpr const char* kErrorNames[] = {
    nullptr,
    "IOAPAS_VA_ERROR_DATA_OVER_RUN",
    "IOAPAS_VA_ERROR_INVALID_SLOT_NUM",
    "IOAPAS_VA_ERROR_BUSY",
    "IOAPAS_VA_ERROR_PROGRAMMING_TRANSATION_NOT_ACTIVE",
    "IOAPAS_VA_ERROR_CREATE_TIMER",
    "IOAPAS_VA_ERROR_NOT_PROGRAMMING",
    "IOAPAS_VA_ERROR_NOT_READING",
    "IOAPAS_VA_ERROR_READ_COMPLETE",
    "IOAPAS_VA_ERROR_NO_STORAGE_AVAILABLE",
};

// Keyword values of typed 518.
enum : int32_t { kPlay, kStop, kCapability, kAvailable, kMarkStart, kMarkEnd, kDisable, kRelease, kDelete, kLength, kStopTime };

struct StoreTest {
    uint16_t slot = CCTM_VA_TEST_SLOT;
    // Tells the two playbacks of a round apart: after the first the pattern is written, after the
    // second programming starts.
    bool written = false;
    // Counts bytes through the pattern, first while writing and then, set back to 0, while
    // reading.
    uint32_t position = 0;
    bool mismatch_reported = false;
    // The programming transaction of the written slot has been started: its
    // end checks the slot and ends the test (a fresh round would rewrite the
    // slot without end).
    bool programming = false;
    uint8_t pattern[CCTM_VA_PATTERN_BYTES] = {};
};
StoreTest g_test;
// Both help commands share this list. It is global because the continuation keeps working from its
// address after the handler returns.
SICCTM_StringList g_list{};
int32_t g_recorder_handle = -1;

void StartList(SICCTM_ReplyBody* reply, const char* const* texts, uint32_t count) {
    g_list = SICCTM_StringList{texts, 0, count};
    reply->status = SICCTM_STATUS_REPLY;
    SICCTM_ContinueStringList(reply, OS_PtrToU32(&g_list));
}

void PlaybackInPers(void* payload) {
    uint32_t status = 0;
    std::memcpy(&status, payload, sizeof status);
    const char* text = "Playback response not recognised";
    // The announcement command was answered long before, so the result goes out as a text of its
    // own. Unlisted codes such as 5 and 6 keep the default text.
    switch (status) {
        case 0: text = "Playback Done"; break;
        case 1: text = "Playback Error! Queue Full"; break;
        case 2: text = "Playback Error! Closed"; break;
        case 3: text = "Playback Error! Rejected"; break;
        case 4: text = "Playback Error! Aborted"; break;
        case 7: text = "Playback Seqeunce Killed"; break;
        default: break;
    }
    SICCTM_SendTextReply(kIdPlay, text);
}

// The DSP's report of the playback ("CP task"): written in the "PERS task".
void PlaybackDone(const uint32_t* status) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &PlaybackInPers, sizeof(uint32_t));
    // The number itself is copied into the message, so the caller's pointer is not needed once
    // this returns.
    std::memcpy(p, status, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}

void StoreEventInPers(void* payload) {
    uint32_t event = 0;
    std::memcpy(&event, payload, sizeof event);
    CCTM_OnVoiceStoreEvent(event);
}

// The store's callback ("CP task"): the event goes on to the "PERS task".
void StoreCallback(const uint32_t* result) {
    // The size must match what StoreEventInPers copies out. Passing events on this way also means
    // that one is handled only after the "PERS task" has finished the step before it.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &StoreEventInPers, sizeof(uint32_t));
    std::memcpy(p, result, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_PERS);
}

// With no slots counted, the test command first starts a read of the store and waits for its
// event.
bool StoreHasData() { return IOAPAS_VA_GetSlotCount() != 0; }

// Ends the test with the error's name as its final reply.
void EndWithError(SICCTM_ReplyBody* reply, uint32_t code) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, CCTM_VoiceStoreErrorName(code));
    // Overrides a 0 set earlier, so callers mark the reply as unfinished before they call this,
    // not after.
    reply->final_part = 1;
}

// Plays the slot under test; its end (event 3) writes the pattern while the
// written flag is clear, else starts the programming transaction.
void PlaySlot(SICCTM_ReplyBody* reply) {
    const uint32_t code = IOAPAS_VA_PlaySlot(g_test.slot, &StoreCallback);
    if (code != IOAPAS_VA_SUCCESS) EndWithError(reply, code);
}

// A fresh round: the pattern is written again after the playback.
void PlayTestSlot(SICCTM_ReplyBody* reply) {
    // With the flag clear, the end of this playback leads to a write. PlaySlot alone leaves the
    // flag as it is.
    g_test.written = false;
    g_test.slot = CCTM_VA_TEST_SLOT;
    PlaySlot(reply);
}

// Compares what was read with the pattern at the position and advances.
void Compare(const uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = g_test.position + i;
        // Bytes beyond the pattern's end count as different, and the bounds test comes first so
        // that the pattern is not read past its end. One message covers the whole read.
        const bool differs = at >= CCTM_VA_PATTERN_BYTES || data[i] != g_test.pattern[at];
        if (differs && !g_test.mismatch_reported) {
            g_test.mismatch_reported = true;
            SICCTM_SendTextReply(kIdStore, "Read slot failed - Compare Error");
        }
    }
    // Advances over differing bytes too, so the later length check judges only how much was read.
    g_test.position += count;
}

// Reads what the store still buffers and compares it.
void ReadRest() {
    uint8_t block[CCTM_VA_BLOCK_BYTES];
    for (;;) {
        // Each call takes the next bytes out of the store's buffer; 0 means it is empty and ends
        // the loop.
        const uint16_t n = IOAPAS_VA_ReadData(g_test.slot, block, sizeof block);
        if (n == 0) return;
        Compare(block, n);
    }
}

void WriteSpace(SICCTM_ReplyBody* reply) {
    const uint32_t remaining = CCTM_VA_PATTERN_BYTES - g_test.position;
    // Exactly one block left counts as the last one. With a pattern of three blocks, the start of
    // the write sends the first, one room event the second, and the next room event the third
    // together with the end of the write.
    if (remaining > CCTM_VA_BLOCK_BYTES) {
        const uint16_t n = IOAPAS_VA_WriteData(g_test.slot, g_test.pattern + g_test.position, CCTM_VA_BLOCK_BYTES);
        // A short write leaves final_part at the 1 set by the event handler, so the test ends
        // here.
        if (n < CCTM_VA_BLOCK_BYTES) {
            SICCTM_SendTextReply(kIdStore, "Slot program error1 ");
            return;
        }
        g_test.position += CCTM_VA_BLOCK_BYTES;
        // Asks for room for the next block; the resulting event leads back into this function.
        IOAPAS_VA_CheckWriteSpace(g_test.slot, CCTM_VA_BLOCK_BYTES);
        reply->final_part = 0;
        return;
    }
    IOAPAS_VA_WriteData(g_test.slot, g_test.pattern + g_test.position, remaining);
    g_test.position += remaining;
    IOAPAS_VA_EndSlotWrite(g_test.slot);
    reply->final_part = 0;
}

void DataToRead(SICCTM_ReplyBody* reply) {
    uint8_t block[CCTM_VA_BLOCK_BYTES];
    const uint16_t n = IOAPAS_VA_ReadData(g_test.slot, block, sizeof block);
    reply->final_part = 0;
    if (n < CCTM_VA_BLOCK_BYTES) return;  // wait for a whole block
    Compare(block, n);
    const uint32_t result = IOAPAS_VA_RequestRead(g_test.slot, CCTM_VA_BLOCK_BYTES);
    // The next block is on its way and will bring its own event.
    if (result == IOAPAS_VA_SUCCESS) return;
    if (result == IOAPAS_VA_ERROR_READ_COMPLETE) {
        ReadRest();
        // Only a read of exactly the pattern's length goes on. Compare errors have been reported
        // by then but do not stop the test.
        if (g_test.position == CCTM_VA_PATTERN_BYTES) PlaySlot(reply);  // written: no second write
        return;
    }
    SICCTM_SendTextReply(kIdStore, "Read slot notify: UNKNOWN error");
    EndWithError(reply, result);
}

}  // namespace

extern "C" {

const char* CCTM_VoiceStoreErrorName(uint32_t code) {
    // Codes 1 to 9 have names; 0 and anything from 10 up get the unknown text.
    if (code >= 1 && code < sizeof kErrorNames / sizeof kErrorNames[0]) return kErrorNames[code];
    return "IOAPAS_VA_ERROR --UNKNOWN--";
}

// Wraps at 256: positions 0, 1 and 7 give 11, 48 and 14. As 37 is odd, the sequence repeats only
// after 256 bytes, so data shifted by less than that shows up as a mismatch.
uint8_t CCTM_VoicePatternByte(uint32_t position) { return static_cast<uint8_t>(position * 37 + 11); }

void CCTM_NotSupported(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdNotSupported)) return;
    CCTM_SetText(reply, "Not Supported on this build");
}

void CCTM_PlayAnnouncement(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdPlay)) return;
    if (CCTM_IsNone(request)) {
        DSP_PostAudioCtlRequest(nullptr);
        reply->status = SICCTM_STATUS_REPLY;
        sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
        return;
    }
    if (!CCTM_HasInts(request, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    DSP_AudioFeatureRecord record{};
    record.kind = kAnnouncementKind;
    record.callback = &PlaybackDone;
    record.param = static_cast<uint32_t>(sidata_GetInt32s(&request->params, 0));
    record.hold_ms = kAnnouncementLevel;
    // The reply does not wait for the playback; its outcome comes later through PlaybackDone under
    // the same id.
    DSP_QueueAudioFeatureRecords(&record, 1);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_VoiceStore(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdStore)) return;
    if (CCTM_IsNone(request)) {
        StartList(reply, kStoreHelp, CCTM_VA_HELP_TEXTS);
        return;
    }
    // The flavour is tested before the count is read. Integers after the first are ignored.
    if (request->params.flavour != sidata_FLAVOUR_INT_32S || request->params.ints.count == 0) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const int32_t keyword = sidata_GetInt32s(&request->params, 0);
    if (keyword < 0 || keyword > kStoreTest) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Keywords 0 to 6 are accepted but only answered with a text; 7 runs the test.
    if (keyword != kStoreTest) {
        CCTM_SetText(reply, "Not Supported on this build");
        return;
    }
    // The pattern and the reset fields must be ready before the first store call, since the events
    // it causes work from them.
    for (uint32_t i = 0; i < CCTM_VA_PATTERN_BYTES; ++i) g_test.pattern[i] = CCTM_VoicePatternByte(i);
    g_test.mismatch_reported = false;
    g_test.position = 0;
    g_test.programming = false;
    reply->status = SICCTM_STATUS_REPLY;
    // Set before the store is called, so that an immediate error can still turn it into a final
    // reply.
    reply->final_part = 0;
    if (StoreHasData()) {
        PlayTestSlot(reply);
        return;
    }
    const uint32_t code = IOAPAS_VA_StartRead(&StoreCallback);
    if (code != IOAPAS_VA_SUCCESS) EndWithError(reply, code);
}

void CCTM_OnVoiceStoreEvent(uint32_t event) {
    SICCTM_Reply* message = SICCTM_AllocReply(kIdStore);
    SICCTM_ReplyBody* reply = &message->body;
    reply->status = SICCTM_STATUS_REPLY;
    // Final unless a branch says otherwise, so an unlisted event closes the command. Texts sent
    // inside the switch go out before this reply, which is posted last.
    reply->final_part = 1;
    switch (event) {
        case IOAPAS_VA_CB_MODE_OK:
            // The same event reports two things: the end of programming, which leads to the slot
            // check, or the end of the first read of the store, which starts the round. With
            // neither programming nor slots the test ends here.
            if (g_test.programming) {
                g_test.programming = false;
                reply->final_part = 0;
                const uint32_t code = IOAPAS_VA_CheckSlot(g_test.slot, &StoreCallback);
                if (code != IOAPAS_VA_SUCCESS) EndWithError(reply, code);
            } else if (StoreHasData()) {
                reply->final_part = 0;
                PlayTestSlot(reply);
            }
            break;
        case IOAPAS_VA_CB_MODE_DIFFERS:
            SICCTM_SendTextReply(kIdStore, "Set global state failed");
            reply->final_part = 0;
            break;
        case IOAPAS_VA_CB_PLAYED:
            reply->final_part = 0;
            if (!g_test.written) {
                g_test.written = true;
                // The call that begins the write takes the first block itself, so WriteSpace
                // continues with the second.
                g_test.position = CCTM_VA_BLOCK_BYTES;
                uint32_t code = IOAPAS_VA_BeginSlotWrite(g_test.slot, g_test.pattern, CCTM_VA_BLOCK_BYTES, &StoreCallback);
                if (code == IOAPAS_VA_SUCCESS) code = IOAPAS_VA_CheckWriteSpace(g_test.slot, CCTM_VA_BLOCK_BYTES);
                if (code != IOAPAS_VA_SUCCESS) EndWithError(reply, code);
            } else {
                const uint32_t code = IOAPAS_VA_StartProgramming(&StoreCallback);
                if (code != IOAPAS_VA_SUCCESS) {
                    EndWithError(reply, code);
                } else {
                    // Set after the start succeeded and still in time, because the event is posted
                    // to this same task and waits until this handler returns.
                    g_test.programming = true;
                    SICCTM_SendTextReply(kIdStore, "Test Command Successful");
                }
            }
            break;
        case IOAPAS_VA_CB_PROGRAMMED: {
            reply->final_part = 0;
            // The position now counts bytes read, and a mismatch may be reported afresh for this
            // read.
            g_test.position = 0;
            g_test.mismatch_reported = false;
            uint32_t code = IOAPAS_VA_OpenSlotRead(g_test.slot, &StoreCallback);
            if (code == IOAPAS_VA_SUCCESS) code = IOAPAS_VA_RequestRead(g_test.slot, CCTM_VA_BLOCK_BYTES);
            if (code != IOAPAS_VA_SUCCESS) EndWithError(reply, code);
            break;
        }
        case IOAPAS_VA_CB_ROOM: WriteSpace(reply); break;
        case IOAPAS_VA_CB_CHECK_OK: SICCTM_SendTextReply(kIdStore, "Slot verification passed"); break;
        case IOAPAS_VA_CB_CHECK_BAD: SICCTM_SendTextReply(kIdStore, "Slot verification failed"); break;
        case IOAPAS_VA_CB_DATA: DataToRead(reply); break;
        case IOAPAS_VA_CB_READ_END:
            reply->final_part = 0;
            ReadRest();
            // Catches both too few and too many bytes, since Compare counts surplus bytes as well.
            if (g_test.position != CCTM_VA_PATTERN_BYTES) {
                SICCTM_SendTextReply(kIdStore, "Read slot failed - Wrong data length");
            } else {
                PlaySlot(reply);  // written: no second write
            }
            break;
        case IOAPAS_VA_CB_TIMEOUT: SICCTM_SendTextReply(kIdStore, "DSP timeout"); break;
        case IOAPAS_VA_CB_READ_REFUSED: SICCTM_SendTextReply(kIdStore, "Slot is empty"); break;
        case IOAPAS_VA_CB_PROGRAM_REFUSED: SICCTM_SendTextReply(kIdStore, "DSP reject slot"); break;
        case IOAPAS_VA_CB_UNEXPECTED: SICCTM_SendTextReply(kIdStore, "DSP error"); break;
        default: break;
    }
    SICCTM_PostReply(message);
}

void CCTM_LastOver(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!CCTM_CheckRequest(request, reply, kIdRecorder)) return;
    if (CCTM_IsNone(request)) {
        StartList(reply, kRecorderHelp, CCTM_RECORDER_HELP_TEXTS);
        return;
    }
    if (!CCTM_HasInts(request, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Taken as the normal outcome; only the default branch replaces it, for an unknown keyword.
    reply->status = SICCTM_STATUS_REPLY;
    char text[64];
    switch (sidata_GetInt32s(&request->params, 0)) {
        case kPlay: DSP_OverRecordPlay(); break;
        case kStop: DSP_OverRecordStop(); break;
        case kMarkStart:
        // Start and end make the same call, so the keyword itself does not tell the recorder which
        // mark is meant.
        case kMarkEnd: DSP_OverRecordMark(); break;
        case kDisable:
        case kDelete:
        // Disable, delete and release all come down to releasing the recorder with the handle kept
        // here.
        case kRelease: DSP_OverRecordRelease(&g_recorder_handle); break;
        case kCapability:
            CCTM_SetText(reply, DSP_OverRecordSupported() != 0 ? "Yes, recording is supported."
                                                               : "No, recording is not supported.");
            break;
        case kAvailable:
            std::snprintf(text, sizeof text, "Recording time available (x0.1Sec): %d",
                          static_cast<int>(DSP_OverRecordTimeAvailable()));
            CCTM_SetText(reply, text);
            break;
        case kLength:
            std::snprintf(text, sizeof text, "Current Recording length (x0.1Sec): %d",
                          static_cast<int>(DSP_OverRecordLength()));
            CCTM_SetText(reply, text);
            break;
        case kStopTime: {
            // The stamp's first word: seconds of the calendar clock, 0 for none.
            uint8_t stamp[36];
            DSP_OverRecordTimeStamp(stamp);
            // The first four bytes are read as a big-endian number whatever the processor's own
            // byte order.
            const time_t seconds = static_cast<time_t>(be::Get32(stamp));
            if (seconds == 0) {
                CCTM_SetText(reply, "Recording time stamp unavailable.");
                break;
            }
            struct tm when {};
            // The time is shown in UTC: 86400 gives "Date: 02/01/70  Time: 00:00:00".
            gmtime_r(&seconds, &when);
            // strftime returns 0 when the text does not fit; this format needs 30 characters and
            // the terminator, well within the 64 bytes.
            if (std::strftime(text, sizeof text, "Date: %d/%m/%y  Time: %T", &when) == 0) {
                SYSERR_Fatal(CCTM_FATAL_TIME_FORMAT, 0, SYSERR_HERE());
            }
            CCTM_SetText(reply, text);
            break;
        }
        default: reply->status = SICCTM_STATUS_BAD_PARAMS; break;
    }
}

void CCTM_RecordResetForTest(void) {
    g_test = StoreTest{};
    g_recorder_handle = -1;
}

}  // extern "C"
