// Tone and code signalling of a conventional channel.
#include "callproc/scan/cp_chan_signalling.h"

#include <cstring>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_scan_support.h"
#include "drivers/audio_paths.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Channel fields and the tables they index.
constexpr DB_ParamId kAType = 0x010514, kBType = 0x010515, kAValue = 0x010516, kBValue = 0x010517;
constexpr DB_ParamId kTone = 0x013200, kCode = 0x013D00;
constexpr DB_ParamId kToneWord2 = 0x003606, kCodeWord3 = 0x003605;
// Fields 0..9 of the signalling-parameter table.
constexpr DB_ParamId P(uint32_t field) { return 0x012400 + field; }

constexpr uint32_t kNone = 0, kTone1 = 1, kCode2 = 2;
constexpr uint16_t kNoChannel = 0xFFFF;

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// One configuration value; false when it cannot be read.
bool TryRead(DB_ParamId id, uint32_t entry, uint32_t* out) {
    uint32_t v = 0;
    if (!DB_IsLoaded(DB_IdDatabase(id)) || DB_ReadArray(nullptr, id, entry, 1, 3, &v, 0) != 1) return false;
    *out = v;
    return true;
}

// A value the record needs: a failed read stops the radio.
uint32_t Need(DB_ParamId id, uint32_t entry) {
    uint32_t v = 0;
    if (!TryRead(id, entry, &v)) Fatal(id, entry);
    return v;
}

uint8_t LowByte(uint32_t v) { return static_cast<uint8_t>(v & 0xFFu); }
uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v); }

// The four settings of a channel: its override, else its configuration.
struct Settings {
    uint16_t a_type, a_value, b_type, b_value;
};

bool OverrideOf(uint16_t channel, Settings* out) {
    CP_SignallingOverride o{};
    if (!CP_GetSignallingOverride(channel, &o)) return false;
    *out = Settings{o.a_type, o.a_value, o.b_type, o.b_value};
    return true;
}

// The A side's fields for a tone (the tone given) or a code (the code given).
void FillATone(CP_PathBConfig* a, uint16_t tone, uint32_t entry) {
    a->value = uint32_t{tone} << 16 | U16(Need(P(4), entry));
    a->word1 = LowByte(Need(P(7), entry));
    a->word2 = U16(Need(kToneWord2, 0));
    a->duration = U16(Need(P(5), entry) * 50u);
}
void FillACode(CP_PathBConfig* a, uint32_t code, uint32_t entry) {
    a->value = code;
    a->word1 = Need(P(2), entry) == 0 ? 1 : 0;
    a->word2 = LowByte(Need(P(8), entry));
    a->word3 = U16(Need(kCodeWord3, 0));
    a->duration = U16(Need(P(6), entry) * 50u);
}

void PostToPers(const void* message) { OS_PostMessage(OS_TASK_PERS, static_cast<const OS_Message*>(message)); }

void SignallingChanged() {
    CP_ClearRecordCache();
    OS_PostEvent(OS_TASK_PERS, CP_MSG_SIGNALLING_CHANGED, 0);
}

// The committed update is durable (the "DATABASE task"): the rest runs in
// the "CP task".
void ChangedCall(void*) { SignallingChanged(); }
void UpdateDurable(uint32_t) { OS_PostCall(OS_TASK_CP, ChangedCall); }

// Writes the four channel fields in one update session of database 1.
void WriteChannelSet(uint16_t channel, const Settings& v) {
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0) Fatal(1, channel);
    const struct {
        DB_ParamId id;
        uint16_t value;
    } writes[] = {{kAType, v.a_type}, {kBType, v.b_type}, {kAValue, v.a_value}, {kBValue, v.b_value}};
    for (const auto& w : writes) {
        DB_WriteParam(s, w.id, channel, 0, w.value);
        const uint32_t code = DB_WaitUpdate(s);
        if (code != 0) {
            SYSERR_Report(CP_ERR_SIGNALLING_SET_WRITE, SYSERR_HERE(), w.id, code);
            DB_AbortUpdate(&s);
            return;
        }
    }
    const uint32_t code = DB_CommitUpdate(&s, UpdateDurable, 0);
    if (code != 0) SYSERR_Report(CP_ERR_SIGNALLING_SET_WRITE, SYSERR_HERE(), channel, code);
}

// Body fields; a message too short for the field reads 0.
// Message bodies are big-endian images, as their senders write them.
uint32_t BodyWord(const OS_Message* msg, uint32_t offset) {
    if (msg->length < sizeof(OS_Message) + offset + 4) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(msg + 1) + offset);
}
uint16_t BodyHalf(const OS_Message* msg, uint32_t offset) {
    if (msg->length < sizeof(OS_Message) + offset + 2) return 0;
    return be::Get16(reinterpret_cast<const uint8_t*>(msg + 1) + offset);
}

// The current signalling-parameter entry, if there is one.
bool CurrentEntry(uint16_t* entry) { return SIG_GetCurrentEntry(entry) != 0; }

void RestartTracker() {
    CP_RestartRfTracker(IOTXRX_GetBandwidth());
    CP_StartRfStateTracker();
}

// Path A: stopped, its configuration re-applied off, then (value not 0) the
// tone or code applied.
void ProgramPathA(uint32_t mode, uint32_t value) {
    PERS_StopAudioPathA();
    uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES];
    PERS_GetAudioPathAConfig(image);
    CP_PathAConfig c{};
    CP_PathAConfigDecode(image, &c);
    CP_PathAConfig off = c;
    off.mode = kNone;
    CP_PathAConfigEncode(&off, image);
    PERS_ConfigureAudioPathA(image);
    if (value == 0) {
        if (CP_IsRfTrackerActive()) RestartTracker();
        return;
    }
    uint16_t entry = 0;
    const bool has_entry = CurrentEntry(&entry);
    c.mode = mode;
    if (mode == kTone1) {
        c.code = 0;
        c.tone_or_flag = U16(value);
        c.level = has_entry ? LowByte(Need(P(9), entry)) : 0;
    } else {
        c.code = value;
        c.tone_or_flag = has_entry && Need(P(3), entry) == 0 ? 1 : 0;
        c.level = has_entry ? LowByte(Need(P(9), entry)) : 0;
    }
    CP_PathAConfigEncode(&c, image);
    PERS_ConfigureAudioPathA(image);
    if (CP_IsRfTrackerActive()) {
        RestartTracker();
        PERS_StartAudioPathA();
    }
}

// Path B: its configuration re-applied off, then (value not 0) the tone or
// code applied; the path is not started here.
void ProgramPathB(uint32_t mode, uint32_t value) {
    uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES];
    PERS_GetAudioPathBConfig(image);
    CP_PathBConfig c{};
    CP_PathBConfigDecode(image, &c);
    CP_PathBConfig off = c;
    off.mode = kNone;
    CP_PathBConfigEncode(&off, image);
    PERS_ConfigureAudioPathB(image);
    if (value == 0) return;
    uint16_t entry = 0;
    const bool has_entry = CurrentEntry(&entry);
    c.mode = mode;
    if (mode == kTone1) {
        c.value = uint32_t{U16(value)} << 16 | (has_entry ? U16(Need(P(4), entry)) : 0u);
        c.word1 = has_entry ? LowByte(Need(P(7), entry)) : 130;
        c.word2 = U16(Need(kToneWord2, 0));
        c.duration = has_entry ? U16(Need(P(5), entry) * 50u) : 0;
    } else {
        c.value = value;
        c.word1 = has_entry && Need(P(2), entry) == 0 ? 1 : 0;
        c.word2 = has_entry ? LowByte(Need(P(8), entry)) : 180;
        c.word3 = U16(Need(kCodeWord3, 0));
        c.duration = has_entry ? U16(Need(P(6), entry) * 50u) : 0;
    }
    CP_PathBConfigEncode(&c, image);
    PERS_ConfigureAudioPathB(image);
}

}  // namespace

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


void CP_BuildChannelSignalling(uint16_t channel, uint16_t entry, CP_ChannelSignalling* r) {
    if (channel == kNoChannel) {
        // No channel is active: no tone or code signalling, nothing to read.
        r->a.mode = kNone;
        r->b.mode = kNone;
        r->b_in_use = 0;
        return;
    }
    if (!DB_IsLoaded(1)) Fatal(0, channel);
    Settings v{};
    if (!OverrideOf(channel, &v)) {
        v = Settings{U16(Need(kAType, channel)), U16(Need(kAValue, channel)), U16(Need(kBType, channel)),
                     U16(Need(kBValue, channel))};
    }
    if (v.a_type > kCode2) Fatal(v.a_type, channel);
    if (v.b_type > kCode2) Fatal(v.b_type, channel);
    r->a.mode = v.a_type;
    r->b.mode = v.b_type;
    if (v.a_type == kTone1) {
        FillATone(&r->a, U16(Need(kTone, v.a_value)), entry);
    } else if (v.a_type == kCode2) {
        FillACode(&r->a, Need(kCode, v.a_value), entry);
    }
    r->b_in_use = v.b_type != kNone || Need(P(1), entry) != 0 ? 1 : 0;
    r->b.flag = Need(P(0), entry) != 0 ? 1 : 0;
    if (v.b_type == kTone1) {
        r->b.code = 0;
        r->b.tone_or_flag = U16(Need(kTone, v.b_value));
        r->b.level = LowByte(Need(P(9), entry));
    } else if (v.b_type == kCode2) {
        r->b.code = Need(kCode, v.b_value);
        r->b.tone_or_flag = Need(P(3), entry) == 0 ? 1 : 0;
        r->b.level = LowByte(Need(P(9), entry));
    }
}

void CP_CopyBToASignalling(uint16_t channel, uint16_t entry, CP_ChannelSignalling* r) {
    if (!DB_IsLoaded(1)) Fatal(0, channel);
    const uint32_t type = r->b.mode;
    if (type > kCode2) Fatal(type, channel);
    r->a.mode = type;
    if (type == kTone1) {
        FillATone(&r->a, r->b.tone_or_flag, entry);
    } else if (type == kCode2) {
        r->a.value = r->b.code;
        r->a.word1 = r->b.tone_or_flag;
        r->a.word2 = LowByte(Need(P(8), entry));
        r->a.word3 = U16(Need(kCodeWord3, 0));
        r->a.duration = U16(Need(P(6), entry) * 50u);
    }
}

void CP_TakeScanReceiveOverride(CP_ScanRxOverride* destination) {
    if (CP_ScanAnyActive()) {
        CP_ScanOverrideTake(destination);
    } else {
        destination->a_set = 0;
        destination->b_set = 0;
    }
}

void CP_ApplySignallingSet(const OS_Message* msg) {
    const uint16_t set = BodyHalf(msg, 0);
    const uint16_t member = BodyHalf(msg, 2);
    // The set's values: A type, B type, A value, B value. An unreadable set
    // changes nothing (its values would be written into the channel).
    uint32_t a_type = 0, b_type = 0, a_value = 0, b_value = 0;
    if (!TryRead(0x012803, set, &a_type) || !TryRead(0x012801, set, &b_type) || !TryRead(0x012804, set, &a_value) ||
        !TryRead(0x012802, set, &b_value)) {
        SYSERR_Report(CP_ERR_SIGNALLING_SET_READ, SYSERR_HERE(), set, member);
        return;
    }
    uint32_t channel = 0, personality = 0, mode = 0;
    if (!TryRead(0x010701, member, &channel) || !TryRead(0x010518, channel, &personality) ||
        !TryRead(0x01153C, personality, &mode)) {
        return;
    }
    const Settings v{U16(a_type), U16(a_value), U16(b_type), U16(b_value)};
    const uint16_t ch = U16(channel);
    if (mode == 0) {
        if (set != 0) WriteChannelSet(ch, v);
    } else if (mode == 1) {
        if (set != 0) {
            Settings old{};
            if (OverrideOf(ch, &old) && std::memcmp(&old, &v, sizeof v) == 0) return;
            const CP_SignallingOverride o{ch, v.a_type, v.a_value, v.b_type, v.b_value};
            if (CP_SetSignallingOverride(ch, &o)) SignallingChanged();
        } else if (CP_ClearSignallingOverride(ch)) {
            SignallingChanged();
        }
    }
}

void CP_ReportSignallingOverride(const OS_Message* msg) {
    const uint16_t channel = BodyHalf(msg, 8);
    // {u32 a, u32 b, u16 channel, u8 byte, u8 override present}, big-endian
    alignas(OS_Message) uint8_t m[20] = {};
    const OS_Message header{sizeof m, CP_MSG_OVERRIDE_REPORT, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    be::Put32(m + 8, BodyWord(msg, 0));
    be::Put32(m + 12, BodyWord(msg, 4));
    be::Put16(m + 16, channel);
    m[18] = msg->length > sizeof(OS_Message) + 10 ? reinterpret_cast<const uint8_t*>(msg + 1)[10] : 0;
    m[19] = CP_GetSignallingOverride(channel, nullptr) ? 1 : 0;
    PostToPers(m);
}

void CP_ReportChannelSignalling(const OS_Message* msg) {
    const uint16_t channel = BodyHalf(msg, 8);
    // {u8 a, u8 b, u8 override present, spare, u16 channel, u16 path A type,
    // value, path B type, value, spare}, big-endian
    alignas(OS_Message) uint8_t m[24] = {};
    const OS_Message header{sizeof m, CP_MSG_SIGNALLING_REPORT, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    m[8] = LowByte(BodyWord(msg, 0));
    m[9] = LowByte(BodyWord(msg, 4));
    be::Put16(m + 12, channel);
    Settings v{};
    if (OverrideOf(channel, &v)) {
        m[10] = 1;
    } else {
        uint32_t w[4] = {};
        const DB_ParamId ids[4] = {kAType, kAValue, kBType, kBValue};
        for (int i = 0; i < 4; ++i) TryRead(ids[i], channel, &w[i]);
        v = Settings{U16(w[0]), U16(w[1]), U16(w[2]), U16(w[3])};
    }
    be::Put16(m + 14, v.a_type);
    be::Put16(m + 16, v.a_value);
    be::Put16(m + 18, v.b_type);
    be::Put16(m + 20, v.b_value);
    PostToPers(m);
}

void CP_SetPathATone(const OS_Message* msg) { ProgramPathA(kTone1, BodyWord(msg, 0)); }
void CP_SetPathACode(const OS_Message* msg) { ProgramPathA(kCode2, BodyWord(msg, 0)); }
void CP_SetPathBTone(const OS_Message* msg) { ProgramPathB(kTone1, BodyWord(msg, 0)); }
void CP_SetPathBCode(const OS_Message* msg) { ProgramPathB(kCode2, BodyWord(msg, 0)); }

// The two-path audio module's take of a channel signalling record: path A
// from the record's first setting, path B from its second, each as the
// byte image the module reads. It sits beside the record's encoders; the
// module itself knows only the images.
void PERS_ApplyChannelSignalling(const CP_ChannelSignalling* signalling) {
    uint8_t image[PERS_AUDIO_PATH_CONFIG_BYTES];
    CP_PathAConfigEncode(&signalling->b, image);
    PERS_ConfigureAudioPathA(image);
    CP_PathBConfigEncode(&signalling->a, image);
    PERS_ConfigureAudioPathB(image);
}

}  // extern "C"
