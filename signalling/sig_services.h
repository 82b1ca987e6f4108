// Analog signalling's services to the radio side: the key class, the
// analog data packet request, the activation hooks of audio clients 6, 7,
// 10 and 11, and what the "PERS task" modules and the radio view records ask
// of the signalling: the data-service state, the receive-reset hook, the
// pending notice, the digit reporter of test mode, and the launcher, link
// switch, restart and keypad tone-sender calls.
// The client hooks run in the task that activates the client (audio_route.h);
// the key class is a constant look-up: any task.
#pragma once

#include <cstdint>

#include "signalling/stun/sig_stun.h"  // the stun state and the listener lists

inline constexpr uint32_t SIG_KEY_CLASS_PARAM = 0x011D01;
inline constexpr uint32_t SIG_KEY_NONE = 0xFFFF;
inline constexpr uint32_t SIG_REPORT_KEY_NONE = 1077;
inline constexpr uint32_t SIG_TRANSFER_PORTS = 4;

// The analog data packet request {u32 kind, u16 value, u16 extra}.
struct SIG_DataPacketRequest {
    uint32_t kind;
    uint16_t value;
    uint16_t extra;
};

extern "C" {
// ---- key class: the first element of the key's list in 0x011D01 (an empty
// or unreadable list gives 0); the key 0xFFFF is reported and gives 0.
uint32_t SIG_KeyClass(uint32_t key);

// ---- DSP
void SIG_AudioClientHook6(void);        // sends 54 (106 bytes)
void SIG_AudioClientHook7(void);        // sends 55 (34 bytes)
void SIG_AudioClientHook10(void);       // the SIBT decoder record: 64 (16 bytes), then 65
void SIG_AudioClientHook11(void);       // the SIBT transmit record: 63 (4 bytes)
// The parameters the hooks send (analog signalling stores them).
void SIG_StoreHookParameters(uint32_t client, const void* bytes, uint32_t length);
uint8_t SIG_AudioRouteWanted(void);  // DTMF_WantsRouteA

// ---- services of the "PERS task" modules and the radio view records
// The state value the radio data service last posted (0 until it posts;
// the receive-audio gate tells 0..3 apart). Any task.
uint32_t SIG_GetDataServiceState(void);
void SIG_SetDataServiceState(uint32_t state);
// The analog data mode level 0..3: the set posts the store to the "CP
// task"; the read answers the level stored there (0 until one is).
void SIG_SetDataModeLevel(uint32_t level);
uint32_t SIG_GetDataModeLevel(void);
// The analog transfers' port table (SIG_TRANSFER_PORTS entries of {port,
// channel}; port 0 is no port): add enters the pair in a free entry (false
// when the table is full), remove frees every entry of the port, any says
// whether a transfer holds an entry. Callers in the "CP task".
bool SIG_TransferAddPort(uint32_t port, uint16_t channel);
void SIG_TransferRemovePort(uint32_t port);
bool SIG_TransferAnyPort(void);
// Empties the port table (the transfers' receive reset).
void SIG_TransferClearPorts(void);
// The receive-reset hook of the signalling receive path (one; null removes
// it) and its call: the hook runs when one is set, else nothing.
typedef void SIG_ReceiveResetHook(void);
void SIG_SetReceiveResetHook(SIG_ReceiveResetHook* hook);
void SIG_ResetReceiveHook(void);
// The pending notice: 0x2842 to the "PERS task" once, unless suppressed
// (the power-down sequencer's one-time announcement).
void SIG_PostPendingNotice(void);
// The restart request of a serial line ('^' typed on the console or an
// idle port): the pending notice above. Callers set the boot-loader code
// letter first.
void SIG_PostRestartRequest(void);    // = SIG_PostPendingNotice
void SIG_NotifyExternalAccess(void);  // = SIG_PostRestartRequest
// Stores the flag that holds SIG_NotifyExternalAccess back (non-zero: held).
void SIG_SetExternalAccessInhibit(uint8_t flag);  // = SIG_SuppressShutdownAnnounce

// Digits received by the signalling link in test mode.
struct SIG_DigitRecord {
    uint32_t count;
    uint32_t digits[13];
};
typedef void SIG_DigitReporter(const SIG_DigitRecord* record);
// Registers the reporter as the switchboard's digit delivery hook (posted
// to the "CP task"; null removes it): each delivery reaches it as a record.
void SIG_RegisterDigitReporter(SIG_DigitReporter* reporter);

// Least forms: what these calls carry out is given nowhere; each is
// recorded in the stand-ins' call log and does nothing else.
void SIG_LaunchFunction19(void);      // launcher function 19
void SIG_LinkSwitchOn(void);          // feature kind 4 on
void SIG_LinkSwitchOff(void);         // feature kind 4 off
void SIG_RestartContinuation(void);   // start character "^"
// The keypad's tone sender (option byte, channel word, six fixed values):
// recorded and refused (false), so the keypad request ends at once.
bool SIG_StartToneSender(uint8_t option, uint16_t channel_word, const uint32_t parameters[6]);

// The answer of a received stun (kind 0) or revive (kind 1) for the stun
// address: posted to the "CP task" as the analog data packet's code request
// of that kind with the address as its value (SIG_DataPacketSendCode).
// Any task.
struct SIG_DataPacketAnswer {
    uint32_t kind;
    uint16_t address;
};
void SIG_PostDataPacketAnswer(const SIG_DataPacketAnswer* answer);

void SIG_ResetForTest(void);
}
