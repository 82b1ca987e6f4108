// Modem data-link requests: the "PERS task" side of the modem data link.
// Clients open links by configuration entry, send blocks, start and end
// transmit turns and close links through ten request slots; each request is
// posted to the "CP task" (0x184E, 0x1850..0x1853) and the link's status
// reports come back as 0x0C48, which update the slots and call the client's
// status function. Runs in the "PERS task"; the slots have no lock.
#pragma once

#include <cstdint>

#include "pers/datalink/mdlink_devices.h"
#include "system/os_task.h"

struct OS_Message;

inline constexpr uint32_t PERS_LINK_SLOTS = 10;
inline constexpr uint32_t PERS_LINK_NONE = 10;
inline constexpr uint32_t PERS_LINK_SEND_MAX = 80;

inline constexpr uint32_t PERS_ERR_LINK_SLOT_UNUSED = 219;
inline constexpr uint32_t PERS_ERR_LINK_STATUS = 237;
inline constexpr uint32_t PERS_ERR_LINK_NO_CURRENT = 248;
inline constexpr uint32_t PERS_ERR_LINK_NO_SLOT = 264;
inline constexpr uint32_t PERS_ERR_LINK_SEND_LONG = 279;  // a block above 80 bytes

// fn(slot index, status), in the "PERS task".
typedef void PERS_LinkStatusFn(uint32_t slot, uint32_t status);

struct PERS_LinkTurnListener {
    void (*started)(uint32_t slot);
    void (*ended)(uint32_t slot);
};

// A request slot (20 bytes).
struct PERS_LinkSlot {
    uint8_t in_use;
    uint8_t pad;
    uint16_t link_id;
    uint32_t device;
    uint32_t index;
    OS_Fn32<PERS_LinkStatusFn> status;
    uint32_t reserved;
};
static_assert(sizeof(PERS_LinkSlot) == 20);

extern "C" {
uint32_t PERS_PostSlotRequest184E(uint16_t link_id, MDLINK_ReceiveFn* receive, PERS_LinkStatusFn* status);
void PERS_LinkSend(uint16_t link_id, const uint8_t* data, uint32_t length);
void PERS_LinkControl(uint32_t kind);
void PERS_LinkClose(uint16_t link_id);
void PERS_LinkKey(uint32_t key, uint8_t value);
uint16_t PERS_GetSlotValueByKey(uint32_t key);
uint32_t PERS_FindLinkSlotById(uint16_t link_id);
uint32_t PERS_FindLinkSlotByDevice(uint32_t device);
uint32_t PERS_GetLinkSlotDevice(uint32_t slot);
PERS_LinkStatusFn* PERS_GetLinkSlotFunction(uint32_t slot);
uint32_t PERS_FreeLinkSlot(uint32_t slot);
void PERS_SetLinkTurnListener(const PERS_LinkTurnListener* listener);
void PERS_HandleLinkStatus(OS_Message* msg);  // 0x0C48 (and 0x0C49)

// ---- tests
struct PERS_LinkInfo {
    uint32_t current;
    uint32_t turn_device;
    uint32_t used;
};
void PERS_GetLinkInfoForTest(PERS_LinkInfo* out);
void PERS_LinkResetForTest(void);
}
