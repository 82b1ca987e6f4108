// Tone and code signalling of a conventional channel ("CP task"). Every
// channel has an A and a B setting, each a type (0 none, 1 tone, 2 code) and
// a value that indexes the tone table (0x13200) or the code table (0x13D00);
// an override kept by the channel activation can replace the four fields.
// This module builds the channel's signalling record for the activation,
// applies code sets from the application (0x184A), reports a channel's
// settings (0x184B, 0x184C) and programs the two audio signalling paths on
// request (0x180E, 0x180F, 0x1811, 0x1812).
#pragma once

#include <cstddef>
#include <cstdint>

struct OS_Message;

// What audio path A takes (fields in order). `level` is a byte in tone mode
// (the first byte of the u16 position) and a u16 in code mode.
struct CP_PathAConfig {
    uint32_t mode;  // 0 off, 1 tone, 2 code
    uint8_t flag;
    uint32_t code;
    uint16_t tone_or_flag;
    uint16_t level;
    uint32_t spare;
};

// What audio path B takes (fields in order). `value` is the code, or in tone
// mode two u16, the tone first (the high half) and then the signalling
// parameter 0x12404.
struct CP_PathBConfig {
    uint32_t mode;  // 0 off, 1 tone, 2 code
    uint32_t value;
    uint16_t word1;
    uint16_t word2;
    uint16_t word3;
    uint16_t spare;
    uint16_t duration;
};

// The channel's signalling record: the B setting as path A takes it, then
// the A setting as path B takes it. The two-path audio module reads the
// record by offset (path A's part at 4, path B's at 24); the scan's receive
// override follows it directly in the channel operating record.
struct CP_ChannelSignalling {
    uint8_t b_in_use;
    CP_PathAConfig b;  // b.mode is the B type
    CP_PathBConfig a;  // a.mode is the A type
};

static_assert(offsetof(CP_ChannelSignalling, b) == 4);
static_assert(offsetof(CP_ChannelSignalling, a) == 24);
static_assert(sizeof(CP_PathAConfig) == 20 && sizeof(CP_PathBConfig) == 20);
static_assert(sizeof(CP_ChannelSignalling) == 44);

inline constexpr uint16_t CP_MSG_SIGNALLING_CHANGED = 0x0C30;
inline constexpr uint16_t CP_MSG_OVERRIDE_REPORT = 0x0C31;
inline constexpr uint16_t CP_MSG_SIGNALLING_REPORT = 0x0C32;
inline constexpr uint32_t CP_ERR_SIGNALLING_SET_READ = 89;
inline constexpr uint32_t CP_ERR_SIGNALLING_SET_WRITE = 203;

struct CP_ScanRxOverride;

extern "C" {
// The big-endian 20-byte images the two-path audio module takes.
void CP_PathAConfigEncode(const CP_PathAConfig* config, uint8_t* out);
void CP_PathAConfigDecode(const uint8_t* image, CP_PathAConfig* out);
void CP_PathBConfigEncode(const CP_PathBConfig* config, uint8_t* out);
void CP_PathBConfigDecode(const uint8_t* image, CP_PathBConfig* out);
// Configures both audio signalling paths from the record (path A from `b`,
// path B from `a`); neither path is started.
void PERS_ApplyChannelSignalling(const CP_ChannelSignalling* signalling);

// Builds the channel's record with signalling-parameter entry `entry` (the
// channel's network). Fields the types do not name stay as they were.
void CP_BuildChannelSignalling(uint16_t channel, uint16_t entry, CP_ChannelSignalling* record);
// The record's B setting copied into its A fields.
void CP_CopyBToASignalling(uint16_t channel, uint16_t entry, CP_ChannelSignalling* record);
// The scan's receive override while a scan is active (taken: copied out and
// reset), else only the destination's two set flags cleared.
void CP_TakeScanReceiveOverride(CP_ScanRxOverride* destination);

// ---- requests ("CP task")
void CP_ApplySignallingSet(const OS_Message* msg);        // 0x184A
void CP_ReportSignallingOverride(const OS_Message* msg);  // 0x184B
void CP_ReportChannelSignalling(const OS_Message* msg);   // 0x184C
void CP_SetPathATone(const OS_Message* msg);              // 0x180E
void CP_SetPathBTone(const OS_Message* msg);              // 0x180F
void CP_SetPathACode(const OS_Message* msg);              // 0x1811
void CP_SetPathBCode(const OS_Message* msg);              // 0x1812
}
