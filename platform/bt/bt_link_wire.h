// What the host stack's link half and a remote device exchange inside ACL
// data packets: instead of L2CAP and RFCOMM, every packet starts with a
// two-byte private header (channel, opcode) followed by the opcode's
// payload. Multi-byte numbers are big-endian. Shared by the link half and
// the simulated air, which plays the remote devices.
#pragma once

#include <cstdint>

namespace btwire {

inline constexpr uint32_t kHeaderBytes = 2;

// Channels.
inline constexpr uint8_t kChServices = 1;  // service records
inline constexpr uint8_t kChHeadset = 2;   // headset profile and its audio link
inline constexpr uint8_t kChSerial = 3;    // serial port profile

// Services channel.
inline constexpr uint8_t kSearch = 1;        // radio -> device: no payload
inline constexpr uint8_t kSearchResult = 2;  // device -> radio: u8 count, count x u32 service kind

// Service kinds a device lists.
inline constexpr uint32_t kServiceHeadset = 0;
inline constexpr uint32_t kServiceSerial = 4;

// Headset channel.
inline constexpr uint8_t kConnect = 1;        // radio -> device
inline constexpr uint8_t kConnectResult = 2;  // device -> radio: u8 status (0 accepted)
inline constexpr uint8_t kDisconnect = 3;     // radio -> device
inline constexpr uint8_t kDisconnected = 4;   // device -> radio: the device closed the profile
inline constexpr uint8_t kAudioOpen = 5;      // radio -> device
inline constexpr uint8_t kAudioOpenResult = 6;   // device -> radio: u8 status
inline constexpr uint8_t kAudioClose = 7;        // radio -> device
inline constexpr uint8_t kAudioCloseResult = 8;  // device -> radio: u8 status
inline constexpr uint8_t kAudioDropped = 9;      // device -> radio: the device closed its audio link

// Serial channel.
inline constexpr uint8_t kPortQuery = 1;   // radio -> device: service name
inline constexpr uint8_t kPorts = 2;       // device -> radio: u8 count, count x (u16 device, u8 channel)
inline constexpr uint8_t kOpen = 3;        // radio -> device: u8 channel
inline constexpr uint8_t kOpenResult = 4;  // device -> radio: u8 status
inline constexpr uint8_t kData = 5;        // both ways: the bytes
inline constexpr uint8_t kClose = 6;       // radio -> device
inline constexpr uint8_t kClosed = 7;      // device -> radio: the device closed the port

// Statuses the link half reports (HCI error codes).
inline constexpr uint8_t kStatusPageTimeout = 0x04;
inline constexpr uint8_t kStatusRefused = 0x0F;   // connection rejected (limited resources)
inline constexpr uint8_t kStatusNoLink = 0x02;    // unknown connection
inline constexpr uint8_t kStatusClosed = 23;      // the channel closed while a request was open

// Device kinds from the class of device's major class (bits 8..12).
inline constexpr uint32_t KindFromClass(uint32_t cod) {
    switch ((cod >> 8) & 0x1F) {
        case 0x04: return 1;  // audio: headset
        case 0x01:
        case 0x02: return 2;  // computer or phone: serial-port device
        case 0x05: return 4;  // peripheral: key accessory
        case 0x00: return 0;
        case 0x03: return 3;
        default: return 5;
    }
}
inline constexpr uint32_t kClassHeadset = 0x240404;
inline constexpr uint32_t kClassSerial = 0x020104;
inline constexpr uint32_t kClassKeys = 0x240540;

}  // namespace btwire
