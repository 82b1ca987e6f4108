// Received data indications and call records: the call record of a
// received data call, the party pair, the kind-42 transaction of a received
// text or status, the name lookups and the shared radio events.
#include "data_services/rds_indications.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_rxdata_codec.h"
#include "data_services/rds_services25.h"
#include "data_services/rds_sig_config.h"
#include "mmi/api_call_record.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr DB_ParamId kParamProfileKey = 0x011525;
constexpr DB_ParamId kNameTable = 0x014900;
constexpr uint32_t kNameChars = 14;
constexpr DB_ParamId kParamEntryList = 0x011D10;
constexpr DB_ParamId kParamCallBack = 0x011569;
constexpr DB_ParamId kParamUnitValue = 0x013301;
constexpr DB_ParamId kParamUnitType = 0x013300;
constexpr DB_ParamId kParamMarkFlag = 0x01153B;
constexpr DB_ParamId kParamPairList = 0x01154E;
constexpr DB_ParamId kParamLinked = 0x011522;
constexpr DB_ParamId kParamLinkedNumber = 0x011D03;

// Party blocks of the call record (184 bytes) and API_PartyInfo (88).
constexpr uint32_t kPartyA = 60, kPartyB = 244, kPartyC = 428, kPartyD = 516;
// Offsets inside a party block: name length at 0, name from 1, id at 48, number length at 52,
// number from 53. A number limit of 14 clears bytes 53 to 67 and so stops just before the dial
// length at 68; a limit of 34 clears 53 to 87, the end of an 88-byte block.
constexpr uint32_t kPartyName = 1, kPartyNameMax = 45, kPartyId = 48, kPartyNumberLen = 52, kPartyNumber = 53;
constexpr uint32_t kPartyDialLen = 68;
constexpr uint32_t kPartyNumberMax = 14;


// A parameter that is missing, or read before database 1 is loaded, gives 0. Callers for whom 0 is
// also a real value must pass ok to tell the two apart.
uint32_t Param(DB_ParamId id, uint32_t entry, bool* ok = nullptr) {
    const bool present = DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry);
    if (ok != nullptr) *ok = present;
    return present ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// The personality record (table 0x0115) the channel entry links to; 0xFFFF none.
uint16_t ProfileOf(uint16_t channel) {
    uint16_t p = 0xFFFF;
    return DB_LookupEntry0105(channel, &p) ? p : 0xFFFF;
}

// Counts come out of received records, so they are limited here before they size a copy into a
// digit buffer.
uint8_t Clamp13(uint8_t n) { return n < RDS_DIGIT_FIELD_BYTES ? n : RDS_DIGIT_FIELD_BYTES; }

void SetName(uint8_t* party, const char* name, uint32_t length) {
    // At most 44 characters are kept, so the last of the 45 cleared bytes stays zero and ends the
    // text. A 60-character name is stored as its first 44, with length 44.
    if (length > kPartyNameMax - 1) length = kPartyNameMax - 1;
    party[0] = static_cast<uint8_t>(length);
    std::memset(party + kPartyName, 0, kPartyNameMax);
    std::memcpy(party + kPartyName, name, length);
}

void SetNumber(uint8_t* party, const char* number, uint32_t length, uint32_t max) {
    if (length > max) length = max;
    party[kPartyNumberLen] = static_cast<uint8_t>(length);
    // Clears one byte more than the limit, so that even the longest number is followed by a zero.
    // The caller's max must suit the block, since a limit of 34 would run over the dial length at
    // 68.
    std::memset(party + kPartyNumber, 0, max + 1);
    std::memcpy(party + kPartyNumber, number, length);
}

void SetId(uint8_t* party, uint32_t id) { be::Put32(party + kPartyId, id); }

// The digit values as text ("0".."9", "A".."G", "?"), at most 13.
uint32_t DigitsText(const uint8_t* values, uint8_t count, char subst, char* out) {
    uint32_t n = 0;
    UTIL_DigitsToText(values, Clamp13(count), subst, out, &n);
    return n;
}

void SendParty(void* payload) { RDS_SendDataCallParty(static_cast<const uint8_t*>(payload)); }
void StartIndication(void* payload) { RDS_StartReceivedIndication(static_cast<const uint8_t*>(payload)); }
void RunAnswered(void*) { RDS_Service2Answered(); }
void RunEvent5(void*) { RDS_PostRadioEvent5(); }

// ---- the kind-42 transaction

void IndicationStart(void* job, uint32_t) {
    // The transaction exists only to wait its turn among the channel contexts, so it ends as soon
    // as it starts. The rest works from the job and needs no context. Reason 18 is the one
    // IndicationFilter answers with 1.
    CP_EndContext(18);
    const auto* p = static_cast<const uint8_t*>(job);
    if (p == nullptr) return;
    uint8_t from[88] = {}, to[88] = {};
    // Job layout as read here, numbers big-endian: sub-kind at 0, channel at 2, kind at 4, source
    // at 8, a value byte at 12, a digit count at 13 with its digits from 14, and a second count at
    // 27 with its digits from 28.
    const uint32_t kind = be::Get32(p + 4);
    const uint32_t source = be::Get32(p + 8);
    const uint16_t channel = be::Get16(p + 2);
    const uint8_t sub_kind = p[0];
    uint32_t type = 0;
    uint8_t flag = 0;
    if (kind == 4) {
        char hex[5];
        // Kind 4 has no digits: the low 16 bits of the source, as four hexadecimal digits, serve
        // as both name and number. Source 0x2F becomes "002F".
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(source & 0xFFFF));
        SetName(from, hex, 4);
        SetNumber(from, hex, 4, 34);
        type = 5;
        flag = sub_kind == 1 ? 1 : 0;
    } else {
        const uint8_t text_len = Clamp13(p[13]);
        char text[RDS_DIGIT_FIELD_BYTES + 1] = {};
        std::memcpy(text, p + 14, text_len);
        if (kind == 6) {
            SetId(from, source);
            char name[kPartyNameMax + 1] = {};
            uint32_t length = 0;
            uint16_t row = 0xFFFF;
            // The name is looked up on the channel's personality, when its
            // profile asks for names.
            const uint16_t personality = ProfileOf(channel);
            if (personality != 0xFFFF && Param(0x015509, Param(kParamLinked, personality)) != 0) {
                UILIST_FormatPartyName(source, personality, name, sizeof name, &length, &row);
            }
            // With no contact name the received digits stand in as the name.
            if (length == 0) SetName(from, text, text_len); else SetName(from, name, length);
            SetNumber(from, text, text_len, 34);
            type = 4;
            flag = sub_kind == 4 ? 1 : 0;
        } else {
            SetId(to, p[12]);
            char digits[RDS_DIGIT_FIELD_BYTES + 1] = {};
            const uint32_t n = DigitsText(p + 28, p[27], 0, digits);
            SetNumber(to, digits, n, 34);
            char entry_text[16] = {};
            RDS_FormatEntryText(ProfileOf(channel), p[12], 1, 15, entry_text);
            SetName(to, entry_text, std::strlen(entry_text));
            char from_name[kPartyNameMax + 1] = {};
            // The digits are the default name. RDS_LookupNameByDigits writes over the text and its
            // length only when it finds an entry, so without a match they stay.
            const uint32_t fn = DigitsText(p + 14, p[13], 0, from_name);
            uint8_t found_len = static_cast<uint8_t>(fn);
            RDS_LookupNameByDigits(&RDS_NAMES_RECEIVED_TEXTS, channel, p + 14, text_len, from_name, &found_len);
            SetName(from, from_name, found_len);
            SetNumber(from, text, text_len, 34);
        }
    }
    PERS_SendMsg1C20(1, 0, 0, from, nullptr, to, sub_kind, flag, 4, 2, type, channel);
}

uint32_t IndicationFilter(uint32_t reason, void*) { return reason == 18 ? 1 : 0; }

constexpr CP_DataTransactionCallbacks kIndicationCallbacks{IndicationStart, nullptr, IndicationFilter, nullptr,
                                                           nullptr,         nullptr, nullptr,          nullptr};

}  // namespace

extern "C" {

// Covers 0xFFFEE0 to 0xFFFEEF. The subtraction is unsigned, so a lower id such as 0xFFFEDF wraps
// to a huge value and fails the same single comparison.
bool RDS_IsSpecialUnit(uint32_t id) { return id - 0xFFFEE0u < 16u; }

// Codes 3 and 18 share one parameter. An unknown code is reported and then handled like code 10,
// so the caller still gets an id it can read.
uint32_t RDS_GetCodeParamId(uint32_t code) {
    switch (code) {
        case 3:
        case 18: return 0x011530;
        case 4: return 0x01152D;
        case 5: return 0x01152F;
        case 10: return 0x01152B;
        case 11: return 0x01152C;
        case 12: return 0x01152E;
        default: SYSERR_Report(RDS_ERR_CODE_PARAM, SYSERR_HERE(), code, 0); return 0x01152B;
    }
}

void RDS_LookupNameByDigits(const RDS_NameDescriptor* d, uint16_t profile, const uint8_t* dial, uint32_t length,
                            char* name, uint8_t* name_length) {
    // On every early return name and name_length are left as they were, so callers must set their
    // default first.
    if (d == nullptr || !DB_IsLoaded(1)) return;
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, d->key);
    // The first search narrows the rows to the profile's key, the second narrows that range by the
    // digits and their length. The first row left is used; an empty range means no name.
    if (!DB_FindKeyRange(nullptr, d->key, Param(kParamProfileKey, profile), &first, &end)) return;
    if (!DB_FindKeyRange2(nullptr, d->dial, dial, length, length, &first, &end) || first >= end) return;
    bool ok = false;
    const uint32_t index = Param(d->name_index, first, &ok) & 0xFFFF;
    // A missing index reads as 0, which could be a real row of the name table, so the flag decides
    // and not the value.
    if (!ok) return;
    uint8_t text[kNameChars + 1] = {};
    DB_ReadBytes(nullptr, kNameTable, index, kNameChars, 0, text, 0);
    text[kNameChars] = 0;
    // Copies 15 bytes however short the name is, so the caller's buffer must hold at least that
    // many. The length counts only up to the first zero.
    std::memcpy(name, text, kNameChars + 1);
    *name_length = static_cast<uint8_t>(std::strlen(reinterpret_cast<const char*>(text)));
}

// Fills a block from a number and an id that are independent: the name is looked up by the id
// alone, never by the number. The dial part is marked empty by its length only.
void RDS_FillPartyBlock(uint32_t number_length, const char* number, uint32_t id, uint16_t channel, uint8_t* block) {
    block[0] = 0;
    block[kPartyDialLen] = 0;
    SetNumber(block, number, number_length, kPartyNumberMax);
    SetId(block, id);
    char name[kPartyNameMax + 1] = {};
    uint32_t length = 0;
    uint16_t row = 0xFFFF;
    UILIST_FormatPartyName(id, ProfileOf(channel), name, kPartyNameMax, &length, &row);
    SetName(block, name, length);
}

void RDS_FormatEntryText(uint16_t entry, uint32_t value, uint32_t /*flag*/, uint32_t size, char* out) {
    if (size == 0) return;
    // Nothing below writes to out again, so callers get an empty text and set a name of length 0.
    // With size 0 even the terminator is not written.
    out[0] = 0;
    // Only a personality record that exists has a kind (a channel index or
    // none read as one would stop the radio).
    bool ok = false;
    Param(0x011526, entry, &ok);
    if (!ok || DB_GetEntryKind(entry) != 1) return;
    Param(kParamEntryList, entry, &ok);
    if (!ok) {
        SYSERR_Report(RDS_ERR_ENTRY_TEXT, SYSERR_HERE(), entry, 0);
        return;
    }
    // The list model's item texts are not built: the value stays unnamed.
    (void)value;
}

void RDS_RecordIncomingDataCall(const RDS_DataCallIndication* I) {
    API_CallRecord rec{};
    uint8_t* R = callrec::Bytes(rec);
    // A zero return is only reported; the record is still built and sent.
    if (PERS_TakePendingFlag(0, R + 36) == 0) SYSERR_Report(RDS_ERR_NO_TOKEN, SYSERR_HERE(), 0, 0);
    const uint32_t code = I->indication_code;
    const uint16_t channel = I->channel;
    be::Put32(R + 16, code);
    uint16_t half22 = 0;
    // Bytes 22 and 23 of the indication are taken by offset and stored big-endian. The offset
    // depends on the layout of RDS_DataCallIndication, so a change to that struct must keep it.
    std::memcpy(&half22, reinterpret_cast<const uint8_t*>(I) + 22, 2);
    be::Put16(R + 604, half22);
    R[42] = I->flag76;
    // Codes not listed leave 0. Code 18 is code 3's 0x08 with 0x20 added, and code 7 is the 0x11
    // of codes 2 and 9 with 0x200 added.
    uint16_t flags28 = 0;
    switch (code) {
        case 2: case 9: flags28 = 0x11; break;
        case 3: flags28 = 0x08; break;
        case 4: case 6: case 12: flags28 = 0x30; break;
        case 5: flags28 = 0x02; break;
        case 7: flags28 = 0x211; break;
        case 18: flags28 = 0x28; break;
        default: break;
    }
    be::Put16(R + 28, flags28);
    // Party C: the status digits.
    uint8_t* C = R + kPartyC;
    SetId(C, I->value);
    char text[RDS_DIGIT_FIELD_BYTES + 1] = {};
    // bytes34 holds a count at 0 with its digits from 1, and at 3 the count for the source digits
    // in block38.
    uint32_t n = DigitsText(I->bytes34 + 1, I->bytes34[0], 0, text);
    SetNumber(C, text, n, 34);
    char entry_text[16] = {};
    RDS_FormatEntryText(ProfileOf(channel), I->value, 1, 15, entry_text);
    SetName(C, entry_text, std::strlen(entry_text));
    // Party A: the source digits and their name.
    uint8_t* A = R + kPartyA;
    const uint8_t source_count = Clamp13(I->bytes34[3]);
    n = DigitsText(I->block38, source_count, 0, text);
    SetNumber(A, text, n, kPartyNumberMax);
    char name[kPartyNameMax + 1] = {};
    uint8_t name_len = 0;
    RDS_LookupNameByDigits(&RDS_NAMES_RECEIVED_CALLS, channel, I->block38, source_count, name, &name_len);
    // Without a match the name stays empty, as the record started zeroed.
    if (name_len != 0) SetName(A, name, name_len);
    // F picks the ending: 1 posts radio event {5, 0}, 0 runs the answered path. It starts as 1
    // only for codes 3 and 18 with the call-back parameter set, and the branches below may change
    // it.
    uint8_t F = code == 3 || code == 18 ? static_cast<uint8_t>(Param(kParamCallBack, channel) != 0) : 0;
    R[41] = F;
    uint32_t flags = 0;
    if (F != 0) {
        flags = 32;
        be::Put16(R + 38, 1);
    } else {
        const uint32_t unit = Param(RDS_GetCodeParamId(code), channel);
        be::Put16(R + 38, static_cast<uint16_t>(Param(kParamUnitValue, unit)));
        const uint32_t type = Param(kParamUnitType, unit);
        // Types 0, 1 and 2 give flags 8, 16 and 32. For types 0 and 1, a call that wants an
        // acknowledgement while flag76 is 0 gets unit value 0 and keeps F at 0; otherwise F
        // becomes 1. Any other type is reported, gets flag 32 and leaves F at 0.
        if (type == 0 || type == 1) {
            flags = type == 0 ? 8 : 16;
            if (I->acknowledge != 0 && I->flag76 == 0) {
                be::Put16(R + 38, 0);
            } else {
                F = 1;
            }
        } else {
            if (type != 2) SYSERR_Report(RDS_ERR_OWN_UNIT_TYPE, SYSERR_HERE(), type, 0);
            flags = 32;
            if (type == 2) F = 1;
        }
    }
    if (Param(kParamMarkFlag, channel) != 0) flags |= 0x40;
    const uint8_t second_count = Clamp13(I->digit_count);
    if (I->system_code == 4) {
        const bool special = RDS_IsSpecialUnit(I->source);
        be::Put32(R + 24, special ? 7 : 0);
        if (special) RDS_SetDialCallActive();
        flags |= 0x40;
        // This comes before the pending-unit check further down, which can set F back to 0 for
        // code 11; swapping the two would change which one wins.
        if (I->call_class_code == 6 && I->acknowledge == 0) F = 1;
        if (code == 3 || code == 18) {
            be::Put32(R + 20, 6);
            if (DB_GetFlag012215() == 0) flags |= 0x80;
        } else if (code == 10) {
            be::Put32(R + 20, 5);
        }
        // Party A was filled above from the digits. For this system it is replaced: wiped for a
        // special unit, otherwise rebuilt with the source id and the contact name of that id.
        if (special) {
            std::memset(A, 0, callrec::kPartyBlockSize);
        } else {
            char digits[RDS_DIGIT_FIELD_BYTES + 1] = {};
            std::memcpy(digits, I->block38, source_count);
            RDS_FillPartyBlock(source_count, digits, I->source, channel, A);
        }
        if (code == 11 && RDS_IsPendingUnit(I->source)) F = 0;
        uint8_t* B = R + kPartyB;
        char second[RDS_DIGIT_FIELD_BYTES + 1] = {};
        std::memcpy(second, I->digits52, second_count);
        // Codes 3, 10 and 11 bring the second party's id in word72. For the others it is worked
        // out from the digit text.
        if (code == 3 || code == 10 || code == 11) {
            RDS_FillPartyBlock(second_count, second, I->word72, channel, B);
        } else {
            SetNumber(B, second, second_count, kPartyNumberMax);
            uint32_t id = 0;
            // Reads the leading decimal digits and stops at the first other character: "1234"
            // gives 1234, "12A4" gives 12, and an empty text gives 0.
            for (uint32_t i = 0; i < second_count && second[i] >= '0' && second[i] <= '9'; ++i) {
                id = id * 10 + static_cast<uint32_t>(second[i] - '0');
            }
            SetId(B, id);
            const uint32_t list = Param(kParamPairList, channel);
            // List 0 means there is none, and party B then keeps an empty name.
            if (list != 0) {
                char pair[kPartyNameMax + 1] = {};
                uint8_t pair_len = 0;
                UILIST_LookupPairName(id, list, pair, sizeof pair, &pair_len);
                SetName(B, pair, pair_len);
            }
            uint8_t* D = R + kPartyD;
            const uint32_t own = DB_GetParam015501Value(channel);
            char own_text[12];
            const int len = std::snprintf(own_text, sizeof own_text, "%u", static_cast<unsigned>(own));
            // Built in a scratch block because only the name is wanted from it. Party D's own id
            // field is not filled and stays 0.
            uint8_t own_block[callrec::kPartyBlockSize] = {};
            RDS_FillPartyBlock(static_cast<uint32_t>(len), own_text, own, channel, own_block);
            SetNumber(D, own_text, static_cast<uint32_t>(len), kPartyNumberMax);
            D[0] = own_block[0];
            std::memcpy(D + kPartyName, own_block + kPartyName, kPartyNameMax);
        }
    } else {
        flags |= 0x80;
        uint8_t* B = R + kPartyB;
        // Here the second digits are values to convert, with the channel's own substitute
        // character; under system code 4 they were copied as characters.
        n = DigitsText(I->digits52, second_count, RDS_EntryDigitChar(channel), text);
        SetNumber(B, text, n, kPartyNumberMax);
        bool ok = false;
        const uint32_t linked = Param(kParamLinked, channel, &ok);
        // The flag separates a missing link from a link to record 0.
        if (ok && DB_ParamExists(nullptr, kParamLinkedNumber, linked)) {
            // One byte longer than the read and zeroed, so strlen finds an end even when all 35
            // bytes are used. SetNumber then cuts the number to 14.
            uint8_t number[36] = {};
            DB_ReadBytes(nullptr, kParamLinkedNumber, linked, 35, 0, number, 0);
            SetNumber(R + kPartyD, reinterpret_cast<const char*>(number),
                      std::strlen(reinterpret_cast<const char*>(number)), kPartyNumberMax);
        }
    }
    be::Put32(R + 12, flags);
    // Stored again because F may have changed since the first store.
    R[41] = F;
    be::Put32(R + 8, 3);
    be::Put32(R + 4, 0);
    be::Put32(R + 32, 1);
    PERS_SendCallRecordOwn(R);
    if (F != 0) {
        RDS_PostRadioEvent5_0();
    } else {
        // Posted rather than called, so the answered path runs from the task's queue and not
        // inside this function.
        OS_PostCall(OS_TASK_PERS, RunAnswered);
    }
}

// The record is copied into the message, so the caller may reuse its own as soon as this returns.
// RDS_SendDataCallParty then runs in the PERS task.
void RDS_PostDataCallRecord(const uint8_t* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, SendParty, RDS_PARTY_RECORD_BYTES);
    std::memcpy(p, record, RDS_PARTY_RECORD_BYTES);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_SendDataCallParty(const uint8_t* r) {
    // Record layout: node at 0 and sub-address at 4, of which only the low bytes are sent, channel
    // at 10, value at 12, digit count at 13, digits at 14 and 15.
    const uint32_t node = be::Get32(r);
    const uint32_t sub = be::Get32(r + 4);
    const uint16_t channel = be::Get16(r + 10);
    uint8_t party[88] = {};
    SetId(party, r[12]);
    char text[RDS_DIGIT_FIELD_BYTES + 1] = {};
    const uint8_t count = r[13] < 2 ? r[13] : 2;  // the digits fill the record's last two bytes
    const uint32_t n = DigitsText(r + 14, count, 0, text);
    SetNumber(party, text, n, 34);
    char entry_text[16] = {};
    RDS_FormatEntryText(ProfileOf(channel), r[12], 1, 15, entry_text);
    SetName(party, entry_text, std::strlen(entry_text));
    PERS_SendMsg1C1D(static_cast<uint8_t>(node), static_cast<uint8_t>(sub), 1);
    PERS_SendMsg1C1C(static_cast<uint8_t>(node), static_cast<uint8_t>(sub), party);
}

void RDS_PostReceivedIndication(const uint8_t* payload) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, StartIndication, RDS_RECEIVED_PAYLOAD_BYTES);
    std::memcpy(p, payload, RDS_RECEIVED_PAYLOAD_BYTES);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_StartReceivedIndication(const uint8_t* payload) {
    // The message's payload does not last until the transaction gets its turn, so IndicationStart
    // is given a heap copy.
    auto* job = static_cast<uint8_t*>(OS_Malloc(RDS_RECEIVED_PAYLOAD_BYTES));
    std::memcpy(job, payload, RDS_RECEIVED_PAYLOAD_BYTES);
    CP_StartDataTransaction(0xFFFF, RDS_KIND42_CONTEXT, OS_GetLocalNodeId(), OS_GetLocalSubAddress(), job,
                            &kIndicationCallbacks);
}

// Acts only when service 2 has a current request with an incoming record of call class 6 and
// system kind 4, 5 or 6. A how of 0 aborts with 2, any other value with 1.
void RDS_AbortService2ForType6(uint8_t how) {
    const RDS_DataRequest* r = RDS_GetCurrentRequest(2);
    const RDS_IncomingRecord* rec = r != nullptr ? RDS_InRecordOf(r) : nullptr;
    if (rec == nullptr || rec->call_class != 6) return;
    if (rec->system_kind == 4 || rec->system_kind == 5 || rec->system_kind == 6) RDS_Service2Abort(how == 0 ? 2 : 1);
}

void RDS_PostRadioEvent6(void) { PERS_SendRadioEventOwn(6, 0, 0); }
void RDS_PostRadioEvent1_6(void) { PERS_SendRadioEventOwn(1, 6, 0); }
void RDS_PostRadioEvent6_33(void) { PERS_SendRadioEventOwn(6, 33, 0); }
// Sends {1, 5}, unlike RDS_PostRadioEvent5_0, which sends {5, 0}.
void RDS_PostRadioEvent5(void) { PERS_SendRadioEventOwn(1, 5, 0); }
void RDS_PostRadioEvent5Later(void) { OS_PostCall(OS_TASK_PERS, RunEvent5); }
void RDS_PostRadioEvent5_0(void) { PERS_SendRadioEventOwn(5, 0, 0); }
void RDS_AnnounceAlertEvent(void) { RDS_PostRadioEvent5_0(); }

// The dial-string data call is not built: its active flag is kept here.
// No unit is pending while the slot-record module is not built.
}
