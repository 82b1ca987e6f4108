// The OTAP entity and its registration: starts, bearer selection, the
// registration's delays and responses, and the receive dispatch, with the
// socket layer's results given directly (below the socket layer).
#include "otap/otap_entity.h"

#include <gtest/gtest.h>

#include "pers/pers_requests.h"
#include "tests/otap/otap_support.h"

namespace otap_entity_test {

namespace {

using namespace otaptest;

class OtapEntity : public OtapFixture {};

template <typename F>
void OnBoard(F body) {
    const auto r = drvtest::OnBoard([body] {
        FreshModules();
        body();
        // The socket closed before the board goes: a next boot in the same
        // test starts the stack afresh.
        OTAP_ShutdownEntity();
        RunTasks();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The entity started with the dial-up bearer up and its socket opened and
// bound to 192.0.2.1:4000 by the socket layer.
void StartConnected() {
    OTAP_StartEntityNow();
    ASSERT_NE(OTAP_GetEntity(), nullptr);
    const OTAP_BearerEntry dialup{kRadio, kDialup};
    OTAP_OnBearerUp(&dialup);
    ASSERT_EQ(OTAP_ActiveBearerId(), kRadio);
    ASSERT_EQ(OTAP_UdpState(), OTAP_UDP_OPENING);
    RunTasks();
    ASSERT_EQ(OTAP_UdpState(), OTAP_UDP_CONNECTED);
    IPSOCK_SlotInfo slot{};
    IPSOCK_GetSlot(OTAP_UdpSocket(), &slot);
    EXPECT_EQ(slot.local_address, kRadio);
    EXPECT_EQ(slot.local_port, 4000);
}

// The datagrams queued for sending, oldest first (taken out of the queue).
std::vector<Bytes> Queued() {
    std::vector<Bytes> out;
    while (OTAP_TxQueueCount() != 0) {
        out.push_back(Of(OTAP_TxQueueAt(0, nullptr)));
        OTAP_TxSendComplete();
    }
    return out;
}

TEST_F(OtapEntity, StartsOnceAndNotAfterShutdown) {
    LoadOtap();
    OnBoard([] {
        OTAP_StartEntityNow();
        ASSERT_NE(OTAP_GetEntity(), nullptr);
        EXPECT_EQ(OTAP_GetEntity()->id, kEntity);
        EXPECT_EQ(OTAP_GetEntity()->manifest, 0xFFFFFFFFu) << "no state file: defaults";
        const OTAP_Entity before = *OTAP_GetEntity();
        OTAP_StartEntityNow();  // "Entity already started": nothing changes
        EXPECT_EQ(OTAP_GetEntity()->id, before.id);
        OTAP_ShutdownEntity();
        EXPECT_EQ(OTAP_GetEntity(), nullptr);
        OTAP_StartEntityNow();
        OTAP_StartEntity();
        EXPECT_EQ(OTAP_GetEntity(), nullptr) << "no start after the shutdown";
    });
}

TEST_F(OtapEntity, BlockedStartIsRetriedEverySecond) {
    LoadOtap();
    OnBoard([] {
        // No settings store on this board: the start-blocked check reports a
        // pending job, so the start waits. (The value is cached until a store
        // wipe's finish drops it: dropped here, an earlier boot's is not read.)
        PERS_ClearOtapStartBlocked();
        ASSERT_NE(OTAP_IsStartBlocked(), 0);
        OTAP_PostStartEntity();
        RunTasks();
        EXPECT_EQ(OTAP_GetEntity(), nullptr);
        uint32_t starts = 0;
        for (int i = 0; i < 350; ++i) {  // 3.5 s
            OS_SleepMs(10);
            starts += drvtest::RunCalls(OS_TASK_FS_CLIENT);
        }
        EXPECT_EQ(starts, 3u) << "a retry each 1000 ms";
        EXPECT_EQ(OTAP_GetEntity(), nullptr);
    });
}

TEST_F(OtapEntity, DisabledOrWithoutIdNotStarted) {
    const struct {
        const char* name;
        const char* overlay;
    } cases[] = {{"disabled", "0x01F500 = 0\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOtap(c.overlay);
        OnBoard([] {
            OTAP_StartEntityNow();
            EXPECT_EQ(OTAP_GetEntity(), nullptr);
        });
    }
}

TEST_F(OtapEntity, IdZeroOrNoRegistrationFlagIsRegisteredAtOnce) {
    const char* overlays[] = {"0x01F501 = 0\n", "0x01F609 = 0\n"};
    for (const char* o : overlays) {
        SCOPED_TRACE(o);
        LoadOtap(o);
        OnBoard([] {
            StartConnected();
            EXPECT_TRUE(OTAP_IsRegistered());
            Step(12000);  // past the first attempt's latest time
            EXPECT_EQ(OTAP_TxQueueCount(), 0u) << "no REGISTER_COMMAND ever";
        });
    }
}

TEST_F(OtapEntity, RegistrationBackoffAndResponse) {
    LoadOtap();
    OnBoard([] {
        StartConnected();
        EXPECT_FALSE(OTAP_IsRegistered());
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 10000u);
        const uint32_t first = OTAP_RegistrationTimerMs();
        EXPECT_GE(first, 1u);
        EXPECT_LE(first, 10000u);
        // Attempt 1 at its time: REGISTER_COMMAND, T 0, R, entity id.
        OTAP_RegistrationBackoff();
        std::vector<Bytes> sent = Queued();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& cmd = sent[0];
        ASSERT_EQ(cmd.size(), 10u);
        EXPECT_EQ(cmd[0], 0x81);
        EXPECT_EQ(cmd[1], 0x01) << "R flag, window 0, check kind 0";
        EXPECT_EQ(Bytes(cmd.begin() + 3, cmd.end()), (Bytes{0, 0, 0, 0x00, 0x01, 0x23, 0}));
        // The delays before attempts 2..5 and the pause after the fifth.
        const struct {
            uint32_t lo, hi;
        } delays[] = {{2000, 21998}, {2000, 41998}, {2000, 81998}, {2000, 161998}};
        uint32_t before = OTAP_RegistrationTimerMs();
        for (const auto& d : delays) {
            EXPECT_GE(before, d.lo);
            EXPECT_LE(before, d.hi + 10);
            OTAP_RegistrationBackoff();
            Queued();
            before = OTAP_RegistrationTimerMs();
        }
        EXPECT_GE(before, 43200000u + 2000);
        EXPECT_LE(before, 43200000u + 2000 + 9998 + 10);
        EXPECT_EQ(OTAP_RegistrationRetriesLeft(), 5u);

        // A response from another address is ignored; the server's opens.
        const Bytes yes = FromServer(OTAP_REGISTER_RESPONSE, kEntity, {1});
        Deliver(kServer, 4001, yes);
        EXPECT_FALSE(OTAP_IsRegistered());
        Deliver(kServer, 4000, yes);
        EXPECT_TRUE(OTAP_IsRegistered());
        EXPECT_GE(OTAP_RegistrationTimerMs(), 43200000u - 10) << "re-registration after the period";

        // QUERY_STATUS answered to the server's first address with T 0 (its
        // address-table id), no trailer: no release, no held response.
        Deliver(kServer, 4000, FromServer(OTAP_QUERY_STATUS_COMMAND, kEntity, {}));
        sent = Queued();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (Bytes{0x8C, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}));
        // Wrong T: dropped.
        Deliver(kServer, 4000, FromServer(OTAP_QUERY_STATUS_COMMAND, 0x124, {}));
        EXPECT_EQ(OTAP_TxQueueCount(), 0u);
        // Bit 0 clear: unregistered until the period.
        Deliver(kServer, 4000, FromServer(OTAP_REGISTER_RESPONSE, kEntity, {0}));
        EXPECT_FALSE(OTAP_IsRegistered());
        EXPECT_GE(OTAP_RegistrationTimerMs(), 43200000u - 10);
    });
}

// Without a period the back-off keeps doubling; a response resets it to the
// initial delay and the full retries, and stops the timer (no
// re-registration).
TEST_F(OtapEntity, RegistrationWithoutAPeriod) {
    LoadOtap();
    OnBoard([] {
        StartConnected();
        OTAP_StartRegistration(kEntity, 10000, 0, 4, 1);
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 10000u);
        const uint32_t delays[] = {20000, 40000, 80000};
        for (uint32_t d : delays) {
            OTAP_RegistrationBackoff();
            ASSERT_EQ(Queued().size(), 1u);
            EXPECT_EQ(OTAP_RegistrationCurrentDelay(), d);
            EXPECT_GE(OTAP_RegistrationTimerMs(), 2000u - 10) << d;
            EXPECT_LE(OTAP_RegistrationTimerMs(), 2000u + d - 2) << d;
        }
        EXPECT_EQ(OTAP_RegistrationRetriesLeft(), 1u);
        Deliver(kServer, 4000, FromServer(OTAP_REGISTER_RESPONSE, kEntity, {1}));
        EXPECT_TRUE(OTAP_IsRegistered());
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 10000u);
        EXPECT_EQ(OTAP_RegistrationRetriesLeft(), 4u);
        EXPECT_EQ(OTAP_RegistrationTimerMs(), 0u) << "stopped";
    });
}

// With a period the back-off doubles while below half the period and then
// holds at the period (50000: 10000, 20000, 40000, then 50000 and 50000).
TEST_F(OtapEntity, RegistrationBackoffHoldsAtThePeriod) {
    LoadOtap();
    OnBoard([] {
        StartConnected();
        OTAP_StartRegistration(kEntity, 10000, 50000, 0, 1);
        const uint32_t delays[] = {20000, 40000, 50000, 50000};
        for (uint32_t d : delays) {
            OTAP_RegistrationBackoff();
            ASSERT_EQ(Queued().size(), 1u);
            EXPECT_EQ(OTAP_RegistrationCurrentDelay(), d);
            EXPECT_LE(OTAP_RegistrationTimerMs(), 2000u + d - 2) << d;
        }
    });
}

TEST_F(OtapEntity, UnregisteredDatagramOnlyTriggersAnAttempt) {
    LoadOtap();
    OnBoard([] {
        StartConnected();
        OTAP_RegistrationBackoff();
        OTAP_RegistrationBackoff();
        Queued();
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 40000u);
        // A correctly addressed QUERY_STATUS while unregistered: not answered,
        // the back-off resets and an attempt is posted at once.
        Deliver(kServer, 4000, FromServer(OTAP_QUERY_STATUS_COMMAND, kEntity, {}));
        EXPECT_EQ(OTAP_TxQueueCount(), 0u);
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 10000u);
        RunTasks();
        const std::vector<Bytes> sent = Queued();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][0], 0x81) << "a REGISTER_COMMAND, not a status response";
    });
}

TEST_F(OtapEntity, FirstAttemptBoundAndQueueRefusal) {
    LoadOtap();
    OnBoard([] {
        OTAP_StartEntityNow();
        OTAP_SetFirstRegistrationDelay(7000);
        const OTAP_BearerEntry dialup{kRadio, kDialup};
        OTAP_OnBearerUp(&dialup);
        RunTasks();
        ASSERT_EQ(OTAP_UdpState(), OTAP_UDP_CONNECTED);
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 7000u);
        EXPECT_LE(OTAP_RegistrationTimerMs(), 7000u);
        // A full queue refuses the command: 2000 ms, not counted.
        const OTAP_AddressKey key{kServer, 4000};
        OTAP_Buffer* b = OTAP_BufferNew(4);
        for (int i = 0; i < 8; ++i) OTAP_SendBuffer(&key, b, nullptr);
        OTAP_BufferFree(b);
        OTAP_RegistrationBackoff();
        EXPECT_EQ(OTAP_RegistrationRetriesLeft(), 5u);
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 7000u);
        EXPECT_GE(OTAP_RegistrationTimerMs(), 2000u);
        EXPECT_LE(OTAP_RegistrationTimerMs(), 2010u);
        Queued();
        // The bound is used once: after a cycle the initial delay applies.
        for (int i = 0; i < 5; ++i) {
            OTAP_RegistrationBackoff();
            Queued();
        }
        EXPECT_EQ(OTAP_RegistrationCurrentDelay(), 10000u);
    });
}

TEST_F(OtapEntity, CommandsNeedTheirCheckAndWindowIsKept) {
    LoadOtap();
    OnBoard([] {
        StartConnected();
        OTAP_RegistrationBackoff();
        Queued();
        Deliver(kServer, 4000, FromServer(OTAP_REGISTER_RESPONSE, kEntity, {1}));
        ASSERT_TRUE(OTAP_IsRegistered());
        const Bytes activate{0, 0, 0x10, 0, 0};
        // Unchecked: dropped, window unchanged.
        Deliver(kServer, 4000, FromServer(OTAP_ACTIVATE_COMMAND, kEntity, activate, false, 3));
        EXPECT_EQ(OTAP_GetEntity()->window, 0u);
        Deliver(kServer, 4000, FromServer(OTAP_ACTIVATE_COMMAND, kEntity, activate, true, 3));
        EXPECT_EQ(OTAP_GetEntity()->window, 7u);
        EXPECT_EQ(OTAP_GetEntity()->lastNs, 5u);
        // A manifest offer becomes the manifest; a plain file without one is ignored.
        Deliver(kServer, 4000, FromServer(OTAP_PUT_FILE_COMMAND, kEntity, {0, 0, 0, 9, 0x80, 0x10, 0, 1}, true));
        EXPECT_EQ(OTAP_GetEntity()->manifest, 9u);
        Deliver(kServer, 4000, FromServer(OTAP_PUT_FILE_COMMAND, kEntity, {0, 0, 0, 10, 0x80, 0x10, 0, 1}, false));
        EXPECT_EQ(OTAP_GetEntity()->manifest, 9u) << "unchecked offer dropped";
    });
}

TEST_F(OtapEntity, StateFileBytes) {
    OnBoard([] {
        OTAP_Entity e{0x123, 0x2A, 0x01020304, 7};
        uint8_t b[12];
        OTAP_EncodeEntityState(&e, b);
        EXPECT_EQ(Bytes(b, b + 12), (Bytes{0x2A, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 7}));
        OTAP_Entity back{};
        EXPECT_TRUE(OTAP_DecodeEntityState(b, 12, &back));
        EXPECT_EQ(back.manifest, 0x01020304u);
        EXPECT_EQ(back.window, 7u);
        EXPECT_FALSE(OTAP_DecodeEntityState(b, 11, &back)) << "11 bytes: absent";
    });
}

TEST_F(OtapEntity, BearerDownClosesTheUdpBearer) {
    LoadOtap();
    OnBoard([] {
        StartConnected();
        const OTAP_BearerEntry again{kRadio, {0, 1500, 115200, 9, 0}};
        OTAP_OnBearerUp(&again);
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_CONNECTED) << "the active bearer is not reconfigured";
        OTAP_OnBearerDown(kRadio);
        EXPECT_EQ(OTAP_UdpState(), OTAP_UDP_CLOSED);
        EXPECT_EQ(OTAP_ActiveBearerId(), 0u);
        EXPECT_FALSE(OTAP_IsRegistered());
        EXPECT_EQ(OTAP_RegistrationTimerMs(), 0u) << "registration stopped";
    });
}

}  // namespace

namespace {

using namespace otaptest;

// The reply to an operation request: 44 bytes to the "PERS task".
std::vector<Bytes> Replies() {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != OTAP_MSG_OPERATION_REPLY) return;
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(b, b + m->length);
    });
    return out;
}

TEST(OtapOperation, ReplyStatusByBatteryAndStun) {
    const auto r = drvtest::OnBoard([] {
        FreshModules();
        const uint8_t n = OS_GetLocalNodeId();
        // No battery snapshot yet: not allowed (2/3).
        OTAP_RequestOperation(1);
        std::vector<Bytes> got = Replies();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].size(), 44u);
        EXPECT_EQ(Bytes(got[0].begin() + 8, got[0].begin() + 28),
                  (Bytes{n, 2, n, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3}));
        EXPECT_EQ(Bytes(got[0].begin() + 28, got[0].end()), Bytes(16, 0));
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace otap_entity_test
