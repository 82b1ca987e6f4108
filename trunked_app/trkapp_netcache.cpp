#include "trunked_app/trkapp_netcache.h"

extern "C" {
uint8_t TRKAPP_GetCfg018200(void) { return {}; }
uint8_t TRKAPP_GetCfg018202(void) { return {}; }
uint8_t TRKAPP_GetCfg018203(void) { return {}; }
uint8_t TRKAPP_GetCfg018204(void) { return {}; }
uint8_t TRKAPP_GetCfg018205(void) { return {}; }
uint8_t TRKAPP_GetCfg018206(void) { return {}; }
uint8_t TRKAPP_GetCfg018207(void) { return {}; }
uint8_t TRKAPP_GetCfg018208(void) { return {}; }
uint8_t TRKAPP_GetCfg018209(void) { return {}; }
uint8_t TRKAPP_GetCfg01820A(void) { return {}; }
uint8_t TRKAPP_GetCfg01820B(void) { return {}; }
uint8_t TRKAPP_GetCfg01820C(void) { return {}; }
uint8_t TRKAPP_GetCfg01820D(void) { return {}; }
uint8_t TRKAPP_GetCfg01820E(void) { return {}; }
uint8_t TRKAPP_GetCfg018201(void) { return {}; }
uint8_t TRKAPP_GetCfg018211(void) { return {}; }
uint8_t TRKAPP_GetCfg018217Is1(void) { return {}; }
uint8_t TRKAPP_GetCfg018218(void) { return {}; }
uint8_t TRKAPP_GetCfg018219(void) { return {}; }
uint8_t TRKAPP_GetCfg016C05(void) { return {}; }
uint8_t TRKAPP_GetCfg017D00(void) { return {}; }
uint8_t TRKAPP_GetCfg017D0D(void) { return {}; }
uint8_t TRKAPP_GetCfg017D0E(void) { return {}; }
uint8_t TRKAPP_GetCfg017D0F(void) { return {}; }
uint8_t TRKAPP_GetCfg017D14(void) { return {}; }
uint16_t TRKAPP_GetCfg017D15(void) { return {}; }
uint16_t TRKAPP_GetCfg017D16(void) { return {}; }
uint8_t TRKAPP_GetCfg017D18(void) { return {}; }
uint8_t TRKAPP_GetCfg01A701(void) { return {}; }
uint8_t TRKAPP_GetCfg01A702(void) { return {}; }
uint8_t TRKAPP_GetCfg01A703(void) { return {}; }
uint8_t TRKAPP_GetCfg01A704(void) { return {}; }
uint8_t TRKAPP_GetCfg01A707(void) { return {}; }
uint8_t TRKAPP_GetCfg01730D(void) { return {}; }
uint16_t TRKAPP_GetCfg01730F(void) { return {}; }
uint16_t TRKAPP_GetCfg017311(void) { return {}; }
uint8_t TRKAPP_GetCfg017312(void) { return {}; }
uint8_t TRKAPP_GetCfg017304Is0(void) { return {}; }
uint8_t TRKAPP_GetCfg017307Is0(void) { return {}; }
uint16_t TRKAPP_GetCfg017309(void) { return {}; }
uint8_t TRKAPP_GetCfg017308(void) { return {}; }
uint8_t TRKAPP_GetCfg01731CIs1(void) { return {}; }
uint8_t TRKAPP_GetCfg01731CIs2(void) { return {}; }
uint16_t TRKAPP_GetCfg017803(void) { return {}; }
uint16_t TRKAPP_GetCfg017804(void) { return {}; }
uint16_t TRKAPP_GetCfg017805(void) { return {}; }
uint16_t TRKAPP_GetCfg017806(void) { return {}; }
uint8_t TRKAPP_GetCfg018101(void) { return {}; }
uint8_t TRKAPP_GetCfg018102(void) { return {}; }
uint8_t TRKAPP_GetCfg018103(void) { return {}; }
uint8_t TRKAPP_GetCfg018104(void) { return {}; }
uint8_t TRKAPP_GetCfg018105(void) { return {}; }
uint8_t TRKAPP_GetCfg018106(void) { return {}; }
uint8_t TRKAPP_GetCfg01810A(void) { return {}; }
uint16_t TRKAPP_GetCfg017310(void) { return {}; }
uint16_t TRKAPP_GetCfg012207(void) { return {}; }
uint8_t TRKAPP_GetCfg012215Is1(void) { return {}; }
uint8_t TRKAPP_GetCfg010923(void) { return {}; }
uint8_t TRKAPP_GetCfg010924(void) { return {}; }
uint8_t TRKAPP_GetCfg010926(void) { return {}; }
uint8_t TRKAPP_GetCfg01190C(uint32_t) { return {}; }
uint8_t TRKAPP_GetCfg011902(uint32_t) { return {}; }
uint8_t TRKAPP_GetCfg01830B(uint8_t) { return {}; }
uint8_t TRKAPP_GetCfg01830C(uint8_t) { return {}; }
uint8_t TRKAPP_GetCfg01830D(uint8_t) { return {}; }
uint16_t TRKAPP_GetOptionMask(void) { return {}; }
uint16_t TRKAPP_Find017DEntry(void) { return {}; }
uint16_t TRKAPP_Find0178Entry(void) { return {}; }
uint16_t TRKAPP_Find0181Entry(void) { return {}; }
uint8_t TRKAPP_GetAddressPlan(void) { return {}; }
uint8_t TRKAPP_GetAddressFormat(void) { return {}; }
TRKAPP_Address TRKAPP_GetOwnAddress(void) { return {}; }
TRKAPP_Address TRKAPP_GetDispatcherAddress(void) { return {}; }
TRKAPP_EmergencyTarget TRKAPP_GetEmergencyTarget(void) { return {}; }
TRKAPP_Address TRKAPP_GetKind6Destination(void) { return {}; }
uint16_t TRKAPP_GetOwnGroupFleet(void) { return {}; }
uint16_t TRKAPP_GetOwnIndividualFleet(void) { return {}; }
uint32_t TRKAPP_GetShortCodeText(char*) { return {}; }
uint32_t TRKAPP_GetCfgText017322(char*, uint32_t) { return {}; }
uint32_t TRKAPP_GetCfgText018109(char*) { return {}; }
uint32_t TRKAPP_GetCfgText017319(char*, uint32_t) { return {}; }
bool TRKAPP_GetCfgText017319Checked(char*, uint32_t) { return {}; }
bool TRKAPP_FindRangeRow019D(uint16_t, uint16_t*) { return {}; }
bool TRKAPP_FindPrefixRange(uint16_t, uint8_t*, uint8_t*) { return {}; }
bool TRKAPP_IsPrefixListed(uint16_t) { return {}; }
uint8_t TRKAPP_GetPrefixBlockCount(uint16_t) { return {}; }
uint8_t TRKAPP_GetPrefixGroupBlocks(uint16_t) { return {}; }
bool TRKAPP_GetFleetRecord(TRKAPP_FleetRecord*, uint32_t) { return {}; }
uint32_t TRKAPP_GetFleetIndexNumber(const TRKAPP_Address*) { return {}; }
bool TRKAPP_FindStatusCode0187(uint32_t, uint16_t*, uint8_t*) { return {}; }
uint8_t TRKAPP_GetProtocol(void) { return {}; }
void TRKAPP_SetProtocol(uint32_t) {}
uint8_t TRKAPP_GetSelectionKind(void) { return {}; }
uint16_t TRKAPP_GetSelectionIndex(void) { return {}; }
void TRKAPP_NetCacheResetForTest(void) {}
}
