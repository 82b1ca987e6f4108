// Received Tier III status messages: the decoder over any payload and
// length, then the encoder over what it decoded.
//
// Input: u16 length (as the PDU record states it), then the payload bytes
// (at most 176; the rest of the record is zero). Nothing may stop the
// radio or read past the record; a failed decode leaves kind 7; every
// decoded message encodes again, and decodes back to the same message
// when nothing was cut (at most 15 addresses, a text without an earlier
// terminator).
#include <cstdint>
#include <cstring>

#include "dmr/services/dmr_t3_app.h"
#include "fuzz_support.h"

namespace {

// Whether the decoded text holds its terminator before its end.
bool TextCut(const T3_StatusMessage& m, uint32_t textBytes) {
    if (m.text.wide != 0) {
        for (uint32_t i = 0; i + 1 < textBytes; i += 2) {
            if (m.text.text[i] == 0 && m.text.text[i + 1] == 0) return true;
        }
        return false;
    }
    return std::memchr(m.text.text, 0, textBytes) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    fuzz::Input in(data, size);
    auto* pdu = new T3_StatusPdu{};
    pdu->length = in.U16();
    const size_t n = in.left() < T3_STATUS_PAYLOAD_BYTES ? in.left() : T3_STATUS_PAYLOAD_BYTES;
    std::memcpy(pdu->payload, in.rest(), n);

    auto* m = new T3_StatusMessage{};
    const uint8_t decoded = T3_StatusDecode(pdu, m);
    if (decoded == 0 && m->kind != T3_STATUS_KIND_FAILED) fuzz::Finding("a failed decode left a kind other than 7");
    if (decoded == 1) {
        if (m->kind == T3_STATUS_KIND_FAILED || m->kind == T3_STATUS_KIND_HEADER) {
            fuzz::Finding("a decoded message of a kind the air does not carry");
        }
        auto* again = new T3_StatusPdu{};
        if (T3_StatusEncode(m, again) != 1) fuzz::Finding("a decoded message does not encode");
        const bool cut = m->kind == T3_STATUS_KIND_TEXT ? TextCut(*m, pdu->length - 5u)
                                                         : m->list.count > T3_STATUS_SENT_ADDRESSES;
        if (!cut) {
            auto* back = new T3_StatusMessage{};
            if (T3_StatusDecode(again, back) != 1 || std::memcmp(back, m, sizeof *m) != 0) {
                fuzz::Finding("a message does not decode back after its encoding");
            }
            delete back;
        }
        delete again;
    }
    delete m;
    delete pdu;
    return 0;
}
