// Maintenance commands of a remote maintenance peer (message 0x1CF0) and
// the transfer of the stored crash dump "err/1" to it in pieces of at most
// 150 bytes, one every 150 ms; replies and pieces go to the "PERS task" as
// 0x1D4D addressed to the command's source. The engine takes the commands
// only as the panel of a radio on another node (engine state 13), which
// this radio never enters: the commands serve test set-ups.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t UIMMI_MSG_MAINTENANCE_REPLY = 0x1D4D;
inline constexpr uint32_t UIMMI_MAINTENANCE_REPLY_SIZE = 168;
inline constexpr uint32_t UIMMI_DUMP_PIECE = 150;
inline constexpr uint32_t UIMMI_DUMP_PIECE_MS = 150;

extern "C" {
// 0x1CF0: source node and sub-address at 10 and 11, u32 command at 12.
void UIMMI_HandleMaintenanceCommand(const OS_Message* msg);
// A final 0x1D4D carrying the text (at most 150 characters).
void UIMMI_SendMaintenanceReply(uint8_t node, uint8_t sub, const char* text);
// One step of the dump transfer (a call-message of the piece timer).
void UIMMI_SendDumpPiece(void);
// True while a transfer runs (from its start command to its final piece).
uint8_t UIMMI_IsDumpTransferActive(void);

// Tests: the crash-file operations (the system's when null).
struct UIMMI_DumpFileOps {
    uint32_t (*read)(char* buffer, uint32_t offset, uint32_t size);
    void (*remove)(void (*completion)(void));
    void (*format)(void);
};
void UIMMI_SetDumpFileOpsForTest(const UIMMI_DumpFileOps* ops);
void UIMMI_MaintResetForTest(void);
}
