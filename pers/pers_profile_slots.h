// The channel profile slot machine: a per-channel detection profile from
// configuration table 0x0125, sent to the DSP (message 66, audio client 9),
// and the slot machine that call processing feeds with the DSP's (code,
// time) observations: up to four slots of a 3-bit mode and a 3-bit level,
// checked against the profile's windows; the first satisfied slot goes to
// the profile's decision callback. Mode events map to the mode callback.
// Runs in the "CP task"; its timers post their expiry back to it.
#pragma once

#include <cstdint>

inline constexpr uint32_t PERS_PROFILE_SLOTS = 4;
inline constexpr uint32_t PERS_PROFILE_CODES = 16;
inline constexpr uint32_t PERS_PROFILE_PAYLOAD_BYTES = 104;
inline constexpr uint16_t PERS_PROFILE_END_MARK = 0xFFFF;
inline constexpr uint16_t PERS_PROFILE_CODE_END = 31000;

inline constexpr uint32_t PERS_PARAM_PROFILE_LINK = 0x011522;
inline constexpr uint32_t PERS_PARAM_PROFILE_EXTRA = 0x012501;
inline constexpr uint32_t PERS_PARAM_PROFILE_SECOND = 0x012502;
inline constexpr uint32_t PERS_PARAM_PROFILE_CODES = 0x012504;
inline constexpr uint32_t PERS_PARAM_PROFILE_FIRST = 0x012505;
inline constexpr uint32_t PERS_PARAM_PROFILE_SECOND_VALUES = 0x012506;
inline constexpr uint32_t PERS_PARAM_PROFILE_FLAG_A = 0x010509;
inline constexpr uint32_t PERS_PARAM_PROFILE_FLAG_B = 0x01050A;
inline constexpr uint32_t PERS_PARAM_PROFILE_FLAG_C = 0x01050B;

inline constexpr uint32_t PERS_ERR_PROFILE_COUNT_TAKEN = 176;
inline constexpr uint32_t PERS_ERR_PROFILE_FIRST_COUNT = 277;
inline constexpr uint32_t PERS_ERR_PROFILE_SECOND_COUNT = 380;
inline constexpr uint32_t PERS_ERR_PROFILE_COUNT_BUILT = 473;
inline constexpr uint32_t PERS_ERR_PROFILE_STATE = 501;

// Window bounds, in the record's order (units of 50 ms).
enum PERS_ProfileBound : uint32_t {
    PERS_BOUND_FIRST_LOW = 0,   // 0x012508
    PERS_BOUND_END_LOW = 1,     // 0x01250A
    PERS_BOUND_LEVEL_LOW = 2,   // 0x01250C
    PERS_BOUND_MODE2_LOW = 3,   // 0x01250E
    PERS_BOUND_FIRST_HIGH = 4,  // 0x012509
    PERS_BOUND_END_HIGH = 5,    // 0x01250B
    PERS_BOUND_LEVEL_HIGH = 6,  // 0x01250D
    PERS_BOUND_MODE2_HIGH = 7,  // 0x01250F
};

struct PERS_ProfileDecision {
    uint16_t mode;
    uint16_t level;
    uint16_t end_time;
};

struct PERS_ProfileModeRecord {
    uint16_t kind;
    uint16_t value;
    uint16_t end_mark;
};
static_assert(sizeof(PERS_ProfileModeRecord) == 6);

typedef void PERS_ProfileDecisionCallback(const PERS_ProfileDecision* decision);
typedef void PERS_ProfileModeCallback(uint32_t mode);
typedef bool PERS_ProfileHook(void);
typedef void PERS_ProfileLevelCallback(uint32_t level);

struct PERS_ProfileRecord {
    uint16_t link_entry;
    uint8_t extra_flag;
    uint8_t second_flag;
    uint32_t bounds[8];
    uint8_t flag_a;
    uint8_t flag_b;
    uint8_t flag_c;
    uint16_t a;
    uint16_t b;
    uint16_t reference;
    uint16_t slot_count;
    uint16_t codes[PERS_PROFILE_CODES];
    uint16_t first[PERS_PROFILE_CODES];
    uint16_t second[PERS_PROFILE_CODES];
    PERS_ProfileDecisionCallback* decide;
};

extern "C" {
void PERS_ProfileRead(uint32_t entry, PERS_ProfileRecord* out);
void PERS_ProfileReadFlags(uint32_t entry, PERS_ProfileRecord* out);
void PERS_ProfileLoad(uint32_t entry, PERS_ProfileRecord* record);
void PERS_ProfileApply(const PERS_ProfileRecord* record);
// DSP message 66 with the applied values (audio client 9's activation).
void PERS_ProfileSendToDsp(void);
void PERS_ProfileRegister(PERS_ProfileModeCallback* mode, PERS_ProfileHook* hook, PERS_ProfileLevelCallback* level);
void PERS_ProfileSetActive(uint8_t flag);
uint8_t PERS_ProfileIsActive(void);
void PERS_ProfileObserve(uint16_t code, uint16_t time);
void PERS_ProfilePostModeEvent(const PERS_ProfileModeRecord* record);
void PERS_ProfileModeEvent(const PERS_ProfileModeRecord* record);
bool PERS_ProfileIsIdle(void);
bool PERS_ProfileTimerIdle(void);
void PERS_ProfileReset(void);
// One code word (or the end mark) at a time into the slot machine.
void PERS_ProfileWord(uint16_t word, uint16_t time);

// ---- tests
uint32_t PERS_ProfileMachineState(void);
uint32_t PERS_ProfileTimingState(void);
uint16_t PERS_ProfileSlotCount(void);
// Slot i as mode << 16 | level (0 when cleared).
uint32_t PERS_ProfileSlot(uint32_t i);
int32_t PERS_ProfileUpperOffset(void);
int32_t PERS_ProfileLowerOffset(void);
// The applied 104-byte payload, big-endian.
const uint8_t* PERS_ProfilePayload(void);
void PERS_ProfileResetForTest(void);
}
