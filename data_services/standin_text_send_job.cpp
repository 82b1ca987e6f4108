// Stand-in until the radio data services' send state and text send jobs
// exist: recorded, completed by tests.
#include "data_services/standin_text_send_job.h"

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {
// Keeps the last text send job so that tests can inspect its strings and finish it by hand.
// Starting a job stores bounded copies and the completion, which waits until a test triggers it.
// The busy flag is separate: starting or completing a job does not change it.
struct State {
    bool busy;
    RDS_TextSendCompletion* completion;
    // Room for 128 characters and the terminator.
    char text[129];
    char identifier[9];
};
State g{};
}  // namespace

extern "C" {
bool RDS_IsSendBusy(void) { return g.busy; }
void RDS_StartTextSendJob(uint16_t channel, uint8_t node, uint8_t sub_address, const char* text, uint32_t /*zero*/,
                          const char* identifier, uint32_t /*zero2*/, RDS_TextSendCompletion* completion) {
    STANDIN_Call("RDS_StartTextSendJob", nullptr, channel, uint32_t{node} << 8 | sub_address);
    // A null text is stored as an empty string.
    UTIL_StrCopyBounded(g.text, text != nullptr ? text : "", sizeof g.text);
    UTIL_StrCopyBounded(g.identifier, identifier != nullptr ? identifier : "", sizeof g.identifier);
    g.completion = completion;
}
void RDS_SetSendBusyForTest(bool busy) { g.busy = busy; }
const char* RDS_LastTextSendForTest(void) { return g.text; }
const char* RDS_LastTextSendIdentifierForTest(void) { return g.identifier; }
void RDS_TextSendCompleteForTest(uint32_t result) {
    RDS_TextSendCompletion* c = g.completion;
    // Cleared before the call, so a completion that starts another job keeps the new one
    // registered, and a repeated trigger does nothing.
    g.completion = nullptr;
    if (c != nullptr) c(result);
}
void RDS_TextSendResetForTest(void) { g = State{}; }
}
