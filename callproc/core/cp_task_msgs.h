// Message numbers of the "CP task"'s routers (cp_task.cpp) that no module
// names itself. Numbers a module already names keep that name (the router
// uses it); a trace line's number is found here or in the module's header,
// and the name leads to its row in cp_task.cpp. Names ending in the number
// belong to receivers whose meaning comes with their subsystem (MPT1327,
// trunking core, test console, PERS-hosted modules). Constants only: any
// task may use them.
#pragma once

#include <cstdint>

// ---- family 0x0800: radio events
// The transceiver listener's receiver activity reports (state 1 / state 0),
// relayed to the "PERS task" as 0x0C46 / 0x0C47.
inline constexpr uint16_t CP_MSG_RX_ACTIVITY_ON = 0x0803;
inline constexpr uint16_t CP_MSG_RX_ACTIVITY_OFF = 0x0804;
inline constexpr uint16_t CP_EVT_PERS_RX_ACTIVITY_ON = 0x0C46;
inline constexpr uint16_t CP_EVT_PERS_RX_ACTIVITY_OFF = 0x0C47;

// ---- family 0x1000: timers and the task's own events
inline constexpr uint16_t CP_MSG_TX_ERROR_BITS = 0x1001;       // transmitter access: error bits
inline constexpr uint16_t CP_EVT_TONESEQ_TIMER_A = 0x1010;     // tone-sequence decoder timers
inline constexpr uint16_t CP_EVT_TONESEQ_TIMER_B = 0x1011;
inline constexpr uint16_t CP_MSG_NO_OP_101E = 0x101E;          // consumed without effect (operating)
inline constexpr uint16_t CP_MSG_TEST_COMMAND_1022 = 0x1022;   // test console commands
inline constexpr uint16_t CP_MSG_TEST_COMMAND_1023 = 0x1023;
inline constexpr uint16_t CP_MSG_TEST_COMMAND_1024 = 0x1024;
inline constexpr uint16_t CP_MSG_TEST_COMMAND_1025 = 0x1025;
inline constexpr uint16_t CP_MSG_TEST_COMMAND_1026 = 0x1026;
inline constexpr uint16_t CP_MSG_TEST_COMMAND_1027 = 0x1027;
inline constexpr uint16_t CP_MSG_TEST_COMMAND_102C = 0x102C;
inline constexpr uint16_t CP_MSG_TRK_CALL = 0x102F;            // trunking core: call message (call phase 2)
inline constexpr uint16_t CP_MSG_TRK_1030 = 0x1030;
inline constexpr uint16_t CP_MSG_MPT_1049 = 0x1049;            // MPT1327 procedures (MPT1327 operation)
inline constexpr uint16_t CP_MSG_MPT_104B = 0x104B;            // posts 0x0C04 to the "PERS task"
inline constexpr uint16_t CP_MSG_MPT_104D = 0x104D;
inline constexpr uint16_t CP_MSG_MPT_104E = 0x104E;
inline constexpr uint16_t CP_MSG_MPT_104F = 0x104F;
inline constexpr uint16_t CP_MSG_MPT_1050 = 0x1050;
inline constexpr uint16_t CP_MSG_MPT_1051 = 0x1051;
inline constexpr uint16_t CP_MSG_MPT_1058 = 0x1058;
inline constexpr uint16_t CP_MSG_MPT_MODEM_OFF = 0x1059;       // the audio modem off
inline constexpr uint16_t CP_MSG_SERIAL_105D = 0x105D;         // PERS-hosted serial control
inline constexpr uint16_t CP_MSG_SERIAL_105F = 0x105F;

// ---- family 0x1800: requests
inline constexpr uint16_t CP_MSG_EVENT_PAIR = 0x1802;          // bytes 0, 1: the event service's pair
inline constexpr uint16_t CP_MSG_NO_OP_1803 = 0x1803;          // consumed without effect (operating)
inline constexpr uint16_t CP_MSG_RADIO_USER_TX = 0x1804;       // radio-user transmit request
inline constexpr uint16_t CP_MSG_TXRX_REQUEST_1805 = 0x1805;   // transceiver controller requests
inline constexpr uint16_t CP_MSG_TXRX_REQUEST_180D = 0x180D;
inline constexpr uint16_t CP_MSG_TX_STOP_BY_TAG = 0x1806;      // transmitter access: stop by tag
// Channel signalling of paths A and B (ignored in radio mode 2); 0x1810
// between them is a signalling request of its own.
inline constexpr uint16_t CP_MSG_PATH_A_TONE = 0x180E;
inline constexpr uint16_t CP_MSG_PATH_B_TONE = 0x180F;
inline constexpr uint16_t CP_MSG_PATH_A_CODE = 0x1811;
inline constexpr uint16_t CP_MSG_PATH_B_CODE = 0x1812;
inline constexpr uint16_t CP_MSG_TONESEQ_PENDING_DIAL = 0x1814;
inline constexpr uint16_t CP_MSG_CLIENT4_OUTPUT = 0x181E;      // audio client 4's output on
// The scan requests 0x1820..0x182D (the last: CP_MSG_SCAN_HOLD_RELEASE) go
// to the scan event router, except 0x1826, which is none of them.
inline constexpr uint16_t CP_MSG_SCAN_REQUESTS_FIRST = 0x1820;
inline constexpr uint16_t CP_MSG_NOT_SCAN_1826 = 0x1826;
inline constexpr uint16_t CP_MSG_AUDIO_MUTE_CONDITION = 0x182E;  // key word 0, on word 4
inline constexpr uint16_t CP_MSG_AUDIO_CONDITION = 0x182F;       // key word 0, on word 4
inline constexpr uint16_t CP_MSG_CLIENT_FLAG_A = 0x1830;
inline constexpr uint16_t CP_MSG_CLIENT_FLAG_B = 0x1831;
inline constexpr uint16_t CP_MSG_VOLUME_REQUEST = 0x1832;
inline constexpr uint16_t CP_MSG_DMR_CP_HOOK = 0x1833;         // word 0 == 1: the DMR call-layer hook on
inline constexpr uint16_t CP_MSG_TEST_ENTRY = 0x1834;          // test console's entry (test mode)
inline constexpr uint16_t CP_MSG_AUDIO_PROFILE = 0x183B;       // profile word 0, value word 4
inline constexpr uint16_t CP_MSG_SIBT_RX_PATH = 0x183C;        // SIBT receive-path byte
inline constexpr uint16_t CP_MSG_CODEC_MODE2_A = 0x183D;       // codec requests
inline constexpr uint16_t CP_MSG_CODEC_MODE2_B = 0x183E;
inline constexpr uint16_t CP_MSG_CODEC_MODE1_A = 0x183F;
inline constexpr uint16_t CP_MSG_CODEC_MODE1_B = 0x1840;
inline constexpr uint16_t CP_MSG_APP_1841 = 0x1841;            // PERS-hosted application module
inline constexpr uint16_t CP_MSG_APP_1842 = 0x1842;
inline constexpr uint16_t CP_MSG_APP_1846 = 0x1846;
inline constexpr uint16_t CP_MSG_APP_1847 = 0x1847;
inline constexpr uint16_t CP_MSG_APP_1848 = 0x1848;
inline constexpr uint16_t CP_MSG_NO_OP_1849 = 0x1849;          // consumed without effect (every state)
inline constexpr uint16_t CP_MSG_APPLY_SIGNALLING = 0x184A;    // channel signalling set
inline constexpr uint16_t CP_MSG_CHANNEL_SIGNALLING = 0x184C;  // channel signalling report
inline constexpr uint16_t CP_MSG_SERIAL_184E = 0x184E;         // PERS-hosted serial control
inline constexpr uint16_t CP_MSG_SERIAL_1850 = 0x1850;
inline constexpr uint16_t CP_MSG_SERIAL_1851 = 0x1851;
inline constexpr uint16_t CP_MSG_SERIAL_1852 = 0x1852;
inline constexpr uint16_t CP_MSG_SERIAL_1853 = 0x1853;
inline constexpr uint16_t CP_MSG_OUTPUT2_SUPPLY = 0x1854;
inline constexpr uint16_t CP_MSG_SCAN_TRACE_CONTROL = 0x1855;
inline constexpr uint16_t CP_MSG_TRK_1857 = 0x1857;            // byte 0 = 1: first form, else second
inline constexpr uint16_t CP_MSG_START_MPT = 0x1859;           // start request into MPT1327 operation
inline constexpr uint16_t CP_MSG_MPT_185A = 0x185A;
inline constexpr uint16_t CP_MSG_MPT_185B = 0x185B;
