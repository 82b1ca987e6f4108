// Test mode of the panel inputs: capability and knob changes reported to
// the test console.
#include "drivers/panel_caps.h"
#include "maintenance/sicctm_reply.h"
#include "system/syserr.h"

namespace {

bool g_on;
// The callbacks in place before test mode; they are meaningful only while g_on is true.
IO_PanelCapsCallback* g_saved_caps;
IO_KnobCallback* g_saved_knob;

void Send(int32_t a, int32_t b) {
    SICCTM_Reply* r = SICCTM_AllocReply(IO_PANEL_TEST_REPLY_COMMAND);
    r->body.status = SICCTM_STATUS_REPLY;
    sidata_Init(&r->body.results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&r->body.results, a);
    sidata_AddInt32s(&r->body.results, b);
    SICCTM_PostReply(r);
}

// The callback passes absence, the console gets presence, so the flag is inverted: absent 0 is
// sent as 1.
void CapsReporter(uint32_t index, uint32_t absent) {
    if (index < IO_PANEL_CAPS) Send(IO_PANEL_CAPABILITIES[index].code, absent != 0 ? 0 : 1);
}

// Knob 0 is sent under code 4 and knob 1 under code 3, so knob 0 at position 5 sends 4, 5.
void KnobReporter(uint32_t knob, uint8_t position, uint8_t /*direction*/, uint8_t /*steps*/) {
    if (knob == 0) Send(4, position);
    if (knob == 1) Send(3, position);
}

}  // namespace

extern "C" void IO_PanelTestModeCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const uint32_t caller = SYSERR_CALLER();
    if (request == nullptr) SYSERR_Report(54, caller, 0, 0);
    if (reply == nullptr) {
        SYSERR_Report(55, caller, 0, 0);
        return;
    }
    // The null test comes first because the later ones read request->params. Exactly one integer,
    // 0 or 1, is accepted.
    if (request == nullptr || !sidata_IsFlavour(&request->params, sidata_FLAVOUR_INT_32S) ||
        sidata_GetInt32sCount(&request->params) != 1 || !sidata_IsInt32sInRange(&request->params, 0, 0, 1)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
    if (sidata_GetInt32s(&request->params, 0) == 1) {
        // A repeated on must stop here; otherwise the reporters would be saved as the previous
        // callbacks and off could not restore the real ones.
        if (g_on) return;
        g_on = true;
        g_saved_caps = IO_PanelSetCapsCallback(&CapsReporter);
        g_saved_knob = IO_KnobSetCallback(&KnobReporter);
    } else if (g_on) {
        g_on = false;
        IO_PanelSetCapsCallback(g_saved_caps);
        IO_KnobSetCallback(g_saved_knob);
    }
}
