// Stand-in until the functions configured for indications and triggers are served in the PERS task
#include "pers/standin_indication_functions.h"

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/util_standin_log.h"

namespace {

constexpr uint32_t kBytes = 28;

struct State {
    uint32_t count;
    PERS_IndicationFunctionRequest last;
};
State g{};

}  // namespace

extern "C" {

void PERS_HandleIndicationFunction(const OS_Message* msg) {
    if (msg->length < kBytes) return;  // a short request names nothing
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    PERS_IndicationFunctionRequest r{};
    r.kind = be::Get32(p + 12);
    r.sub_kind = be::Get32(p + 16);
    r.code1 = be::Get16(p + 20);
    r.code2 = be::Get16(p + 22);
    r.action = be::Get32(p + 24);
    ++g.count;
    g.last = r;
    STANDIN_Call("PERS_HandleIndicationFunction", msg, r.kind, static_cast<uint32_t>(r.code1) << 8 | r.action);
}

uint32_t PERS_IndicationFunctionsForTest(PERS_IndicationFunctionRequest* last) {
    if (last != nullptr) *last = g.last;
    return g.count;
}

void PERS_IndicationFunctionResetForTest(void) { g = State{}; }
}
