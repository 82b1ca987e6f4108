// Stand-in until the PERS task's status notices to a node are built.
#include "pers/standin_pers_status_notice.h"

#include "system/util_standin_log.h"

namespace {

// Each notice overwrites the kind, node and sub-address of the one before while the count goes on;
// the reader fills just the outputs it is given.
struct State {
    uint32_t count;
    uint32_t kind;
    uint8_t node;
    uint8_t sub;
};
State g{};

}  // namespace

extern "C" {

void PERS_SendStatusNotice(uint32_t kind, uint8_t node, uint8_t sub) {
    ++g.count;
    g.kind = kind;
    g.node = node;
    g.sub = sub;
    // Node and sub-address share one log argument: node 3, sub-address 5 gives 0x0305.
    STANDIN_Call("PERS_SendStatusNotice", nullptr, kind, static_cast<uint32_t>(node) << 8 | sub);
}

uint32_t PERS_StatusNoticesForTest(uint32_t* kind, uint8_t* node, uint8_t* sub) {
    if (kind != nullptr) *kind = g.kind;
    if (node != nullptr) *node = g.node;
    if (sub != nullptr) *sub = g.sub;
    return g.count;
}

void PERS_StatusNoticeResetForTest(void) { g = State{}; }
}
