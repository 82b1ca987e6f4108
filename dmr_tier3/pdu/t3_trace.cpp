// Console trace lines of the Tier III control blocks (see t3_trace.h).
#include "dmr_tier3/pdu/t3_trace.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_bits.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace {

T3_PeerRoleFn* g_role = nullptr;

// CSBK opcodes with a name of their own or a named family.
constexpr uint8_t kOpAloha = 0x19;
constexpr uint8_t kOpAhoy = 0x1C;
constexpr uint8_t kOpAckvit = 0x1E;
constexpr uint8_t kOpRand = 0x1F;
constexpr uint8_t kOpBcast = 0x28;
constexpr uint8_t kOpProtect = 0x2F;

struct Named {
    uint8_t opcode;
    const char* name;
};
constexpr Named kCsbkNames[] = {
    {0x04, "VOICE_REQ"},     {0x05, "ANS_RSP"},     {0x19, "ALH"},           {0x26, "NACK RSP"},
    {0x2A, "MAINT_DISC."},   {0x2E, "CLEAR"},       {0x2F, "PROTECT"},       {0x30, "GRANT_IND_V"},
    {0x31, "GRANT_GRP_V"},   {0x32, "GRANT_BCAST_V"}, {0x33, "GRANT_IND_D"}, {0x34, "GRANT_GRP_D"},
    {0x37, "GRANT_IND_MI_D"}, {0x38, "GRANT_GRP_MI_D"}, {0x39, "MOVE"},       {0x3D, "PRE_CSBK"},
};

constexpr const char* kServiceKinds[16] = {
    "IND_V", "GRP_V", "IND_D",  "GRP_D", "IND_SDM", "GRP_SDM",  "DATA_POLL", "STATUS",
    "DIVERT", "ANSWER", "SK?", "SK?", "GAS", "SUPP.", "REG_AUTH", "CANCEL",
};
constexpr const char* kAckNames[4] = {"NACK", "ACK", "QACK", "WACK"};
constexpr const char* kBcastNames[7] = {"BCAST_A/W_TSCC", "BCAST_TIMERS",   "BCAST_VOTE_NOW", "BCAST_LOC.TIME",
                                        "BCAST_MASS_REG", "BCAST_CHAN_FR", "BCAST_ADJ.SITE"};
constexpr const char* kPowerCommands[6] = {"INC PWR ONE STEP", "DEC PWR ONE STEP", "SET PWR HIGHEST",
                                           "SET PWR LOWEST",   "CEASE TX CMD",     "CEASE TX REQ"};

// The CSBK bytes the names read: a copy of the first block, zero-padded, so
// that a short block never reads past its end.
constexpr uint32_t kBlockBytes = 12;

uint32_t Field(const uint8_t* pdu, uint16_t first, uint16_t width) {
    uint32_t v = 0;
    T3_UnpackBits(pdu, &v, first, width, T3_BITS_NUMBER, sizeof v);
    return v;
}

char* Put(char* out, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// Two lower-case hexadecimal digits per byte.
char* PutHex(char* out, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        *out++ = UTIL_NibbleToHexChar(bytes[i] >> 4);
        *out++ = UTIL_NibbleToHexChar(bytes[i] & 0x0Fu);
    }
    return out;
}

// "1 " for a timeslot-1 peer word, "2 " for timeslot 2, nothing otherwise.
char* PutTimeslot(char* out, uint16_t peer) {
    if (peer >= 0x4000 && peer <= 0x7FFF) return Put(out, "1 ");
    if (peer >= 0x8000 && peer <= 0xBFFF) return Put(out, "2 ");
    return out;
}

// The name of a CSBK (leading space included).
char* PutCsbkName(char* out, const uint8_t* pdu) {
    *out++ = ' ';
    const auto opcode = static_cast<uint8_t>(Field(pdu, 3, 6));
    switch (opcode) {
        case kOpAhoy: return T3_TraceServiceKindName(out, pdu, 0);
        case kOpAckvit: return T3_TraceServiceKindName(out, pdu, 2);
        case kOpRand: return T3_TraceServiceKindName(out, pdu, 1);
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23: return T3_TraceAckName(out, pdu);
        case kOpBcast: {
            const uint32_t type = Field(pdu, 17, 5);
            return Put(out, type < 7 ? kBcastNames[type] : "BCAST?");
        }
        default: break;
    }
    for (const Named& n : kCsbkNames) {
        if (n.opcode == opcode) return Put(out, n.name);
    }
    return Put(out, "?");
}

// The name by layer-2 data type, at most 15 characters.
char* PutName(char* out, uint32_t dataType, const uint8_t* pdu) {
    char name[40];
    char* end = name;
    switch (dataType) {
        case T3_L2_VOICE: end = Put(name, " VOICE"); break;
        case T3_L2_CSBK: end = PutCsbkName(name, pdu); break;
        case T3_L2_MBC: end = Put(name, " MBC"); break;
        case T3_L2_UDT: end = Put(name, " UDT"); break;
        case 4: case 5: case 6: case 7: case 8: case 9: end = Put(name, " PACKET_DATA"); break;
        case T3_L2_CACH: end = Put(name, " CACH"); break;
        case T3_L2_EMB_DATA: end = Put(name, " EMB_DATA"); break;
        case T3_L2_USBD: end = Put(name, " USBD"); break;
        default: end = Put(name, " ????"); break;
    }
    uint32_t n = static_cast<uint32_t>(end - name);
    if (n > T3_TRACE_NAME_CHARS) n = T3_TRACE_NAME_CHARS;
    std::memcpy(out, name, n);
    return out + n;
}

// Ends the line, checks its length and writes it when the trace length
// limit admits it.
void Finish(char* line, char* end) {
    end = TRK_FormatTraceEndOfLine(end);
    const auto length = static_cast<uint32_t>(end - line);
    if (length > TRK_TRACE_MAX_LINE) SYSERR_Fatal(length, 0, SYSERR_HERE());
    if (TRK_GetTraceLengthLimit() >= length) TRK_WriteTraceLine(line, length);
}

bool TraceOn() { return TRK_IsTraceEnabled() && TRK_IsCodewordTraceOn(); }

// With the hunt trace on only the blocks that matter to hunting are traced:
// MBC, UDT, USBD and CSBKs other than ALOHA, broadcasts and protects.
bool Wanted(uint32_t dataType, uint16_t peer, const uint8_t* pdu) {
    if (g_role != nullptr && g_role(peer) == T3_ROLE_SECOND_SLOT) return TRK_IsTraceSwitch8On();
    if (!TRK_IsHuntTraceOn()) return true;
    if (dataType == T3_L2_MBC || dataType == T3_L2_UDT || dataType == T3_L2_USBD) return true;
    if (dataType != T3_L2_CSBK) return false;
    const uint32_t opcode = Field(pdu, 3, 6);
    return opcode != kOpAloha && opcode != kOpBcast && opcode != kOpProtect;
}

}  // namespace

extern "C" {

void T3_SetTracePeerRole(T3_PeerRoleFn* lookup) { g_role = lookup; }

char* T3_TraceServiceKindName(char* line, const uint8_t* pdu, uint32_t prefixKind) {
    line = Put(line, prefixKind == 1 ? "RAND_" : prefixKind == 2 ? "ACKVIT_" : "AHY_");
    return Put(line, kServiceKinds[Field(pdu, 29, 4)]);
}

char* T3_TraceAckName(char* line, const uint8_t* pdu) { return Put(line, kAckNames[Field(pdu, 24, 2)]); }

void T3_TracePdu(uint32_t dataType, uint16_t peer, const uint8_t* block, uint32_t length, uint32_t sent) {
    if (!TraceOn() || block == nullptr) return;
    uint8_t pdu[kBlockBytes] = {};
    std::memcpy(pdu, block, length < kBlockBytes ? length : kBlockBytes);
    if (!Wanted(dataType, peer, pdu)) return;

    char line[TRK_TRACE_BUFFER_BYTES];
    char* const text = TRK_FormatTraceLine(line);
    char* p = Put(text, sent != 0 ? "T " : "R ");
    p = PutTimeslot(p, peer);
    const auto used = static_cast<uint32_t>(p - text);
    const uint32_t room = (T3_TRACE_TEXT_CHARS - T3_TRACE_NAME_CHARS - used) / 2;
    p = PutHex(p, block, length < room ? length : room);
    p = PutName(p, dataType, pdu);
    Finish(line, p);
}

void T3_TraceEsTxData(uint16_t peer, const uint8_t* block, uint32_t length) {
    if (!TraceOn() || TRK_IsHuntTraceOn() || block == nullptr) return;
    char line[TRK_TRACE_BUFFER_BYTES];
    char* const text = TRK_FormatTraceLine(line);
    char* p = Put(text, "Queue ES Tx Data ");
    p = PutTimeslot(p, peer);
    // No cut: a block too long for a line is a fatal stop, caught before it
    // is written past the line's room.
    const auto head = static_cast<uint32_t>(p - line);
    if (head + 2 * length + 2 > TRK_TRACE_MAX_LINE) SYSERR_Fatal(head + 2 * length + 2, 0, SYSERR_HERE());
    p = PutHex(p, block, length);
    Finish(line, p);
}

void T3_TracePowerCommand(uint32_t command) {
    if (!TraceOn()) return;
    char line[TRK_TRACE_BUFFER_BYTES];
    char* p = TRK_FormatTraceLine(line);
    p = Put(p, "ReverseChannel ");
    p = Put(p, command < 6 ? kPowerCommands[command] : "UNKNOWN");
    Finish(line, p);
}
}
