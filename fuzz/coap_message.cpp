// The CoAP layer's datagram parser on any UDP payload, and the serialiser
// on what it parsed.
//
// Input: the payload of one datagram (at most 1500 bytes).
// Findings: a fatal stop; a parsed message whose token, options or payload
// lie outside their stated lengths; a serialised message longer than its
// estimate, or one that parses back to another type, code, id, token,
// option list or payload (an empty message parses only as its header
// alone); a heap block left after the message is freed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_run.h"
#include "net/coap_message.h"
#include "system/os_heap.h"

namespace {

const uint8_t* g_data;
size_t g_size;

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

bool SameOptions(const COAP_Option* a, const COAP_Option* b) {
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (a->number != b->number || a->length != b->length) return false;
        if (a->length != 0 && std::memcmp(a->value, b->value, a->length) != 0) return false;
    }
    return a == nullptr && b == nullptr;
}

void Body() {
    const uint32_t before = LiveBlocks();
    COAP_Message* m = nullptr;
    if (COAP_ParseDatagram(g_data, static_cast<uint32_t>(g_size), &m) == COAP_OK && m != nullptr) {
        if (m->token_length > 8) fuzz::Finding("a token longer than 8 bytes");
        if (m->payload_length > g_size) fuzz::Finding("a payload longer than the datagram");
        uint16_t last = 0;
        for (const COAP_Option* o = m->options; o != nullptr; o = o->next) {
            if (o->number < last) fuzz::Finding("options out of order");
            if (o->length > g_size) fuzz::Finding("an option longer than the datagram");
            last = o->number;
        }
        std::vector<uint8_t> out(COAP_EstimateSize(m) + 1, 0xA5);
        const uint32_t n = COAP_SerializeMessage(m, out.data());
        if (n + 1 > out.size() || out[out.size() - 1] != 0xA5) fuzz::Finding("serialised beyond its estimate");
        COAP_Message* again = nullptr;
        if (COAP_ParseDatagram(out.data(), n, &again) != COAP_OK || again == nullptr) {
            fuzz::Finding("a serialised message does not parse");
        } else {
            // An empty message (code 0.00) parses only as its header alone,
            // so every parsed message must come back whole.
            if (again->type != m->type || again->code != m->code || again->message_id != m->message_id) {
                fuzz::Finding("a serialised message parses back to another header");
            } else if (again->token != m->token || again->token_length != m->token_length ||
                again->payload_length != m->payload_length ||
                (m->payload_length != 0 && std::memcmp(again->payload, m->payload, m->payload_length) != 0) ||
                !SameOptions(again->options, m->options)) {
                fuzz::Finding("a serialised message parses back to another message");
            }
            COAP_FreeMessage(&again);
        }
        COAP_FreeMessage(&m);
    }
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the message");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1500) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(Body);
    return 0;
}
