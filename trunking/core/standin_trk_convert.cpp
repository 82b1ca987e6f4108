// Stand-in until the trunking core's number conversion is built (see the
// header).
#include "trunking/core/standin_trk_convert.h"

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {
struct Convert {
    bool given;
    char converted[16];
    char last[32];
};
Convert g{};
}  // namespace

extern "C" {
uint32_t TRK_ConvertNumber(const char* text, char* out, uint32_t size) {
    STANDIN_Call("TRK_ConvertNumber", nullptr, size);
    // The text is kept before the decision to convert, so a call that ends with 0 can still be
    // inspected. A null text is kept as an empty one.
    UTIL_StrCopyBounded(g.last, text != nullptr ? text : "", sizeof g.last);
    if (!g.given || out == nullptr || size == 0) return 0;
    UTIL_StrCopyBounded(out, g.converted, size);
    return 1;
}

void TRK_SetConvertedNumberForTest(const char* converted) {
    // Null switches the conversion off and also forgets the last text; a given form leaves the
    // last text as it was.
    g.given = converted != nullptr;
    UTIL_StrCopyBounded(g.converted, converted != nullptr ? converted : "", sizeof g.converted);
    if (converted == nullptr) g.last[0] = '\0';
}

const char* TRK_LastConvertedTextForTest(void) { return g.last; }
}
