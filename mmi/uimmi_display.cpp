// The display descriptor, illumination, display commands and the panel's
// draw buffer; and the MMI's display start, whose engine is still to come.
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_keys.h"

#include <cstring>

#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/spibus.h"
#include "drivers/hal_display.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_framebuffer.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Both the level command and the local level setting drop a value above this instead of clamping
// it.
constexpr uint32_t kHighestPanelLevel = 3;

// Cached copy that does not stay as the panel driver gave it: the default install, a remote
// description and the panel value of a query all write into it.
UIMMI_DisplayDescriptor g_desc = {};
bool g_read = false;
// Independent of g_remote: both can be set, and illumination and on/off then go to the local panel
// and to the remote unit.
bool g_local_started = false;
bool g_ready = false;
bool g_remote = false;
uint8_t g_remote_node = 0;
// Last level applied, kept so that asking for the same level again sends nothing.
uint32_t g_level = 0;
uint16_t g_remembered = UIMMI_NO_LEVEL;
uint32_t g_default_installs = 0;

// The panel's draw buffer and the shape it was allocated with.
uint8_t* g_lcd = nullptr;
// Taken when the buffer is registered and used instead of the descriptor to bound copies, because
// the descriptor can grow afterwards.
uint32_t g_lcd_width = 0;
uint32_t g_lcd_rows = 0;

// Least form: the engine mode flag the display driver reads before the
// setting locks may override the stored rotation. It is called a flag the
// engine sets, but no step of the engine sets it, so it stays 0 (the locks
// always apply) unless a test sets it.
uint8_t g_engine_mode = 0;

// Asks the panel driver once. Reading again would overwrite the default descriptor or the sizes
// merged from a remote display, so g_read must stay set until the descriptor is forgotten on
// purpose.
void ReadDescriptor() {
    if (g_read) return;
    HAL_GetDisplayDescriptor(&g_desc);
    g_read = true;
}

// One byte covers eight pixel rows, so a partly used byte counts in full: height 60 gives 67 / 8 =
// 8.
uint16_t HeightBytes() { return static_cast<uint16_t>((g_desc.height + 7u) / 8u); }

// The first time the display becomes ready a level asked for before is
// applied.
void BecomeReady() {
    if (g_ready) return;
    // Must be set before the call below, which would otherwise just store the level again.
    g_ready = true;
    if (g_remembered != UIMMI_NO_LEVEL) {
        const uint16_t level = g_remembered;
        g_remembered = UIMMI_NO_LEVEL;
        UIMMI_SetDisplayIllumination(level);
    }
}

// The destination comes first in the address block and this unit second. A receiver therefore
// finds the sender at offsets 10 and 11 and can answer it from there.
uint8_t* NewMessage(uint16_t length, uint16_t number, uint8_t node, uint8_t sub_address) {
    const uint8_t own = OS_GetLocalNodeId();
    return PERS_NewHeapRequest(length, number, PERS_NodeAddress{node, sub_address, own, OS_GetLocalSubAddress()});
}

void Forward(uint16_t number, uint8_t* msg) {
    OS_ForwardMessage(OS_TASK_PERS, number, reinterpret_cast<OS_Message*>(msg));
}

// The layout must match what UIMMI_HandleDisplayCommand reads: a big-endian command at 12 and its
// argument at 16.
void SendCommand(uint8_t node, uint32_t command, uint8_t argument) {
    uint8_t* m = NewMessage(UIMMI_DISPLAY_COMMAND_BYTES, UIMMI_MSG_DISPLAY_COMMAND, node, 0);
    be::Put32(m + 12, command);
    m[16] = argument;
    Forward(UIMMI_MSG_DISPLAY_COMMAND, m);
}

void SendReply(uint8_t node, uint8_t sub_address, uint32_t value, uint8_t argument) {
    uint8_t* m = NewMessage(UIMMI_DISPLAY_REPLY_BYTES, UIMMI_MSG_DISPLAY_REPLY, node, sub_address);
    be::Put32(m + 12, value);
    m[16] = argument;
    Forward(UIMMI_MSG_DISPLAY_REPLY, m);
}

// 0x1CB2 with the descriptor (type 1, or 0 for any other type); restarts
// the local panel with the stored panel value when it describes a display.
void Describe(uint8_t node, uint8_t sub_address) {
    // A descriptor of type 2 is announced as 0 too, and its panel is then not restarted below.
    const uint32_t type = g_desc.type == 1 ? 1 : 0;
    uint8_t* m = NewMessage(UIMMI_DISPLAY_DESCRIPTION_BYTES, UIMMI_MSG_DISPLAY_DESCRIPTION, node, sub_address);
    be::Put32(m + 12, type);
    be::Put16(m + 16, g_desc.width);
    be::Put16(m + 18, g_desc.height);
    m[20] = g_desc.highest_level;
    be::Put16(m + 22, g_desc.scale_denominator);
    be::Put16(m + 24, g_desc.scale_numerator);
    Forward(UIMMI_MSG_DISPLAY_DESCRIPTION, m);
    if (type != 0) HAL_RestartPanel(g_desc.panel_value);
}

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

}  // namespace

extern "C" {

// ---- descriptor

void UIMMI_InitDisplayDescriptor(void) {
    ReadDescriptor();
    if (g_desc.type != 0) {
        HAL_StartDisplay();
        // Has to precede BecomeReady, which applies a remembered level at once and clears it; with
        // the flag still off, the level would miss the local panel.
        g_local_started = true;
        BecomeReady();
    }
    // Independent of the display type, so the flag is passed on even when no display was started.
    if (g_desc.flag != 0) HAL_SetPanelFlag();
}

void UIMMI_GetDisplayGeometry(uint32_t* type, uint16_t* width, uint16_t* height, uint16_t* height_bytes) {
    ReadDescriptor();
    *type = g_desc.type;
    *width = g_desc.width;
    *height = g_desc.height;
    *height_bytes = HeightBytes();
}

uint16_t UIMMI_GetDisplayWidth(void) {
    ReadDescriptor();
    return g_desc.width;
}

uint16_t UIMMI_GetDisplayHeight(void) {
    ReadDescriptor();
    return g_desc.height;
}

uint16_t UIMMI_GetDisplayHeightBytes(void) {
    ReadDescriptor();
    return HeightBytes();
}

float UIMMI_GetDisplayScale(void) {
    ReadDescriptor();
    if (g_desc.scale_denominator == 0) return 1.0f;
    return static_cast<float>(g_desc.scale_numerator) / static_cast<float>(g_desc.scale_denominator);
}

uint32_t UIMMI_IsLocalDisplayStarted(void) { return g_local_started ? 1 : 0; }

void UIMMI_SetDefaultDisplayDescriptor(void) {
    ReadDescriptor();
    // A descriptor that already has a type is kept, so the counter below counts real installs and
    // not calls.
    if (g_desc.type != 0) return;
    // The type alone does not start a panel: g_local_started stays as it was. A remote description
    // arriving later finds a type here and can only enlarge the size.
    g_desc.type = 1;
    g_desc.highest_level = 0;
    g_desc.width = 96;
    g_desc.height = 60;
    g_desc.scale_numerator = 1;
    g_desc.scale_denominator = 1;
    ++g_default_installs;
}

void UIMMI_InstallDefaultDisplayDescriptor(void) { UIMMI_SetDefaultDisplayDescriptor(); }

// ---- illumination and commands

void UIMMI_SetDisplayIllumination(uint32_t level) {
    if (!g_ready) {
        // Capped below 0xFFFF, which marks that nothing is remembered. The cap also stops large
        // values from wrapping: 70000 is kept as 65534, not 4464.
        g_remembered = static_cast<uint16_t>(level > 0xFFFE ? 0xFFFE : level);
        return;
    }
    if (level == g_level) return;
    if (g_local_started) {
        if (g_desc.type != 1 && g_desc.type != 2) SYSERR_Fatal(0, g_desc.type, SYSERR_CALLER());
        // A highest level of 0 means there is no local illumination to adjust, and g_level is left
        // alone.
        if (g_desc.highest_level != 0) {
            // With a highest level of 5, a request for 9 sets the panel to 5 and stores 5.
            const uint32_t applied = level < g_desc.highest_level ? level : g_desc.highest_level;
            HAL_SetDisplayIllumination(applied);
            g_level = applied;
        }
    }
    // The remote unit gets the requested level, not the one clamped for the local panel, and
    // g_level then ends as the requested one.
    if (g_remote) {
        SendCommand(g_remote_node, UIMMI_DISPLAY_CMD_ILLUMINATION, static_cast<uint8_t>(level));
        g_level = level;
    }
}

void UIMMI_ApplyDisplayDescription(const OS_Message* msg) {
    if (msg->length < UIMMI_DISPLAY_DESCRIPTION_BYTES) return;
    const uint8_t* b = Bytes(msg);
    ReadDescriptor();
    // Any other type registers no remote unit and changes no size, yet the display still becomes
    // ready at the end.
    if (be::Get32(b + 12) == 1) {
        const uint16_t width = be::Get16(b + 16), height = be::Get16(b + 18);
        // The remote unit is recorded before BecomeReady runs, so that a remembered level is sent
        // to it.
        g_remote = true;
        g_remote_node = b[UIMMI_DISPLAY_SOURCE_NODE_AT];
        if (g_desc.type != 0) {
            // Each dimension grows separately and never shrinks: 96 x 60 here and 128 x 48 there
            // give 128 x 60. Scale and highest level stay as they were.
            if (width > g_desc.width) g_desc.width = width;
            if (height > g_desc.height) g_desc.height = height;
        } else {
            // With no display known so far, the remote one is taken over whole. Setting the type
            // sends later descriptions through the branch above.
            g_desc.width = width;
            g_desc.height = height;
            g_desc.highest_level = b[20];
            g_desc.scale_denominator = be::Get16(b + 22);
            g_desc.scale_numerator = be::Get16(b + 24);
            g_desc.type = 1;
        }
    }
    BecomeReady();
}

void UIMMI_AnswerDisplayQuery(const OS_Message* msg) {
    if (msg->length < UIMMI_DISPLAY_QUERY_BYTES) return;
    const uint8_t* b = Bytes(msg);
    ReadDescriptor();
    // Stored before Describe, which restarts the local panel with this value when it announces a
    // display.
    g_desc.panel_value = b[12];
    Describe(b[UIMMI_DISPLAY_SOURCE_NODE_AT], b[UIMMI_DISPLAY_SOURCE_NODE_AT + 1]);
}

void UIMMI_AnnounceDisplay(void) {
    ReadDescriptor();
    // Replaces the stored panel value, so later panel restarts use it as well until a query brings
    // another.
    g_desc.panel_value = UIMMI_ANNOUNCED_PANEL_VALUE;
    Describe(OS_GetLocalNodeId(), OS_GetLocalSubAddress());
}

void UIMMI_HandleDisplayCommand(const OS_Message* msg) {
    if (msg->length < UIMMI_DISPLAY_COMMAND_BYTES) return;
    const uint8_t* b = Bytes(msg);
    const uint32_t command = be::Get32(b + 12);
    const uint8_t argument = b[16];
    switch (command) {
        case UIMMI_DISPLAY_CMD_PANEL:
            // Arguments 0 and 1 act on the local driver alone, while 2 and 3 also pass the command
            // on to a remote display. Other arguments do nothing.
            if (argument == 0) HAL_RestartDisplay();
            if (argument == 1) HAL_StopDisplay();
            if (argument == 2) UIMMI_DisplayOff();
            if (argument == 3) UIMMI_DisplayOn();
            break;
        case UIMMI_DISPLAY_CMD_ILLUMINATION: UIMMI_SetDisplayIllumination(argument); break;
        case UIMMI_DISPLAY_CMD_LEVEL:
            if (argument <= kHighestPanelLevel) HAL_SetPanelLevel(argument);
            break;
        case UIMMI_DISPLAY_CMD_VALUE: HAL_SetPanelValue(argument); break;
        case UIMMI_DISPLAY_CMD_FILL: HAL_FillDisplay(argument != 0 ? 1 : 0); break;
        case UIMMI_DISPLAY_CMD_QUERY_VALUE:
            // The reply goes back to the sender of the command. UIMMI_HandleDisplayReply acts on
            // value 0, so this value of 1 switches no indication there.
            SendReply(b[UIMMI_DISPLAY_SOURCE_NODE_AT], b[UIMMI_DISPLAY_SOURCE_NODE_AT + 1], 1,
                      static_cast<uint8_t>(HAL_GetPanelValue()));
            break;
        case UIMMI_DISPLAY_CMD_OPTION: HAL_SetPanelOption(argument != 0 ? 1 : 0); break;
        default: break;
    }
}

void UIMMI_HandleDisplayReply(const OS_Message* msg) {
    if (msg->length < UIMMI_DISPLAY_REPLY_BYTES) return;
    const uint8_t* b = Bytes(msg);
    // Value 0 marks a reply that drives an indication; its argument then selects which of the two
    // is called.
    if (be::Get32(b + 12) != 0) return;
    if (b[16] != 0) {
        UIMMI_IndicationOn5();
    } else {
        UIMMI_IndicationOn6();
    }
}

void UIMMI_DisplayOff(void) {
    if (g_local_started) HAL_SetPanelMode(0);
    // Argument 2 is the code that UIMMI_HandleDisplayCommand turns back into this call on the
    // receiving side.
    if (g_remote) SendCommand(g_remote_node, UIMMI_DISPLAY_CMD_PANEL, 2);
}

void UIMMI_DisplayOn(void) {
    if (g_local_started) HAL_SetPanelMode(1);
    if (g_remote) SendCommand(g_remote_node, UIMMI_DISPLAY_CMD_PANEL, 3);
}

void UIMMI_SetDisplayLevelSetting(uint32_t level, uint8_t node) {
    if (OS_IsLocalNode(node)) {
        if (g_local_started && level <= kHighestPanelLevel) HAL_SetPanelLevel(level);
        return;
    }
    // Sent to the node given, not to g_remote_node, and without a range check here; the command
    // handler checks the range on receipt.
    if (g_remote) SendCommand(node, UIMMI_DISPLAY_CMD_LEVEL, static_cast<uint8_t>(level));
}

void UIMMI_PostDisplayQuery(uint8_t value) {
    // Addressed to this unit itself, so the value travels through the message path and
    // UIMMI_AnswerDisplayQuery stores it as the panel value.
    uint8_t* m = NewMessage(UIMMI_DISPLAY_QUERY_BYTES, UIMMI_MSG_DISPLAY_QUERY, OS_GetLocalNodeId(), 0);
    m[12] = value;
    Forward(UIMMI_MSG_DISPLAY_QUERY, m);
}

void UIMMI_PostDisplayCommand(uint32_t command, uint8_t argument) {
    SendCommand(OS_GetLocalNodeId(), command, argument);
}

void UIMMI_PostDisplayReply(uint32_t value, uint8_t argument) {
    SendReply(OS_GetLocalNodeId(), 0, value, argument);
}

// ---- the panel's draw buffer

void UIMMI_SetLcdDrawBuffer(uint8_t* buffer) {
    HAL_SetPanelDrawBuffer(buffer);  // a null buffer stops here
    ReadDescriptor();
    g_lcd = buffer;
    // The buffer must hold width times height-in-bytes: a 96 x 60 display needs 96 * 8 = 768
    // bytes. A later change of the descriptor does not alter this shape until a buffer is
    // registered again.
    g_lcd_width = g_desc.width;
    g_lcd_rows = HeightBytes();
    HAL_RestartPanel(g_desc.panel_value);
    // Works because g_lcd is already set; the refresh does nothing without a registered buffer.
    UIMMI_RefreshPanel();
}

void UIMMI_ClearLcdDrawBuffer(void) {
    // Cleared before the driver lets go of the buffer, so later copies and refreshes find none and
    // do nothing.
    g_lcd = nullptr;
    g_lcd_width = g_lcd_rows = 0;
    HAL_ReleasePanelDrawBuffer();
}

void UIMMI_RestartPanel(void) {
    ReadDescriptor();
    HAL_RestartPanel(g_desc.panel_value);
}

void UIMMI_RefreshPanel(void) {
    if (g_lcd != nullptr) HAL_RefreshPanel();
}

// The copy stays inside the draw buffer as it was allocated, whatever the
// descriptor says now (a remote display may have widened it).
void UIMMI_CopyFrameToLcd(const uint8_t* const* rows, uint32_t row_count, uint32_t width) {
    ReadDescriptor();
    // Rounds down, unlike HeightBytes: for height 60, seven rows pass without a report although
    // the draw buffer has eight.
    if (row_count < g_desc.height / 8u) SYSERR_Report(529, SYSERR_HERE(), row_count, g_desc.height);
    if (width != g_desc.width) SYSERR_Report(530, SYSERR_HERE(), width, g_desc.width);
    // Tested after the two checks, so a frame of the wrong shape is reported even while no buffer
    // is registered.
    if (g_lcd == nullptr) return;
    const uint32_t n_rows = row_count < g_lcd_rows ? row_count : g_lcd_rows;
    const uint32_t n_bytes = width < g_lcd_width ? width : g_lcd_width;
    // Rows are spaced by the buffer's own width, not the frame's. With a buffer 96 wide and a
    // frame 128 wide, row 2 starts at byte 192 and takes 96 bytes.
    for (uint32_t r = 0; r < n_rows; ++r) std::memcpy(g_lcd + r * g_lcd_width, rows[r], n_bytes);
    HAL_RefreshPanel();
}

void UIMMI_TakeFrameBuffer(uint8_t* frame) { UIMMI_SetLcdDrawBuffer(frame); }
void UIMMI_SendFrame(void) { UIMMI_RefreshPanel(); }
void UIMMI_StopDisplay(void) { UIMMI_ClearLcdDrawBuffer(); }

// ---- the display start and the driver's settings

void UIMMI_StartDisplay(void) {
    // Returns without a report, so a call made before the bus is up has no effect and must be
    // repeated.
    if (!SPIBUS_IsInitialised()) return;
    UIMMI_InitDisplayDescriptor();
    HAL_InitDisplay();
    HAL_LoadDisplaySettings();
}

void UIMMI_StartPanelController(void) { LCDCTL_Start(); }
uint8_t UIMMI_GetEngineModeFlag(void) { return g_engine_mode; }
// No rotation is stored here; the key module's latch is the single copy, and UIMMI_GetRotationFlag
// reads it back.
void UIMMI_SetRotationFlag(uint32_t flag) { UIMMI_SetKeyFlipLatch(flag); }

// ---- test hooks and inspection

void UIMMI_ForgetDisplayDescriptor(void) {
    // Drops merged remote sizes and an installed default as well, but leaves the started, ready
    // and remote flags standing.
    g_desc = {};
    g_read = false;
}

const UIMMI_DisplayDescriptor* UIMMI_GetDisplayDescriptorForTest(void) {
    ReadDescriptor();
    // Points at the live cache, so later changes to the descriptor show through the pointer.
    return &g_desc;
}

uint32_t UIMMI_IsDisplayReady(void) { return g_ready ? 1 : 0; }
uint32_t UIMMI_IsRemoteDisplayPresent(void) { return g_remote ? 1 : 0; }

void UIMMI_SetEngineModeFlagForTest(uint8_t flag) { g_engine_mode = flag; }
uint32_t UIMMI_GetRotationFlag(void) { return UIMMI_GetKeyFlipLatch(); }
uint32_t UIMMI_GetDisplayIllumination(void) { return g_level; }
uint16_t UIMMI_GetRememberedIllumination(void) { return g_remembered; }
const uint8_t* UIMMI_GetRegisteredFrame(void) { return g_lcd; }
uint32_t UIMMI_DefaultDescriptorInstalls(void) { return g_default_installs; }

void UIMMI_DisplayResetForTest(void) {
    HAL_DisplayServicesResetForTest();
    UIMMI_SetEngineStateForTest(UIMMI_ENGINE_STARTING);
    UIMMI_IndReqResetForTest();
    UIMMI_FrameBufferResetForTest();
    // Makes the next use read the panel driver again, so no size or type carries over between
    // tests.
    UIMMI_ForgetDisplayDescriptor();
    g_local_started = g_ready = g_remote = false;
    g_remote_node = 0;
    g_level = 0;
    g_remembered = UIMMI_NO_LEVEL;
    g_default_installs = 0;
    g_lcd = nullptr;
    g_lcd_width = g_lcd_rows = 0;
    UIMMI_SelectIndicationTable(1);
    UIMMI_LocksResetForTest();
    g_engine_mode = 0;
    UIMMI_SetKeyFlipLatch(0);
}

}  // extern "C"
