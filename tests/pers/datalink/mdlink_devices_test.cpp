// Modem data-link devices: invalid events, the delayed-event queue in
// virtual time, the request handlers of the "CP task" (send length rule,
// start refused, close of a device that is not active) and the fatal stop
// of an event out of range.
#include "pers/datalink/mdlink_devices.h"

#include <gtest/gtest.h>

#include <utility>

#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_access.h"
#include "radio_hw/dsp_support.h"
#include "system/os_callafter.h"
#include "system/os_time.h"
#include "tests/pers/datalink/mdlink_support.h"

namespace mdlink_devices_test {

namespace {

using namespace mdltest;

struct Indication {
    MDLINK_Device* device;
    uint32_t value;
    uint64_t time;
};
std::vector<Indication> g_ind0;
void Ind0(MDLINK_Device* d, uint32_t value, uint64_t time) { g_ind0.push_back({d, value, time}); }

// A device outside any class: audio kind 0 keeps the channel and the
// transmitter out of it; indication 0 is recorded.
MDLINK_Device* PlainDevice() {
    MDLINK_Descriptor d{};
    d.indication[0] = Ind0;
    d.ring_size = 0;
    return MDLINK_AddDevice(&d);
}

// Event 7 in state 3 is invalid: reported with state and event, then reset.
TEST(MdlinkDevices, InvalidEventIsReportedAndResets) {
    const auto r = OnLink([] {
        g_ind0.clear();
        MDLINK_Device* d = PlainDevice();
        d->state = 3;
        d->flag[0] = 1;
        MDLINK_Raise(d, MDLINK_EV_TX_SLOT, 0);
        EXPECT_TRUE(drvtest::Reported(MDLINK_ERR_INVALID_EVENT));
        EXPECT_EQ(d->state, 0u);
        ASSERT_EQ(g_ind0.size(), 1u);
        EXPECT_EQ(g_ind0[0].value, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Polls the "CP task" queue in 50 us steps until `until` us.
void PumpUntil(uint64_t until) {
    while (OS_GetTimeUs() < until) {
        OS_BusyWaitUs(50);
        PumpCp();
    }
}

// Events queued 5000 and 2000 us ahead (the longer one first) run in due
// order, 3000 us apart; a delay of exactly 100 us runs at once, 101 waits.
TEST(MdlinkDevices, DelayedEventsRunInDueOrder) {
    const auto r = OnLink([] {
        g_ind0.clear();
        MDLINK_Device* a = PlainDevice();
        MDLINK_Device* b = PlainDevice();
        const uint64_t t0 = OS_GetTimeUs();
        MDLINK_Raise(a, MDLINK_EV_END_REQUEST, 5000);  // state 0 -> 1, then a stop resets it
        MDLINK_Raise(b, MDLINK_EV_END_REQUEST, 2000);
        MDLINK_Raise(a, MDLINK_EV_STOP, 5001);
        MDLINK_Raise(b, MDLINK_EV_STOP, 2001);
        PumpUntil(t0 + 8000);
        ASSERT_EQ(g_ind0.size(), 2u);
        EXPECT_EQ(g_ind0[0].device, b);
        EXPECT_EQ(g_ind0[1].device, a);
        EXPECT_GE(g_ind0[0].time, t0 + 2000);
        EXPECT_LE(g_ind0[0].time, t0 + 2200);
        EXPECT_GE(g_ind0[1].time - g_ind0[0].time, 2900u);
        EXPECT_LE(g_ind0[1].time - g_ind0[0].time, 3100u);

        MDLINK_Raise(a, MDLINK_EV_END_REQUEST, 100);
        EXPECT_EQ(a->state, 1u);
        MDLINK_Raise(b, MDLINK_EV_END_REQUEST, 101);
        EXPECT_EQ(b->state, 0u);
        PumpUntil(OS_GetTimeUs() + 1000);
        EXPECT_EQ(b->state, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// When the queue is run late, the time past the first event still counts
// for the ones after it.
TEST(MdlinkDevices, LateQueueRunKeepsLaterDueTimes) {
    const auto r = OnLink([] {
        g_ind0.clear();
        MDLINK_Device* a = PlainDevice();
        MDLINK_Device* b = PlainDevice();
        const uint64_t t0 = OS_GetTimeUs();
        MDLINK_Raise(a, MDLINK_EV_END_REQUEST, 1000);
        MDLINK_Raise(b, MDLINK_EV_END_REQUEST, 3000);
        OS_BusyWaitUs(5000);  // both due before the queue runs
        MDLINK_ProcessDelayed(nullptr);
        EXPECT_EQ(a->state, 1u);
        EXPECT_EQ(b->state, 1u);
        EXPECT_GE(OS_GetTimeUs(), t0 + 5000);
        PumpCp();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(MdlinkDevices, EventAbove14IsAFatalStop) {
    const auto r = OnLink([] {
        MDLINK_Device* d = PlainDevice();
        MDLINK_Raise(d, 15, 0);
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, MDLINK_FATAL_EVENT);
}

// 0x1850 compares the length with L (8): longer sends its first L bytes,
// shorter is refused by the write; both answer status 8.
TEST(MdlinkDevices, SendComparesTheLengthWithL) {
    struct Case {
        uint16_t length;
        bool status8;
        size_t sent;
    };
    for (const Case c : {Case{10, true, 8}, Case{6, true, 0}, Case{8, false, 8}}) {
        const auto r = OnLink([&] {
            const MDLINK_LinkConfig cfg = Config(0, 8);
            MDLINK_Device* d = MDLINK_StreamCreate(&cfg);
            d->d.request_slot = 4;
            uint8_t m[96] = {};
            const OS_Message h{96, MDLINK_MSG_SEND, 0};
            std::memcpy(m, &h, sizeof h);
            const uint32_t dev = Addr(d);
            std::memcpy(m + 8, &dev, 4);
            std::memcpy(m + 12, &c.length, 2);
            for (int i = 0; i < 80; ++i) m[14 + i] = static_cast<uint8_t>(i + 1);
            MDLINK_HandleSend(reinterpret_cast<const OS_Message*>(m));
            const auto st = TakeStatus();
            if (c.status8) {
                EXPECT_EQ(st, (std::vector<Status>{{MDLINK_ST_LENGTH, dev, 4}})) << c.length;
            } else {
                EXPECT_TRUE(st.empty()) << c.length;
            }
            const Bytes ring = Ring(d);
            ASSERT_EQ(ring.size(), c.sent) << c.length;
            if (c.sent != 0) {
                EXPECT_EQ(ring, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
            }
        });
        EXPECT_FALSE(r.fatal);
    }
}

uint8_t Query(uint32_t) { return 0; }
CP_TxOperatingRecord* Create() { return nullptr; }
const CP_RadioUserOps kOther = {Query, Create, nullptr, nullptr, nullptr, nullptr};

// 0x1851 refused by call processing (another radio user registered, or the
// controller refusing the change) ends the turn at once: status 3.
TEST(MdlinkDevices, StartRefusedEndsTheTurn) {
    const auto r = OnLink([] {
        const MDLINK_LinkConfig cfg = Config(0, 8);
        MDLINK_Device* d = MDLINK_StreamCreate(&cfg);
        d->d.request_slot = 2;
        const uint32_t other = CP_RegisterTxOps(&kOther);
        CP_TxUserInfo info;
        CP_TxGetUserInfoForTest(&info);
        ASSERT_TRUE(other != 0 || info.user == &kOther);
        MDLINK_HandleStart(Addr(d));
        EXPECT_EQ(TakeStatus(), (std::vector<Status>{{MDLINK_ST_TURN_ENDED, Addr(d), 2}}));
        MDLINK_DevicesInfo di;
        MDLINK_GetDevicesInfoForTest(&di);
        EXPECT_EQ(di.active, nullptr);
        EXPECT_EQ(di.registered, nullptr);
        CP_TxUserResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// Closing a device that does not hold the turn is reported and still stops,
// answers status 5 and frees it; a close naming no device does nothing.
TEST(MdlinkDevices, CloseOfANonActiveDevice) {
    const auto r = OnLink([] {
        const MDLINK_LinkConfig cfg = Config(1);
        MDLINK_Device* d = MDLINK_SlotCreate(&cfg);
        d->d.request_slot = 7;
        const uint32_t dev = Addr(d);
        uint8_t m[12] = {};
        const OS_Message h{12, MDLINK_MSG_CLOSE, 0};
        std::memcpy(m, &h, sizeof h);
        std::memcpy(m + 8, &dev, 4);
        MDLINK_HandleClose(reinterpret_cast<const OS_Message*>(m));
        EXPECT_TRUE(drvtest::Reported(MDLINK_ERR_CLOSE_OTHER));
        EXPECT_EQ(TakeStatus(), (std::vector<Status>{{MDLINK_ST_CLOSED, dev, 7}}));
        MDLINK_DevicesInfo di;
        MDLINK_GetDevicesInfoForTest(&di);
        EXPECT_EQ(di.device_count, 0u);
        MDLINK_FramesInfo fi;
        MDLINK_GetFramesInfoForTest(&fi);
        EXPECT_FALSE(fi.slot_timer_running);
        // The same word again: no longer a device.
        MDLINK_HandleClose(reinterpret_cast<const OS_Message*>(m));
        EXPECT_TRUE(TakeStatus().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// The class-1 slot timer: first after 100 ms, then every 90 s, each time
// asking the "PERS task" side for a turn (status 1).
TEST(MdlinkDevices, SlotTimerReportsSlotDue) {
    const auto r = OnLink([] {
        const MDLINK_LinkConfig cfg = Config(1);
        MDLINK_Device* d = MDLINK_SlotCreate(&cfg);
        d->d.request_slot = 1;
        cyg_thread_delay(12);  // 120 ms
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(TakeStatus(), (std::vector<Status>{{MDLINK_ST_SLOT_DUE, Addr(d), 1}}));
        MDLINK_FramesInfo fi;
        MDLINK_GetFramesInfoForTest(&fi);
        EXPECT_EQ(fi.slot_timer_ms, MDLINK_SLOT_REPEAT_MS);
        EXPECT_TRUE(fi.slot_timer_running);
    });
    EXPECT_FALSE(r.fatal);
}

// One send through the machine: armed by the start (the channel taken as
// owner 7), a send request takes a transmit slot, the keyed transmitter and
// the key and hold timers lead to sending, where the ring goes to the
// modem's transmit buffer; the modem's end gives the tail (mode 3 after a
// send now: event 13), ending gives the slot back, and a stop resets the
// device and ends the turn. On the DSP model: the send request selects an
// audio tap.
// The transmit control as the walk needs it: requests are recorded and
// stay pending (the transmitter keys when the test says so).
std::vector<CP_TxRequestRecord> g_requests;
CP_SigTxOps PendingTx() {
    CP_SigTxOps ops = *CP_SigTx();
    ops.request = [](const CP_TxRequestRecord* request, CP_TxResultCallback*, uint8_t) {
        g_requests.push_back(*request);
    };
    return ops;
}

TEST(MdlinkDevices, OneSendWalksTheMachine) {
    const auto r = dsptest::OnDsp([] {
        ResetLink();
        CP_SigAdapterResetForTest();
        CP_TxAccessResetForTest();
        static const CP_SigTxOps pending = PendingTx();
        CP_SigSetTxOps(&pending);
        g_requests.clear();
        MDLINK_LinkConfig cfg = Config(0, 4);
        MDLINK_Device* d = MDLINK_StreamCreate(&cfg);
        d->d.indication[0] = Ind0;
        g_ind0.clear();
        MDLINK_DevicesInfo info;
        auto slot = [&] {
            MDLINK_GetDevicesInfoForTest(&info);
            return info.tx_slot;
        };

        MDLINK_RaiseStart(d);
        EXPECT_EQ(d->state, 1u);
        EXPECT_EQ(SIG_GetChannelOwner(), MDLINK_SIG_OWNER_ID);
        EXPECT_EQ(d->flag[0], 1u);
        const uint8_t block[4] = {0xA1, 0xA2, 0xA3, 0xA4};
        ASSERT_TRUE(MDLINK_StreamWrite(d, block, 4));
        EXPECT_EQ(d->state, 1u);  // data queued: nothing else

        MDLINK_Raise(d, MDLINK_EV_SEND_REQUEST, 0);
        EXPECT_EQ(d->state, 2u);
        EXPECT_NE(slot(), MDLINK_NO_TX_SLOT);
        ASSERT_EQ(g_requests.size(), 1u);
        EXPECT_EQ(g_requests[0].request_kind, MDLINK_TX_KIND);
        EXPECT_EQ(g_requests[0].slot, slot());

        MDLINK_Raise(d, MDLINK_EV_TX_KEYED, 0);  // key rule 0, key delay 0: event 8 at once
        const uint64_t keyed = OS_GetTimeUs();
        EXPECT_EQ(d->state, 4u);
        EXPECT_EQ(d->flag[1], 1u);
        PumpUntil(keyed + 850);  // the queue runs an event up to 100 us early
        EXPECT_EQ(d->state, 4u) << "the hold timer runs 1000 us at least";
        PumpUntil(keyed + 1500);
        EXPECT_EQ(d->state, 5u);
        EXPECT_EQ(MDLINK_RingCount(d), 0u);
        uint32_t length = 0, position = 0;
        const uint16_t* tx = CP_SigGetTxBuffer(&length, &position);
        ASSERT_NE(tx, nullptr);
        ASSERT_GE(length, 4u);
        EXPECT_EQ(tx[2], 0xA1A2);  // after 0xAAAA and the option word
        EXPECT_EQ(tx[3], 0xA3A4);

        SIG_NotifyTxEnded();  // the modem finished: the tail
        EXPECT_EQ(d->state, 6u);
        EXPECT_EQ(slot(), MDLINK_NO_TX_SLOT);
        EXPECT_EQ(d->ending, 0u);

        MDLINK_RaiseStop(d);  // state 6: nothing; event 14 resets
        EXPECT_EQ(d->state, 6u);
        MDLINK_Raise(d, MDLINK_EV_CHANNEL_RESET, 0);
        EXPECT_EQ(d->state, 0u);
        ASSERT_FALSE(g_ind0.empty());
        EXPECT_EQ(g_ind0.back().value, 0u);
        drvtest::RunCalls(OS_TASK_CP);  // the slot's release
        CP_SigSetTxOps(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// 0x1853 without a turn: ")" with a value asks for a turn (status 1), ")"
// with 0 has no turn to end, "+" has nothing to send now (reported), other
// keys do nothing.
TEST(MdlinkDevices, KeysWithoutATurn) {
    struct Case {
        uint32_t key;
        uint8_t value;
        bool slot_due;
        bool refused;
    };
    const Case cases[] = {{')', 1, true, false}, {')', 0, false, false}, {'+', 1, false, true}, {'x', 1, false, false}};
    for (const Case& c : cases) {
        const auto r = OnLink([&] {
            const MDLINK_LinkConfig cfg = Config(0, 8);
            MDLINK_Device* d = MDLINK_StreamCreate(&cfg);
            d->d.request_slot = 3;
            uint8_t m[20] = {};
            const OS_Message h{20, MDLINK_MSG_KEY, 0};
            std::memcpy(m, &h, sizeof h);
            std::memcpy(m + 8, &c.key, 4);
            m[12] = c.value;
            const uint32_t dev = Addr(d);
            std::memcpy(m + 16, &dev, 4);
            MDLINK_HandleKey(reinterpret_cast<const OS_Message*>(m));
            const auto st = TakeStatus();
            if (c.slot_due) {
                EXPECT_EQ(st, (std::vector<Status>{{MDLINK_ST_SLOT_DUE, dev, 3}})) << c.key;
            } else {
                EXPECT_TRUE(st.empty()) << c.key;
            }
            EXPECT_EQ(drvtest::Reported(MDLINK_ERR_REFUSED), c.refused) << c.key;
            EXPECT_EQ(d->state, 0u);
        });
        EXPECT_FALSE(r.fatal);
    }
}

}  // namespace

}  // namespace mdlink_devices_test
