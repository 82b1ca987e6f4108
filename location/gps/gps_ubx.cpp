// UBX frames, the GPS port service and the receiver's power cycle, set-up,
// hand-over to an external receiver and constellation choice.
#include "location/gps/gps_ubx.h"

#include <cstring>

#include "drivers/board_ctrl.h"
#include "drivers/latch.h"
#include "drivers/port.h"
#include "drivers/rtc.h"
#include "location/gps/gps_aiding.h"
#include "location/gps/gps_driver.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr DB_ParamId kClockFromGps = 0x014518;
constexpr uint32_t kPortFunctionGps = 6;
constexpr uint8_t kWakeByte = 0xFF;
constexpr uint32_t kBackupFlags = 2;
constexpr uint32_t kFatalSelection = 0;  // fatal-stop code of a bad selection
constexpr uint16_t kMonHwBytes = 60;     // MON-HW answers of the receiver generations
constexpr uint16_t kMonHwLongBytes = 68;

struct State {
    PORT_Port* port;        // the port in use (null: closed)
    uint32_t selection;     // remembered constellation selection (0: none yet)
    OS_Timer* power_timer;  // the 200 ms power-up step
    bool first_data;        // set at power-on, cleared by the first data
    bool watch;             // the constellation answer is awaited
};
constexpr State kPowerOn{nullptr, GPS_SELECT_NONE, nullptr, true, true};
State g = kPowerOn;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Frames are built with room for the largest payload sent (AID-EPH).
constexpr uint32_t kFrameMax = GPS_AID_EPH_BYTES + GPS_UBX_OVERHEAD;

void SendPayload(PORT_Port* port, uint8_t cls, uint8_t id, const uint8_t* payload, uint16_t length) {
    uint8_t frame[kFrameMax];
    const uint32_t n = GPS_UbxBuildFrame(cls, id, payload, length, frame);
    GPS_UbxSend(port, frame, static_cast<uint16_t>(n));
}

bool ReadClockFlag() { return DB_ReadParam(nullptr, kClockFromGps, 0, 0, 0, 0, 0) != 0; }

// The port index of a port object (PORTMGR_NO_PORT when none).
uint32_t PortIndexOf(PORT_Port* port) {
    for (uint32_t i = 0; i < PORTMGR_PORTS; ++i) {
        if (port != nullptr && PORTMGR_GetPort(i) == port) return i;
    }
    return PORTMGR_NO_PORT;
}

void StartOnPort(PORT_Port* port) {
    GPS_SetUbxFrameHandler(&GPS_UbxOnFrame);
    GPS_SetPortDataHook(&GPS_OnFirstPortData);
    GPS_SetLastPositionHook(&GPS_NotePosition);
    GPS_SetPort(port);
    GPS_StartFromConfig();
    GPS_AidingStart(port);
    PORT_FlushRx(port);
    GPS_ArmPortNotify(port);
}

void PowerUpStep(void*);
void PowerTimerExpired() { OS_PostCall(OS_TASK_PERS, &PowerUpStep); }

void StartPowerTimer(uint32_t ms) {
    if (g.power_timer == nullptr) g.power_timer = OS_TimerCreate(&PowerTimerExpired);
    OS_TimerStart(g.power_timer, ms);
}

// Each 200 ms until the receiver's supply is on, then the driver starts and
// the receiver is woken with one byte.
void PowerUpStep(void*) {
    if (g.power_timer != nullptr) OS_TimerDelete(&g.power_timer);
    if (g.port == nullptr) return;
    if (!LATCH_IsGpsPowered()) {
        LATCH_GpsPowerOn();
        StartPowerTimer(GPS_POWER_STEP_MS);
        return;
    }
    StartOnPort(g.port);
    const uint8_t wake = kWakeByte;
    PORT_Write(g.port, &wake, 1);
}

// Transmit space after parking the internal receiver: the GPS moves to the
// external receiver's port.
void MoveToExternalPort(void*) {
    PORTMGR_PostUnbindPort(GPS_INTERNAL_PORT);
    PORTMGR_PostBindService(PORTMGR_MapFunctionCode(GPS_GetReceiverKind()), kPortFunctionGps, &GPS_ServiceOps);
}
void ParkedTxSpace(uint32_t) { OS_PostCall(OS_TASK_PERS, &MoveToExternalPort); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- frames

void GPS_UbxChecksum(const uint8_t* data, uint32_t length, uint8_t* ck_a, uint8_t* ck_b) {
    uint8_t a = *ck_a, b = *ck_b;
    for (uint32_t i = 0; i < length; ++i) {
        a = static_cast<uint8_t>(a + data[i]);
        b = static_cast<uint8_t>(b + a);
    }
    *ck_a = a;
    *ck_b = b;
}

void GPS_UbxPutChecksum(uint8_t* frame, uint32_t length) {
    if (length < GPS_UBX_OVERHEAD || frame[0] != GPS_UBX_SYNC1 || frame[1] != GPS_UBX_SYNC2) return;
    uint8_t a = 0, b = 0;
    GPS_UbxChecksum(frame + 2, length - 4, &a, &b);
    frame[length - 2] = a;
    frame[length - 1] = b;
}

uint32_t GPS_UbxBuildFrame(uint8_t cls, uint8_t id, const uint8_t* payload, uint16_t length, uint8_t* out) {
    out[0] = GPS_UBX_SYNC1;
    out[1] = GPS_UBX_SYNC2;
    out[2] = cls;
    out[3] = id;
    Put16(out + 4, length);
    if (length != 0) std::memcpy(out + GPS_UBX_HEADER_BYTES, payload, length);
    const uint32_t n = length + GPS_UBX_OVERHEAD;
    GPS_UbxPutChecksum(out, n);
    return n;
}

uint32_t GPS_UbxEncodeAlmanac(const GPS_Almanac* record, uint8_t* out) {
    Put32(out, record->sv);
    Put32(out + 4, record->week);
    if (record->week == 0) return GPS_AID_EMPTY_BYTES;
    for (uint32_t i = 0; i < 8; ++i) Put32(out + 8 + 4 * i, record->words[i]);
    return GPS_AID_ALM_BYTES;
}

uint32_t GPS_UbxEncodeEphemeris(const GPS_Ephemeris* record, uint8_t* out) {
    Put32(out, record->sv);
    Put32(out + 4, record->how);
    if (record->how == 0) return GPS_AID_EMPTY_BYTES;
    for (uint32_t i = 0; i < 24; ++i) Put32(out + 8 + 4 * i, record->words[i]);
    return GPS_AID_EPH_BYTES;
}

uint32_t GPS_UbxEncodeAidIni(const GPS_AidIni* ini, uint8_t out[48]) {
    std::memset(out, 0, GPS_AID_INI_BYTES);
    Put32(out, static_cast<uint32_t>(ini->x));
    Put32(out + 4, static_cast<uint32_t>(ini->y));
    Put32(out + 8, static_cast<uint32_t>(ini->z));
    Put32(out + 12, ini->position_accuracy);
    Put16(out + 18, ini->week);
    Put32(out + 20, ini->time_of_week_ms);
    Put32(out + 28, ini->time_accuracy_ms);
    uint32_t flags = GPS_AID_INI_CLOCK_DRIFT;
    if (ini->position_accuracy != 0xFFFFFFFF) flags |= GPS_AID_INI_POS_VALID;
    if (ini->time_accuracy_ms != 0xFFFFFFFF) flags |= GPS_AID_INI_TIME_VALID;
    if (ini->lla) {
        flags |= GPS_AID_INI_LLA;
        if (ini->z == 0x7FFFFFFF) flags |= GPS_AID_INI_ALT_INVALID;
    }
    Put32(out + 44, flags);
    return GPS_AID_INI_BYTES;
}

uint32_t GPS_UbxEncodeCfgNav5(const GPS_Nav5Settings* s, uint8_t out[36]) {
    std::memset(out, 0, GPS_CFG_NAV5_BYTES);
    Put16(out, s->apply);
    out[2] = s->dynamic_model;
    out[3] = s->fix_mode;
    Put32(out + 4, static_cast<uint32_t>(s->fixed_altitude));
    Put32(out + 8, s->fixed_altitude_variance);
    out[12] = static_cast<uint8_t>(s->min_elevation);
    out[13] = s->dr_limit;
    Put16(out + 14, s->position_dop);
    Put16(out + 16, s->time_dop);
    Put16(out + 18, s->position_accuracy);
    Put16(out + 20, s->time_accuracy);
    out[22] = s->static_hold;
    out[23] = s->dgps_timeout;
    return GPS_CFG_NAV5_BYTES;
}

uint32_t GPS_UbxEncodeCfgNavx5(const GPS_Navx5Settings* s, uint8_t out[40]) {
    std::memset(out, 0, GPS_CFG_NAVX5_BYTES);
    Put16(out + 2, s->apply);
    out[10] = s->min_svs;
    out[11] = s->max_svs;
    out[12] = s->min_cno;
    out[14] = s->initial_3d;
    Put16(out + 18, s->week_rollover);
    return GPS_CFG_NAVX5_BYTES;
}

uint32_t GPS_UbxEncodeCfgGnss(uint32_t selection, uint8_t out[36]) {
    if (selection > GPS_SELECT_GLONASS) SYSERR_Fatal(kFatalSelection, selection, SYSERR_CALLER());
    const bool glonass = selection == GPS_SELECT_GLONASS;
    struct Block {
        uint8_t system, reserved, max;
        bool enabled;
    } const blocks[4] = {{0, 4, 255, !glonass}, {1, 1, 3, false}, {5, 0, 3, false}, {6, 8, 255, glonass}};
    std::memset(out, 0, GPS_CFG_GNSS_BYTES);
    out[1] = 22;
    out[2] = 22;
    out[3] = 4;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* b = out + 4 + 8 * i;
        b[0] = blocks[i].system;
        b[1] = blocks[i].reserved;
        b[2] = blocks[i].max;
        Put32(b + 4, blocks[i].enabled ? 1 : 0);
    }
    return GPS_CFG_GNSS_BYTES;
}

bool GPS_UbxReadAlmanac(const uint8_t* payload, uint32_t length, GPS_Almanac* out) {
    if (length != GPS_AID_ALM_BYTES) return false;
    out->sv = Get32(payload);
    out->week = Get32(payload + 4);
    for (uint32_t i = 0; i < 8; ++i) out->words[i] = Get32(payload + 8 + 4 * i);
    return true;
}

bool GPS_UbxReadEphemeris(const uint8_t* payload, uint32_t length, GPS_Ephemeris* out) {
    if (length != GPS_AID_EPH_BYTES) return false;
    out->sv = Get32(payload);
    out->how = Get32(payload + 4);
    for (uint32_t i = 0; i < 24; ++i) out->words[i] = Get32(payload + 8 + 4 * i);
    return true;
}

bool GPS_UbxReadHui(const uint8_t* payload, uint32_t length, uint8_t out[72]) {
    if (length != GPS_AID_HUI_BYTES) return false;
    std::memcpy(out, payload, GPS_AID_HUI_BYTES);
    return true;
}

// ---------------------------------------------------------------- senders

void GPS_UbxSend(PORT_Port* port, uint8_t* frame, uint16_t length) {
    if (length < GPS_UBX_OVERHEAD) return;
    frame[0] = GPS_UBX_SYNC1;
    frame[1] = GPS_UBX_SYNC2;
    GPS_UbxPutChecksum(frame, length);
    const uint16_t n = PORT_Write(port, frame, length);
    if (n < length) SYSERR_Report(GPS_ERR_UBX_SHORT_WRITE, SYSERR_HERE(), n, length);
}

void GPS_UbxSendAidIni(PORT_Port* port, const GPS_AidIni* ini) {
    uint8_t p[GPS_AID_INI_BYTES];
    GPS_UbxEncodeAidIni(ini, p);
    SendPayload(port, GPS_UBX_CLASS_AID, GPS_UBX_ID_AID_INI, p, GPS_AID_INI_BYTES);
}

void GPS_UbxSendAidIniLla(PORT_Port* port, const GPS_SignedPosition* position, uint16_t week,
                          uint32_t time_of_week_ms, uint32_t time_accuracy_ms) {
    const GPS_AidIni ini{position->latitude,
                         position->longitude,
                         position->altitude,
                         static_cast<uint32_t>(position->accuracy),
                         week,
                         time_of_week_ms,
                         time_accuracy_ms,
                         true};
    GPS_UbxSendAidIni(port, &ini);
}

void GPS_UbxSendAlmanac(PORT_Port* port, const GPS_Almanac* record) {
    uint8_t p[GPS_AID_ALM_BYTES];
    const uint32_t n = GPS_UbxEncodeAlmanac(record, p);
    SendPayload(port, GPS_UBX_CLASS_AID, GPS_UBX_ID_AID_ALM, p, static_cast<uint16_t>(n));
}

void GPS_UbxPollAlmanac(PORT_Port* port, uint8_t sv) { SendPayload(port, GPS_UBX_CLASS_AID, GPS_UBX_ID_AID_ALM, &sv, 1); }

void GPS_UbxSendEphemeris(PORT_Port* port, const GPS_Ephemeris* record) {
    uint8_t p[GPS_AID_EPH_BYTES];
    const uint32_t n = GPS_UbxEncodeEphemeris(record, p);
    SendPayload(port, GPS_UBX_CLASS_AID, GPS_UBX_ID_AID_EPH, p, static_cast<uint16_t>(n));
}

void GPS_UbxPollEphemeris(PORT_Port* port, uint8_t sv) {
    SendPayload(port, GPS_UBX_CLASS_AID, GPS_UBX_ID_AID_EPH, &sv, 1);
}

void GPS_UbxSendHui(PORT_Port* port, const uint8_t hui[72]) {
    SendPayload(port, GPS_UBX_CLASS_AID, GPS_UBX_ID_AID_HUI, hui, GPS_AID_HUI_BYTES);
}

void GPS_UbxPollHui(PORT_Port* port) { SendPayload(port, GPS_UBX_CLASS_AID, GPS_UBX_ID_AID_HUI, nullptr, 0); }

void GPS_UbxSendCfgNav5(PORT_Port* port, const GPS_Nav5Settings* settings) {
    uint8_t p[GPS_CFG_NAV5_BYTES];
    GPS_UbxEncodeCfgNav5(settings, p);
    SendPayload(port, GPS_UBX_CLASS_CFG, GPS_UBX_ID_CFG_NAV5, p, GPS_CFG_NAV5_BYTES);
}

void GPS_UbxSendCfgNavx5(PORT_Port* port, const GPS_Navx5Settings* settings) {
    uint8_t p[GPS_CFG_NAVX5_BYTES];
    GPS_UbxEncodeCfgNavx5(settings, p);
    SendPayload(port, GPS_UBX_CLASS_CFG, GPS_UBX_ID_CFG_NAVX5, p, GPS_CFG_NAVX5_BYTES);
}

void GPS_UbxSendCfgGnss(PORT_Port* port, uint32_t selection) {
    uint8_t p[GPS_CFG_GNSS_BYTES];
    GPS_UbxEncodeCfgGnss(selection, p);
    SendPayload(port, GPS_UBX_CLASS_CFG, GPS_UBX_ID_CFG_GNSS, p, GPS_CFG_GNSS_BYTES);
}

void GPS_UbxPollMonHw(PORT_Port* port) { SendPayload(port, GPS_UBX_CLASS_MON, GPS_UBX_ID_MON_HW, nullptr, 0); }

void GPS_UbxSendBackup(PORT_Port* port, uint32_t duration_ms) {
    uint8_t p[GPS_RXM_PMREQ_BYTES];
    Put32(p, duration_ms);
    Put32(p + 4, kBackupFlags);
    SendPayload(port, GPS_UBX_CLASS_RXM, GPS_UBX_ID_RXM_PMREQ, p, GPS_RXM_PMREQ_BYTES);
}

// ---------------------------------------------------------------- port service

const PORTMGR_ServiceRecord GPS_ServiceOps{&GPS_PortOpen, &GPS_PortClose};

uint32_t GPS_PortOpen(PORT_Port* port) {
    const uint32_t index = PortIndexOf(port);
    PORT_Settings settings;
    PORT_GetSettings(port, &settings);
    settings.baud_code = index == GPS_INTERNAL_PORT ? PORT_BAUD_9600 : GPS_GetExternalBaudCode();
    PORT_SetSettings(port, &settings);
    g.port = port;
    const bool clock = ReadClockFlag();
    GPS_SetClockFromGps(clock);
    IO_SetClockSourceEnabled(clock ? 1 : 0);
    if (index == GPS_INTERNAL_PORT) {
        // A power cycle of the internal receiver: off now, on at the next step.
        PWR_GpsRequest();
        LATCH_GpsPowerOff();
        StartPowerTimer(GPS_POWER_STEP_MS);
    } else {
        StartOnPort(port);
    }
    return 0;
}

void GPS_PortClose(PORT_Port*) {
    g.port = nullptr;
    if (g.power_timer != nullptr) OS_TimerDelete(&g.power_timer);
    GPS_AidingStop();
    GPS_Stop();
    GPS_SetPort(nullptr);
}

PORT_Port* GPS_GetServicePort(void) { return g.port; }

// ---------------------------------------------------------------- control

bool GPS_OnFirstPortData(PORT_Port* port) {
    if (!g.first_data) return true;
    g.first_data = false;
    if (!GPS_IsConfigured()) {
        GPS_UbxSendBackup(port, 0);
        return false;
    }
    if (GPS_IsInternalReceiver()) {
        GPS_SendDefaultSetup(g.selection);
        GPS_UbxPollMonHw(port);
        return true;
    }
    // An external receiver: the internal one sleeps and port 2 is handed on
    // once the request has left.
    GPS_UbxSendBackup(port, 0);
    PORT_NotifyTxSpace(port, PORT_LEVEL_FULL, &ParkedTxSpace);
    return false;
}

void GPS_SelectConstellation(uint32_t selection) {
    if (selection == GPS_SELECT_NONE) SYSERR_Fatal(kFatalSelection, selection, SYSERR_CALLER());
    if (!GPS_IsConfigured() || !GPS_IsInternalReceiver()) return;
    GPS_SetTalkerMode(selection);
    if (g.selection == GPS_SELECT_NONE) {
        g.selection = selection;
    } else if (selection != g.selection) {
        GPS_SendDefaultSetup(selection);
    }
}

void GPS_SendDefaultSetup(uint32_t selection) {
    if (selection > GPS_SELECT_GLONASS) SYSERR_Fatal(kFatalSelection, selection, SYSERR_CALLER());
    GPS_Nav5Settings nav5{};
    nav5.apply = GPS_NAV5_POS_MASK;
    nav5.fix_mode = 3;  // written, not applied
    nav5.position_dop = 120;
    nav5.position_accuracy = 60;
    GPS_UbxSendCfgNav5(g.port, &nav5);
    GPS_Navx5Settings navx5{};
    navx5.apply = GPS_NAVX5_MIN_CNO;
    navx5.min_cno = 15;
    GPS_UbxSendCfgNavx5(g.port, &navx5);
    GPS_UbxSendCfgGnss(g.port, selection);
}

void GPS_UbxOnAck(uint8_t id, const uint8_t* payload, uint16_t length) {
    if (!g.watch || length < 2 || payload[0] != GPS_UBX_CLASS_CFG || payload[1] != GPS_UBX_ID_CFG_GNSS) return;
    g.watch = false;
    const uint8_t outcome = id == GPS_UBX_ID_ACK_ACK ? 1 : 0;
    uint8_t stored = 0;
    NV_ReadItem(GPS_ITEM_GNSS_ACCEPTED, &stored, 1);
    if (stored == outcome || !NV_Begin()) return;
    NV_WriteItem(GPS_ITEM_GNSS_ACCEPTED, &outcome, 1);
    NV_Commit(nullptr);
}

void GPS_UbxOnFrame(uint8_t cls, uint8_t id, uint16_t length, const uint8_t* payload) {
    if (cls == GPS_UBX_CLASS_MON && id == GPS_UBX_ID_MON_HW) {
        if (length == kMonHwBytes || length == kMonHwLongBytes) GPS_AidingUploadInit();
    } else if (cls == GPS_UBX_CLASS_AID && id == GPS_UBX_ID_AID_HUI) {
        GPS_AidingOnHui(payload, length);
    } else if (cls == GPS_UBX_CLASS_AID && id == GPS_UBX_ID_AID_ALM) {
        GPS_AidingOnAlmanac(payload, length);
    } else if (cls == GPS_UBX_CLASS_AID && id == GPS_UBX_ID_AID_EPH) {
        GPS_AidingOnEphemeris(payload, length);
    } else if (cls == GPS_UBX_CLASS_ACK && (id == GPS_UBX_ID_ACK_ACK || id == GPS_UBX_ID_ACK_NAK)) {
        GPS_UbxOnAck(id, payload, length);
    }
}

void GPS_UbxResetForTest(void) {
    if (g.power_timer != nullptr) OS_TimerDelete(&g.power_timer);
    g = kPowerOn;
}

}  // extern "C"
