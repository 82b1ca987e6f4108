// Received UBX frames into a scratch aiding store: the receiver's answers
// (AID-ALM, AID-EPH, AID-HUI of any length and satellite number) through
// the frame handler into the working copy, the record decoders' round trip
// and the Fletcher checksum of every frame built from the payloads.
//
// Input: records {u8 class, u8 id, u16 length, payload (cut at the input's
// end)}; class 0x0B frames go to the handler, every record is also framed,
// checked and decoded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "location/gps/gps_aiding.h"
#include "location/gps/gps_ubx.h"

namespace {

void CheckFrame(uint8_t cls, uint8_t id, const uint8_t* payload, uint16_t n) {
    std::vector<uint8_t> frame(n + GPS_UBX_OVERHEAD);
    if (GPS_UbxBuildFrame(cls, id, payload, n, frame.data()) != frame.size()) fuzz::Finding("frame length");
    uint8_t a = 0, b = 0;
    GPS_UbxChecksum(frame.data() + 2, 4, &a, &b);
    GPS_UbxChecksum(frame.data() + GPS_UBX_HEADER_BYTES, n, &a, &b);
    if (a != frame[n + 6] || b != frame[n + 7]) fuzz::Finding("checksum in two parts differs");
    const std::vector<uint8_t> before = frame;
    GPS_UbxPutChecksum(frame.data(), static_cast<uint32_t>(frame.size()));
    if (frame != before) fuzz::Finding("checksum not idempotent");
}

void CheckRecords(const uint8_t* payload, uint16_t n) {
    uint8_t out[GPS_AID_EPH_BYTES];
    GPS_Almanac alm;
    if (GPS_UbxReadAlmanac(payload, n, &alm)) {
        if (n != GPS_AID_ALM_BYTES) fuzz::Finding("almanac of another length decoded");
        const uint32_t m = GPS_UbxEncodeAlmanac(&alm, out);
        if (alm.week != 0 && (m != n || std::memcmp(out, payload, n) != 0)) fuzz::Finding("almanac round trip");
        if (alm.week == 0 && m != GPS_AID_EMPTY_BYTES) fuzz::Finding("empty almanac form");
    }
    GPS_Ephemeris eph;
    if (GPS_UbxReadEphemeris(payload, n, &eph)) {
        if (n != GPS_AID_EPH_BYTES) fuzz::Finding("ephemeris of another length decoded");
        const uint32_t m = GPS_UbxEncodeEphemeris(&eph, out);
        if (eph.how != 0 && (m != n || std::memcmp(out, payload, n) != 0)) fuzz::Finding("ephemeris round trip");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    GPS_AidingResetForTest();
    fuzz::Input in(data, size);
    while (in.left() >= 4) {
        const uint8_t cls = in.U8();
        const uint8_t id = in.U8();
        uint16_t n = in.U16();
        if (n > in.left()) n = static_cast<uint16_t>(in.left());
        // A copy of exactly n bytes: a read past them is caught.
        const std::vector<uint8_t> payload(in.rest(), in.rest() + n);
        in.Skip(n);
        CheckFrame(cls, id, payload.data(), n);
        CheckRecords(payload.data(), n);
        if (cls == GPS_UBX_CLASS_AID) GPS_UbxOnFrame(cls, id, n, payload.data());
    }
    const GPS_AidingStore* s = GPS_AidingWorkingCopyForTest();
    for (uint32_t i = 0; i < GPS_AIDING_SATELLITES; ++i) {
        if (s->almanacs[i].sv != 0 && s->almanacs[i].sv != i + 1) fuzz::Finding("almanac in another slot");
        if (s->ephemerides[i].sv != 0 && s->ephemerides[i].sv != i + 1) fuzz::Finding("ephemeris in another slot");
    }
    return 0;
}
