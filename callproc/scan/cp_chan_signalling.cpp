// Tone and code signalling of a conventional channel.
#include "callproc/scan/cp_chan_signalling.h"

#include <cstring>

#include "system/be_bytes.h"

extern "C" {

void CP_PathAConfigEncode(const CP_PathAConfig* c, uint8_t* out) {
    std::memset(out, 0, sizeof(CP_PathAConfig));
    be::Put32(out, c->mode);
    out[4] = c->flag;
    be::Put32(out + 8, c->code);
    be::Put16(out + 12, c->tone_or_flag);
    if (c->mode == 1) {
        out[14] = static_cast<uint8_t>(c->level);  // a byte in tone mode
    } else {
        be::Put16(out + 14, c->level);
    }
    be::Put32(out + 16, c->spare);
}

void CP_PathAConfigDecode(const uint8_t* p, CP_PathAConfig* out) {
    *out = CP_PathAConfig{};
    out->mode = be::Get32(p);
    out->flag = p[4];
    out->code = be::Get32(p + 8);
    out->tone_or_flag = be::Get16(p + 12);
    out->level = out->mode == 1 ? p[14] : be::Get16(p + 14);
    out->spare = be::Get32(p + 16);
}

void CP_PathBConfigEncode(const CP_PathBConfig* c, uint8_t* out) {
    std::memset(out, 0, sizeof(CP_PathBConfig));
    be::Put32(out, c->mode);
    be::Put32(out + 4, c->value);
    be::Put16(out + 8, c->word1);
    be::Put16(out + 10, c->word2);
    be::Put16(out + 12, c->word3);
    be::Put16(out + 14, c->spare);
    be::Put16(out + 16, c->duration);
}

void CP_PathBConfigDecode(const uint8_t* p, CP_PathBConfig* out) {
    *out = CP_PathBConfig{};
    out->mode = be::Get32(p);
    out->value = be::Get32(p + 4);
    out->word1 = be::Get16(p + 8);
    out->word2 = be::Get16(p + 10);
    out->word3 = be::Get16(p + 12);
    out->spare = be::Get16(p + 14);
    out->duration = be::Get16(p + 16);
}

}  // extern "C"
