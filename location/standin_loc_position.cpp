// Stand-in: the location service's position and query answers, at once and
// in the "PERS task".
#include "location/standin_loc_position.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {

// Answers position and query messages from one shared state. A handler records the call, checks
// the message length, reads big-endian fields at fixed offsets from the message's start and calls
// back with a record on its own stack. Slot requests carry their callback in the message, while
// other position requests use the one installed through LOC_PostSetPositionCallback. Positions
// come from the driver unless a test has set one.
struct State {
    LOC_PositionCallback* callback;
    bool have_position;
    GPS_Position position;
    bool have_answer;
    LOC_QueryAnswer answer;
    bool answers_off;
    uint8_t last_query[16];
    LOC_QueryAnswerFn* last_answer_fn;
};
State g{};

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

void Fill(LOC_PositionRecord* r, uint16_t first) {
    std::memset(r, 0, sizeof *r);
    r->first = first;
    if (g.have_position) {
        r->position = g.position;
    } else {
        GPS_GetPosition(&r->position);
    }
}

// Runs from the call message. The value was copied in native byte order by the poster, so it is
// read back with memcpy and not through be::Get32.
void Install(void* payload) {
    uint32_t fn;
    std::memcpy(&fn, payload, sizeof fn);
    g.callback = OS_U32ToPtr<LOC_PositionCallback>(fn);
}

}  // namespace

extern "C" {

void LOC_PostSetPositionCallback(LOC_PositionCallback* fn) {
    const uint32_t raw = fn != nullptr ? OS_FnToU32(fn) : 0;
    // The payload must be filled between allocation and sending. A null callback travels as 0 and
    // uninstalls the current one.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, Install, sizeof raw);
    std::memcpy(p, &raw, sizeof raw);
    OS_SendCallMsg(OS_TASK_PERS);
}

void LOC_HandlePositionForSlot(OS_Message* msg) {
    STANDIN_Call("LOC_HandlePositionForSlot", msg);
    if (msg->length < 16) return;
    const uint16_t slot = be::Get16(Body(msg) + 8);
    auto* fn = OS_U32ToPtr<LOC_PositionCallback>(be::Get32(Body(msg) + 12));
    if (fn == nullptr) return;
    LOC_PositionRecord r;
    Fill(&r, slot);
    fn(&r);
}

void LOC_HandlePositionRequest(OS_Message* msg) {
    STANDIN_Call("LOC_HandlePositionRequest", msg);
    if (msg->length < 16 || g.answers_off || g.callback == nullptr) return;
    const uint8_t on = Body(msg)[8];
    const uint32_t kind = be::Get32(Body(msg) + 12);
    if (kind == 0 && on == 0) return;  // the display switched off: no more updates
    LOC_PositionRecord r;
    // Only the low 16 bits of kind reach the record.
    Fill(&r, static_cast<uint16_t>(kind));
    g.callback(&r);
}

void LOC_HandleQuery(OS_Message* msg) {
    STANDIN_Call("LOC_HandleQuery", msg);
    if (msg->length < 24) return;
    // The query and its answer function are kept before the check of answers_off, so a test can
    // still fetch them and answer later. The 16 bytes include the function's address at offset 20.
    std::memcpy(g.last_query, Body(msg) + 8, sizeof g.last_query);
    g.last_answer_fn = OS_U32ToPtr<LOC_QueryAnswerFn>(be::Get32(Body(msg) + 20));
    if (g.answers_off || g.last_answer_fn == nullptr) return;
    LOC_QueryAnswer a{};
    if (g.have_answer) {
        a = g.answer;
    } else {
        a.tag = 1;
    }
    g.last_answer_fn(&a);
}

LOC_PositionCallback* LOC_GetPositionCallbackForTest(void) { return g.callback; }

void LOC_SetPositionForTest(const GPS_Position* position) {
    g.have_position = position != nullptr;
    if (position != nullptr) g.position = *position;
}

void LOC_SetQueryAnswerForTest(const LOC_QueryAnswer* answer) {
    g.have_answer = answer != nullptr;
    if (answer != nullptr) g.answer = *answer;
}

// The flag is stored inverted so that a zeroed State has answers on.
void LOC_SetAnswersOnForTest(bool on) { g.answers_off = !on; }

const uint8_t* LOC_LastQueryForTest(LOC_QueryAnswerFn** answer) {
    if (answer != nullptr) *answer = g.last_answer_fn;
    return g.last_query;
}

void LOC_PositionResetForTest(void) { g = State{}; }
}
