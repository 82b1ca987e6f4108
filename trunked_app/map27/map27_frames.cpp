// MAP27 frame check, stuffed encoding and the receive machine.
#include "trunked_app/map27/map27_frames.h"

#include "system/syserr.h"

namespace {

// Frames go out through MAP27_EncodeFrame and come back in through MAP27_RxByte, and both run the
// same CrcByte register over the same bytes: header, data and the closing DLE ETX. The opening SYN
// DLE STX and the second byte of a doubled 0x10 are left out on both sides. All receive progress
// lives in the caller's receiver, which must be in state 0 before its first byte. A frame that
// breaks the expected order or fails its check returns the machine to state 0, where it waits for
// the next SYN.
constexpr uint16_t kCrcPreset = 0xFFFF;
constexpr uint16_t kCrcPolyReflected = 0xA001;  // 0x8005 bit-reversed

uint16_t CrcByte(uint16_t crc, uint8_t byte) {
    crc ^= byte;
    // The register shifts right, low bit first, which is why the polynomial is held bit-reversed.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ kCrcPolyReflected) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

bool KnownType(uint8_t type) { return type == MAP27_TYPE_LR || type == MAP27_TYPE_LA || type == MAP27_TYPE_LT; }

// A stuffed byte: 0x10 goes out twice.
uint8_t* PutStuffed(uint8_t* out, uint8_t byte) {
    *out++ = byte;
    if (byte == MAP27_DLE) *out++ = byte;
    return out;
}

}  // namespace

extern "C" {

// Calls can be chained by passing the last result back in as crc; a length of 0 returns it
// unchanged.
uint16_t MAP27_CrcUpdate(uint16_t crc, const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) crc = CrcByte(crc, bytes[i]);
    return crc;
}

// The size bound adds up as 3 opening bytes, 8 for a fully doubled header, 2 * length for data and
// 4 for the tail and check.
uint32_t MAP27_EncodeFrame(uint8_t type, uint8_t field1, uint8_t field2, uint8_t field3, const uint8_t* data,
                           uint32_t length, uint8_t* out) {
    uint8_t* p = out;
    *p++ = MAP27_SYN;
    *p++ = MAP27_DLE;
    *p++ = MAP27_STX;
    const uint8_t header[4] = {type, field1, field2, field3};
    // The register takes the bytes before stuffing, as the receiver counts them after removing it.
    uint16_t crc = MAP27_CrcUpdate(kCrcPreset, header, 4);
    for (uint8_t b : header) p = PutStuffed(p, b);
    // For LR and LA, or with null data, length is ignored and the frame closes right after the
    // header.
    if (type == MAP27_TYPE_LT && data != nullptr) {
        crc = MAP27_CrcUpdate(crc, data, length);
        for (uint32_t i = 0; i < length; ++i) p = PutStuffed(p, data[i]);
    }
    const uint8_t tail[2] = {MAP27_DLE, MAP27_ETX};
    crc = static_cast<uint16_t>(~MAP27_CrcUpdate(crc, tail, 2));
    *p++ = MAP27_DLE;
    *p++ = MAP27_ETX;
    // The check goes out low byte first and is never stuffed.
    *p++ = static_cast<uint8_t>(crc & 0xFF);
    *p++ = static_cast<uint8_t>(crc >> 8);
    return static_cast<uint32_t>(p - out);
}

// The other fields can stay stale: crc is preset at STX, and length is cleared once an LT header
// is complete.
void MAP27_RxReset(MAP27_Receiver* rx) {
    rx->state = 0;
    rx->dle_pending = 0;
}

bool MAP27_RxByte(MAP27_Receiver* rx, uint8_t byte) {
    switch (rx->state) {
        case 0:
            if (byte == MAP27_SYN) rx->state = 1;
            return false;
        case 1:
            rx->state = byte == MAP27_DLE ? 2 : 0;
            return false;
        case 2:
            if (byte == MAP27_STX) {
                rx->state = 3;
                rx->crc = kCrcPreset;
                rx->dle_pending = 0;
            } else {
                rx->state = 0;
            }
            return false;
        case 3:
        case 4:
        case 5:
        case 6: {
            // Header bytes: a 0x10 waits for the byte after it, which is
            // taken whatever it is (a doubled 0x10 is one 0x10).
            if (byte == MAP27_DLE && rx->dle_pending == 0) {
                // The first 0x10 is held back uncounted, so a doubled pair enters the register
                // once.
                rx->dle_pending = 1;
                return false;
            }
            rx->dle_pending = 0;
            rx->crc = CrcByte(rx->crc, byte);
            if (rx->state == 3) {
                rx->type = byte;
                rx->state = KnownType(byte) ? 4 : 0;
                return false;
            }
            // State 3 lets only known types through, so this catches a type changed between bytes.
            // States 4, 5 and 6 pick error entries 0, 1 and 2.
            if (!KnownType(rx->type)) {
                static constexpr uint32_t kErr[3] = {MAP27_ERR_RX_TYPE_FIELD1, MAP27_ERR_RX_TYPE_FIELD2,
                                                     MAP27_ERR_RX_TYPE_FIELD3};
                SYSERR_Report(kErr[rx->state - 4], SYSERR_HERE(), rx->type, rx->state);
                rx->state = 0;
                return false;
            }
            if (rx->state == 4) {
                rx->field1 = byte;
                rx->state = 5;
            } else if (rx->state == 5) {
                rx->field2 = byte;
                rx->state = 6;
            } else {
                rx->field3 = byte;
                if (rx->type == MAP27_TYPE_LT) {
                    rx->length = 0;
                    rx->state = 7;
                } else {
                    rx->state = 8;
                }
            }
            return false;
        }
        case 7:
            // After a held 0x10, ETX ends the data, a second 0x10 is one data byte and anything
            // else drops the frame. So 10 10 03 stores 10 03, while 10 03 closes.
            if (rx->dle_pending != 0) {
                rx->dle_pending = 0;
                if (byte == MAP27_ETX) {
                    const uint8_t tail[2] = {MAP27_DLE, MAP27_ETX};
                    // The held DLE has not been counted yet, so both closing bytes are added here;
                    // states 8 and 9 add them one by one.
                    rx->crc = MAP27_CrcUpdate(rx->crc, tail, 2);
                    rx->state = 10;
                    return false;
                }
                if (byte != MAP27_DLE) {
                    rx->state = 0;
                    return false;
                }
            } else if (byte == MAP27_DLE) {
                rx->dle_pending = 1;
                return false;
            }
            // The test comes after the ETX branch, so a frame with exactly 2048 data bytes can
            // still close.
            if (rx->length >= MAP27_MAX_DATA) {  // a 2049th data byte: overlong
                rx->state = 0;
                return false;
            }
            rx->crc = CrcByte(rx->crc, byte);
            rx->data[rx->length++] = byte;
            return false;
        case 8:
            if (byte == MAP27_DLE) {
                rx->crc = CrcByte(rx->crc, byte);
                rx->state = 9;
            } else {
                rx->state = 0;
            }
            return false;
        case 9:
            if (byte == MAP27_ETX) {
                rx->crc = CrcByte(rx->crc, byte);
                rx->state = 10;
            } else {
                rx->state = 0;
            }
            return false;
        case 10:
            // A register of 0x1234 complements to 0xEDCB, so CB is expected here and ED next. A
            // 0x10 in the check is compared as it stands.
            rx->state = byte == static_cast<uint8_t>(~rx->crc & 0xFF) ? 11 : 0;
            return false;
        case 11:
            // Cleared before the comparison, so the machine is ready for a new SYN whether or not
            // the check matches.
            rx->state = 0;
            return byte == static_cast<uint8_t>((~rx->crc >> 8) & 0xFF);
        default:
            SYSERR_Report(MAP27_ERR_RX_STATE, SYSERR_HERE(), rx->state, byte);
            rx->state = 0;
            return false;
    }
}
}
