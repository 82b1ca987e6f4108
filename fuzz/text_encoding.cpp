// Text decoders and encoders of the five encodings on any bytes.
//
// Input: a byte selecting the code page, the source and target encoding ids
// (6 values: one unknown), u16 output room, then the text. Every decoder
// walks the text; the conversion runs on the text as given and, with a
// terminator appended, as a terminated text.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "system/util_codepage.h"
#include "system/util_text_encoding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    fuzz::Input in(data, size);
    static const char* const kLanguages[] = {"en", "ru", "pl"};
    UTIL_SelectCodePage(kLanguages[in.U8() % 3]);
    const uint32_t from = in.U8() % 6;
    const uint32_t to = in.U8() % 6;
    const uint32_t room = in.U16() % 4096;
    // The text in a buffer of its own size (the sanitizer sees any read past
    // it), and a terminated copy: 0x0F ends a dialling-digit text, 4 zero
    // bytes a text in any other encoding.
    const std::vector<uint8_t> text(in.rest(), in.rest() + in.left());
    std::vector<uint8_t> terminated(text);
    if (from == UTIL_ENCODING_DIGITS) {
        terminated.push_back(0x0F);
    } else {
        terminated.insert(terminated.end(), 4, 0);
    }
    const auto n = static_cast<uint32_t>(text.size());

    for (uint32_t id = 0; id < 5; ++id) {
        const UTIL_TextEncoding* e = UTIL_FindEncoding(id);
        if (e == nullptr || e->id != id) fuzz::Finding("encoding table row missing");
        std::vector<uint8_t> out(16);
        uint32_t pos = 0;
        while (pos < n) {
            uint32_t cp = 0;
            const uint32_t before = pos;
            if (!e->decoder(&cp, &pos, text.data(), n - pos)) {
                if (pos != before) fuzz::Finding("a failed decode moved the position");
                break;
            }
            if (pos <= before || pos > n) fuzz::Finding("decoder position out of range");
            // Its encoder into a small buffer with every remaining room 0..16.
            for (uint32_t r = 0; r <= 16; r += 4) {
                uint32_t at = 0;
                if (e->encoder(out.data(), &at, cp, r) && (at == 0 || at > r)) {
                    fuzz::Finding("encoder position out of range");
                }
            }
        }
    }

    std::vector<uint8_t> out(room);
    uint32_t out_length = 0;
    UTIL_ConvertText(out.data(), &out_length, from, to, text.data(), n, room);
    if (out_length > room) fuzz::Finding("conversion wrote past its room");
    UTIL_ConvertTextZ(out.data(), from, to, terminated.data(), room);
    return 0;
}
