// Placeholder: being built.
#include "net/ipif.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
uint16_t IPIF_Add(IPIF_LinkOutput* output) { return 0; }
void IPIF_ConfigureQueue(uint16_t index, uint16_t limit, uint32_t lifetime_s) {}
void IPIF_SetAddress(uint16_t index, uint32_t address) {}
void IPIF_SetNetmask(uint16_t index, uint32_t netmask) {}
void IPIF_SetGateway(uint16_t index, uint32_t gateway) {}
void IPIF_SetMtu(uint16_t index, uint16_t mtu) {}
void IPIF_SetUp(uint16_t index) {}
void IPIF_SetDown(uint16_t index) {}
void IPIF_Remove(uint16_t index) {}
bool IPIF_IsUp(uint16_t index) { return false; }
void IPIF_SetDefault(uint16_t index) {}
void IPIF_EnableNat(uint16_t index) {}
ipnat_config* IPIF_GetNatConfig(uint16_t index) { return nullptr; }
UTIL_PbufHolder* IPIF_DatagramToHolder(const IPIF_Datagram* datagram) { return nullptr; }
IPIF_Datagram* IPIF_HolderToDatagram(const UTIL_PbufHolder* holder) { return nullptr; }
IPIF_Datagram* IPIF_HolderToDatagramFree(UTIL_PbufHolder* holder) { return nullptr; }
void IPIF_Input(uint16_t index, IPIF_Datagram* datagram) {}
void IPIF_LearnHwAddress(uint16_t index, const IPIF_Datagram* datagram, const uint8_t* hw6) {}
void IPIF_RejectDatagram(uint16_t index, IPIF_Datagram* datagram, uint32_t kind) {}
void IPIF_PostReady(const uint16_t* index) {}
void IPIF_OutputForTest(uint16_t index, const uint8_t* data, uint16_t length) {}
uint16_t IPIF_QueuedForTest(uint16_t index) { return 0; }
bool IPIF_LinkReadyForTest(uint16_t index) { return false; }
bool IPIF_InUseForTest(uint16_t index) { return false; }
bool IPIF_NatEnabledForTest(uint16_t index) { return false; }
uint16_t IPIF_GetDefaultForTest(void) { return 0; }
uint32_t IPIF_GetAddressForTest(uint16_t index) { return 0; }
uint16_t IPIF_GetMtuForTest(uint16_t index) { return 0; }
uint32_t IPIF_IcmpCountForTest(void) { return 0; }
const IPIF_IcmpRecord* IPIF_IcmpAtForTest(uint32_t i) { return nullptr; }
uint32_t IPIF_InputCountForTest(void) { return 0; }
uint16_t IPIF_InputAtForTest(uint32_t i, uint8_t* out, uint16_t max) { return 0; }
uint32_t IPIF_ArpCountForTest(void) { return 0; }
const IPIF_ArpRecord* IPIF_ArpAtForTest(uint32_t i) { return nullptr; }
void IPIF_RefuseInputForTest(bool refuse) {}
void IPIF_ResetForTest(void) {}
}
