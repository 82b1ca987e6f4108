// The link registry: two slots through which a link's user (the Tier III
// stack) opens, raises, lowers and closes a link by its type. Only link
// type 0, the DMR packet-data bearer, exists. Any task may call; the work
// of close, up and down is posted by the link itself.
#pragma once

#include <cstdint>

inline constexpr uint8_t LINK_SLOTS = 2;
inline constexpr uint8_t LINK_NO_SLOT = 255;
inline constexpr uint32_t LINK_TYPE_DMR_BEARER = 0;

// The link's user: up-result (slot, failed: 0 up, 1 not available, the
// link's IPv4 address), down-done (slot), and two functions the user keeps
// for link resets (the bearer never calls them).
typedef void LINK_UpResultFn(uint8_t slot, uint32_t failed, uint32_t address);
typedef void LINK_SlotFn(uint8_t slot);
struct LINK_ClientCallbacks {
    LINK_UpResultFn* upResult;
    LINK_SlotFn* downDone;
    LINK_SlotFn* resetA;
    LINK_SlotFn* resetB;
};

// A link type's operations (open, close, up, down, set-default).
typedef uint8_t LINK_OpenFn(uint8_t slot, const LINK_ClientCallbacks* callbacks, uint32_t argument);
typedef void LINK_PlainFn(void);
struct LINK_Ops {
    LINK_OpenFn* open;  // 1 accepted, 0 refused
    LINK_PlainFn* close;
    LINK_PlainFn* up;
    LINK_PlainFn* down;
    LINK_PlainFn* setDefault;
};

extern "C" {
// Takes slot 0, else 1 (fatal when both are taken), installs the type's
// operations and opens the link; another type or a refused open is fatal.
uint8_t LINK_Open(uint32_t type, const LINK_ClientCallbacks* callbacks, uint32_t argument);
// The slot must be 0 or 1 and in use (fatal otherwise); each returns it.
uint8_t LINK_Close(uint8_t slot);
uint8_t LINK_Up(uint8_t slot);
uint8_t LINK_Down(uint8_t slot);
bool LINK_InUseForTest(uint8_t slot);
void LINK_ResetForTest(void);
}
