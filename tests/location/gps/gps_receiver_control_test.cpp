// The GPS port service on the board: the internal receiver's power cycle,
// the first data after power-on (set-up and MON-HW poll, parking when GPS
// is not configured, hand-over to an external receiver's port) and the
// constellation choice.
#include <gtest/gtest.h>

#include "drivers/latch.h"
#include "location/gps/gps_aiding.h"
#include "location/gps/gps_ubx.h"
#include "net/portmgr.h"
#include "system/os_timer.h"
#include "tests/location/gps/gps_ctl_support.h"
#include "tests/storage/db_test_support.h"

namespace gps_receiver_control_test {

namespace {

using gpsctltest::Bytes;
using gpsctltest::FakePort;
using gpsctltest::Frames;

// Payload expected in the class 0x02, id 0x41 request that parks the internal receiver, whether
// GPS is not configured or an external receiver takes over.
const Bytes kBackup = {0, 0, 0, 0, 2, 0, 0, 0};

// Each test loads its database first and only then enters the board run, whose lambda captures
// nothing and builds its own Ports.
class GpsControl : public dbtest::DbFixture {
protected:
    // Database 1 with the GPS values: configured, receiver kind, external
    // baud-rate code 7.
    void LoadGps(uint32_t configured, uint32_t kind) {
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& t = b.AddTable(0x45, 1, dbtest::Fields({{0x00, {32, 1}}, {0x01, {16, 1}}, {0x16, {1, 1}}, {0x18, {1, 1}}}));
        // Kind 2 keeps the service on the internal receiver at port 2; kind 5 sends it to the
        // external one at port 5.
        t.Set(0x00, 0, 0, kind);
        t.Set(0x01, 0, 0, 7);
        t.Set(0x16, 0, 0, configured);
        // A failed load ends only this helper, not the calling test, which then goes on with
        // whatever database is there.
        ASSERT_TRUE(Load(b));
    }
};

// Fresh fakes and module state for one board run. Only the internal port is entered in the port
// manager, under function 6; a test that needs the external port must enter it itself.
struct Ports {
    FakePort internal;
    FakePort external;
    Ports() {
        gpsctltest::InitFake(&internal, 2);
        gpsctltest::InitFake(&external, 5);
        gpsctltest::InitQueues();
        PORTMGR_ResetForTest();
        GPS_UbxResetForTest();
        GPS_AidingResetForTest();
        PORTMGR_TestSetPort(2, 6, &internal.header);
    }
    // The body of a destructor runs before the members go, so the modules are reset while both
    // fake ports still exist.
    ~Ports() {
        GPS_UbxResetForTest();
        GPS_AidingResetForTest();
        PORTMGR_ResetForTest();
    }
};

TEST_F(GpsControl, PortTwoPowerCyclesTheReceiverThenStartsAndWakesIt) {
    LoadGps(1, 2);
    const auto r = drvtest::OnBoard([] {
        Ports p;
        // The supply is switched on beforehand so that the check after the open can tell a real
        // switch-off from a supply that was never on.
        LATCH_GpsPowerOn();
        EXPECT_EQ(GPS_PortOpen(&p.internal.header), 0u);
        EXPECT_EQ(p.internal.settings.baud_code, PORT_BAUD_9600);
        EXPECT_FALSE(LATCH_IsGpsPowered()) << "switched off first";
        EXPECT_EQ(GPS_GetServicePort(), &p.internal.header);
        // The additional tick takes the clock past the end of the step. The step's work runs as a
        // call on the PERS queue, so time alone changes nothing until RunCalls has run.
        cyg_thread_delay(OS_MsToTicks(GPS_POWER_STEP_MS) + 1);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_TRUE(LATCH_IsGpsPowered());
        EXPECT_TRUE(p.internal.written.empty()) << "nothing before the supply is on";
        cyg_thread_delay(OS_MsToTicks(GPS_POWER_STEP_MS) + 1);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(p.internal.written, Bytes{0xFF}) << "one wake-up byte";
        // A further second with no call left on the queue shows that the power-up sequence does
        // not start itself again.
        cyg_thread_delay(OS_MsToTicks(1000));
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 0u) << "the power-up is over";
        GPS_PortClose(&p.internal.header);
        EXPECT_EQ(GPS_GetServicePort(), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(GpsControl, FirstDataOfTheInternalReceiverSendsTheDefaultSetupOnce) {
    LoadGps(1, 2);
    const auto r = drvtest::OnBoard([] {
        Ports p;
        GPS_PortOpen(&p.internal.header);
        EXPECT_TRUE(GPS_OnFirstPortData(&p.internal.header));
        const auto f = Frames(p.internal.written);
        // The count is asserted because the lines below index the frames. Three set-up frames come
        // first and the empty poll last, and this order is part of what is checked.
        ASSERT_EQ(f.size(), 4u);
        for (const auto& x : f) EXPECT_TRUE(x.checksum_ok);
        EXPECT_EQ(f[0].cls, 0x06);
        EXPECT_EQ(f[0].id, 0x24);
        // The payload is compared whole, so the bytes left at zero here are checked as well as the
        // ones that are set.
        Bytes nav5(36, 0);
        nav5[0] = 0x10;
        nav5[3] = 3;  // fix mode written, not applied
        nav5[14] = 0x78;
        nav5[18] = 0x3C;
        EXPECT_EQ(f[0].payload, nav5);
        EXPECT_EQ(f[1].id, 0x23);
        Bytes navx5(40, 0);
        navx5[2] = 0x08;
        navx5[12] = 15;
        EXPECT_EQ(f[1].payload, navx5);
        EXPECT_EQ(f[2].id, 0x3E);
        // The payload has a 4-byte header and then 8-byte blocks with the enable word 4 bytes in:
        // the GPS block at 4 has it at 8, the GLONASS block at 28 has it at 32.
        EXPECT_EQ(gpsctltest::Le32(f[2].payload, 8), 1u) << "GPS on";
        EXPECT_EQ(gpsctltest::Le32(f[2].payload, 32), 0u) << "GLONASS off";
        EXPECT_EQ(f[3].cls, 0x0A);
        EXPECT_EQ(f[3].id, 0x09);
        EXPECT_TRUE(f[3].payload.empty());
        // Once per power-on, even across a close and a new open.
        p.internal.written.clear();
        GPS_PortClose(&p.internal.header);
        GPS_PortOpen(&p.internal.header);
        // The answer is still true although nothing is sent: whether the port is listened to does
        // not depend on the set-up going out this time.
        EXPECT_TRUE(GPS_OnFirstPortData(&p.internal.header));
        EXPECT_TRUE(p.internal.written.empty());
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(GpsControl, NotConfiguredTheReceiverIsParkedAndNotListenedTo) {
    LoadGps(0, 2);
    const auto r = drvtest::OnBoard([] {
        Ports p;
        GPS_PortOpen(&p.internal.header);
        // False tells the caller not to listen to this port; the parking request is the only frame
        // written.
        EXPECT_FALSE(GPS_OnFirstPortData(&p.internal.header));
        const auto f = Frames(p.internal.written);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].cls, 0x02);
        EXPECT_EQ(f[0].id, 0x41);
        EXPECT_EQ(f[0].payload, kBackup);
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(GpsControl, ExternalReceiverParksTheInternalOneOnceAndMovesToItsPort) {
    LoadGps(1, 5);
    const auto r = drvtest::OnBoard([] {
        Ports p;
        PORTMGR_TestSetPort(5, 6, &p.external.header);  // the external port's object
        GPS_PortOpen(&p.internal.header);
        EXPECT_FALSE(GPS_OnFirstPortData(&p.internal.header));
        const auto f = Frames(p.internal.written);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].payload, kBackup);
        // The hand-over waits on the port's transmit callback. The fake does not fire it by
        // itself, so the test can look at the state in between and then call it by hand.
        ASSERT_NE(p.internal.tx_callback, nullptr);
        EXPECT_EQ(p.internal.tx_count, PORT_LEVEL_FULL) << "once the request has left";
        EXPECT_EQ(PORTMGR_GetPortFunction(2), 6u) << "kept until the request has left";
        p.internal.tx_callback(2);
        // The release is checked only after both queues have run, PERS first and then the
        // low-latency one, because the callback alone does not finish the hand-over.
        drvtest::RunCalls(OS_TASK_PERS);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(PORTMGR_GetPortFunction(2), PORTMGR_NO_FUNCTION) << "port 2 released";
        // Function 6 has moved from port 2 to port 5, and the service port has followed it.
        EXPECT_TRUE(PORTMGR_IsPortFunction(6, 5));
        EXPECT_EQ(GPS_GetServicePort(), &p.external.header);
        EXPECT_EQ(p.external.settings.baud_code, 7u) << "the configured external code";
        // The external receiver gets no set-up and no parking.
        EXPECT_TRUE(GPS_OnFirstPortData(&p.external.header));
        EXPECT_TRUE(p.external.written.empty());
        // Still the single parking request from before: data from the external receiver causes no
        // second one.
        EXPECT_EQ(Frames(p.internal.written).size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(GpsControl, ConstellationIsRememberedAndAChangeSendsTheSetupAgain) {
    LoadGps(1, 2);
    const auto r = drvtest::OnBoard([] {
        Ports p;
        GPS_PortOpen(&p.internal.header);
        GPS_SelectConstellation(GPS_SELECT_GPS);
        EXPECT_TRUE(p.internal.written.empty()) << "the first choice is only remembered";
        GPS_SelectConstellation(GPS_SELECT_GLONASS);
        auto f = Frames(p.internal.written);
        // A change sends the three set-up frames without the poll that ends the first-data
        // sequence, so the constellation frame is again at index 2.
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(gpsctltest::Le32(f[2].payload, 8), 0u);
        EXPECT_EQ(gpsctltest::Le32(f[2].payload, 32), 1u);
        p.internal.written.clear();
        // The GLONASS choice did not replace the remembered one. Returning to GPS therefore sends
        // nothing, and the first-data set-up below enables GPS.
        GPS_SelectConstellation(GPS_SELECT_GPS);
        EXPECT_TRUE(p.internal.written.empty()) << "back to the remembered choice";
        // The first-data set-up uses the remembered choice.
        GPS_OnFirstPortData(&p.internal.header);
        f = Frames(p.internal.written);
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(gpsctltest::Le32(f[2].payload, 8), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(GpsControl, ConstellationOfAnExternalReceiverIsIgnoredAndZeroIsFatal) {
    LoadGps(1, 5);
    const auto ext = drvtest::OnBoard([] {
        Ports p;
        GPS_PortOpen(&p.internal.header);
        GPS_SelectConstellation(GPS_SELECT_GPS);
        // This second choice is the telling one: with the internal receiver it sends three frames,
        // while the first is silent for either kind.
        GPS_SelectConstellation(GPS_SELECT_GLONASS);
        EXPECT_TRUE(p.internal.written.empty());
    });
    EXPECT_FALSE(ext.fatal);
    // The fatal case has a board run of its own, so its flag cannot be mixed up with the result of
    // the external receiver's run.
    const auto zero = drvtest::OnBoard([] {
        Ports p;
        GPS_SelectConstellation(GPS_SELECT_NONE);
    });
    EXPECT_TRUE(zero.fatal);
}

}  // namespace

}  // namespace gps_receiver_control_test
