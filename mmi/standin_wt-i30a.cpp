// Stand-in until the MMI engine's services are built.
#include "mmi/standin_wt-i30a.h"

extern "C" char TONE_CharFromDigit(uint32_t code) {
    static constexpr char kChars[] = "0123456789ABCDEF-GVQX";
    return code < sizeof kChars - 1 ? kChars[code] : 0;
}
