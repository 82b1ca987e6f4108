// Stand-in until the trunked alerts and indication modes, the call views and call records, and the data-terminal application protocol are built.
#include "trunked_app/standin_trkapp_companions.h"

#include <array>
#include <cstring>

#include "system/util_standin_log.h"

namespace {

struct Answer {
    const char* name;
    uint32_t value;
};
std::array<Answer, 16> g_answers{};

uint32_t Ask(const char* name, uint32_t a = 0) {
    STANDIN_Call(name, nullptr, a);
    return TRKAPP_StandinAnswer(name);
}

void Note(const char* name, uint32_t a = 0, uint32_t b = 0) { STANDIN_Call(name, nullptr, a, b); }

}  // namespace

extern "C" {

void TRKAPP_RaiseAlertSlot(uint32_t slot, uint32_t value) { Note("TRKAPP_RaiseAlertSlot", slot, value); }
void TRKAPP_ClearAlertSlot(uint32_t slot) { Note("TRKAPP_ClearAlertSlot", slot); }
bool TRKAPP_IsAlertSlotActive(uint32_t slot) { return Ask("TRKAPP_IsAlertSlotActive", slot) != 0; }
bool TRKAPP_IsAnyAlertSlotActive(void) { return Ask("TRKAPP_IsAnyAlertSlotActive") != 0; }
void TRKAPP_ClearAllAlertSlots(void) { Note("TRKAPP_ClearAllAlertSlots"); }
void TRKAPP_RaiseAlertSlotsAny(uint32_t a, uint32_t b) { Note("TRKAPP_RaiseAlertSlotsAny", a, b); }
void TRKAPP_PostAlertReevaluation(void) { Note("TRKAPP_PostAlertReevaluation"); }
void TRKAPP_ClearAlertSuppress(void) { Note("TRKAPP_ClearAlertSuppress"); }
void TRKAPP_WithdrawAlertTarget(void) { Note("TRKAPP_WithdrawAlertTarget"); }
void TRKAPP_AlertChannelPeriodStep(uint32_t channel) { Note("TRKAPP_AlertChannelPeriodStep", channel); }
void TRKAPP_AlertChannelPatternStep(uint32_t channel) { Note("TRKAPP_AlertChannelPatternStep", channel); }
bool TRKAPP_IsAlertChannelActive(void) { return Ask("TRKAPP_IsAlertChannelActive") != 0; }
void TRKAPP_StopAlertChannels(void) { Note("TRKAPP_StopAlertChannels"); }
void TRKAPP_SetAlertChannelsHold(uint8_t flag) { Note("TRKAPP_SetAlertChannelsHold", flag); }
void TRKAPP_ToggleAlertChannelsEnable(void) { Note("TRKAPP_ToggleAlertChannelsEnable"); }
void TRKAPP_ClearAlertChannelsInitialised(void) { Note("TRKAPP_ClearAlertChannelsInitialised"); }
void TRKAPP_InitAlertChannels(void) { Note("TRKAPP_InitAlertChannels"); }
void TRKAPP_InitAlertSlots(void) { Note("TRKAPP_InitAlertSlots"); }
void TRKAPP_StartCallBackSequence(void) { Note("TRKAPP_StartCallBackSequence"); }
void TRKAPP_HandleAlertRequest(const OS_Message* msg) { STANDIN_Call("TRKAPP_HandleAlertRequest", msg); }
void TRKAPP_InitIndicationMode(void) { Note("TRKAPP_InitIndicationMode"); }
void TRKAPP_SetIndicationModeBits(uint8_t a, uint8_t b, uint8_t c) {
    Note("TRKAPP_SetIndicationModeBits", a, static_cast<uint32_t>(b) << 8 | c);
}
void TRKAPP_SwitchIndicationMode(uint8_t a, uint8_t b) { Note("TRKAPP_SwitchIndicationMode", a, b); }
void TRKAPP_RequestIndicationMode(uint8_t on) { Note("TRKAPP_RequestIndicationMode", on); }
uint8_t TRKAPP_IsIndicationModeOn(void) { return static_cast<uint8_t>(Ask("TRKAPP_IsIndicationModeOn")); }
bool TRKAPP_SetIndicationModeOn(uint8_t on) {
    // Answer 0 (the default) means the switch succeeded.
    return Ask("TRKAPP_SetIndicationModeOn", on) == 0;
}
uint8_t TRKAPP_GetIndicationMode(void) { return static_cast<uint8_t>(Ask("TRKAPP_GetIndicationMode")); }
uint8_t TRKAPP_GetIndicationModeBits(void) { return static_cast<uint8_t>(Ask("TRKAPP_GetIndicationModeBits")); }
bool TRKAPP_IsAnyIndicationBitSet(void) { return Ask("TRKAPP_IsAnyIndicationBitSet") != 0; }
void TRKAPP_SetIndicationMask(uint32_t mask, uint8_t on) { Note("TRKAPP_SetIndicationMask", mask, on); }

void TRKAPP_ShowIncomingCall(const uint8_t* record) { Note("TRKAPP_ShowIncomingCall", record[0]); }
void TRKAPP_ShowCallInfo(const uint8_t* record) { Note("TRKAPP_ShowCallInfo", record[0]); }
void TRKAPP_ShowPeerEvent(const uint8_t* record) { Note("TRKAPP_ShowPeerEvent", record[0]); }
void TRKAPP_ShowTextMessage(const uint8_t* record) { Note("TRKAPP_ShowTextMessage", record[0]); }
void TRKAPP_SendPauseView(uint8_t flag) { Note("TRKAPP_SendPauseView", flag); }
void TRKAPP_ShowCallOffer(void) { Note("TRKAPP_ShowCallOffer"); }
void TRKAPP_ResendIncomingCall(uint32_t kind) { Note("TRKAPP_ResendIncomingCall", kind); }
void TRKAPP_ShowCallConnected(void) { Note("TRKAPP_ShowCallConnected"); }
void TRKAPP_ShowCallInProgress(uint32_t kind) { Note("TRKAPP_ShowCallInProgress", kind); }
void TRKAPP_ShowCallEnd(uint32_t code) { Note("TRKAPP_ShowCallEnd", code); }
void TRKAPP_SendNetworkView(uint8_t selectionChanged) { Note("TRKAPP_SendNetworkView", selectionChanged); }
void TRKAPP_SendSiteView(uint32_t kind) { Note("TRKAPP_SendSiteView", kind); }
uint32_t TRKAPP_GetCallViewAttributes(void) { return TRKAPP_StandinAnswer("TRKAPP_GetCallViewAttributes"); }
uint32_t TRKAPP_GetCallViewAttributeClass(void) { return TRKAPP_StandinAnswer("TRKAPP_GetCallViewAttributeClass"); }
uint32_t TRKAPP_GetCallViewKind(void) { return TRKAPP_StandinAnswer("TRKAPP_GetCallViewKind"); }

void TRKAPP_SetStandinAnswerForTest(const char* name, uint32_t value) {
    for (Answer& a : g_answers) {
        if (a.name == nullptr || std::strcmp(a.name, name) == 0) {
            a = Answer{name, value};
            return;
        }
    }
}

void TRKAPP_StandinAnswersResetForTest(void) { g_answers = {}; }

uint32_t TRKAPP_StandinAnswer(const char* name) {
    for (const Answer& a : g_answers) {
        if (a.name != nullptr && std::strcmp(a.name, name) == 0) return a.value;
    }
    return 0;
}
}
