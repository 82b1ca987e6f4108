// The directory's trunked address record over the dial parser and the
// number display (see the header).
#include "trunked_app/dial/trkapp_dir_address.h"

#include "mmi_screens/lists/uilist_directory.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/dial/trkapp_number_display.h"

#include <cstring>

extern "C" {

uint32_t TRK_FormatTrunkedAddress(const DirectoryColumnValues* record, uint32_t variant, uint8_t show_number,
                                  char* buffer, uint32_t size) {
    // A zero size leaves the buffer untouched, as not even the terminator fits; otherwise it is
    // emptied first, so an invalid record gives "" and length 0.
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (record->valid == 0) return 0;
    uint32_t flags = 0;
    // Modes 1 and 2 set the bits that TRK_TrunkedAddressFromFlags reads back as the same modes.
    if (record->call_mode == 1) flags |= 0x02;
    if (record->call_mode == 2) flags |= 0x08;
    // Group bits go out for variant 2 only; 0x10 is never set without 0x20.
    if (variant == 2 && record->group != 0) flags |= record->flag_b != 0 ? 0x30 : 0x20;
    TRKAPP_BuildDialStringFromAddress(record->call_value1, record->call_value2, show_number != 0 ? 0 : 1, flags,
                                      record->call_value3, record->flag_a, buffer, size);
    return static_cast<uint32_t>(std::strlen(buffer));
}

// Clears the record before parsing, so every result but 0 leaves valid at 0, which
// TRK_FormatTrunkedAddress turns into empty text.
uint32_t TRK_ParseTrunkedAddress(const char* text, DirectoryColumnValues* out) {
    *out = DirectoryColumnValues{};
    uint16_t prefix = 0, ident = 0, flags = 0, base = 0;
    uint8_t two_digit = 0;
    switch (TRKAPP_ParseDialledAddress(text, &prefix, &ident, &flags, &base, &two_digit)) {
        case 1:
            out->call_value1 = prefix;
            out->call_value2 = ident;
            out->call_value3 = base;
            out->flag_a = two_digit;
            out->flag_c = 1;
            TRK_TrunkedAddressFromFlags(out, flags);
            out->valid = 1;
            return 0;
        case 3: return 1;
        default: return 2;
    }
}

void TRK_TrunkedAddressFromFlags(DirectoryColumnValues* record, uint32_t flags) {
    const uint32_t mode = (flags >> 1) & 0x7;
    // Bits 1 to 3 form the mode: flags 0x38 give 4, so call_mode 2, with group and flag_b both
    // set; 0 and 5 to 7 give 0.
    record->call_mode = (mode >= 1 && mode <= 3) ? 1 : (mode == 4 ? 2 : 0);
    record->group = (flags & 0x20) != 0;
    record->flag_b = (flags & 0x30) == 0x30;
}

}  // extern "C"
