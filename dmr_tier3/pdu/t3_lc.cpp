#include "dmr_tier3/pdu/t3_lc.h"

#include "dmr_tier3/pdu/t3_address.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrLcNoOut = 366;
constexpr uint32_t kErrPrivacyEncodeNoOut = 73;
constexpr uint32_t kErrPrivacyDecodeNoOut = 162;

constexpr uint8_t kFidConventional = 0x10;

uint32_t LcGet(const uint8_t* b, uint32_t first, uint32_t width) {
    return T3_GetBits(b, T3_LC_BYTES, first, width);
}
uint32_t PhGet(const uint8_t* b, uint32_t first, uint32_t width) {
    return T3_GetBits(b, T3_PRIVACY_HEADER_BYTES, first, width);
}

// The voice LC id of an FID and FLCO, or -1.
int VoiceLcId(uint8_t fid, uint8_t flco) {
    if (flco != 0 && flco != 3) return -1;
    const bool group = flco == 0;
    if (fid == 0x00 || fid == 0x58) return static_cast<int>(group ? T3_LC_GROUP_VOICE : T3_LC_UNIT_VOICE);
    if (fid == 0x10) return static_cast<int>(group ? T3_LC_GROUP_VOICE_FID10 : T3_LC_UNIT_VOICE_FID10);
    return -1;
}

}  // namespace

extern "C" {

void T3_EncodeShortPdu46(const T3_LcVoiceFields* fields, uint8_t** out) {
    if (fields == nullptr || out == nullptr) return;
    auto* b = static_cast<uint8_t*>(OS_Calloc(1, T3_LC_BYTES));
    T3_PutBits(b, T3_LC_BYTES, 1, 1, fields->pf);
    T3_PutBits(b, T3_LC_BYTES, 3, 6, fields->flco);
    T3_PutBits(b, T3_LC_BYTES, 9, 8, fields->fid);
    T3_PutBits(b, T3_LC_BYTES, 17, 8, fields->serviceOptions);
    T3_PutBits(b, T3_LC_BYTES, 25, 24, fields->destination);
    T3_PutBits(b, T3_LC_BYTES, 49, 24, fields->source);
    *out = b;
}

bool T3_DecodePduSet7(const uint8_t* lc, T3_DecodedPdu** out) {
    if (lc == nullptr) return false;
    const uint8_t fid = lc[1];
    if (fid != 0x00 && fid != 0x58 && fid != 0x10) return false;
    if (out == nullptr) {
        SYSERR_Report(kErrLcNoOut, SYSERR_CALLER(), 0, 0);
        return false;
    }
    const auto flco = static_cast<uint8_t>(LcGet(lc, 3, 6));
    const int id = VoiceLcId(fid, flco);
    if (id < 0) return false;
    auto* f = static_cast<T3_LcVoiceFields*>(OS_Calloc(1, sizeof(T3_LcVoiceFields)));
    f->pf = static_cast<uint8_t>(LcGet(lc, 1, 1));
    f->flco = flco;
    f->fid = fid;
    f->serviceOptions = static_cast<uint8_t>(LcGet(lc, 17, 8));
    f->destination = LcGet(lc, 25, 24);
    f->source = LcGet(lc, 49, 24);
    auto* rec = static_cast<T3_DecodedPdu*>(OS_Calloc(1, sizeof(T3_DecodedPdu)));
    rec->messageId = static_cast<uint32_t>(id);
    rec->fields = f;
    const bool group = flco == 0;
    rec->targetCheck = T3_CallAddressCheckHook(f->destination, 24,
                                               group ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL, nullptr, 1);
    rec->sourceCheck = T3_CallAddressCheckHook(f->source, 24, T3_KIND_INDIVIDUAL, nullptr, 0);
    *out = rec;
    return true;
}

bool T3_EncodeFid10Block(const T3_Fid10Fields* fields, uint8_t** out) {
    if (out == nullptr) {
        SYSERR_Report(kErrPrivacyEncodeNoOut, SYSERR_CALLER(), 0, 0);
        return false;
    }
    if (fields == nullptr) return false;
    auto* b = static_cast<uint8_t*>(OS_Calloc(1, T3_PRIVACY_HEADER_BYTES));
    T3_PutBits(b, T3_PRIVACY_HEADER_BYTES, 3, 1, fields->group);
    T3_PutBits(b, T3_PRIVACY_HEADER_BYTES, 6, 3, fields->keyType);
    T3_PutBits(b, T3_PRIVACY_HEADER_BYTES, 9, 8, kFidConventional);
    T3_PutBits(b, T3_PRIVACY_HEADER_BYTES, 17, 8, fields->keyId);
    T3_PutBits(b, T3_PRIVACY_HEADER_BYTES, 25, 32, fields->iv);
    T3_PutBits(b, T3_PRIVACY_HEADER_BYTES, 57, 24, fields->destination);
    *out = b;
    return true;
}

bool T3_DecodeFid10Block(const uint8_t* header, T3_DecodedPdu** out) {
    if (out == nullptr) {
        SYSERR_Report(kErrPrivacyDecodeNoOut, SYSERR_CALLER(), 0, 0);
        return false;
    }
    if (header == nullptr || header[1] != kFidConventional) return false;
    auto* f = static_cast<T3_Fid10Fields*>(OS_Calloc(1, sizeof(T3_Fid10Fields)));
    f->group = static_cast<uint8_t>(PhGet(header, 3, 1));
    f->keyType = PhGet(header, 6, 3);
    f->fid = static_cast<uint8_t>(PhGet(header, 9, 8));
    f->keyId = static_cast<uint16_t>(PhGet(header, 17, 8));
    f->iv = PhGet(header, 25, 32);
    f->destination = PhGet(header, 57, 24);
    auto* rec = static_cast<T3_DecodedPdu*>(OS_Calloc(1, sizeof(T3_DecodedPdu)));
    rec->fields = f;
    rec->targetCheck = T3_CallAddressCheckHook(
        f->destination, 24, f->group != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL, nullptr, 1);
    *out = rec;
    return true;
}

const T3_LcDescriptor* T3_LcDescriptors(void) { return nullptr; }
void T3_EncodeLcRaw(const T3_LcRawFields* fields, T3_LcBlock* out) {
    (void)fields;
    (void)out;
}
bool T3_EncodeGpsInfoLc(const T3_LcGpsInfo* fields, T3_LcBlock* out) {
    (void)fields;
    (void)out;
    return false;
}
bool T3_EncodeTalkerAliasHeader(const T3_LcTalkerAliasHeader* fields, T3_LcBlock* out) {
    (void)fields;
    (void)out;
    return false;
}
bool T3_EncodeTalkerAliasBlock(const T3_LcTalkerAliasBlock* fields, T3_LcBlock* out) {
    (void)fields;
    (void)out;
    return false;
}
uint32_t T3_BuildTalkerAlias(uint32_t format, const uint8_t* text, uint32_t length, T3_LcBlock* out,
                             uint32_t maxBlocks) {
    (void)format;
    (void)text;
    (void)length;
    (void)out;
    (void)maxBlocks;
    return 0;
}
bool T3_TalkerAliasOnHeader(const T3_LcTalkerAliasHeader* header) {
    (void)header;
    return false;
}
bool T3_TalkerAliasOnBlock(const T3_LcTalkerAliasBlock* block) {
    (void)block;
    return false;
}
uint8_t T3_TalkerAliasGet(char* text, uint32_t size) {
    if (text != nullptr && size > 0) text[0] = 0;
    return 0;
}
void T3_TalkerAliasReset(void) {}
}
