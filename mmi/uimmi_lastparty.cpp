// The last party and the list screens' actions.
#include "mmi/uimmi_lastparty.h"

#include <cstdio>
#include <cstring>

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kFormTrunkedCall = 1;
constexpr unsigned kNotPartyBit = 5;  // flag half B bit 5: not a party to call back
constexpr uint32_t kChannelTextBytes = 15;

UIMMI_LastParty g{};

uint8_t Current() { return UIMMI_GetCurrentRecordIndex(); }

// A text field of the record, bounded by the record's end and max.
void CopyText(char* out, uint32_t size, const API_CallRecord& r, uint32_t at) {
    const auto* text = reinterpret_cast<const char*>(r.raw + at);
    const size_t n = strnlen(text, callrec::kSize - at);
    const size_t kept = n < size - 1 ? n : size - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

// The name: at most 44 characters, cut at the first line feed.
void SetName(const char* name, size_t length) {
    size_t n = length < UIMMI_PARTY_NAME_MAX ? length : UIMMI_PARTY_NAME_MAX;
    const void* lf = std::memchr(name, '\n', n);
    if (lf != nullptr) n = static_cast<size_t>(static_cast<const char*>(lf) - name);
    std::memcpy(g.name, name, n);
    g.name[n] = '\0';
}

}  // namespace

extern "C" {

void UIMMI_UpdateLastPartyText(const API_CallRecord* record) {
    if (record == nullptr) return;
    const API_CallRecord& r = *record;
    const bool trunked = UIMMI_IsNotConventional();
    const bool party = !callrec::FlagBBit(r, kNotPartyBit);
    uint32_t name_at = callrec::kText61;
    if (callrec::Form(r) == kFormTrunkedCall) {
        if (trunked) {
            const uint32_t state = callrec::State(r);
            if (state != 1 && state != 10 && state != 11) return;
            UIMMI_FormatPartyNumber(callrec::Word108(r));
            g.id_a = g.id_b = 0;
            g.channel = static_cast<uint16_t>(UIMMI_GetChanHalf(Current()));
        } else {
            if (!party) return;
            g.id_a = callrec::IdA(r);
            g.id_b = callrec::IdB(r);
            g.channel = 0;
            CopyText(g.number_text, sizeof g.number_text, r, callrec::kText113);
        }
    } else if (trunked) {
        if (callrec::State(r) != 1) return;
        UIMMI_FormatPartyNumber(callrec::PartyNumber(r));
        g.id_a = g.id_b = 0;
        g.channel = static_cast<uint16_t>(UIMMI_GetChanHalf(Current()));
        name_at = callrec::kAliasText;
    } else {
        const uint32_t unit = callrec::Word24(r);
        if (callrec::Word4(r) != 4 || (unit != 0 && unit != 3) || !party) return;
        g.id_a = callrec::IdA(r);
        g.id_b = callrec::IdB(r);
        g.channel = 0;
        const bool has129 = r.raw[callrec::kText129] != '\0';
        CopyText(g.number_text, sizeof g.number_text, r, has129 ? callrec::kText129 : callrec::kText113);
    }
    g.kind = UIMMI_PARTY_KIND_NUMBER;
    g.flags = callrec::FlagsB(r);
    const auto* name = reinterpret_cast<const char*>(r.raw + name_at);
    SetName(name, strnlen(name, callrec::kSize - name_at));
}

void UIMMI_SetLastParty(uint32_t kind, const char* name, uint32_t number, uint16_t channel,
                        const char* number_text) {
    if (kind != UIMMI_PARTY_KIND_NUMBER || !UIMMI_IsNotConventional()) return;
    g = UIMMI_LastParty{};
    if (name != nullptr) SetName(name, strnlen(name, UIMMI_PARTY_NAME_MAX));
    if (number != 0) {
        UIMMI_FormatPartyNumber(number);
        g.channel = channel;
        g.kind = UIMMI_PARTY_KIND_NUMBER;
    } else if (number_text != nullptr && number_text[0] != '\0') {
        UTIL_StrCopyBounded(g.number_text, number_text, sizeof g.number_text);
        g.kind = UIMMI_PARTY_KIND_TEXT;
    }
}

uint8_t UIMMI_HasLastParty(void) {
    if (g.kind == UIMMI_PARTY_KIND_NONE) return 0;
    if (!UIMMI_IsNotConventional()) return 1;
    if (UIMMI_OvrIsActivity1()) return g.channel == UIMMI_GetChanHalf(Current()) ? 1 : 0;
    return g.kind == UIMMI_PARTY_KIND_TEXT ? 1 : 0;
}

void UIMMI_FormatPartyNumber(uint32_t number) {
    const auto value = static_cast<unsigned long>(number);
    if (UIMMI_OvrGetExtByte5() != 0) {
        char channel[kChannelTextBytes];
        const int width = std::snprintf(channel, sizeof channel, "%lu",
                                        static_cast<unsigned long>(UIMMI_GetChanWordC(Current())));
        std::snprintf(g.number_text, sizeof g.number_text, "%0*lu", width, value);
    } else {
        std::snprintf(g.number_text, sizeof g.number_text, "%lu", value);
    }
}

const UIMMI_LastParty* UIMMI_GetLastParty(void) { return &g; }

void UIMMI_RegisterListQuestionBuilders(void) {}
void UIMMI_RegisterLastPartyBuilder(void) {}
void UIMMI_RegisterListActionBuilders(void) {}
void UIMMI_ShowListResultNotice(uint32_t) {}
void UIMMI_OpenDetailRecord(const uint8_t*) {}
uint32_t UIMMI_FillInfoLinesPopup(Pw_Window*, int32_t, uint32_t) { return 0; }

void UIMMI_LastPartyResetForTest(void) { g = UIMMI_LastParty{}; }

}  // extern "C"
