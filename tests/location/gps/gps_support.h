// Helpers for the GPS driver's tests: database 1 with the GPS values a test
// names, a virtual-time boot with the driver and its clients fresh, NMEA
// lines with their checksums, UBX frames, and the "PERS task"'s queue run
// as the task would (call-messages run, 0x1C65 indications collected).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "location/gps/gps_clients.h"
#include "location/gps/gps_driver.h"
#include "location/gps/gps_ubx.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_support.h"

namespace gpstest {

// "$" body "*" checksum CR LF.
inline std::string Nmea(const std::string& body) {
    uint8_t sum = 0;
    for (char c : body) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(c));
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

inline void Feed(const std::string& bytes) {
    GPS_FeedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// A UBX frame with its checksum (as the receiver control side sums it).
inline std::vector<uint8_t> Ubx(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload, uint16_t length) {
    std::vector<uint8_t> f{0xB5, 0x62, cls, id, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    uint8_t a = 0, b = 0;
    GPS_UbxChecksum(f.data() + 2, static_cast<uint32_t>(f.size() - 2), &a, &b);
    f.push_back(a);
    f.push_back(b);
    return f;
}
inline std::vector<uint8_t> Ubx(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload) {
    return Ubx(cls, id, payload, static_cast<uint16_t>(payload.size()));
}

inline void FeedBytes(const std::vector<uint8_t>& b) { GPS_FeedBytes(b.data(), static_cast<uint32_t>(b.size())); }

// 0x1C65 indications as {code, value}.
struct Indication {
    uint32_t code;
    uint16_t value;
    bool operator==(const Indication&) const = default;
};

// Runs the "PERS task"'s queue; returns the indications it held.
inline std::vector<Indication> Pump() {
    std::vector<Indication> out;
    while (drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
               if (m->number != GPS_MSG_INDICATION) return;
               const auto* p = reinterpret_cast<const uint8_t*>(m);
               out.push_back({be::Get32(p + 12), be::Get16(p + 16)});
           }) != 0) {
    }
    return out;
}

inline std::vector<uint32_t> Codes(const std::vector<Indication>& v) {
    std::vector<uint32_t> c;
    for (const Indication& i : v) c.push_back(i.code);
    return c;
}

// Waits ms of virtual time, running the queue on the way.
inline std::vector<Indication> Wait(uint32_t ms) {
    std::vector<Indication> all = Pump();
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        cyg_thread_delay(1);
        for (const Indication& i : Pump()) all.push_back(i);
    }
    return all;
}

inline GPS_Position Snapshot() {
    GPS_Position p;
    GPS_GetPosition(&p);
    return p;
}

// Typical sentences of a fix at 51°30.1234'N 0°07.5000'W.
inline const std::string kRmcFix = "GPRMC,123519.00,A,5130.1234,N,00007.5000,W,012.4,084.5,100326,003.1,W";
inline const std::string kGgaFix = "GPGGA,123519.00,5130.1234,N,00007.5000,W,1,08,0.9,545.4,M,46.9,M,,";

// Database 1 with GPS configured unless a test says otherwise; a boot in
// virtual time with the driver, its clients and the error log fresh.
class GpsFixture : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Set(0x014516, 0, {configured_});
        c.Set(0x014500, 0, {2});
        c.Set(0x014505, 0, {5});
        c.Set(0x014506, 0, {1});
        c.Set(0x014507, 0, {60});
        c.Set(0x014508, 0, {1});
    }
    uint32_t configured_ = 1;

    void Run(std::function<void()> body) {
        static std::function<void()> b;
        b = std::move(body);
        const auto r = drvtest::OnBoard([] {
            GPS_ResetForTest();
            SYSERR_ResetForTest();
            b();
            GPS_ResetForTest();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
};

}  // namespace gpstest
