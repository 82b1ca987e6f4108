// Audio routing and the codec register image.
#include "drivers/audio_route.h"

#include <cstring>
#include <initializer_list>

#include <cyg/kernel/kapi.h>

#include "callproc/core/cp_tone_path.h"
#include "pers/pers_audio_clients.h"
#include "pers/pers_profile_slots.h"
#include "radio_hw/dsp_messages.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/sig_services.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {
// Decides which audio clients may send their settings to the DSP, and keeps the codec's registers
// as an image of on/off bytes. Most setters only change the image; a flush then turns the bytes
// that are on into selector and register words and sends them as one DSP message. The modem part
// keeps a configuration and a level record, which go out only while client 4 or 5 is active.
// Nearly all state is in g, and the mutex covers just the building and sending of the word list,
// not the setters.
uint8_t g_setting_changed = 0;

// Bit 7 of an image byte says whether its table row is written at a flush.
constexpr uint8_t kOn = 0x80;

// ---- clients
struct Client {
    // Whether the client takes part when requests are applied for the transmitter being off; tx_on
    // is the same for the transmitter being on.
    bool tx_off;
    bool tx_on;
    void (*hook)(void);
    // When false the hook is not run by ApplyColumn, and IO_AudioIsClientActive answers 1 without
    // looking at the active flag.
    bool hook_called;
};
const Client kClients[IO_AUDIO_CLIENTS] = {
    {false, true, PERS_AudioClient0Apply, true},  {true, false, PERS_AudioClient1Apply, true},
    {false, true, PERS_AudioClient2Apply, true},  {true, false, PERS_AudioClient3Apply, true},
    // Client 4, the modem configuration, in both columns: a radio that only
    // listens needs its modem configured without ever keying.
    {true, true, IO_AudioSendModemConfig, true},  {true, false, IO_AudioSendModemLevel, true},
    {false, true, SIG_AudioClientHook6, true},   {true, false, SIG_AudioClientHook7, true},
    {true, false, CP_SendTonePathParam, true},    {false, true, PERS_ProfileSendToDsp, true},
    {false, true, SIG_AudioClientHook10, true},  {true, false, SIG_AudioClientHook11, false},
};
// Requests last until released or reset, while the active flags are worked out afresh each time a
// column is applied.
bool g_requested[IO_AUDIO_CLIENTS];
bool g_active[IO_AUDIO_CLIENTS];

// Clears every active flag, then walks the clients in index order. With clients 0 and 1 both
// requested, the transmitter-on column activates 0 and leaves 1 inactive until the off column is
// applied.
void ApplyColumn(bool tx_on) {
    for (bool& a : g_active) a = false;
    for (uint32_t c = 0; c < IO_AUDIO_CLIENTS; ++c) {
        if (!g_requested[c] || (tx_on ? !kClients[c].tx_on : !kClients[c].tx_off)) continue;
        // Set before the hook runs, because the modem hooks check their own active flag and would
        // otherwise report an error and send nothing.
        g_active[c] = true;
        if (kClients[c].hook_called) kClients[c].hook();
    }
}

// ---- image and block tables
struct Row {
    uint8_t reg;
    // The selector handed on to the rows after this one; 0 and 17 leave the current selector as it
    // is.
    uint8_t next;
};
// Row i of a block is governed by image byte start + i. Byte 65, for example, is row 65 - 52 = 13
// of the mode-2 block, register 37.
constexpr uint32_t kCommonAt = 36, kCommonLen = 9;
constexpr uint32_t kMode2At = 52, kMode2Len = 23;
constexpr uint32_t kMode1At = 76, kMode1Len = 25;
constexpr Row kCommon[kCommonLen] = {{48, 12}, {47, 12}, {49, 13}, {51, 14}, {52, 15}, {50, 16}, {54, 0}, {55, 0}, {0, 0}};
constexpr Row kMode2[kMode2Len] = {{24, 18}, {25, 17}, {26, 19}, {27, 19}, {33, 21}, {28, 22}, {29, 22}, {30, 22},
                                   {31, 22}, {32, 22}, {34, 23}, {35, 24}, {36, 24}, {37, 25}, {38, 26}, {39, 27},
                                   {40, 17}, {41, 17}, {42, 28}, {44, 17}, {43, 29}, {45, 30}, {46, 17}};
// Register 13 appears twice, at rows 15 and 20 (bytes 91 and 96), each with its own place in the
// selector chain.
constexpr Row kMode1[kMode1Len] = {{0, 1},   {22, 9},  {23, 1},  {1, 0},   {2, 0},   {3, 0},  {4, 2},
                                   {6, 0},   {5, 3},   {7, 4},   {8, 0},   {9, 0},   {10, 5}, {11, 5},
                                   {12, 6},  {13, 7},  {14, 0},  {15, 0},  {16, 0},  {17, 0}, {13, 7},
                                   {20, 8},  {18, 10}, {19, 10}, {21, 12}};

struct Image {
    uint8_t bytes[IO_CODEC_IMAGE_BYTES];
    uint32_t audio_mode;   // bytes 24-27
    uint32_t start;        // bytes 28-31: starting selector of the common block
};

Image InitialImage() {
    Image im{};
    im.bytes[0] = im.bytes[1] = 0xFF;
    im.bytes[4 + 14] = 0;
    im.bytes[4 + 15] = 16;  // level record word 7
    im.audio_mode = 5;
    im.start = 12;
    for (uint32_t b : {40u, 42u, 52u, 53u, 55u, 62u, 64u, 65u, 66u, 67u, 72u, 73u, 74u, 76u, 79u, 80u, 82u, 84u, 85u,
                       89u, 90u, 91u}) {
        im.bytes[b] = kOn;
    }
    return im;
}

struct State {
    Image image;
    // Scratch list for one flush, rebuilt from count 0 each time and shared by all flushes, hence
    // the mutex.
    uint16_t pending[IO_CODEC_PENDING_MAX];
    uint32_t count;
    uint32_t mode;
    // Permission to send each mode's blocks; a flush without it still builds and checks the list.
    bool write1, write2;
    bool variant;
    uint32_t path;  // 0 off, 1 receive, 2 transmit
    bool tx_applied;
    uint16_t default_level;
    uint16_t option;
    uint32_t source;  // remembered common source
    // latch_request remembers that the latch is wanted, latched that it is in force; a source
    // being switched on can end the second while the first stays.
    bool flag_a, flag_b, latch_request, latched, signalling;
    uint16_t config[10];
    bool config_present;
    bool start_mark;
    cyg_mutex_t mutex;
    bool mutex_ready;
    bool fixed_level;
    bool test_switch;  // the audio test switch as last set
};
State g = {InitialImage()};

// Routing steps run in the "IO_HI task" around the end of a stopped DMR
// transmission: nothing gives them an effect, so they are counted.
uint32_t g_steps[2];
void RoutingStepA(void*) { ++g_steps[0]; }
void RoutingStepB(void*) { ++g_steps[1]; }

void On(uint32_t b) { g.image.bytes[b] |= kOn; }
void Off(uint32_t b) { g.image.bytes[b] &= static_cast<uint8_t>(~kOn); }
bool IsOn(uint32_t b) { return (g.image.bytes[b] & kOn) != 0; }

void Lock() {
    // Until IO_AudioInit has made the mutex there is nothing to lock, so earlier calls run
    // unlocked.
    if (g.mutex_ready) cyg_mutex_lock(&g.mutex);
}
void Unlock() {
    if (g.mutex_ready) cyg_mutex_unlock(&g.mutex);
}

// Adds one word, selector x 256 + register, for each row that is on, and lets that row choose the
// selector for the next. In the initial image the common block starts at 12 with bytes 40 and 42
// on: register 52 gives 12 x 256 + 52 = 3124 and moves the selector to 15, then register 54 gives
// 15 x 256 + 54 = 3894. Rows that are off do not move the selector.
void Append(uint32_t at, const Row* rows, uint32_t n, uint32_t selector) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!IsOn(at + i)) continue;
        const uint32_t reg = rows[i].reg;
        if (selector >= 37 || reg >= 74 || g.count >= IO_CODEC_PENDING_MAX) SYSERR_Fatal(selector, reg, SYSERR_HERE());
        for (uint32_t k = 0; k < g.count; ++k) {
            // Two rows of one block list that name the same register must not both be on, or the
            // flush ends in a fatal error.
            if ((g.pending[k] & 0xFF) == reg) SYSERR_Fatal(selector, reg, SYSERR_HERE());  // one register twice
        }
        g.pending[g.count++] = static_cast<uint16_t>(selector * 256 + reg);
        if (rows[i].next != 0 && rows[i].next != 17) selector = rows[i].next;
    }
}
void AppendMode1() { Append(kMode1At, kMode1, kMode1Len, 0); }
// Variant A has byte 52 off, so row 0 cannot hand on selector 18; starting at 18 gives the later
// rows the same selector that variant B reaches through row 0.
void AppendMode2() { Append(kMode2At, kMode2, kMode2Len, g.variant ? 18 : 17); }
void AppendCommon() { Append(kCommonAt, kCommon, kCommonLen, g.image.start); }

// Sends the chosen mode's block followed by the common block. The lock spans both building and
// sending, so a second flush cannot overwrite the list in between.
void FlushMode(bool mode1) {
    Lock();
    g.count = 0;
    if (mode1) {
        AppendMode1();
    } else {
        AppendMode2();
    }
    AppendCommon();
    if (mode1 ? g.write1 : g.write2) DSP_SendMsg25(g.pending, static_cast<uint16_t>(g.count));
    Unlock();
}

// The test console's switches, kept in the image bytes behind the mode-1
// block: the audio processing settings (one bit each), the audio test switch
// and the test routing presets of the two audio paths.
constexpr uint32_t kProcessingByte = kMode1At + kMode1Len;  // 101
constexpr uint32_t kTestSwitchByte = kProcessingByte + 1;
constexpr uint32_t kTestRoutingByte = kProcessingByte + 2;
static_assert(kTestRoutingByte < IO_CODEC_IMAGE_BYTES);

void SetImageBits(uint32_t byte, uint8_t bits, bool on) {
    if (on) {
        g.image.bytes[byte] = static_cast<uint8_t>(g.image.bytes[byte] | bits);
    } else {
        g.image.bytes[byte] = static_cast<uint8_t>(g.image.bytes[byte] & ~bits);
    }
}

// Writes the current mode's register blocks (nothing while codec writes are
// disabled), under the audio lock.
void ApplyImage() {
    if (g.mode != 0) FlushMode(g.mode == 1);
}

void ProcessingSwitch(uint8_t bit, uint32_t on) {
    SetImageBits(kProcessingByte, bit, on != 0);
    ApplyImage();
}

void TestRouting(uint8_t set, uint8_t clear) {
    // The opposite preset is cleared first, so the two presets of one path are not both set; a set
    // value of 0 just clears.
    SetImageBits(kTestRoutingByte, clear, false);
    SetImageBits(kTestRoutingByte, set, true);
    ApplyImage();
}

// ---- modem records
uint16_t LevelWord(uint32_t w) { return static_cast<uint16_t>(g.image.bytes[4 + 2 * w] << 8 | g.image.bytes[5 + 2 * w]); }
void SetLevelWord(uint32_t w, uint16_t v) {
    g.image.bytes[4 + 2 * w] = static_cast<uint8_t>(v >> 8);
    g.image.bytes[5 + 2 * w] = static_cast<uint8_t>(v);
}
void SendConfig() {
    uint8_t b[20];
    // Word 7 is overwritten on every send, so a value placed there by a caller does not reach the
    // DSP; it is 1 only during IO_AudioEnterModemRx.
    g.config[7] = g.start_mark ? 1 : 0;
    for (int i = 0; i < 10; ++i) {
        b[2 * i] = static_cast<uint8_t>(g.config[i] >> 8);
        b[2 * i + 1] = static_cast<uint8_t>(g.config[i]);
    }
    DSP_SendMsg13(b);
}

void Unlatched() {
    Off(57);
    g.latched = false;
    if (!g.latched) On(65);
}
// Called after a source is switched off, to bring back a latch that switching the source on had
// ended.
void LatchIfRequested() {
    if (g.latch_request) IO_CodecLatch();
}
void UnlatchIfLatched() {
    if (g.latched) IO_CodecUnlatch();
}
// Byte 42 goes on together with the audio mode; the mode reaches the DSP only through
// IO_CodecApplyCurrentMode.
void AudioModeNeutral(uint32_t value) {
    On(42);
    g.image.audio_mode = value;
}

}  // namespace

extern "C" {

// Only records the request. The client's hook runs when a matching column is next applied, and an
// index out of range is ignored.
void IO_AudioRequestClient(uint32_t client) {
    if (client < IO_AUDIO_CLIENTS) g_requested[client] = true;
}
void IO_AudioReleaseClient(uint32_t client) {
    if (client < IO_AUDIO_CLIENTS) g_requested[client] = g_active[client] = false;
}
void IO_AudioResetClients(void) {
    for (uint32_t c = 0; c < IO_AUDIO_CLIENTS; ++c) g_requested[c] = g_active[c] = false;
}
uint32_t IO_AudioIsClientActive(uint32_t client) {
    if (client >= IO_AUDIO_CLIENTS) return 0;
    return !kClients[client].hook_called ? 1 : g_active[client];
}
void IO_AudioApplyClientRequests(void) { ApplyColumn(true); }
void IO_AudioApplyTxOffClientRequests(void) { ApplyColumn(false); }
// Refreshes client 8 alone, whichever column is in force, without disturbing the other clients'
// active flags.
void IO_AudioApplyClient8(void) {
    g_active[8] = false;
    if (g_requested[8]) {
        g_active[8] = true;
        CP_SendTonePathParam();
    }
}

void IO_MarkAudioSettingChanged(void) { g_setting_changed = 1; }
uint8_t IO_AudioSettingChanged(void) { return g_setting_changed; }

void IO_AudioInit(void) {
    cyg_mutex_init(&g.mutex);
    g.mutex_ready = true;
}
void IO_CodecEnterMode1(void) {
    // Must be set before the flush, or the blocks would be built but not sent. Entering the other
    // mode later does not withdraw it; only IO_CodecDisableWrites does.
    g.write1 = true;
    IO_CodecApplyMode1Blocks();
    g.mode = 1;
}
void IO_CodecEnterMode2(void) {
    g.write2 = true;
    IO_CodecApplyMode2Blocks();
    g.mode = 2;
}
void IO_CodecDisableWrites(void) {
    g.write1 = g.write2 = false;
    g.mode = 0;
}
void IO_CodecApplyMode1Blocks(void) { FlushMode(true); }
void IO_CodecApplyMode2Blocks(void) { FlushMode(false); }

// Sends the current mode's registers whatever the write flags say; in mode 0 only the common block
// goes. Audio mode 5 is in force while the registers change, and the image's own mode is put back
// last.
void IO_CodecApplyCurrentMode(void) {
    Lock();
    DSP_SendMsg6();
    DSP_SetAudioMode(5);
    g.count = 0;
    if (g.mode == 1) AppendMode1();
    if (g.mode == 2) AppendMode2();
    AppendCommon();
    if (g.count != 0) DSP_SendMsg25(g.pending, static_cast<uint16_t>(g.count));
    DSP_SetAudioMode(static_cast<uint16_t>(g.image.audio_mode));
    Unlock();
}

// The audio mode changes at once, but the register rows and the new starting selector wait for the
// next mode-2 flush.
void IO_CodecSelectVariantA(void) {
    DSP_SendMsg78();
    Off(52);
    Off(53);
    DSP_SetAudioMode(6);
    g.variant = true;
}
void IO_CodecSelectVariantB(void) {
    On(52);
    On(53);
    DSP_SetAudioMode(7);
    g.variant = false;
}
void IO_AudioSetFlagA(uint32_t value) { g.flag_a = value != 0; }
void IO_AudioRxInjectionHigh(void) { DSP_SendMsg76(1); }
void IO_AudioRxInjectionLow(void) { DSP_SendMsg76(0); }
uint32_t DSP_SendMsg123Pair(void) {
    DSP_SendMsg123(119);
    DSP_SendMsg123(1);
    return 1;
}
void DSP_SendMsg123Three(void) { DSP_SendMsg123(3); }
void DSP_SendMsg123Zero(void) { DSP_SendMsg123(0); }

// ---- modem path
void IO_AudioSetModemTones(uint16_t mode, uint16_t tone1, uint16_t tone2) {
    if (tone2 == 0) tone2 = tone1;
    const uint16_t c[10] = {static_cast<uint16_t>(mode == 1 ? 1800 : 1500), static_cast<uint16_t>(tone2 == tone1 ? 1 : 2),
                            tone1, tone2, 0x99A7, 0x1333, 0x2000, 0, 0, mode};
    std::memcpy(g.config, c, sizeof c);
    g.config_present = true;
}
void IO_AudioSetDefaultModemLevel(uint16_t level) { g.default_level = level; }
void IO_AudioSetModemLevel(uint16_t mode, uint16_t value) {
    // Modes 0 and 2 use the default level, so IO_AudioSetDefaultModemLevel has to be called before
    // this to have an effect; other modes use 10960.
    SetLevelWord(0, mode == 0 || mode == 2 ? g.default_level : 10960);
    SetLevelWord(1, 0);
    SetLevelWord(7, value);
    SetLevelWord(8, mode);
    // Marks the level record as filled; IO_AudioSendModemLevel sends nothing while this byte is 0.
    g.image.bytes[2] = 1;
}
void IO_AudioSetModemTxParams(uint16_t value, uint32_t count, const uint16_t* words) {
    SetLevelWord(1, value);
    if (count == 0 || words == nullptr) {
        SetLevelWord(2, 0);
        return;
    }
    // Only words 3 to 6 are free for the list. A fifth would land in word 7, which holds another
    // setting, so the count is reported and cut to 4.
    if (count > 4) {
        SYSERR_Report(686, SYSERR_HERE(), count, 0);
        count = 4;
    }
    SetLevelWord(2, static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) SetLevelWord(3 + i, words[i]);
}
void IO_AudioSetModemSetting(uint16_t value) { SetLevelWord(7, value); }
void IO_AudioSetModemPreamble(uint16_t bits) { IO_AudioSetModemSetting(bits); }
void IO_AudioSetModemRxParams(const uint16_t params[10]) {
    std::memcpy(g.config, params, sizeof g.config);
    g.config_present = true;
}
void IO_AudioSetModemTxSetup(const uint16_t setup[9]) {
    // Takes words 0, 1, 7 and 8 from the setup and zeroes words 2 to 6, which drops any list left
    // by IO_AudioSetModemTxParams.
    for (uint32_t w = 0; w < 9; ++w) SetLevelWord(w, w <= 1 || w >= 7 ? setup[w] : 0);
    g.image.bytes[2] = 1;
}
bool IO_AudioIsModemMode1(void) { return LevelWord(8) == 1; }
uint16_t IO_AudioModemLevelWordForTest(uint32_t w) { return w < 9 ? LevelWord(w) : 0; }

void IO_AudioSendModemConfig(void) {
    // With no configuration stored this returns quietly; a stored one with client 4 inactive is
    // reported, and nothing is sent.
    if (!g.config_present) return;
    if (!g_active[4]) {
        SYSERR_Report(784, SYSERR_HERE(), 0, 0);
        return;
    }
    SendConfig();
}
void IO_AudioSendModemLevel(void) {
    if (g.image.bytes[2] == 0) return;
    if (!g_active[5]) {
        SYSERR_Report(807, SYSERR_HERE(), 0, 0);
        return;
    }
    DSP_SendMsg14(g.image.bytes + 4);
}

void IO_AudioEnterModemRx(void) {
    if (g.path != 0 && g.path != 1) SYSERR_Report(266, SYSERR_HERE(), g.path, 0);
    // A requested client 4 is activated here: the configuration below is
    // its hook's work.
    if (g_requested[4]) g_active[4] = true;
    // Without client 4 the receive path is not entered: path and image stay as they were.
    if (!g_active[4]) return;
    g.path = 1;
    // Up for this one send only, so the same configuration sent later by the client's hook carries
    // 0 in word 7.
    g.start_mark = true;
    IO_AudioSendModemConfig();
    g.start_mark = false;
    if (IO_AudioGetModemMode() == 1) {
        On(83);
    } else {
        On(95);
    }
    IO_CodecApply91Or96();
    IO_CodecApplyMode1Blocks();
}
void IO_AudioEnterModemTx(void) {
    g.path = 2;
    // Client 5 is in the transmitter-off column only, yet the modem sends
    // while keyed: a requested client 5 is activated here, so that the level
    // record below (its hook's work) reaches the DSP.
    if (g_requested[5]) g_active[5] = true;
    IO_AudioSendModemLevel();
    // Cleared after sending, so the value set by IO_AudioSetModemTxParams goes out with one
    // transmission and not the next.
    SetLevelWord(1, 0);
    DSP_SendMsg81(1);
    Off(67);
    IO_CodecByte65ByFlagA();
    IO_CodecApplyMode2Blocks();
    g.tx_applied = true;
}
void IO_AudioLeaveModemTx(void) {
    // Makes the call harmless when no transmit entry is outstanding, and keeps a second call from
    // sending message 81 again.
    if (!g.tx_applied) return;
    DSP_SendMsg81(0);
    On(67);
    if (!g.latched) On(65);
    IO_CodecApplyMode2Blocks();
    g.tx_applied = false;
    g.path = 0;
}
// Switches off the byte that the current modem mode points to. The mode has to be the one used at
// IO_AudioEnterModemRx; after a change in between, the other byte would be cleared.
void IO_AudioModemOff(void) {
    if (IO_AudioGetModemMode() == 1) {
        Off(83);
    } else {
        Off(95);
    }
    IO_CodecApplyMode1Blocks();
    g.path = 0;
}
uint16_t IO_AudioGetModemMode(void) { return g.config[9]; }
uint32_t IO_AudioGetModemPath(void) { return g.path; }
void IO_AudioModemRxDone(void) {
    if (SIG_IsRxModemLoggingOn() != 0 && !IO_AudioIsClientActive(4)) SYSERR_Fatal(0, 0, SYSERR_HERE());
}
uint8_t IO_AudioCheck2(void) { return g.path == 2 ? 1 : 0; }
void IO_PostAudioStepA(void) { OS_PostCall(OS_TASK_IO_HI, RoutingStepA); }
void IO_PostAudioStepB(void) { OS_PostCall(OS_TASK_IO_HI, RoutingStepB); }
uint32_t IO_AudioRoutingStepsRun(char step) { return step == 'A' ? g_steps[0] : g_steps[1]; }
void AUDIO_RoutingStop(void) { STANDIN_Call("AUDIO_RoutingStop", nullptr, 0); }
// Returns 0 outside the transmit path or for no data. Words are packed high byte first, at most 59
// per call: of 100 words the first 59 go out and the result is still 1, so longer data has to be
// split by the caller.
uint32_t IO_AudioModemSend(uint16_t count, const uint16_t* data) {
    if (g.path != 2 || count == 0) return 0;
    uint8_t b[120];
    const uint16_t n = count < 59 ? count : 59;  // what one frame carries
    for (uint16_t i = 0; i < n; ++i) {
        b[2 * i] = static_cast<uint8_t>(data[i] >> 8);
        b[2 * i + 1] = static_cast<uint8_t>(data[i]);
    }
    DSP_SendMsg18(b, n);
    return 1;
}
void IO_AudioStartModemRxOutput(void) {
    // With no path open the call does nothing; with one open, an inactive client 4 is fatal.
    if (g.path == 0) return;
    if (!g_active[4]) SYSERR_Fatal(0, 0, SYSERR_HERE());
    DSP_SendMsg15();
}
void IO_AudioStartClient4Output(void) {
    if (!g_active[4]) SYSERR_Fatal(0, 0, SYSERR_HERE());
    DSP_SendMsg16();
}
void IO_AudioStartClient5Output(void) {
    if (!g_active[5]) SYSERR_Fatal(0, 0, SYSERR_HERE());
    DSP_SendMsg17();
}
uint16_t IO_AudioGetModemOption(void) { return g.option; }
void IO_AudioSetModemOption(uint16_t value) { g.option = value; }

// ---- setters
void IO_CodecOn63_69_70Off64(void) { On(63), On(69), On(70), Off(64); }
void IO_CodecOn64Off63_69_70(void) { On(64), Off(63), Off(69), Off(70); }
void IO_CodecOn63_68_70Off64(void) { On(63), On(68), On(70), Off(64); }
void IO_CodecOn64Off63_68_70(void) { On(64), Off(63), Off(68), Off(70); }
void IO_CodecOn89(void) { On(89); }
void IO_CodecOff89(void) { Off(89); }
void IO_CodecOn88Off89(void) { On(88), Off(89); }
void IO_CodecOn89Off88(void) { On(89), Off(88); }
void IO_CodecOn87_88Off89(void) { On(87), On(88), Off(89); }
void IO_CodecOn89Off87_88(void) { On(89), Off(87), Off(88); }
void IO_CodecOn86_88Off89(void) {
    On(86), On(88), Off(89);
    // This message goes out at once, while the three image bits wait for the next mode-1 flush.
    DSP_SendMsg80(1);
}
void IO_CodecOn89Off86_88(void) {
    On(89), Off(86), Off(88);
    DSP_SendMsg80(0);
}
#define IO_CODEC_ON_OFF(n) \
    void IO_CodecOn##n(void) { On(n); } \
    void IO_CodecOff##n(void) { Off(n); }
IO_CODEC_ON_OFF(92) IO_CODEC_ON_OFF(98) IO_CODEC_ON_OFF(56) IO_CODEC_ON_OFF(99) IO_CODEC_ON_OFF(93)
IO_CODEC_ON_OFF(94) IO_CODEC_ON_OFF(80) IO_CODEC_ON_OFF(79) IO_CODEC_ON_OFF(95) IO_CODEC_ON_OFF(83)
IO_CODEC_ON_OFF(100)
#undef IO_CODEC_ON_OFF
void IO_CodecOn53Unless(void) {
    if (!g.variant) On(53);
}
void IO_CodecOff53(void) { Off(53); }
void IO_CodecOn77_78_81(void) { On(77), On(78), On(81); }
void IO_CodecOff77_78_81(void) { Off(77), Off(78), Off(81); }
void IO_CodecOn54Off55(void) { On(54), Off(55); }
void IO_CodecOn55Off54(void) { On(55), Off(54); }
void IO_CodecOn55Off58(void) { On(55), Off(58), LatchIfRequested(); }
void IO_CodecOn55Off61(void) { On(55), Off(61), LatchIfRequested(); }
void IO_CodecOn55Off71(void) { On(55), Off(71), LatchIfRequested(); }
void IO_CodecOn55Off59(void) { On(55), Off(59), LatchIfRequested(); }
void IO_CodecOff60Latch(void) { Off(60), LatchIfRequested(); }
// Records the wish as well as latching, so the latch returns after a source has come and gone.
// IO_CodecLatch alone does not have that effect.
void IO_CodecRequestLatch(void) {
    g.latch_request = true;
    IO_CodecLatch();
}
void IO_CodecLatch(void) {
    On(57);
    Off(65);
    g.latched = true;
}
void IO_CodecUnlatch(void) { Unlatched(); }
void IO_CodecCancelLatch(void) {
    IO_CodecUnlatch();
    g.latch_request = false;
}
// Ends the latch but keeps the request. After IO_CodecRequestLatch, this call turns 57 off and 65
// and 58 on; IO_CodecOn55Off58 then turns 58 off and latches again.
void IO_CodecOn58Off55(void) { UnlatchIfLatched(), On(58), Off(55); }
void IO_CodecOn60(void) { UnlatchIfLatched(), On(60); }
void IO_CodecOn61Off55(void) { UnlatchIfLatched(), On(61), Off(55); }
void IO_CodecOn71Off55(void) { UnlatchIfLatched(), On(71), Off(55); }
void IO_CodecOn59Off55(void) { UnlatchIfLatched(), On(59), Off(55); }
void IO_CodecOn65UnlessLatched(void) {
    if (!g.latched) On(65);
}
void IO_CodecByte65ByFlagA(void) {
    if (g.flag_a) {
        IO_CodecOn65UnlessLatched();
    } else {
        Off(65);
    }
}
void IO_CodecOff65(void) { Off(65); }
void IO_CodecOff67(void) { Off(67); }
void IO_CodecOn67(void) { On(67); }
// Bytes 91 and 96 name the same register: at most one of them is on.
void IO_CodecSelect91(void) {
    // The other byte goes off first because both rows name register 13 and Append treats a
    // repeated register as fatal. While flag_b is set, both stay off.
    Off(96);
    if (g.flag_b) {
        Off(91);
    } else {
        On(91);
    }
}
void IO_CodecSelect96(void) {
    Off(91);
    if (g.flag_b) {
        Off(96);
    } else {
        On(96);
    }
}
void IO_CodecOn97(void) {
    On(97);
    // Set before the selection below, which reads it and therefore leaves both 91 and 96 off.
    g.flag_b = true;
    IO_CodecApply91Or96();
}
void IO_CodecOff97(void) {
    Off(97);
    g.flag_b = false;
    IO_CodecApply91Or96();
}
void IO_CodecApply91Or96(void) {
    if (g.flag_a) {
        IO_CodecSelect91();
    } else {
        IO_CodecSelect96();
    }
}
void IO_CodecSourceB(uint32_t mode) {
    On(37);
    // Mode 2 means the source used last time, which lets the source be restored without the caller
    // knowing whether it was 0 or 1.
    if (mode == 2) mode = g.source;
    if (mode == 1) {
        g.source = 1;
        g.image.start = 19;
    } else {
        g.source = 0;
        g.image.start = 22;
    }
    // Byte 43 marks signalling. While it is on, the audio mode belongs to signalling and only the
    // starting selector changes here.
    if (!IsOn(43)) AudioModeNeutral(4);
}
void IO_CodecSourceA(void) {
    On(36);
    g.image.start = 11;
    if (!IsOn(43)) AudioModeNeutral(4);
}
void IO_CodecSourceBOff(void) {
    Off(37);
    g.image.start = 12;
    if (IsOn(43)) return;
    // If source A is still on it takes over again, restoring its selector 11; with neither on, the
    // audio mode returns to 5.
    if (IsOn(36)) {
        IO_CodecSourceA();
    } else {
        AudioModeNeutral(5);
    }
}
void IO_CodecSourceAOff(void) {
    Off(36);
    g.image.start = 12;
    if (IsOn(43)) return;
    if (IsOn(37)) {
        IO_CodecSourceB(2);
    } else {
        AudioModeNeutral(5);
    }
}
// Takes over the selector and audio mode but leaves bytes 36 and 37 alone, so
// IO_CodecSignallingOff can tell which source to bring back.
void IO_CodecSignallingOn(void) {
    DSP_SendMsg75();
    On(43), On(54);
    Off(52), Off(53), Off(55), Off(42);
    g.image.start = 12;
    g.image.audio_mode = 4;
    g.signalling = true;
}
void IO_CodecSignallingOff(void) {
    On(52), On(53), On(55);
    // Byte 43 must be off before the source is restored, since the source functions leave the
    // audio mode alone while it is on.
    Off(43), Off(54);
    g.signalling = false;
    if (IsOn(36)) {
        IO_CodecSourceA();
    } else if (IsOn(37)) {
        IO_CodecSourceB(2);
    } else {
        On(42);
        g.image.start = 12;
        g.image.audio_mode = 5;
    }
}
bool IO_CodecIsSignalling(void) { return g.signalling; }

void IO_AudioSwitchDE(uint32_t on) { ProcessingSwitch(IO_AUDIO_SWITCH_DE, on); }
void IO_AudioSwitchRH(uint32_t on) { ProcessingSwitch(IO_AUDIO_SWITCH_RH, on); }
void IO_AudioSwitchEX(uint32_t on) { ProcessingSwitch(IO_AUDIO_SWITCH_EX, on); }
void IO_AudioSwitchPE(uint32_t on) { ProcessingSwitch(IO_AUDIO_SWITCH_PE, on); }
void IO_AudioSwitchCO(uint32_t on) { ProcessingSwitch(IO_AUDIO_SWITCH_CO, on); }
void IO_AudioTestSwitchOn(void) {
    g.test_switch = true;
    SetImageBits(kTestSwitchByte, 1, true);
    ApplyImage();
}
void IO_AudioTestSwitchOff(void) {
    g.test_switch = false;
    SetImageBits(kTestSwitchByte, 1, false);
    ApplyImage();
}
bool IO_AudioTestSwitchIsOn(void) { return g.test_switch; }
uint8_t IO_AudioProcessingSwitches(void) { return g.image.bytes[kProcessingByte]; }
uint8_t IO_AudioTestRouting(void) { return g.image.bytes[kTestRoutingByte]; }
void PERS_AudioTestCodecA1(void) { TestRouting(IO_TEST_ROUTING_A1, IO_TEST_ROUTING_A2); }
void PERS_AudioTestCodecA2(void) { TestRouting(IO_TEST_ROUTING_A2, IO_TEST_ROUTING_A1); }
void PERS_AudioTestCodecA1Off(void) { TestRouting(0, IO_TEST_ROUTING_A1); }
void PERS_AudioTestCodecA2Off(void) { TestRouting(0, IO_TEST_ROUTING_A2); }
void PERS_AudioTestCodecB1(void) { TestRouting(IO_TEST_ROUTING_B1, IO_TEST_ROUTING_B2); }
void PERS_AudioTestCodecB2(void) { TestRouting(IO_TEST_ROUTING_B2, IO_TEST_ROUTING_B1); }

uint8_t IO_CodecImageByte(uint32_t offset) { return offset < IO_CODEC_IMAGE_BYTES ? g.image.bytes[offset] : 0; }
void IO_CodecSetImageByteForTest(uint32_t offset, uint8_t value) {
    if (offset < IO_CODEC_IMAGE_BYTES) g.image.bytes[offset] = value;
}
uint32_t IO_CodecMode(void) { return g.mode; }
uint32_t IO_CodecAudioModeValue(void) { return g.image.audio_mode; }
// Route selection is the common block's starting selector (default 12);
// the tone path's select and enable bits and the outputs' bits sit in the
// mode-2 block.
constexpr uint32_t kRouteDefault = 12;
// These work out as bytes 58 and 61, the same ones the numbered setters change, so both sets of
// functions act on one state.
constexpr uint32_t kToneSelect = kMode2At + 6, kToneEnable = kMode2At + 9;
constexpr uint32_t kOutput8 = kMode2At + 1, kOutputsOn = kMode2At + 2, kOutputsOff = kMode2At + 3;

void IO_CodecSelectRoute(uint32_t route) { g.image.start = route; }
void IO_CodecRestoreRoute(void) { g.image.start = kRouteDefault; }
uint32_t IO_CodecGetRoute(void) { return g.image.start; }
void IO_CodecTonePathSelect(void) { On(kToneSelect); }
void IO_CodecTonePathEnable(void) {
    // While latched the enable bit stays as it is. Unlike IO_CodecOn61Off55, this does not end the
    // latch.
    if (!g.latched) On(kToneEnable);
}
void IO_CodecTonePathDeselect(void) { Off(kToneSelect); }
void IO_CodecTonePathDisable(void) {
    if (!g.latched) Off(kToneEnable);
}
void IO_CodecClearReg24Bit7(void) { g.image.bytes[kMode2At] = static_cast<uint8_t>(g.image.bytes[kMode2At] & 0x7F); }
void IO_CodecSetReg24Bit7(void) { g.image.bytes[kMode2At] = static_cast<uint8_t>(g.image.bytes[kMode2At] | 0x80); }
// The bit works in reverse: clearing it turns the output on. Turning the output off sets it, but
// not while latched.
void IO_CodecOutput8On(void) { Off(kOutput8); }
void IO_CodecOutput8Off(void) {
    if (!g.latched) On(kOutput8);
}
void IO_CodecOutputsOn(void) {
    On(kOutputsOn);
    Off(kOutputsOff);
}
void IO_CodecOutputsOff(void) {
    Off(kOutputsOn);
    On(kOutputsOff);
}
uint8_t IO_CodecIsFixedLevel(void) { return g.fixed_level ? 1 : 0; }
void IO_CodecClearFixedLevel(void) { g.fixed_level = false; }
void IO_CodecSetFixedLevelForTest(bool on) { g.fixed_level = on; }

void IO_AudioResetForTest(void) {
    // The fresh state also forgets the mutex, so flushes run unlocked until IO_AudioInit is called
    // again.
    g = State{InitialImage()};
    g_setting_changed = 0;
    g_steps[0] = g_steps[1] = 0;
    IO_AudioResetClients();
}

}  // extern "C"
