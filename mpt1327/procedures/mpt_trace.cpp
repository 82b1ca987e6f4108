// The MPT1327 codeword trace (see the header).
#include "mpt1327/procedures/mpt_trace.h"

#include <cstring>

#include "system/syserr.h"
#include "system/util_text.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace {

constexpr const char* kUnknown = "?";

// Information bytes the names are read from.
constexpr uint32_t kInfoBytes = 6;

// Bit n (1..48) of the information field; bit 1 is the most significant bit
// of the first byte.
uint32_t Bit(const uint8_t* info, uint32_t n) {
    const uint32_t i = n - 1;
    return (info[i / 8] >> (7 - i % 8)) & 1u;
}

// The field of width bits starting at bit n, most significant bit first.
uint32_t Bits(const uint8_t* info, uint32_t n, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < width; ++k) v = v << 1 | Bit(info, n + k);
    return v;
}

// The fields the names are read from.
struct Fields {
    uint32_t category;    // bits 23-25
    uint32_t type;        // bits 26-27
    uint32_t function;    // bits 28-30
    uint32_t qualifier;   // bit 44
    uint32_t operation;   // bits 41-43 (MAINT)
    uint32_t definition;  // bits 2-6 (BCAST system definition)
};

Fields Read(const uint8_t* info) {
    return Fields{Bits(info, 23, 3), Bits(info, 26, 2), Bits(info, 28, 3),
                  Bit(info, 44),     Bits(info, 41, 3), Bits(info, 2, 5)};
}

constexpr const char* kAloha[7] = {"ALH", "ALHS", "ALHD", "ALHE", "ALHR", "ALHX", "ALHF"};
constexpr const char* kAhoy[8] = {"AHY", "AHYI", "AHYX", "AHYK", "AHYL", "AHYP", "AHYQ", "AHYC"};
// Requests by function (function 1 has none).
constexpr const char* kRequest[8] = {"RQS", nullptr, "RQX", "RQT", "RQE", "RQR", "RQQ", "RQC"};
constexpr const char* kMaintSent[4] = {"MAINT PON", "MAINT POFF", "MAINT PER.", "MAINT DIS."};
constexpr const char* kSamis[3] = {"SAMIS ADDR or SER No.", "SAMIS PSTN", "SAMIS PABX"};

// Acknowledgements (category 0, type 1); null where there is no name.
const char* AckName(uint32_t function, uint32_t qualifier) {
    switch (function) {
    case 0: return "ACK";
    case 1: return qualifier == 0 ? "ACKI ALERT" : "ACKI INTERM.";
    case 2: return qualifier == 0 ? "ACKQ SYS.BUSY" : "ACKQ ENGAGED";
    case 3: return qualifier == 0 ? "ACKX UNOB." : "ACKX SYS.BUSY";
    case 4: return qualifier == 0 ? "ACKV NOT HOME" : "ACKV ENGAGED";
    case 5: return "ACKE";
    case 6: return "ACKT";
    default: return "ACKB";
    }
}

// Broadcasts by system definition; null where there is no name.
const char* BcastName(uint32_t definition) {
    switch (definition) {
    case 0: return "BCAST ANN CH.";
    case 1: return "BCAST WITHD CH.";
    case 2: return "BCAST CALL PARS";
    case 3: return "BCAST REG PARS";
    case 4: return "BCAST ADJ SITE";
    case 5: return "BCAST VOTE NOW";
    case 10: return "BCAST TS BURST";
    default: return nullptr;
    }
}

// Category 0 names of received address codewords (not GTC); null: none.
const char* ReceivedName(const Fields& f) {
    if (f.category != 0) return nullptr;
    switch (f.type) {
    case 0: return f.function < 7 ? kAloha[f.function] : nullptr;
    case 1: return AckName(f.function, f.qualifier);
    case 2: return kAhoy[f.function];
    default:
        switch (f.function) {
        case 0: return "MARK";
        case 1:
            if (f.operation == 6) return "MAINT CLEAR";
            if (f.operation == 7) return "MAINT DIS.TX";
            return nullptr;
        case 2: return "CLEAR";
        case 3: return "MOVE";
        case 4: return BcastName(f.definition);
        default: return nullptr;
        }
    }
}

// Names of sent address codewords (not GTC); null: none.
const char* SentName(const Fields& f) {
    if (f.category == 0) {
        if (f.type == 1) {
            const uint32_t fn = f.function;
            if (fn == 0 || fn == 1 || fn == 3 || fn == 4 || fn == 7) return AckName(fn, f.qualifier);
            return nullptr;
        }
        if (f.type == 2) return kRequest[f.function];
        if (f.type == 3 && f.function == 1 && f.operation < 4) return kMaintSent[f.operation];
        return nullptr;
    }
    if (f.category == 1 && f.type == 0 && f.function < 3) return kSamis[f.function];
    return nullptr;
}

// Address codewords named the same both ways, when nothing else named them.
const char* CommonName(const Fields& f, const uint8_t* info) {
    if (f.category == 5) {
        if (f.type == 0) return "DACKDN";
        if (f.type == 2) return "SACKDN";
        if (f.type == 3) return "SITHN";
    }
    if (f.category == 1 && Bit(info, 26) != 0) return "HEAD";
    return kUnknown;
}

const char* CodewordName(const uint8_t* info, uint32_t direction) {
    const bool sent = direction == MPT_TRACE_SENT;
    if (Bit(info, 1) == 0) return sent ? "DATA" : "DATA OR CCSC";
    if (Bit(info, 22) == 0) return sent ? kUnknown : "GTC";
    const Fields f = Read(info);
    const char* name = sent ? SentName(f) : ReceivedName(f);
    return name != nullptr ? name : CommonName(f, info);
}

// With the hunt trace switch on, the frequent control-channel codewords are
// left out: plain ALOHAs, broadcasts and the system codewords.
bool Filtered(const uint8_t* info) {
    if (Bit(info, 1) == 0) return info[4] == 0xAA && info[5] == 0xAA;
    if (Bit(info, 22) == 0 || Bits(info, 23, 2) != 0) return false;
    const uint32_t rest = Bits(info, 25, 6);
    return rest == 0 || rest == 0x1C;
}

}  // namespace

extern "C" {

void MPT_CodewordToText(const uint8_t* codeword, uint32_t count, uint32_t direction, uint32_t failed) {
    if (!TRK_IsTraceEnabled() || !TRK_IsCodewordTraceOn()) return;
    if (codeword == nullptr) return;

    // The name and the filter read the information bytes; bytes the caller
    // did not give count as 0.
    uint8_t info[kInfoBytes] = {};
    std::memcpy(info, codeword, count < kInfoBytes ? count : kInfoBytes);
    if (TRK_IsHuntTraceOn() && Filtered(info)) return;

    const bool sent = direction == MPT_TRACE_SENT;
    char line[TRK_TRACE_BUFFER_BYTES];
    char* p = TRK_FormatTraceLine(line);
    uint32_t budget = TRK_TRACE_TEXT_BUDGET;

    *p++ = sent ? 'T' : 'R';
    *p++ = ' ';
    budget -= 2;
    for (uint32_t i = 0; i < count && budget >= 2; ++i) {
        *p++ = UTIL_NibbleToHexChar(codeword[i] >> 4);
        *p++ = UTIL_NibbleToHexChar(codeword[i] & 0x0Fu);
        budget -= 2;
    }
    if (!sent && failed != 0 && budget >= 2) {
        *p++ = ' ';
        *p++ = 'c';
        budget -= 2;
    }
    if (budget >= 1) {
        *p++ = ' ';
        budget -= 1;
        const char* name = CodewordName(info, direction);
        uint32_t room = sent ? MPT_TRACE_TX_NAME_MAX : MPT_TRACE_RX_NAME_MAX;
        if (room > budget) room = budget;
        for (uint32_t i = 0; i < room && name[i] != '\0'; ++i) *p++ = name[i];
    }

    p = TRK_FormatTraceEndOfLine(p);
    const auto length = static_cast<uint32_t>(p - line);
    if (length > TRK_TRACE_MAX_LINE) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (length <= static_cast<uint16_t>(TRK_GetTraceLengthLimit())) TRK_WriteTraceLine(line, length);
}

}  // extern "C"
