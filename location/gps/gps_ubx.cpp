// Least bodies: the module is being built.
#include "location/gps/gps_ubx.h"

extern "C" {
// Neither output byte is written, so both keep whatever the caller stored in them before the call.
void GPS_UbxChecksum(const uint8_t*, uint32_t, uint8_t*, uint8_t*) {}
void GPS_UbxPutChecksum(uint8_t*, uint32_t) {}
// The returned 0 is the only result and the output buffer stays untouched, so a caller must go by
// the count, not by the buffer's contents.
uint32_t GPS_UbxBuildFrame(uint8_t, uint8_t, const uint8_t*, uint16_t, uint8_t*) { return 0; }
uint32_t GPS_UbxEncodeAlmanac(const GPS_Almanac*, uint8_t*) { return 0; }
uint32_t GPS_UbxEncodeEphemeris(const GPS_Ephemeris*, uint8_t*) { return 0; }
uint32_t GPS_UbxEncodeAidIni(const GPS_AidIni*, uint8_t*) { return 0; }
uint32_t GPS_UbxEncodeCfgNav5(const GPS_Nav5Settings*, uint8_t*) { return 0; }
uint32_t GPS_UbxEncodeCfgNavx5(const GPS_Navx5Settings*, uint8_t*) { return 0; }
uint32_t GPS_UbxEncodeCfgGnss(uint32_t, uint8_t*) { return 0; }
// On false the record is left unwritten; its fields may be read only after a true answer.
bool GPS_UbxReadAlmanac(const uint8_t*, uint32_t, GPS_Almanac*) { return false; }
bool GPS_UbxReadEphemeris(const uint8_t*, uint32_t, GPS_Ephemeris*) { return false; }
bool GPS_UbxReadHui(const uint8_t*, uint32_t, uint8_t*) { return false; }
void GPS_UbxSend(PORT_Port*, uint8_t*, uint16_t) {}
void GPS_UbxSendAidIni(PORT_Port*, const GPS_AidIni*) {}
void GPS_UbxSendAidIniLla(PORT_Port*, const GPS_SignedPosition*, uint16_t, uint32_t, uint32_t) {}
void GPS_UbxSendAlmanac(PORT_Port*, const GPS_Almanac*) {}
void GPS_UbxPollAlmanac(PORT_Port*, uint8_t) {}
void GPS_UbxSendEphemeris(PORT_Port*, const GPS_Ephemeris*) {}
void GPS_UbxPollEphemeris(PORT_Port*, uint8_t) {}
void GPS_UbxSendHui(PORT_Port*, const uint8_t*) {}
void GPS_UbxPollHui(PORT_Port*) {}
void GPS_UbxSendCfgNav5(PORT_Port*, const GPS_Nav5Settings*) {}
void GPS_UbxSendCfgNavx5(PORT_Port*, const GPS_Navx5Settings*) {}
void GPS_UbxSendCfgGnss(PORT_Port*, uint32_t) {}
void GPS_UbxPollMonHw(PORT_Port*) {}
void GPS_UbxSendBackup(PORT_Port*, uint32_t) {}
uint32_t GPS_PortOpen(PORT_Port*) { return 0; }
void GPS_PortClose(PORT_Port*) {}
// A namespace-scope const has internal linkage even inside extern "C" braces, so other files can
// link to this record only if an earlier declaration makes it extern.
const PORTMGR_ServiceRecord GPS_ServiceOps{&GPS_PortOpen, &GPS_PortClose};
PORT_Port* GPS_GetServicePort(void) { return nullptr; }
// Fits `GPS_PortDataHook`, where false means no stream dispatch and no further receive
// notification.
bool GPS_OnFirstPortData(PORT_Port*) { return false; }
void GPS_SelectConstellation(uint32_t) {}
void GPS_SendDefaultSetup(uint32_t) {}
// Fits `GPS_UbxFrameHandler`, with the length before the payload; `GPS_UbxOnAck` takes them the
// other way round.
void GPS_UbxOnFrame(uint8_t, uint8_t, uint16_t, const uint8_t*) {}
void GPS_UbxOnAck(uint8_t, const uint8_t*, uint16_t) {}
void GPS_UbxResetForTest(void) {}
}
