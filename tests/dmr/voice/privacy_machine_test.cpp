// The privacy machine against the DSP model: a transmission's IV request,
// key and IV loads up to transmit running (the done-callback gets the IV),
// a received call's loads up to receive running and its IV updates, a
// receive start held while a transmission is set up, the refusals without
// DSP requests, a forgotten IV request, a full stun, and the fatal stops.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dmr/dmr_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "tests/dmr/voice/privacy_support.h"
#include "tests/radio_hw/dsp_support.h"

namespace privacy_machine_test {

namespace {

using dsptest::Dsp;
using dsptest::RunCalls;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kChannel = 4;
constexpr uint32_t kKeyIndex = 2;
constexpr uint16_t kKeyId = 0x2A;
constexpr uint32_t kKeyType = 4;  // 16 bytes, 8 key words

Bytes Material() {
    Bytes b(16);
    for (uint32_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x31 + 11 * i);
    return b;
}

std::array<uint16_t, 16> Words() {
    const Bytes m = Material();
    std::array<uint16_t, 16> w{};
    for (uint32_t i = 0; i < 8; ++i) w[i] = static_cast<uint16_t>(m[2 * i] << 8 | m[2 * i + 1]);
    return w;
}

// The done-callback's and the notification's calls.
std::vector<std::array<uint32_t, 2>> g_done;
std::vector<std::array<uint32_t, 2>> g_notes;
void Done(uint32_t zero, uint32_t iv) { g_done.push_back({zero, iv}); }
void Note(uint32_t direction, uint32_t result, uint32_t, uint32_t, uint32_t, uint32_t) {
    g_notes.push_back({direction, result});
}

using privtest::Machine;

// Runs the "CP task" while the DSP model's answers come in (virtual time).
void Settle() {
    for (int i = 0; i < 5; ++i) {
        RunCalls(OS_TASK_CP);
        cyg_thread_delay(1);
    }
    RunCalls(OS_TASK_CP);
}

// The messages queued for the "PERS task", taken.
std::vector<Bytes> TakePers() {
    std::vector<Bytes> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* blk = OS_QueueTake(q)) {
        auto* m = reinterpret_cast<OS_Message*>(blk + 1);
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
        OS_MsgDone(q, m->number);
    }
    return out;
}

// Privacy on (or off) in the profile with the key at index 2, the machine
// started on channel 4; the notification installed.
void Fresh(bool privacy_on = true) {
    privtest::Start({kKeyIndex, kKeyId, kKeyType, Material()}, privacy_on, kChannel);
    DMR_SetPrivacyNotify(&Note);
    g_done.clear();
    g_notes.clear();
    Dsp().ClearLog();
    TakePers();
}

uint8_t StartTx() {
    uint16_t id = 0;
    uint32_t type = 0;
    const uint8_t started = DMR_PrivacyStartTx(&id, &type, &Done);
    EXPECT_EQ(id, kKeyId);
    EXPECT_EQ(type, kKeyType);
    return started;
}

// The privacy log's request kinds with their directions (100 has none).
std::vector<std::array<uint32_t, 2>> Requests() {
    std::vector<std::array<uint32_t, 2>> out;
    for (const auto& e : Dsp().privacy_log()) out.push_back({e.kind, e.kind == 100 ? 0u : e.direction});
    return out;
}
using Log = std::vector<std::array<uint32_t, 2>>;

uint32_t LoggedIv(uint16_t kind) {
    for (auto it = Dsp().privacy_log().rbegin(); it != Dsp().privacy_log().rend(); ++it) {
        if (it->kind == kind) return it->iv;
    }
    return 0;
}

TEST(PrivacyMachine, TransmissionAsksForAnIvLoadsKeyAndIvAndEndsBeforeTheNextStart) {
    const auto r = dsptest::OnDsp([] {
        Fresh();
        EXPECT_NE(Machine().running, 0u);
        EXPECT_EQ(Machine().last_event, DMR_PRIV_NO_EVENT);
        Dsp().SeedIv(0x0BADF00D);
        ASSERT_EQ(StartTx(), 1u);
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_IV);
        const plat::DspModel::Request* sent = Dsp().LastRequest(CP_DSP_MSG_REQUEST);
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->items.size(), 1u);
        EXPECT_EQ(sent->items[0].bytes, (Bytes{0x00, 0x04, 0x01, 0x00}));

        Settle();
        const uint32_t iv = LoggedIv(100);
        EXPECT_EQ(Machine().tx_iv, iv);  // the answer reached DMR_PrivacyOnIv
        EXPECT_EQ(LoggedIv(116), iv);
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);
        EXPECT_EQ(Machine().prev_state, DMR_PRIV_TX_IV_LOAD);
        EXPECT_TRUE(Dsp().PrivacyKeyIs(1, Words()));
        EXPECT_TRUE(Dsp().privacy_on(1));
        // The receive direction is stopped first.
        EXPECT_EQ(Requests(), (Log{{117, 0}, {100, 0}, {115, 1}, {116, 1}}));
        EXPECT_EQ(g_done, (Log{{0, iv}}));

        // The transmission's end returns to idle; the next one gets a fresh IV.
        DMR_PrivacyStop(DMR_PRIV_TX);
        EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
        EXPECT_FALSE(Dsp().privacy_on(1));
        ASSERT_EQ(StartTx(), 1u);
        Settle();
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);
        EXPECT_EQ(g_done.size(), 2u);
        EXPECT_NE(g_done.back()[1], iv);
        EXPECT_EQ(g_done.back()[1], LoggedIv(100));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(PrivacyMachine, AReceiveStartDuringATransmitSetUpIsHeldUntilIdle) {
    const auto r = dsptest::OnDsp([] {
        Fresh();
        ASSERT_EQ(StartTx(), 1u);
        DMR_PrivacyStartRx(kKeyId, kKeyType, 0x11223344);
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_IV);
        EXPECT_EQ(Machine().rx_pending, 1u);
        EXPECT_EQ(g_notes, (Log{{1, 1}}));
        Settle();
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);  // the transmission goes first
        EXPECT_EQ(Machine().rx_pending, 1u);

        Dsp().ClearLog();
        DMR_PrivacyStop(DMR_PRIV_TX);
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_KEY);
        EXPECT_EQ(Machine().rx_pending, 0u);
        Settle();
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_RUNNING);
        EXPECT_EQ(Requests(), (Log{{115, 0}, {117, 1}, {116, 0}}));
        EXPECT_EQ(LoggedIv(116), 0x11223344u);
        EXPECT_TRUE(Dsp().PrivacyKeyIs(0, Words()));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A stop before the set-up completes: the answer still due ends it with
// (0, 0), back in idle.
TEST(PrivacyMachine, ATransmitSetUpStoppedBeforeItCompletesEndsWithoutAnIv) {
    const auto r = dsptest::OnDsp([] {
        for (uint32_t stop_in : {DMR_PRIV_TX_IV, DMR_PRIV_TX_KEY, DMR_PRIV_TX_IV_LOAD}) {
            SCOPED_TRACE(stop_in);
            Fresh();
            ASSERT_EQ(StartTx(), 1u);
            for (int i = 0; i < 50 && Machine().state != stop_in; ++i) {
                RunCalls(OS_TASK_CP);
                cyg_thread_delay(1);
            }
            ASSERT_EQ(Machine().state, stop_in);
            DMR_PrivacyStop(DMR_PRIV_TX);
            EXPECT_EQ(Machine().state, stop_in);
            Settle();
            EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
            EXPECT_EQ(g_done, (Log{{0, 0}}));
            EXPECT_FALSE(Dsp().privacy_on(1));
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(PrivacyMachine, AnIvUpdateWithTheSameKeyReloadsOnlyTheIv) {
    const auto r = dsptest::OnDsp([] {
        Fresh();
        DMR_PrivacyStartRx(kKeyId, kKeyType, 0xA0A0B0B0);
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_KEY);
        Settle();
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_RUNNING);
        EXPECT_EQ(Machine().prev_state, DMR_PRIV_RX_IV_LOAD);

        Dsp().ClearLog();
        g_notes.clear();
        const DMR_PrivacyRxInfo update{static_cast<uint16_t>(kKeyType), kKeyId, 0x01020304};
        DMR_PrivacyRxUpdate(&update);
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_IV_LOAD);
        Settle();
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_RUNNING);
        EXPECT_EQ(Requests(), (Log{{116, 0}}));
        EXPECT_EQ(LoggedIv(116), 0x01020304u);
        EXPECT_EQ(g_notes, (Log{{1, 1}}));

        // The call's end: notified, privacy off, idle.
        DMR_PrivacyRxEnd();
        EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
        EXPECT_FALSE(Dsp().privacy_on(0));
        EXPECT_EQ(g_notes.back(), (std::array<uint32_t, 2>{0, 1}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A received header that is not decrypted: with privacy off in the profile
// it is accepted, with another key refused as a mismatch; neither asks the
// DSP for anything.
TEST(PrivacyMachine, HeadersNotDecryptedMakeNoDspRequest) {
    struct Case {
        const char* what;
        bool privacy_on;
        uint16_t key_id;
        uint32_t result;
        uint32_t mismatch;
    };
    const Case cases[] = {
        {"profile disabled", false, kKeyId, 1, 0},
        {"another key", true, kKeyId + 1, 0, 1},
    };
    const auto r = dsptest::OnDsp([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh(c.privacy_on);
            DMR_PrivacyStartRx(c.key_id, kKeyType, 0x55667788);
            Settle();
            EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
            EXPECT_TRUE(Dsp().privacy_log().empty());
            EXPECT_EQ(g_notes, (Log{{1, c.result}}));
            const auto msgs = TakePers();
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(reinterpret_cast<const OS_Message*>(msgs[0].data())->number, DMR_MSG_PRIVACY_STATE);
            EXPECT_EQ(be::Get32(msgs[0].data() + 36), c.mismatch);
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A new channel while a transmission is set up: a forgotten IV request's
// late answer is dropped, a key answer still due comes; either way the
// set-up ends without an IV, and the next transmission gets its own.
TEST(PrivacyMachine, ANewChannelDuringATransmitSetUpEndsIt) {
    const auto r = dsptest::OnDsp([] {
        for (uint32_t state : {DMR_PRIV_TX_IV, DMR_PRIV_TX_KEY}) {
            SCOPED_TRACE(state);
            Fresh();
            ASSERT_EQ(StartTx(), 1u);
            for (int i = 0; i < 50 && Machine().state != state; ++i) {
                RunCalls(OS_TASK_CP);
                cyg_thread_delay(1);
            }
            ASSERT_EQ(Machine().state, state);
            DMR_PrivacyInit(0, kChannel);
            DMR_ReadPrivacyProfile(0, 0);
            Settle();
            EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
            EXPECT_EQ(g_done, (Log{{0, 0}}));
            EXPECT_FALSE(CP_DspRequestPendingForTest());

            ASSERT_EQ(StartTx(), 1u);
            Settle();
            EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);
            EXPECT_EQ(Machine().tx_iv, LoggedIv(100));
            EXPECT_EQ(g_done.back()[1], LoggedIv(100));
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A received call that ends while its key is being loaded does not leave
// receive privacy running once the DSP answers.
TEST(PrivacyMachine, AReceptionEndedDuringItsSetUpEndsInIdle) {
    const auto r = dsptest::OnDsp([] {
        Fresh();
        DMR_PrivacyStartRx(kKeyId, kKeyType, 7);
        ASSERT_EQ(Machine().state, DMR_PRIV_RX_KEY);
        DMR_PrivacyRxEnd();
        Settle();
        EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
        EXPECT_FALSE(Dsp().privacy_on(0));
        EXPECT_EQ(g_notes, (Log{{1, 1}, {0, 1}}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A full stun reaches the store through the "CP task" and stops privacy in
// both directions.
TEST(PrivacyMachine, AFullStunStopsPrivacy) {
    const auto r = dsptest::OnDsp([] {
        Fresh();
        DMR_PrivacyStartRx(kKeyId, kKeyType, 1);
        Settle();
        ASSERT_EQ(Machine().state, DMR_PRIV_RX_RUNNING);
        Dsp().ClearLog();
        SIG_SetStunState(2, 0);
        EXPECT_EQ(Machine().state, DMR_PRIV_RX_RUNNING);  // posted
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
        EXPECT_EQ(Requests(), (Log{{117, 1}, {117, 0}}));
        SIG_SetStunState(0, 0);
        RunCalls(OS_TASK_CP);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The fatal stops, each in a run of its own: a DSP error carries the error,
// an invalid transition the state and the event.
TEST(PrivacyMachine, FatalStops) {
    struct Case {
        const char* what;
        void (*body)();
        uint32_t code;
        uint32_t info;
    };
    const Case cases[] = {
        {"key load error",
         [] {
             Dsp().SetPrivacyError(115, 0x0031);
             StartTx();
         },
         0x0031, DMR_PRIV_TX},
        {"start in transmit running",
         [] {
             StartTx();
             Settle();
             StartTx();
         },
         DMR_PRIV_TX_RUNNING, DMR_PRIV_EV_START_TX},
        {"stop direction 2", [] { DMR_PrivacyStop(2); }, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = dsptest::OnDsp([&] {
            Fresh();
            c.body();
            Settle();
        });
        EXPECT_TRUE(r.fatal);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.info, c.info);
    }
}


// ---- the service layer of the Tier III payload channel over the machine

std::vector<std::array<uint32_t, 2>> g_keys;   // (failed, value)
std::vector<std::array<uint32_t, 2>> g_hooks;  // (kind, final)
void KeyCompletion(uint8_t failed, uint32_t value) { g_keys.push_back({failed, value}); }
void Hook(uint32_t kind, uint8_t final) { g_hooks.push_back({kind, final}); }

// The key request runs the machine's transmit set-up: the completion gets
// the IV the DSP holds; privacy off refuses at once. The reset stops
// transmit privacy still set up and drops the completion.
TEST(PrivacyPayloadService, KeyRequestAndResetRunTheTransmitSetUp) {
    const auto r = dsptest::OnDsp([] {
        Fresh();
        g_keys.clear();
        uint16_t id = 0;
        uint32_t type = 0;
        ASSERT_TRUE(DMR_RequestPrivacyKey(&id, &type, KeyCompletion));
        EXPECT_EQ(id, kKeyId);
        EXPECT_EQ(type, kKeyType);
        Settle();
        EXPECT_EQ(Machine().state, DMR_PRIV_TX_RUNNING);
        ASSERT_EQ(g_keys.size(), 1u);
        EXPECT_EQ(g_keys[0][0], 0u);
        EXPECT_EQ(g_keys[0][1], LoggedIv(116));
        EXPECT_NE(g_keys[0][1], 0u);
        EXPECT_TRUE(Dsp().privacy_on(1));

        DMR_ResetPrivacy();  // a clear transmission follows
        EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);
        EXPECT_FALSE(Dsp().privacy_on(1));
        Dsp().ClearLog();
        DMR_ResetPrivacy();  // nothing set up: no DSP request
        EXPECT_TRUE(Dsp().privacy_log().empty());

        // A set-up reset before it completes never reaches the completion.
        ASSERT_TRUE(DMR_RequestPrivacyKey(&id, &type, KeyCompletion));
        DMR_ResetPrivacy();
        Settle();
        EXPECT_EQ(g_keys.size(), 1u);
        EXPECT_EQ(Machine().state, DMR_PRIV_IDLE);

        Fresh(false);
        EXPECT_FALSE(DMR_RequestPrivacyKey(&id, &type, KeyCompletion));
        Settle();
        EXPECT_EQ(g_keys.size(), 1u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The completion hook hears the machine's outcomes with their kind; each
// sets the service state word of its kind, which the receive gate reads
// and the hang action resets. Without a hook the service asks for the
// receive event itself.
TEST(PrivacyPayloadService, OutcomesSetTheServiceStateWordsAndReachTheHook) {
    const struct {
        const char* what;
        uint16_t key_id;
        uint32_t final;
    } cases[] = {{"the selected key", kKeyId, 1}, {"another key", kKeyId + 1, 0}};
    const auto r = dsptest::OnDsp([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            DMR_ServicesResetForTest();
            g_hooks.clear();
            EXPECT_TRUE(DMR_ServiceAsksRxEvent());
            DMR_InstallCompletionHook(Hook);
            EXPECT_FALSE(DMR_ServiceAsksRxEvent());
            DMR_PrivacyStartRx(c.key_id, kKeyType, 0x55667788);
            Settle();
            EXPECT_EQ(g_hooks, (Log{{1, c.final}}));
            EXPECT_EQ(DMR_GetServiceState(1), c.final);
            EXPECT_EQ(DMR_GetServiceState(0), 0u);
            DMR_PrivacyRxEnd();  // the reception's end: an outcome of kind 0
            EXPECT_EQ(g_hooks.back(), (std::array<uint32_t, 2>{0, 1}));
            EXPECT_EQ(DMR_GetServiceState(0), 1u);
            DMR_ResetServiceState(1);
            DMR_ResetServiceState(0);
            EXPECT_EQ(DMR_GetServiceState(0), 0u);
            EXPECT_EQ(DMR_GetServiceState(1), 0u);
            DMR_InstallCompletionHook(nullptr);
            EXPECT_TRUE(DMR_ServiceAsksRxEvent());
            Settle();
        }
        DMR_ServicesResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace privacy_machine_test
