// Received DMR control PDUs: the registry's matching and every decoder over
// any block of any class, the link-control table over any 9 bytes, and the
// short-LC decoding over the first 4.
//
// Input: u8 class selector (0: one block, 1: two blocks, 2: UDT header with
// appended blocks, 3: an appended block alone), u8 channel roles (low 4
// bits), u8 protocol-level kind, u8 accept-all flag, then the block bytes
// (zero-padded to the class's buffer size, which is a heap block of exactly
// that size). Nothing may stop the radio or read past a buffer; a decoded
// PDU names the entry its id finds and is released whole.
#include <cstdint>
#include <cstring>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kClasses[4] = {T3_CLASS_BLOCK, T3_CLASS_TWO_BLOCKS, T3_CLASS_UDT, T3_CLASS_APPENDED};
constexpr uint32_t kLcBytes = 9;

bool Member(uint32_t address, const uint32_t* list, uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) {
        if (list[i] == address) return true;
    }
    return false;
}

void CheckAndFree(T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) fuzz::Finding("a decode reported success without its fields");
    T3_FreeDecodedPdu(pdu);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    fuzz::Input in(data, size);
    const uint32_t pduClass = kClasses[in.U8() % 4];
    const uint32_t roles = in.U8() & 0x0F;
    const uint32_t level = in.U8() % 6;
    T3_IdentityRecord ids{};
    ids.ownId = 0x001234;
    ids.secondId = 0x005678;
    ids.primaryGroup = 0x000100;
    ids.groupList[0] = 0x000200;
    ids.groupCount = 1;
    ids.acceptAll = in.U8() & 1;
    T3_SetOwnIdentities(&ids, Member);
    T3_SetAddressCheckHook(T3_AddressCheck);
    T3_SetProtocolLevelDefault(0);
    T3_SetProtocolLevel(level);

    const uint8_t bytes = T3_PduBufferSize(pduClass);
    auto* buffer = new uint8_t[bytes]();
    std::memcpy(buffer, in.rest(), in.left() < bytes ? in.left() : bytes);

    T3_DecodedPdu* pdu = nullptr;
    if (T3_DecodePdu(buffer, roles, pduClass, &pdu)) {
        const T3_PduDescriptor* d = T3_FindPduDescriptor(pdu->messageId);
        if (d == nullptr) fuzz::Finding("a decoded PDU whose id has no entry");
        CheckAndFree(pdu);
    }

    // The same bytes as a 72-bit link-control block.
    auto* lc = new uint8_t[kLcBytes]();
    std::memcpy(lc, buffer, kLcBytes);
    T3_DecodedPdu* decodedLc = nullptr;
    if (T3_DecodePduSet7(lc, &decodedLc)) CheckAndFree(decodedLc);

    // The first four bytes as a short LC (exactly four bytes, so that a read
    // past them is caught).
    auto* slc = new uint8_t[4]();
    std::memcpy(slc, buffer, bytes < 4 ? bytes : 4);
    T3_ShortLc shortLc{};
    if (T3_DecodeShortLc(slc, &shortLc)) {
        if (shortLc.slco > 3) fuzz::Finding("a short LC of an unknown SLCO decoded");
        if ((shortLc.systemCode & 0x3u) != 0) fuzz::Finding("a short LC's system code with partition bits");
    }
    delete[] slc;

    delete[] lc;
    delete[] buffer;
    T3_SetAddressCheckHook(nullptr);
    return 0;
}
