// Gated channel requests: other data modules ask call processing for the
// channel through this module, by one of four request types. A request goes
// out (0x1809 through the request slots) only when the current channel's
// flags allow its type; its caller hears the outcome through two callbacks.
// The module also holds the per-channel data flags other modules read.
// "PERS task".
#pragma once

#include <cstdint>

// (object, slot)
typedef void RDS_GatedAcceptFn(void* object, uint8_t slot);
// (object, slot, failed flag, code)
typedef void RDS_GatedResultFn(void* object, uint8_t slot, uint8_t failed, uint32_t code);

inline constexpr uint32_t RDS_PARAM_TYPE0_ALLOWED = 0x01151C;
inline constexpr uint32_t RDS_PARAM_TYPE1_ALLOWED = 0x01151D;
inline constexpr uint32_t RDS_PARAM_TYPE2_ALLOWED = 0x01151E;
inline constexpr uint32_t RDS_PARAM_RF_CHECK = 0x01151F;
inline constexpr uint32_t RDS_PARAM_REQUESTS_PERMITTED = 0x011519;
// The flags read without configuration database 1.
inline constexpr uint32_t RDS_FATAL_GATED_CONFIG = 1120;

extern "C" {
void RDS_LoadChannelDataFlags(uint16_t entry);
void RDS_ResetChannelDataFlags(void);
uint8_t RDS_ChannelFlag1151C(void);
uint8_t RDS_ChannelFlag1151D(void);
uint8_t RDS_ChannelFlag1151E(void);
uint8_t RDS_ChannelFlag1151F(void);
bool RDS_StartGatedRequest(uint32_t type, void* object, RDS_GatedAcceptFn* accept, RDS_GatedResultFn* result,
                           uint8_t* slot);
uint8_t RDS_IsGatedRequestBusy(void);
// The failure code of a status or refused reply's status word.
uint32_t RDS_GatedFailureCode(uint32_t status);
}
