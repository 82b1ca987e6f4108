// The database update link's framing: the reader of recorded command lines
// and the received-answer framing with its check.
//
// Input: any bytes, taken three ways: as a recording cut into lines one
// after the other; as the received answer; and as a payload escaped into one
// line and read back.
// Findings: a line that does not end at the first CR preceded by an even
// run of DLE bytes, a line longer than 600 bytes, a code other than 0, 113
// and 158 or one that does not fit the bytes; an answer longer than 600
// bytes, a prompt other than an unescaped '>', a verdict that is not 0, 25,
// 135 or the error frame's code; an escaped payload that does not read back
// as one whole line with the same bytes.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "maintenance/pcprog.h"
#include "otap/otap_dblink.h"

namespace {

// The end of the first line by walking the escape state byte by byte.
uint32_t FirstLineEnd(const uint8_t* data, uint32_t count) {
    bool escaped = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (escaped) {
            escaped = false;
        } else if (data[i] == PCPROG_DLE) {
            escaped = true;
        } else if (data[i] == PCPROG_CR) {
            return i + 1;
        }
    }
    return 0;
}

void Lines(const uint8_t* data, uint32_t size) {
    uint32_t at = 0;
    while (at < size) {
        const uint32_t left = size - at;
        const uint32_t window = left < OTAP_DBLINK_BUFFER ? left : OTAP_DBLINK_BUFFER;
        uint32_t length = 0xFFFFFFFF;
        const uint32_t code = OTAP_DbLinkScanLine(data + at, window, &length);
        const uint32_t end = FirstLineEnd(data + at, window);
        if (code == 0) {
            if (length != end || length == 0) fuzz::Finding("a line that does not end at the first unescaped CR");
        } else if (code == OTAP_DBLINK_ERR_LINE_LONG) {
            if (end != 0 || window != OTAP_DBLINK_BUFFER || length != 0) fuzz::Finding("113 for a line that fits");
            return;
        } else if (code == OTAP_DBLINK_ERR_UNTERMINATED) {
            if (end != 0 || window == OTAP_DBLINK_BUFFER || length != window) fuzz::Finding("158 for a line that ends");
        } else {
            fuzz::Finding("a code the reader does not give");
        }
        if (length > OTAP_DBLINK_BUFFER) fuzz::Finding("a line longer than 600 bytes");
        at += length;
    }
}

void Answer(const uint8_t* data, uint32_t size) {
    static OTAP_DbLinkAnswer a;
    a = OTAP_DbLinkAnswer{};
    bool escaped = false;
    for (uint32_t i = 0; i < size; ++i) {
        const bool prompt = OTAP_DbLinkTakeByte(&a, data[i]);
        if (prompt != (!escaped && data[i] == PCPROG_PROMPT)) fuzz::Finding("a prompt other than an unescaped '>'");
        escaped = !escaped && data[i] == PCPROG_DLE;
        if (a.count > OTAP_DBLINK_BUFFER) fuzz::Finding("an answer longer than 600 bytes");
    }
    const uint32_t check = OTAP_DbLinkCheckBytes(&a);
    const bool error = a.count > 1 && !a.overflow &&
                       (a.bytes[0] == PCPROG_ANSWER_ERROR || a.bytes[0] == PCPROG_ANSWER_ERROR_TEXT);
    if (error ? check != a.bytes[1]
              : check != 0 && check != OTAP_DBLINK_CHALLENGE && check != OTAP_DBLINK_BAD_ANSWER) {
        fuzz::Finding("a verdict the check does not give");
    }
}

void RoundTrip(const uint8_t* data, uint32_t size) {
    static std::vector<uint8_t> line;
    line.clear();
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == PCPROG_CR || b == PCPROG_DLE || b == PCPROG_PROMPT || b == PCPROG_BREAK) line.push_back(PCPROG_DLE);
        line.push_back(b);
    }
    line.push_back(PCPROG_CR);
    if (line.size() > OTAP_DBLINK_BUFFER) return;
    uint32_t length = 0;
    if (OTAP_DbLinkScanLine(line.data(), static_cast<uint32_t>(line.size()), &length) != 0 || length != line.size()) {
        fuzz::Finding("an escaped payload that is not one whole line");
    }
    static OTAP_DbLinkAnswer a;
    a = OTAP_DbLinkAnswer{};
    for (uint32_t i = 0; i + 1 < length; ++i) {
        if (OTAP_DbLinkTakeByte(&a, line[i])) fuzz::Finding("an escaped '>' taken as the prompt");
    }
    if (a.count != size) fuzz::Finding("the escaped payload does not read back");
    for (uint32_t i = 0; i < size; ++i) {
        if (a.bytes[i] != data[i]) fuzz::Finding("the escaped payload does not read back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 13) return -1;
    const uint32_t n = static_cast<uint32_t>(size);
    Lines(data, n);
    Answer(data, n);
    RoundTrip(data, n);
    return 0;
}
