// Conversion between the packed and the split form of a trunked address.
#include "mpt1327/stack/trk_address.h"

namespace {
// Prefix/ident values above this use the escape form: the two 16-bit
// halves side by side.
constexpr uint32_t kLastPrefixIdentValue = 0xFF1FFF;
constexpr uint16_t kLargestIdent = 0x1FFF;
}  // namespace

TRK_AddressParts TRK_UnpackAddress(TRK_PackedAddress packed) {
    const uint32_t v = packed.value;
    TRK_AddressParts parts{packed.format, 0, 0};
    if (packed.format == TRK_ADDRESS_FORMAT_24BIT) {
        parts.high = static_cast<uint16_t>((v >> 15) & 0x1FF);
        parts.low = static_cast<uint16_t>(v & 0x7FFF);
    } else if (v > kLastPrefixIdentValue) {
        parts.high = static_cast<uint16_t>((v >> 16) & 0xFF);
        parts.low = static_cast<uint16_t>(v & 0xFFFF);
    } else {
        parts.high = static_cast<uint16_t>((v >> 13) & 0x7F);
        parts.low = static_cast<uint16_t>(v & kLargestIdent);
    }
    return parts;
}

TRK_PackedAddress TRK_PackAddress(TRK_AddressParts parts) {
    const uint32_t h = parts.high;
    const uint32_t l = parts.low;
    TRK_PackedAddress packed{parts.format, 0};
    if (parts.format == TRK_ADDRESS_FORMAT_24BIT) {
        packed.value = (h << 15) | l;
    } else if (l <= kLargestIdent) {
        packed.value = (h << 13) | l;
    } else {
        packed.value = h * 65536u + l;
    }
    return packed;
}
