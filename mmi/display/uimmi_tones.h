// Key tones, alert tones and the tone queue.
//
// Every key, indication and alert source can have a tone configured in
// database 1 (key-tone table 0x04 by key set and key code, tone steps in
// table 0x13C, alert-tone enables and priorities in table 0x1F4). The queue
// holds five pending requests ordered by priority and one current entry; the
// current one plays through the DSP's audio features and its end is reported
// to its requester through the done callback.
//
// All queue state belongs to the "PERS task" (each queue entry point checks
// that it runs there); other tasks post (UIMMI_RunAfterConfirmTone,
// UIMMI_SetToneMute, UIMMI_PostClearToneBlockMark). The "PERS task" reaches
// the queue with its messages: 0x1CA0 tone request, 0x1CA1 option request,
// 0x1C6E state snapshot, 0x1CA2 step report and event 0x2000 (play next).
#pragma once

#include <cstdint>

struct OS_Message;
struct DSP_AudioFeatureRecord;

// Request kinds.
inline constexpr uint32_t UIMMI_TONE_KIND_KEY = 1;    // the id is a key code
inline constexpr uint32_t UIMMI_TONE_KIND_ALERT = 2;  // an alert source 1..10 and an id

inline constexpr uint32_t UIMMI_TONE_QUEUE_SLOTS = 5;

// Tone option word bits.
inline constexpr uint16_t UIMMI_TONE_OPT_QUIET = 0x8000;      // bit 15
inline constexpr uint16_t UIMMI_TONE_OPT_ENABLE_B = 0x4000;   // bit 14
inline constexpr uint16_t UIMMI_TONE_OPT_ON = 0x2000;         // bit 13: indication functions
inline constexpr uint16_t UIMMI_TONE_OPT_MODE_MASK = 0x1800;  // bits 11..12: key-tone mode
inline constexpr uint16_t UIMMI_TONE_OPT_ALT_ON = 0x0400;     // bit 10
inline constexpr uint16_t UIMMI_TONE_OPT_ALT_MODE_MASK = 0x0300;  // bits 8..9
inline constexpr uint16_t UIMMI_TONE_OPT_SELECTOR_MASK = 0x00C0;  // bits 6..7 (2 = alternative)

// Event that runs UIMMI_PlayNextTone in the "PERS task" (8 bytes).
inline constexpr uint16_t UIMMI_MSG_PLAY_NEXT_TONE = 0x2000;
// Tone report to the "PERS task" (24 bytes).
inline constexpr uint16_t UIMMI_MSG_TONE_REPORT = 0x1CA2;
inline constexpr uint32_t UIMMI_TONE_REPORT_DONE = 8;  // u32 at 16 of a done report

// Error reports.
inline constexpr uint32_t UIMMI_ERR_TONE_OPTION = 380;
inline constexpr uint32_t UIMMI_ERR_TONE_NO_ROW = 937;
inline constexpr uint32_t UIMMI_ERR_TONE_LEVEL = 957;
inline constexpr uint32_t UIMMI_ERR_TONE_MUTE_PENDING = 1532;

// Done callback of a request: (id, kind, user data).
typedef void UIMMI_ToneDone(uint32_t id, uint32_t kind, uint16_t user);
// A function run after the confirm tone (key code 81).
typedef void UIMMI_ToneAction(void);

// The tone request 0x1CA0 (28 bytes), big-endian body.
struct UIMMI_ToneRequest {
    uint32_t kind;    // 12: 1 indication tone, 2 alert-source tone
    uint32_t source;  // 16
    uint16_t id;      // 20
    uint16_t sub_id;  // 22
    uint32_t stop;    // 24: non-zero cancels, 2 stops all tones
};

// Mute request: mute non-zero mutes at once, 0 unmutes after 300 ms; done
// runs once the request has been applied (may be null).
struct UIMMI_ToneMuteRequest {
    uint32_t mute;
    UIMMI_ToneAction* done;
};

// Information handed to a registered start hook.
struct UIMMI_ToneStartInfo {
    uint32_t kind;
    uint32_t key;     // kind 1, else 0
    uint16_t user;    // kind 2, else 0
    uint32_t source;  // kind 2, else 0
};
typedef void UIMMI_ToneStartHook(const UIMMI_ToneStartInfo* info, const DSP_AudioFeatureRecord* record);
// A key-tone hook that answers non-zero takes the key-tone setting itself.
typedef uint32_t UIMMI_KeyToneHook(const uint8_t* setting12);

extern "C" {
// ---- any task
char UIMMI_KeyPositionToChar(uint32_t position);  // 1..12 -> "0123456789*#", else 0
void UIMMI_PostKeyChar(uint32_t ignored, uint32_t position, uint32_t repeat);
void UIMMI_RunAfterConfirmTone(UIMMI_ToneAction* function);
void UIMMI_SetToneMute(const UIMMI_ToneMuteRequest* request);
void UIMMI_PostClearToneBlockMark(void);

// ---- message codecs
bool UIMMI_DecodeToneRequest(const OS_Message* msg, UIMMI_ToneRequest* out);
void UIMMI_EncodeToneRequest(const UIMMI_ToneRequest* request, uint8_t* message28);

// ---- "PERS task": entries from its dispatchers
void UIMMI_OnToneRequestMessage(const OS_Message* msg);  // 0x1CA0
void UIMMI_OnToneOptionRequest(const OS_Message* msg);   // 0x1CA1: option kind = u32 at 12
void UIMMI_ApplyToneOptions(const OS_Message* snapshot); // 0x1C6E
void UIMMI_OnToneMessage(const OS_Message* msg);         // 0x1CA2 step report
void UIMMI_PlayNextTone(void);                           // event 0x2000

// ---- "PERS task": the queue
void UIMMI_RequestKeyTone(uint32_t key, UIMMI_ToneDone* done, uint16_t user);
void UIMMI_RequestTypedTone(uint32_t kind, uint32_t source, uint32_t id, UIMMI_ToneDone* done, uint16_t user);
void UIMMI_QueueTone(uint32_t kind, uint32_t source, uint32_t id, UIMMI_ToneDone* done, uint16_t user);
void UIMMI_RequestToneDone(uint32_t id, uint32_t kind, uint16_t user);
uint32_t UIMMI_IsToneAllowed(uint32_t kind, uint32_t source, uint32_t id);
int32_t UIMMI_TopQueuedTone(void);  // slot, -1 when none
void UIMMI_OnToneFinished(void);
void UIMMI_CancelTone(uint32_t kind, uint32_t id);
void UIMMI_StopTones(void);
void UIMMI_StopCurrentTone(void);
void UIMMI_OnConfirmToneDone(uint32_t id, uint32_t kind, uint16_t user);
void UIMMI_OnToneMuteRequest(const UIMMI_ToneMuteRequest* request);
void UIMMI_ApplyToneMute(void);
void UIMMI_ClearToneBlockMark(void);
void UIMMI_SetToneOptionRequest(uint32_t kind);
void UIMMI_UpdateToneAudio(void);
void UIMMI_RefreshKeyTone(void);
void UIMMI_RefreshKeyToneAlt(void);
void UIMMI_SetToneStartHook(UIMMI_ToneStartHook* hook);
void UIMMI_SetKeyToneHook(UIMMI_KeyToneHook* hook);
// DSP step callbacks (post 0x1CA2 to the "PERS task").
void UIMMI_KeyToneStep(const uint32_t* status);
void UIMMI_ToneSequenceStep(const uint32_t* status);

// ---- configuration reads
uint16_t UIMMI_GetKeyToneRow(uint32_t key);  // 0xFFFF none
uint8_t UIMMI_GetKeyToneLevel(uint16_t row);  // DSP level 0..255
uint8_t UIMMI_ToneLevelToDsp(uint32_t level); // 0..20 x 12.75, rounded
uint16_t UIMMI_ToneFrequency(uint32_t index); // tenths of Hz, 0 outside 0..11
uint32_t UIMMI_AlertToneId(uint32_t source);  // 0 for other sources

// ---- inspection for tests
uint16_t UIMMI_GetToneOptions(void);
void UIMMI_SetToneOverrideForTest(uint8_t on);
void UIMMI_SetToneOptionsForTest(uint16_t word);
uint8_t UIMMI_IsToneMuted(void);
uint8_t UIMMI_IsToneQueueBusy(void);
uint8_t UIMMI_IsTonePlaying(void);
uint32_t UIMMI_GetCurrentToneId(void);
uint32_t UIMMI_GetQueuedToneId(uint32_t slot);  // 0 for a free slot
uint8_t UIMMI_GetToneBlockMark(void);
void UIMMI_TonesResetForTest(void);
}
