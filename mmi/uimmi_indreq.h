// Indication requests: the small operations the rest of the MMI calls instead
// of building indication records itself. Each switches a fixed set of
// indications (through UIMMI_SetIndication) and, where the feature has a
// visible state, shows a notice pop-up, refreshes a status-bar icon and
// updates the key-function indication of the radio record concerned.
// They run in the caller's task; the indication requests they make reach the
// "UIMMI_ENGINE task" through UIMMI_SetIndication.
//
// Argument conventions of the feature pairs:
//   notify  the pop-up text is shown only when notify is 1;
//   quiet   passed on to UIMMI_SetIndication (1 = switch without starting
//           the indication's function);
//   node    node id of the radio record whose key-function indication is
//           updated.
// Record arguments are the group-0x1C messages that carry them.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// The one path of the indication requests of these operations and of the
// options, alert states and state triggers: UIMMI_SetIndication and
// UIMMI_SetExclusiveIndication, counted and observed for the tests.
void UIMMI_RequestIndication(uint8_t on, uint32_t id, uint32_t quiet);
void UIMMI_RequestExclusiveIndication(uint8_t on, uint32_t id, uint32_t quiet);

// ---- single indications
void UIMMI_IndicationOn5(void);
void UIMMI_IndicationOn6(void);
void UIMMI_IndicationOn195(void);
void UIMMI_IndicationOnId(uint32_t id);
void UIMMI_IndicationOffId(uint32_t id);
void UIMMI_IndicationOn4(uint32_t quiet);
void UIMMI_IndicationOff4(uint32_t quiet);
void UIMMI_IndicationOn7(void);
void UIMMI_IndicationOn9(void);
void UIMMI_IndicationOn62(void);
void UIMMI_IndicationOn76(void);
void UIMMI_IndicationOn80(void);
void UIMMI_IndicationOn81(void);
void UIMMI_IndicationOn82(void);
void UIMMI_IndicationOn102(void);
void UIMMI_IndicationOn103(void);
void UIMMI_IndicationOn111(void);
void UIMMI_IndicationOn117(void);
void UIMMI_IndicationOn121(void);
void UIMMI_IndicationOn133(void);
void UIMMI_IndicationOn183(void);
void UIMMI_IndicationOff7On8(void);
// 0x1C79, the answer to a key's radio function request.
void UIMMI_Indicate111Or6(const OS_Message* msg);
void UIMMI_IndicationOn89(void);
void UIMMI_IndicationOff89(void);
void UIMMI_IndicationOff62And82(void);
void UIMMI_IndicationOn14(void);
void UIMMI_IndicationOff14(void);
void UIMMI_IndicationOn91(uint32_t quiet);
void UIMMI_IndicationOff91(uint32_t quiet);
void UIMMI_IndicationOnRange104(uint8_t n);
void UIMMI_IndicationOnRange45(const OS_Message* msg);
void UIMMI_IndicationOnTimed56Repeat(void);
void UIMMI_IndicationStopRepeat56(void);

// ---- indications with a notice
void UIMMI_PopupTextWithIndication6(uint32_t text);
void UIMMI_NotifyText78Unless2(uint32_t x);
void UIMMI_Notify6Text120(void);
void UIMMI_Notify6Text124(void);
void UIMMI_Notify6Text209(void);
void UIMMI_Notify6Text425(void);
void UIMMI_NotifyText143(void);
void UIMMI_NotifyText163(const OS_Message* msg);  // the message is not read
void UIMMI_NotifyText889(void);
void UIMMI_NotifyText301Or302(uint32_t flag);
void UIMMI_Notify77Text76(void);
void UIMMI_Notify92Text80(void);
void UIMMI_Notify93Text81(void);
void UIMMI_Notify93Text82(void);
void UIMMI_Notify94Text83(void);
void UIMMI_Notify95Text81(void);
void UIMMI_Notify96Text85(void);
void UIMMI_Notify56Text(uint32_t text);
void UIMMI_Notify56Text131(void);
void UIMMI_Notify56Text134(void);
void UIMMI_Notify0Text109(void);
void UIMMI_Notify0Text136(void);
void UIMMI_Notify2Text108(void);
void UIMMI_Notify10Popup955(void);
void UIMMI_Notify10Text(uint32_t x);
void UIMMI_Notify53Text252(uint32_t flag);
void UIMMI_Notify53Text336(uint32_t flag);
void UIMMI_Notify58Timed(void);
void UIMMI_Notify58Repeat(void);
void UIMMI_Cancel58(void);
void UIMMI_Notify60(uint32_t x);
void UIMMI_Notify102Refusal(uint32_t kind);
void UIMMI_Notify78Or79(const OS_Message* msg);
void UIMMI_NotifyRecordText(const OS_Message* msg);
void UIMMI_NotifyText71Data(const char* text);
void UIMMI_NotifyNameText738(void);
void UIMMI_Notify56Record(const OS_Message* msg);
void UIMMI_Notify182Text268(void);
void UIMMI_Indicate34AndSlot4(void);
void UIMMI_Indication34On(void);
void UIMMI_Indication34Off(void);
void UIMMI_SetStatusIcon4(uint32_t flag);
void UIMMI_ForwardStatusIcon(uint32_t flag, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void UIMMI_DialFromRequest(const OS_Message* msg);

// ---- three-state mode 54 / 55 / 56
void UIMMI_State54(void);
void UIMMI_State55(void);
void UIMMI_State56(uint32_t quiet);
void UIMMI_StateNone(void);
uint8_t UIMMI_IsState56(void);
void UIMMI_Set54IfAllowed(uint32_t flag);
void UIMMI_Recheck54(uint32_t a);

// ---- feature pairs
void UIMMI_Feature37On(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node);
void UIMMI_Feature37Off(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node);
void UIMMI_Feature37Update(const OS_Message* msg);
void UIMMI_Feature34Update(const OS_Message* msg);
void UIMMI_Feature43On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature43Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature49On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature49Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature49QuietOn(uint8_t node, uint32_t flag);
void UIMMI_Feature49QuietOff(uint8_t node, uint32_t flag);
void UIMMI_Feature51On(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node);
void UIMMI_Feature51Off(uint32_t notify, uint32_t quiet, uint32_t flag, uint8_t node);
void UIMMI_Feature83On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature83Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature83Update(const OS_Message* msg);
void UIMMI_Feature86Update(const OS_Message* msg);
void UIMMI_Feature97On(uint32_t quiet, uint8_t node);
void UIMMI_Feature97Off(uint8_t node, uint32_t flag);
void UIMMI_Feature119On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature119Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature122On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature122Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature122Update(const OS_Message* msg);
void UIMMI_Exclusive122On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Exclusive122Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature122Toggle(uint32_t on);
void UIMMI_Feature25Update(const OS_Message* msg);
void UIMMI_Feature12Set(void);
void UIMMI_Feature12Clear(uint8_t flag);
void UIMMI_Feature12Refused(void);
void UIMMI_Feature124On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature124Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature172On(void);
void UIMMI_Feature172Off(void);
void UIMMI_Feature174On(uint32_t notify, uint32_t quiet);
void UIMMI_Feature174Off(void);
void UIMMI_Feature176On(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature176Off(uint32_t notify, uint32_t quiet, uint8_t node);
void UIMMI_Feature176Update(const OS_Message* msg);
void UIMMI_Feature178On(uint8_t node);
void UIMMI_Feature178Off(uint8_t node);
void UIMMI_SetKeyLed(uint32_t n, uint32_t flag);
void UIMMI_ClearKeyLed(uint32_t n, uint32_t flag);
void UIMMI_Indicate11(void);
void UIMMI_SetFlag194(uint32_t on);

// ---- module state and tests
// The pending-notice flag (set by the timed 56 repeat and by a record of
// sub-kind 2, cleared by UIMMI_IndicationOff91 and UIMMI_Notify60).
uint8_t UIMMI_IsNoticePendingFlagSet(void);
// Every indication request these operations make (on, id, quiet).
typedef void UIMMI_IndReqObserver(uint8_t on, uint32_t id, uint32_t quiet);
void UIMMI_IndReqSetObserverForTest(UIMMI_IndReqObserver* observer);
// How often the operations switched id on since the last reset.
uint32_t UIMMI_IndicationOnCountForTest(uint32_t id);
void UIMMI_IndReqResetForTest(void);
}
