// Stand-in until the indications, indication requests, UI options, alert states, programmable keys and the display-mode service land
#include "mmi/standin_led_links.h"

#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"
#include "system/util_standin_log.h"

namespace {

uint32_t g_shown = 0;  // bit n: one-time notice n shown

// The answer is the inverse of the bit. Once notice 3 is marked, the mask is 0x08, so Pending(3)
// gives 0 while Pending(2) still gives 1. The shift needs n below 32; the callers use 1 to 5.
uint8_t Pending(uint32_t n) { return (g_shown >> n) & 1 ? 0 : 1; }
void Shown(uint32_t n) { g_shown |= 1u << n; }

}  // namespace

#define WEAK __attribute__((weak))
// Turns the function's name into the logged text, so it must be spelled exactly as tests look it
// up.
#define REC0(name) STANDIN_Call(#name, nullptr)

extern "C" {

WEAK void UIMMI_SetSlotIndicationOff(uint32_t code) { STANDIN_Call("UIMMI_SetSlotIndicationOff", nullptr, code); }

WEAK void UIMMI_Indicate34AndSlot4(void) { REC0(UIMMI_Indicate34AndSlot4); }

// The log call takes two numbers, so notify and node are kept and the unnamed middle argument is
// left out.
WEAK void UIMMI_Feature124Off(uint32_t notify, uint32_t, uint8_t node) {
    STANDIN_Call("UIMMI_Feature124Off", nullptr, notify, node);
}
WEAK void UIMMI_Feature49Off(uint32_t notify, uint32_t, uint8_t node) {
    STANDIN_Call("UIMMI_Feature49Off", nullptr, notify, node);
}
// Logs flag and node, unlike the other feature-off forms, whose first logged number is notify.
WEAK void UIMMI_Feature51Off(uint32_t notify, uint32_t, uint32_t flag, uint8_t node) {
    STANDIN_Call("UIMMI_Feature51Off", nullptr, flag, node);
    (void)notify;
}
WEAK void UIMMI_Notify53Text252(uint32_t flag) { STANDIN_Call("UIMMI_Notify53Text252", nullptr, flag); }
WEAK void UIMMI_Notify53Text336(uint32_t flag) { STANDIN_Call("UIMMI_Notify53Text336", nullptr, flag); }
WEAK void UIMMI_Feature119Off(uint32_t notify, uint32_t, uint8_t node) {
    STANDIN_Call("UIMMI_Feature119Off", nullptr, notify, node);
}
WEAK void UIMMI_Exclusive122On(uint32_t notify, uint32_t, uint8_t node) {
    STANDIN_Call("UIMMI_Exclusive122On", nullptr, notify, node);
}
WEAK void UIMMI_Exclusive122Off(uint32_t notify, uint32_t, uint8_t node) {
    STANDIN_Call("UIMMI_Exclusive122Off", nullptr, notify, node);
}
// The message goes in the log call's second argument, which is null in the forms that log numbers.
WEAK void UIMMI_Feature176Update(const OS_Message* msg) { STANDIN_Call("UIMMI_Feature176Update", msg); }
WEAK void UIMMI_Feature86Update(const OS_Message* msg) { STANDIN_Call("UIMMI_Feature86Update", msg); }
WEAK void UIMMI_Feature83Update(const OS_Message* msg) { STANDIN_Call("UIMMI_Feature83Update", msg); }
WEAK void UIMMI_Feature43Off(uint32_t notify, uint32_t, uint8_t node) {
    STANDIN_Call("UIMMI_Feature43Off", nullptr, notify, node);
}
WEAK void UIMMI_Feature37Update(const OS_Message* msg) { STANDIN_Call("UIMMI_Feature37Update", msg); }
WEAK void UIMMI_Feature34Update(const OS_Message* msg) { STANDIN_Call("UIMMI_Feature34Update", msg); }
WEAK void UIMMI_Feature25Update(const OS_Message* msg) { STANDIN_Call("UIMMI_Feature25Update", msg); }
WEAK void UIMMI_SetFlag194(uint32_t on) { STANDIN_Call("UIMMI_SetFlag194", nullptr, on); }
WEAK void UIMMI_State54(void) { REC0(UIMMI_State54); }
WEAK void UIMMI_State55(void) { REC0(UIMMI_State55); }
WEAK void UIMMI_State56(uint32_t quiet) { STANDIN_Call("UIMMI_State56", nullptr, quiet); }
WEAK void UIMMI_Notify182Text268(void) { REC0(UIMMI_Notify182Text268); }
WEAK void UIMMI_HandleAlertCode(uint32_t code, uint32_t deferred) {
    STANDIN_Call("UIMMI_HandleAlertCode", nullptr, code, deferred);
}

WEAK uint8_t UIMMI_NoticePending1(void) { return Pending(1); }
WEAK uint8_t UIMMI_NoticePending2(void) { return Pending(2); }
WEAK uint8_t UIMMI_NoticePending3(void) { return Pending(3); }
WEAK uint8_t UIMMI_NoticePending4(void) { return Pending(4); }
WEAK uint8_t UIMMI_NoticePending5(void) { return Pending(5); }
// Marking a notice twice leaves the mask as it was but records a second call.
WEAK void UIMMI_MarkNoticeShown1(void) { Shown(1); REC0(UIMMI_MarkNoticeShown1); }
WEAK void UIMMI_MarkNoticeShown2(void) { Shown(2); REC0(UIMMI_MarkNoticeShown2); }
WEAK void UIMMI_MarkNoticeShown3(void) { Shown(3); REC0(UIMMI_MarkNoticeShown3); }
WEAK void UIMMI_MarkNoticeShown4(void) { Shown(4); REC0(UIMMI_MarkNoticeShown4); }
WEAK void UIMMI_MarkNoticeShown5(void) { Shown(5); REC0(UIMMI_MarkNoticeShown5); }

// Makes all five notices pending again; the call log is not touched here.
void STANDIN_LedLinksReset(void) { g_shown = 0; }
}
