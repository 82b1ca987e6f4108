// Conventional DMR voice of the whole radio on the simulated air in direct
// mode, against a scripted radio (sim::DmrPeer): the transmit key is pressed
// through the mode-3 key hook (the voice transmitter's start, as the
// transmit session's start calls it in DMR mode) and released through the
// release hook. The radio's group
// call to its default group goes out as LC headers, superframes and a
// terminator and is followed by the hang time; the peer's individual call
// is then answered to the peer (talkback). An individual call on a channel
// that needs the unit-to-unit set-up sends the request first and its voice
// only after the peer's proceed answer. Privacy on both ends: the peer's PI
// header naming the radio's selected key makes the radio load key and IV
// (and report the key good); one naming another key is refused without a
// DSP request; the radio's own call carries its PI header. Without a
// privacy profile the peer's PI header is taken without DSP requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dmr/voice/dmr_call_track.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "callproc/core/cp_state.h"
#include "storage/nv_store.h"
#include "radio_hw/dsp_support.h"
#include "sim/air/dmr_peer.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/air/dmr_radio_fixture.h"

namespace dmr_voice_air_test {

namespace {

using dsptest::OnDsp;
using Kind = sim::DmrPeer::VoiceHeard::Kind;

constexpr uint32_t kPeerAddress = 2001;
constexpr uint32_t kGroup = 0x000200;  // the channel's default group
constexpr uint16_t kCallReport = 0x0C37;

// The "PERS task"'s plain messages, whole.
std::vector<std::vector<uint8_t>> g_pers;

std::vector<std::vector<uint8_t>> Pers(uint16_t number) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : g_pers) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number == number) out.push_back(m);
    }
    return out;
}

// The peer on the radio's channel in direct mode.
sim::DmrPeerConfig Peer(const dmrair::Air& air) {
    sim::DmrPeerConfig c;
    c.id = 7;
    c.address = kPeerAddress;
    c.freq_hz = air.tx_hz();
    c.tx_hz = air.rx_hz();
    c.colour_code = dmrair::kColourCode;
    c.timeslot = 1;
    return c;
}

sim::DmrPeerAction Voice(uint64_t at_us, uint32_t to, bool group) {
    sim::DmrPeerAction a;
    a.kind = sim::DmrPeerAction::Kind::kVoice;
    a.at_us = at_us;
    a.to = to;
    a.group = group;
    a.superframes = 2;
    a.text = "voice";
    return a;
}

// The peer's log without its burst-by-burst lines.
std::string Joined(const std::vector<std::string>& log) {
    std::string s;
    for (const std::string& line : log) {
        const bool burst = line.find("decoded voice ") != std::string::npos && line.find("LC header") == std::string::npos;
        if (line.find("heard burst") == std::string::npos && !burst) {
            s += line + "\n";
        }
    }
    return s;
}

// What the peer heard of the radio's voice from the index on.
std::vector<sim::DmrPeer::VoiceHeard> HeardFrom(const sim::DmrPeer& p, size_t from) {
    return {p.voice().begin() + static_cast<long>(std::min(from, p.voice().size())), p.voice().end()};
}
size_t CountKind(const std::vector<sim::DmrPeer::VoiceHeard>& v, Kind k) {
    return static_cast<size_t>(std::count_if(v.begin(), v.end(), [k](const auto& h) { return h.kind == k; }));
}
bool HeardTerminator(const sim::DmrPeer& p, size_t from) { return CountKind(HeardFrom(p, from), Kind::kTerminator) > 0; }

// The first decoded PDU starting with the text (its air time; 0 none).
uint64_t DecodedAt(const sim::DmrPeer& p, const std::string& start) {
    for (const auto& d : p.decoded()) {
        if (d.text.rfind(start, 0) == 0) return d.time_us;
    }
    return 0;
}

// The transmit key as call processing presses it in DMR mode: the transmit
// session's start calls the mode-3 key hook and its end the release hook,
// which the services' session installed (CP_SetTxModeHooks) as the voice
// transmitter's start and stop. The fixture has no transceiver controller
// to put the radio in mode 3, so the test calls the hooks as the session
// does.
void PressKey() {
    DMR_VoiceTxStart();
    while (dmrair::RunTasks() != 0) {
    }
}
void ReleaseKey() {
    DMR_VoiceTxStop();
    while (dmrair::RunTasks() != 0) {
    }
}

#define BOOT_RADIO(air)                                                                 \
    plat::Fpga().Reset();                                                               \
    ASSERT_TRUE(dmrair::StartRadio());                                                  \
    g_pers.clear();                                                                     \
    dmrair::g_plain_observer = [](uint32_t task, const OS_Message* m) {                 \
        if (task != OS_TASK_PERS) return;                                               \
        const auto* b = reinterpret_cast<const uint8_t*>(m);                            \
        g_pers.emplace_back(b, b + m->length);                                          \
    };                                                                                  \
    dmrair::Air air

void Finish() {
    EXPECT_TRUE(dmrair::StopServices()) << "no code 12";
    dmrair::g_plain_observer = nullptr;
}

std::string Describe(const std::vector<sim::DmrPeer::VoiceHeard>& v) {
    std::string s;
    for (const auto& h : v) {
        s += std::to_string(static_cast<int>(h.kind)) + " to " + std::to_string(h.to) + " from " +
             std::to_string(h.from) + (h.group ? " group" : "") + " at " + std::to_string(h.time_us) + "\n";
    }
    return s;
}

// The radio's voice from `from` on as one call: LC headers, then one
// embedded LC per superframe, then one terminator; every LC as given.
void ExpectCall(const std::vector<sim::DmrPeer::VoiceHeard>& v, bool group, uint32_t to, const std::string& log) {
    ASSERT_FALSE(v.empty()) << log;
    EXPECT_EQ(v.front().kind, Kind::kLcHeader) << log;
    EXPECT_EQ(v.back().kind, Kind::kTerminator) << log;
    EXPECT_GE(CountKind(v, Kind::kLcHeader), 1u) << log;
    EXPECT_GE(CountKind(v, Kind::kEmbedded), 2u) << log;
    EXPECT_EQ(CountKind(v, Kind::kTerminator), 1u) << log;
    EXPECT_EQ(CountKind(v, Kind::kPiHeader), 0u) << log;
    for (const auto& h : v) {
        EXPECT_EQ(h.group, group) << Describe(v);
        EXPECT_EQ(h.to, to) << Describe(v);
        EXPECT_EQ(h.from, dmrair::kOwnAddress) << Describe(v);
        EXPECT_EQ(h.fid, 0u);
        EXPECT_EQ(h.options, 0u);
    }
}

// The radio's group call to its default group: LC headers, superframes and
// the terminator on the air; the hang time of a group call (callOption2 x
// 100 ms) follows and ends. The peer's individual call is reported and
// followed by the hang time; the key pressed in it answers the peer with an
// individual call (no set-up inside the call's hang time).
TEST(DmrVoiceAir, GroupCallHangTimeThenTalkbackToThePeersIndividualCall) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ch.cfg().callOption1 = 40;  // 4 s after an individual call
            ch.cfg().callOption2 = 10;  // 1 s after a group call
            ch.cfg().personalityFlag2 = 1;  // individual calls need the set-up (not inside a call)
            ch.cfg().callOption3 = 2;       // two LC headers before the voice
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            std::vector<std::string> log;
            sim::DmrPeer peer(air.medium, Peer(air), [&log](const std::string& s) { log.push_back(s); });
            dmrair::RunFor(300);  // the channel heard free

            PressKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return CountKind(peer.voice(), Kind::kEmbedded) >= 2; }, 3000))
                << Joined(log);
            EXPECT_EQ(DMR_CallTrkGetState(), DMR_TRK_OURS);
            ReleaseKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return HeardTerminator(peer, 0); }, 2000)) << Joined(log);
            ExpectCall(peer.voice(), true, kGroup, Joined(log));
            // Hang time after the own group call, then idle.
            dmrair::RunFor(100);
            EXPECT_EQ(DMR_CallTrkGetState(), DMR_TRK_HANG_OURS);
            dmrair::RunFor(700);
            EXPECT_EQ(DMR_CallTrkGetState(), DMR_TRK_HANG_OURS) << "hang time shorter than 1 s";
            dmrair::RunFor(500);
            EXPECT_EQ(DMR_CallTrkGetState(), DMR_TRK_IDLE);

            // The peer calls the radio: one report (flag 1, an individual
            // call from the peer), then the hang time after its terminator.
            g_pers.clear();
            peer.Act(Voice(air.clock.Now() + 100000, dmrair::kOwnAddress, false));
            ASSERT_TRUE(dmrair::RunUntil([] { return DMR_CallTrkGetState() == DMR_TRK_OURS; }, 1000)) << Joined(log);
            EXPECT_EQ(DMR_CallTrkGetTalker(), kPeerAddress);
            ASSERT_TRUE(dmrair::RunUntil([] { return DMR_CallTrkGetState() == DMR_TRK_HANG_OURS; }, 2000))
                << Joined(log);
            const auto reports = Pers(kCallReport);
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(be::Get32(&reports[0][20]), 1u);  // individual
            EXPECT_EQ(be::Get32(&reports[0][60]), kPeerAddress);
            EXPECT_EQ(be::Get32(&reports[0][64]), dmrair::kOwnAddress);
            EXPECT_EQ(be::Get32(&reports[0][68]), 2u);

            // Talkback inside the hang time: an individual call to the peer,
            // no set-up request.
            const size_t mark = peer.voice().size();
            dmrair::RunFor(500);
            ASSERT_EQ(DMR_CallTrkGetState(), DMR_TRK_HANG_OURS);
            uint32_t talkback = 0;
            uint8_t talkback_group = 0;
            EXPECT_EQ(DMR_CallTrkTalkback(&talkback, &talkback_group), 1u);
            EXPECT_EQ(talkback, kPeerAddress);
            EXPECT_EQ(talkback_group, 0u);
            PressKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return CountKind(HeardFrom(peer, mark), Kind::kEmbedded) >= 2; }, 3000))
                << Joined(log);
            ReleaseKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return HeardTerminator(peer, mark); }, 2000)) << Joined(log);
            ExpectCall(HeardFrom(peer, mark), false, kPeerAddress, Joined(log));
            EXPECT_EQ(DecodedAt(peer, "CSBK opcode 0x04"), 0u) << Joined(log);
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// Set-up mode 1, an individual call outside any call (the destination
// prepared as a talkback request): the radio sends the unit-to-unit
// request to the peer, the peer answers proceed, and only then the voice
// goes out, to the peer.
TEST(DmrVoiceAir, IndividualCallWithSetUpWaitsForThePeersProceedAnswer) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ch.cfg().personalityFlag2 = 1;
            ch.cfg().callOption3 = 2;
            ch.cfg().answerWaitMs = 1000;
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            std::vector<std::string> log;
            sim::DmrPeerConfig pc = Peer(air);
            pc.uu_answer = 0x20;  // proceed
            sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });
            dmrair::RunFor(300);

            uint8_t prepare[20] = {};
            be::Put32(prepare + 4, kPeerAddress);
            DMR_CallTrkPostPrepare(prepare);
            while (dmrair::RunTasks() != 0) {
            }
            PressKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return CountKind(peer.voice(), Kind::kEmbedded) >= 2; }, 4000))
                << Joined(log);
            ReleaseKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return HeardTerminator(peer, 0); }, 2000)) << Joined(log);

            const std::string request = "CSBK opcode 0x04 fid 0 data 00000007D1123456";  // to the peer, from the radio
            const uint64_t asked = DecodedAt(peer, request);
            ASSERT_NE(asked, 0u) << Joined(log);
            const auto& d = peer.decoded();
            const auto req = std::find_if(d.begin(), d.end(), [&](const auto& x) { return x.text.rfind(request, 0) == 0; });
            EXPECT_NE(req->text.find("UU_V_Req options 0x00 to 2001 from 1193046"), std::string::npos) << req->text;
            uint64_t answered = 0;
            for (const std::string& line : log) {
                if (line.find("sent CSBK opcode 0x05") != std::string::npos && answered == 0) {
                    answered = 1;
                    EXPECT_NE(line.find("UU_Ans_Rsp options 0x00 answer 0x20 to 1193046 from 2001"), std::string::npos)
                        << line;
                }
            }
            EXPECT_EQ(answered, 1u) << Joined(log);
            ASSERT_FALSE(peer.voice().empty());
            EXPECT_GT(peer.voice().front().time_us, asked) << "voice before the set-up";
            ExpectCall(peer.voice(), false, kPeerAddress, Joined(log));
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// Privacy off in the channel's profile (no privacy profile on this channel):
// the peer's privacy call (FID 0x10 LC, a PI header naming a key and IV) is
// tracked like any call and its header accepted without a DSP request, the
// privacy state reported with the key good.
TEST(DmrVoiceAir, PrivacyCallWithoutAProfileIsAcceptedWithoutDspRequests) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            std::vector<std::string> log;
            sim::DmrPeer peer(air.medium, Peer(air), [&log](const std::string& s) { log.push_back(s); });
            dmrair::RunFor(300);
            g_pers.clear();
            plat::Board().dsp.ClearLog();

            sim::DmrPeerAction call = Voice(air.clock.Now() + 100000, kGroup, true);
            call.privacy = sim::DmrPeerAction::Privacy{1, 7, 0x0BADCAFE};
            peer.Act(call);
            ASSERT_TRUE(dmrair::RunUntil([] { return DMR_CallTrkGetState() == DMR_TRK_OURS; }, 1000)) << Joined(log);
            ASSERT_TRUE(dmrair::RunUntil([] { return DMR_CallTrkGetState() == DMR_TRK_HANG_OURS; }, 2000))
                << Joined(log);
            EXPECT_EQ(DMR_CallTrkGetTalker(), kPeerAddress);
            EXPECT_EQ(DMR_CallTrkGetGroup(), 1u) << "the PI header's group flag did not match the call";
            EXPECT_EQ(Pers(kCallReport).size(), 2u);
            EXPECT_FALSE(Pers(DMR_MSG_PRIVACY_STATE).empty()) << "the header was not taken";
            EXPECT_EQ(DMR_PrivacyLastKeyOk(), 1u);
            // No key, IV or IV-value request (stops of receive privacy at the
            // call's end may go out).
            for (const auto& e : plat::Board().dsp.privacy_log()) EXPECT_EQ(e.kind, 117u) << "DSP request " << e.kind;
            DMR_PrivacyMachineState m{};
            DMR_PrivacyGetStateForTest(&m);
            EXPECT_EQ(m.state, DMR_PRIV_IDLE);
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// ---- privacy with a key

constexpr uint16_t kKeyId = 5;
constexpr uint32_t kKeyType = 1;  // 5 bytes of material (three key words)
const uint8_t kMaterial[5] = {0x31, 0x42, 0x53, 0x64, 0x75};

// Database 1 as the fixture loads it, plus the channel's privacy profile:
// channel 4 leads (0x010701, 0x010518) to personality 0, whose entry kind
// is 6 (0x011526) and privacy profile 0 (0x011522); that profile (0x01B8)
// is enabled and selects key 0 of the store.
void LoadDatabase1WithPrivacyProfile() {
    static std::vector<uint8_t> image;
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    std::vector<codeplug::FieldSpec> fields((DIALUP_PARAM_EXTERNAL_LINK & 0xFF) + 1, codeplug::FieldSpec{1, 1});
    b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1, fields).Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0, 0);
    std::vector<codeplug::FieldSpec> options(0x20, codeplug::FieldSpec{8, 1, 0, -1, true});
    options[0x1E] = options[0x1F] = codeplug::FieldSpec{8, 1};
    b.AddTable(0x26, 1, options).Set(0x1E, 0, 0, 0).Set(0x1F, 0, 0, 0);
    auto only = [](uint32_t field, codeplug::FieldSpec spec) {
        std::vector<codeplug::FieldSpec> f(field + 1, codeplug::FieldSpec{8, 1, 0, -1, true});
        f[field] = spec;
        return f;
    };
    b.AddTable(0x07, 8, only(0x01, {16, 1}));
    b.AddTable(0x05, 1, only(0x18, {16, 1}));
    std::vector<codeplug::FieldSpec> personality(0x27, codeplug::FieldSpec{8, 1, 0, -1, true});
    personality[0x22] = codeplug::FieldSpec{16, 1};
    personality[0x26] = codeplug::FieldSpec{8, 1};
    b.AddTable(0x15, 1, personality).Set(0x26, 0, 0, 6).Set(0x22, 0, 0, 0);
    b.AddTable(0xB8, 1, std::vector<codeplug::FieldSpec>(10)).Set(1, 0, 0, 1).Set(3, 0, 0, 0);
    image = b.Build();
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
}

// The key store as provisioning leaves it (settings item 16): the key in
// record 0. The settings are loaded as at a start without a settings file;
// there is no file system here, so the transaction is left open: the
// settings hold their working values and nothing is written out (the
// services' own transactions nest inside it). UnstoreKey ends it unwritten.
void StoreKey() {
    NV_ResetForTest();
    NV_Load();
    std::vector<DMR_PrivacyKey> keys(DMR_PRIVACY_KEYS);
    keys[0].type = kKeyType;
    keys[0].id = kKeyId;
    std::memcpy(keys[0].material, kMaterial, sizeof kMaterial);
    uint8_t image[DMR_PRIVACY_KEYS * DMR_KEY_RECORD_BYTES];
    DMR_EncodeKeyStore(keys.data(), image);
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(DMR_ITEM_KEY_STORE, image, sizeof image);
}
void UnstoreKey() { NV_ResetForTest(); }

uint32_t PrivacyState() {
    DMR_PrivacyMachineState m{};
    DMR_PrivacyGetStateForTest(&m);
    return m.state;
}

std::vector<uint16_t> DspKinds() {
    std::vector<uint16_t> out;
    for (const auto& e : plat::Board().dsp.privacy_log()) out.push_back(e.kind);
    return out;
}

// Privacy on at both ends, the key in the radio's store and selected by the
// channel's profile. The peer's call names that key: the radio loads key and
// IV for reception (states 5, 6, 7; the DSP holds the key's words) and
// reports the key good. A call naming another key is refused: the state
// message reports the mismatch and no key or IV goes to the DSP. The
// radio's own call is set up with a fresh IV and the key, and its PI header
// names the key with that IV.
TEST(DmrVoiceAir, PrivacyAtBothEndsWithTheSelectedKey) {
    const auto r = OnDsp(
        [] {
            BOOT_RADIO(air);
            LoadDatabase1WithPrivacyProfile();
            StoreKey();
            CP_SetCpState(CP_STATE_OPERATING);
            dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
            ch.cfg().callOption3 = 2;
            ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
            ASSERT_EQ(DMR_GetServiceFlag(), 1u) << "the profile is not enabled";
            ASSERT_EQ(DMR_IsSelectedKey(kKeyId, kKeyType), 1u);
            std::vector<std::string> log;
            sim::DmrPeer peer(air.medium, Peer(air), [&log](const std::string& s) { log.push_back(s); });
            dmrair::RunFor(300);

            // The selected key: states 5, 6 and 7 in turn.
            plat::Board().dsp.ClearLog();
            sim::DmrPeerAction call = Voice(air.clock.Now() + 100000, kGroup, true);
            call.superframes = 3;
            call.privacy = sim::DmrPeerAction::Privacy{kKeyType, kKeyId, 0x11223344};
            peer.Act(call);
            std::vector<uint32_t> states;
            ASSERT_TRUE(dmrair::RunUntil(
                [&] {
                    const uint32_t st = PrivacyState();
                    if (states.empty() || states.back() != st) states.push_back(st);
                    return st == DMR_PRIV_RX_RUNNING;
                },
                1500))
                << Joined(log);
            EXPECT_EQ(states, (std::vector<uint32_t>{DMR_PRIV_IDLE, DMR_PRIV_RX_KEY, DMR_PRIV_RX_IV_LOAD,
                                                     DMR_PRIV_RX_RUNNING}));
            EXPECT_EQ(DMR_PrivacyLastKeyOk(), 1u);
            const auto& plog = plat::Board().dsp.privacy_log();
            ASSERT_GE(plog.size(), 2u);
            EXPECT_EQ(plog[0].kind, 115u);
            EXPECT_EQ(plog[0].direction, 0u);
            EXPECT_EQ(plog[0].key_id, kKeyId);
            EXPECT_EQ(plog[0].key_type, kKeyType);
            EXPECT_EQ(plog[1].kind, 116u);
            EXPECT_EQ(plog[1].iv, 0x11223344u);
            std::array<uint16_t, 16> words{};
            words[0] = 0x3142;
            words[1] = 0x5364;
            words[2] = 0x7500;
            EXPECT_TRUE(plat::Board().dsp.PrivacyKeyIs(0, words));
            ASSERT_TRUE(dmrair::RunUntil([] { return DMR_CallTrkGetState() == DMR_TRK_HANG_OURS; }, 2000));
            dmrair::RunFor(3500);  // the hang time runs out

            // Another key id: refused, no DSP request.
            plat::Board().dsp.ClearLog();
            g_pers.clear();
            call.at_us = air.clock.Now() + 100000;
            call.privacy->key_id = kKeyId + 1;
            peer.Act(call);
            ASSERT_TRUE(dmrair::RunUntil([] { return DMR_CallTrkGetState() == DMR_TRK_OURS; }, 1000)) << Joined(log);
            dmrair::RunFor(400);
            EXPECT_EQ(DMR_PrivacyLastKeyOk(), 0u) << "no key mismatch reported";
            EXPECT_FALSE(Pers(DMR_MSG_PRIVACY_STATE).empty());
            for (uint16_t kind : DspKinds()) EXPECT_EQ(kind, 117u) << "DSP request " << kind;
            EXPECT_EQ(PrivacyState(), DMR_PRIV_IDLE);
            ASSERT_TRUE(dmrair::RunUntil([] { return DMR_CallTrkGetState() == DMR_TRK_HANG_OURS; }, 2000));
            dmrair::RunFor(3500);

            // The radio's own call: IV value, key and IV loads for
            // transmission, then the voice with its PI header.
            plat::Board().dsp.ClearLog();
            const size_t mark = peer.voice().size();
            PressKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return CountKind(HeardFrom(peer, mark), Kind::kEmbedded) >= 2; }, 3000))
                << Joined(log);
            ReleaseKey();
            ASSERT_TRUE(dmrair::RunUntil([&] { return HeardTerminator(peer, mark); }, 2000)) << Joined(log);
            // Stops (117) aside: IV value, key, IV, in that order.
            std::vector<uint16_t> requests;
            uint32_t iv = 0;
            for (const auto& e : plat::Board().dsp.privacy_log()) {
                if (e.kind == 117) continue;
                requests.push_back(e.kind);
                if (e.kind == 100) iv = e.iv;
                if (e.kind != 100) {
                    EXPECT_EQ(e.direction, 1u) << e.kind;
                }
                if (e.kind == 116) {
                    EXPECT_EQ(e.iv, iv);
                }
            }
            EXPECT_EQ(requests, (std::vector<uint16_t>{100, 115, 116}));
            EXPECT_NE(iv, 0u);
            const auto heard = HeardFrom(peer, mark);
            EXPECT_EQ(CountKind(heard, Kind::kPiHeader), 1u) << Describe(heard);
            for (const auto& h : heard) {
                EXPECT_EQ(h.to, kGroup);
                EXPECT_TRUE(h.group);
                EXPECT_EQ(h.fid, 0x10u);
                if (h.kind == Kind::kPiHeader) {
                    EXPECT_EQ(h.key_id, kKeyId);
                    EXPECT_EQ(h.key_type, kKeyType);
                    EXPECT_EQ(h.iv, iv);
                } else {
                    EXPECT_EQ(h.options & 0x40u, 0x40u);
                }
            }
            EXPECT_EQ(dmrair::Faults(), "");
            Finish();
            UnstoreKey();
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

}  // namespace

}  // namespace dmr_voice_air_test

#undef BOOT_RADIO
