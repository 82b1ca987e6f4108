// The DSP message set: one request function per outgoing id (each stops
// fatally when the link does not complete it), the DSP audio tap slots, and
// the routes of the incoming messages (validators and handlers of the link's
// tables).
// Request functions: any task, through the link's mutex (not interrupt or
// alarm context); incoming handlers run in the link's deferred routine and
// post to the "CP task" or the "IO_HI task".
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint32_t DSP_TAP_NONE = 38;
inline constexpr uint32_t DSP_TAP_POINTS = 36;

extern "C" {
// ---- requests without values
void DSP_SendMsg4(void);
void DSP_SendMsg5(void);
void DSP_SendMsg6(void);
void DSP_SendMsg11(void);
void DSP_SendMsg12(void);
void DSP_SendMsg15(void);
void DSP_SendMsg16(void);
void DSP_SendMsg17(void);
void DSP_SendMsg20(void);
void DSP_SendMsg21(void);
void DSP_SendMsg24(void);
void DSP_SendMsg37(void);
void DSP_SendMsg46(void);
void DSP_SendMsg47(void);
void DSP_SendMsg48(void);
void DSP_SendMsg50(void);
void DSP_SendMsg51(void);
void DSP_SendMsg52(void);
void DSP_SendMsg53(void);
void DSP_SendMsg56(void);
void DSP_SendMsg57(void);
void DSP_SendMsg58(void);
void DSP_SendMsg61(void);
void DSP_SendMsg65(void);
void DSP_SendMsg70(void);
void DSP_SendMsg73(void);
void DSP_SendMsg75(void);
void DSP_SendMsg78(void);
void DSP_SendMsg85(void);
void DSP_SendMsg86(void);
void DSP_SendMsg94(void);
void DSP_SendMsg105(void);
void DSP_SendMsg114(void);
void DSP_SendMsg125(void);
void DSP_SendMsg131(void);
// ---- requests with one u16
void DSP_SendMsg7(uint16_t v);
void DSP_SendMsg8(uint16_t v);
void DSP_SendMsg19(uint16_t v);
void DSP_SendMsg23(uint16_t pattern);
void DSP_SendMsg32(uint16_t v);
void DSP_SendMsg33(uint16_t v);
void DSP_SetAudioMode(uint16_t mode);  // 34
void DSP_SendMsg49(uint16_t v);
void DSP_SendMsg60(uint16_t v);
void DSP_SendMsg68(uint16_t v);
void DSP_SendMsg76(uint16_t high_side);
void DSP_SendMsg80(uint16_t v);
void DSP_SendMsg81(uint16_t on);
void DSP_SendMsg82(bool flag);  // 2 when the flag is set, else 0
void DSP_SendMsg83(uint16_t v);
void DSP_SendMsg88(uint16_t level);
void DSP_SendMsg89(uint16_t on);
void DSP_SendMsg90(uint16_t v);
void DSP_SendMsg91(uint16_t v);
void DSP_SendMsg92(uint16_t v);
void DSP_SendMsg101(uint16_t v);
void DSP_SendMsg107(uint16_t v);
void DSP_SendMsg109(uint16_t v);
void DSP_SendMsg112(uint16_t v);
void DSP_SendMsg117(uint16_t v);
void DSP_SendMsg118(bool flag);  // 1 when the flag is set, else 0
void DSP_SendMsg119(uint16_t v);
void DSP_SendMsg121(uint16_t v);
void DSP_SendMsg123(uint16_t v);
void DSP_SendMsg142(uint16_t routing);
void DSP_SendMsg143(uint16_t v);
// ---- requests with two u16
void DSP_SendMsg40(uint16_t a, uint16_t b);
void DSP_SendMsg62(uint16_t a, uint16_t b);
void DSP_SendMsg93(uint16_t a, uint16_t b);
void DSP_SendMsg96(uint16_t a, uint16_t b);
void DSP_SendMsg103(uint16_t a, uint16_t b);
void DSP_SendMsg134(uint16_t a, uint16_t b);
// ---- requests answered with a u16
uint16_t DSP_QueryReady(void);   // 0
uint16_t DSP_QueryValue1(void);  // 1
uint16_t DSP_Query2(void);
uint16_t DSP_Query3(void);
uint16_t DSP_Query71(void);
uint16_t DSP_Query72(void);
uint16_t DSP_Query102(void);
uint16_t DSP_Query120(void);
uint16_t DSP_Query124(void);
uint16_t DSP_Query130(void);
uint16_t DSP_Query136(void);
uint16_t DSP_Query137(void);
uint16_t DSP_QueryLevel35(uint16_t* value);  // returns the status; *value returned
uint16_t DSP_SendMsg95(uint16_t a, uint16_t b);
uint16_t DSP_SendMsg104(const uint16_t values[8]);
uint16_t DSP_SendMsg128(uint16_t code, uint16_t index);
// ---- requests with buffers (sizes fixed by the message set)
void DSP_SendMsg10(const void* step16);
void DSP_SendMsg13(const void* config20);
void DSP_SendMsg14(const void* levels18);
void DSP_SendMsg18(const void* words, uint16_t word_count);
void DSP_SendMsg22(const void* record84);
void DSP_SendMsg25(const uint16_t* registers, uint16_t count);
void DSP_SendMsg39(const void* a10, const void* b10);
void DSP_SendMsg41(uint16_t a, const void* b20, const void* c10, uint16_t d);
void DSP_SendMsg42(const void* p6);
void DSP_SendMsg43(const void* p8);
void DSP_SendMsg44(const void* p12);
void DSP_SendMsg45(const void* p12);
void DSP_SendMsg54(const void* p106);
void DSP_SendMsg55(const void* p34);
void DSP_SendMsg59(const void* p86);
void DSP_SendMsg63(const void* p4);
void DSP_SendMsg64(const void* p16);
void DSP_SendMsg66(const void* p104);
void DSP_SendMsg67(const void* p6);
void DSP_SendMsg69(const void* p10);
void DSP_SendMsg74(const void* p12);
void DSP_SendMsg97(const uint16_t values[9]);
void DSP_SendMsg100(const void* p4);
void DSP_SendMsg106(const uint16_t values[6]);
void DSP_SendMsg108(const uint16_t values[3]);
void DSP_SendMsg110(const uint16_t values[6], const void* b28, uint16_t c);
void DSP_SendMsg111(uint16_t a, const void* b10, uint16_t c);
void DSP_SendMsg115(const void* p38);
void DSP_SendMsg116(const void* p6);
void DSP_SendMsg135(const void* bytes, uint16_t count);
// ---- requests with returned items
void DSP_SendMsg38(uint16_t* a, uint16_t* b);
void DSP_SendMsg77(uint16_t* value);
void DSP_SendMsg79(void* p4);
void DSP_SendMsg98(uint16_t values[4]);
void DSP_SendMsg99(void* p26);

// ---- voice privacy (direction 1 transmit, 0 receive)
// The key load (115): the request's 38-byte big-endian image is
// {u16 direction, u16 key type, u16 key id, 16 u16 key words}; the image is
// wiped once sent. The DSP answers with 87 {u16 direction, u16 error}.
struct DSP_PrivacyKeyRequest {
    uint16_t direction;
    uint16_t keyType;
    uint16_t keyId;
    uint16_t words[16];
};
void DSP_LoadPrivacyKey(const DSP_PrivacyKeyRequest* request);
// The IV load (116): {u16 direction, u16 IV high, u16 IV low}; answered by 88.
struct DSP_PrivacyIvRequest {
    uint16_t direction;
    uint16_t ivHigh;
    uint16_t ivLow;
};
void DSP_SetPrivacyIv(const DSP_PrivacyIvRequest* request);
// Privacy off for one direction (117, u16 direction); no answer.
void DSP_StopPrivacy(uint16_t direction);

// ---- named families
void DSP_SendMsg32Off(void);
void DSP_SendMsg32On(void);
void DSP_SendMsg33Off(void);
void DSP_SendMsg33On(void);
void DSP_SendMsg122Reset(void);
void DSP_SendMsg122Mode1(void);
void DSP_SendMsg122Mode2(void);
void DSP_SendMsg122Mode3(void);
void DSP_PostMsg89Setting(uint8_t on, int16_t a, int16_t b);

// ---- audio tap slots (A: 28/31, B: 27/30, C: 26/29)
uint32_t DSP_SelectAudioTap(uint32_t point, uint32_t value);  // slot B
uint32_t DSP_SetTapSlotA(uint32_t point, uint32_t value, uint16_t p1, uint16_t p2);
uint32_t DSP_SetTapSlotC(uint32_t point, uint32_t value);
void DSP_ClearTapSlotA(void);
void DSP_ClearTapSlotB(void);
void DSP_ClearTapSlotC(void);
uint32_t DSP_SetTapSlotCMode(uint32_t point, uint32_t mode);
uint32_t DSP_SetTapSlotBMode(uint32_t point, uint32_t mode);
void DSP_ClearAllTapSlots(void);
void DSP_TapResetForTest(void);

// ---- incoming messages
// Where incoming id's bytes go: the function a call-message to the id's task
// runs with a copy of the first bytes of the unpacked payload. Ids whose
// receiver is a module that registers itself (the deviation calibration's
// answer) start without one and are dropped until it is set; a test may
// redirect any id.
void DSP_SetMessageTarget(uint32_t id, OS_CallFunction* fn);
OS_CallFunction* DSP_GetMessageTarget(uint32_t id);
void DSP_MessagesResetForTest(void);
// The "IO_HI task" handler of the DSP's error report (12 bytes).
void DSP_OnErrorReport(void* payload);
}
