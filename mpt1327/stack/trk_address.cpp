// PLACEHOLDER: replaced by the address-packing module.
#include "mpt1327/stack/trk_address.h"

TRK_AddressParts TRK_UnpackAddress(TRK_PackedAddress packed) { return {packed.format, 0, 0}; }
TRK_PackedAddress TRK_PackAddress(TRK_AddressParts parts) { return {parts.format, 0}; }
