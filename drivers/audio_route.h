// Audio routing: the twelve audio clients, the codec register image (loaded
// by the DSP from message 25), the signalling modem path and the codec
// setters. Functions run in their callers' tasks; flushes serialise on the
// audio mutex.
#pragma once

#include <cstdint>

inline constexpr uint32_t IO_AUDIO_CLIENTS = 12;
inline constexpr uint32_t IO_CODEC_IMAGE_BYTES = 104;
inline constexpr uint32_t IO_CODEC_PENDING_MAX = 74;

extern "C" {
// ---- clients
void IO_AudioRequestClient(uint32_t client);
void IO_AudioReleaseClient(uint32_t client);
void IO_AudioResetClients(void);
uint32_t IO_AudioIsClientActive(uint32_t client);
void IO_AudioApplyClientRequests(void);       // transmitter-on column
void IO_AudioApplyTxOffClientRequests(void);  // transmitter-off column
void IO_AudioApplyClient8(void);

// ---- codec image
void IO_AudioInit(void);
// The audio settings' changed flag (set by the test console after it
// changes the volume byte; nothing in this system clears it but a reset).
void IO_MarkAudioSettingChanged(void);
uint8_t IO_AudioSettingChanged(void);
void IO_CodecEnterMode1(void);
void IO_CodecEnterMode2(void);
void IO_CodecDisableWrites(void);
void IO_CodecApplyMode1Blocks(void);
void IO_CodecApplyMode2Blocks(void);
void IO_CodecApplyCurrentMode(void);
void IO_CodecSelectVariantA(void);
void IO_CodecSelectVariantB(void);
void IO_AudioSetFlagA(uint32_t value);
void IO_AudioRxInjectionHigh(void);
void IO_AudioRxInjectionLow(void);
uint32_t DSP_SendMsg123Pair(void);
void DSP_SendMsg123Three(void);
void DSP_SendMsg123Zero(void);

// ---- signalling modem path
void IO_AudioSetModemTones(uint16_t mode, uint16_t tone1, uint16_t tone2);
void IO_AudioSetModemLevel(uint16_t mode, uint16_t value);
void IO_AudioSetDefaultModemLevel(uint16_t level);
void IO_AudioSetModemTxParams(uint16_t value, uint32_t count, const uint16_t* words);
void IO_AudioSetModemSetting(uint16_t value);
// The preamble length in bits of the next modem transmission: word 7 of the
// level record, as IO_AudioSetModemSetting.
void IO_AudioSetModemPreamble(uint16_t bits);
// Stores the modem receive set-up as the configuration record and marks it
// present: {rate, sync word count, sync word 1, sync word 2, spare, 0x1333,
// 0x2000, start mark (written by each send), word 8 (1 MPT1327, 0 the FFSK
// link), modem mode}.
void IO_AudioSetModemRxParams(const uint16_t params[10]);
// Stores the modem transmit set-up as the level record and marks it present:
// words 0, 1, 7 and 8 of the record; the transmit count and words (2-6) are
// cleared.
void IO_AudioSetModemTxSetup(const uint16_t setup[9]);
bool IO_AudioIsModemMode1(void);
void IO_AudioSendModemConfig(void);  // client 4's hook
void IO_AudioSendModemLevel(void);   // client 5's hook
void IO_AudioEnterModemRx(void);
void IO_AudioEnterModemTx(void);
void IO_AudioLeaveModemTx(void);
void IO_AudioModemOff(void);
uint16_t IO_AudioGetModemMode(void);
uint32_t IO_AudioGetModemPath(void);
// After a signalling reception: with the signalling's receive modem logging
// on, audio client 4 must be active (a fatal stop otherwise).
void IO_AudioModemRxDone(void);
// 1 when the modem path query (IO_AudioGetModemPath) answers 2 (modem
// transmit).
uint8_t IO_AudioCheck2(void);
// Each posts one routing step to the "IO_HI task" (around the end of a
// stopped DMR transmission); the steps have no effect of their own and are
// counted: IO_AudioRoutingStepsRun ('A' or 'B') gives how many ran.
void IO_PostAudioStepA(void);
void IO_PostAudioStepB(void);
uint32_t IO_AudioRoutingStepsRun(char step);
// The stop step of the audio routing when the transceiver stops: a
// documented least form (nothing gives it an effect), recorded in the
// stand-ins' call log.
void AUDIO_RoutingStop(void);
uint32_t IO_AudioModemSend(uint16_t count, const uint16_t* data);
void IO_AudioStartModemRxOutput(void);
void IO_AudioStartClient4Output(void);
void IO_AudioStartClient5Output(void);
uint16_t IO_AudioGetModemOption(void);
void IO_AudioSetModemOption(uint16_t value);

// ---- codec setters (bit 7 of the named image bytes; the caller flushes)
void IO_CodecOn63_69_70Off64(void);
void IO_CodecOn64Off63_69_70(void);
void IO_CodecOn63_68_70Off64(void);
void IO_CodecOn64Off63_68_70(void);
void IO_CodecOn89(void);
void IO_CodecOff89(void);
void IO_CodecOn88Off89(void);
void IO_CodecOn89Off88(void);
void IO_CodecOn87_88Off89(void);
void IO_CodecOn89Off87_88(void);
void IO_CodecOn86_88Off89(void);
void IO_CodecOn89Off86_88(void);
#define IO_CODEC_ON_OFF(n) void IO_CodecOn##n(void); void IO_CodecOff##n(void);
IO_CODEC_ON_OFF(92) IO_CODEC_ON_OFF(98) IO_CODEC_ON_OFF(56) IO_CODEC_ON_OFF(99) IO_CODEC_ON_OFF(93)
IO_CODEC_ON_OFF(94) IO_CODEC_ON_OFF(80) IO_CODEC_ON_OFF(79) IO_CODEC_ON_OFF(95) IO_CODEC_ON_OFF(83)
IO_CODEC_ON_OFF(100)
#undef IO_CODEC_ON_OFF
void IO_CodecOn53Unless(void);
void IO_CodecOff53(void);
void IO_CodecOn77_78_81(void);
void IO_CodecOff77_78_81(void);
void IO_CodecOn54Off55(void);
void IO_CodecOn55Off54(void);
void IO_CodecOn55Off58(void);
void IO_CodecOn55Off61(void);
void IO_CodecOn55Off71(void);
void IO_CodecOn55Off59(void);
void IO_CodecOff60Latch(void);
void IO_CodecRequestLatch(void);
void IO_CodecLatch(void);
void IO_CodecUnlatch(void);
void IO_CodecCancelLatch(void);
void IO_CodecOn58Off55(void);
void IO_CodecOn60(void);
void IO_CodecOn61Off55(void);
void IO_CodecOn71Off55(void);
void IO_CodecOn59Off55(void);
void IO_CodecOn65UnlessLatched(void);
void IO_CodecByte65ByFlagA(void);
void IO_CodecOff65(void);
void IO_CodecOff67(void);
void IO_CodecOn67(void);
void IO_CodecSelect91(void);
void IO_CodecSelect96(void);
void IO_CodecOn97(void);
void IO_CodecOff97(void);
void IO_CodecApply91Or96(void);
void IO_CodecSourceB(uint32_t mode);
void IO_CodecSourceA(void);
void IO_CodecSourceBOff(void);
void IO_CodecSourceAOff(void);
void IO_CodecSignallingOn(void);
void IO_CodecSignallingOff(void);
bool IO_CodecIsSignalling(void);

// ---- route selection, tone path, outputs and the fixed level (applied by
// the next mode flush or IO_CodecApplyCurrentMode)
void IO_CodecSelectRoute(uint32_t route);  // 0 route A, 1 route B
void IO_CodecRestoreRoute(void);           // default route value 12
uint32_t IO_CodecGetRoute(void);
void IO_CodecTonePathSelect(void);
void IO_CodecTonePathEnable(void);
void IO_CodecTonePathDeselect(void);
void IO_CodecTonePathDisable(void);
// Bit 7 of codec register 24 (image byte 52, the mode-2 block's first row),
// the receive-audio gate's unmute bit.
void IO_CodecClearReg24Bit7(void);
void IO_CodecSetReg24Bit7(void);
void IO_CodecOutput8On(void);
void IO_CodecOutput8Off(void);
void IO_CodecOutputsOn(void);
void IO_CodecOutputsOff(void);
uint8_t IO_CodecIsFixedLevel(void);
void IO_CodecClearFixedLevel(void);
void IO_CodecSetFixedLevelForTest(bool on);

// ---- the test console's audio switches (each applies the image at once)
// The audio processing settings, one bit each in the image.
inline constexpr uint8_t IO_AUDIO_SWITCH_DE = 0x01;
inline constexpr uint8_t IO_AUDIO_SWITCH_RH = 0x02;
inline constexpr uint8_t IO_AUDIO_SWITCH_EX = 0x04;
inline constexpr uint8_t IO_AUDIO_SWITCH_PE = 0x08;
inline constexpr uint8_t IO_AUDIO_SWITCH_CO = 0x10;
// The test routing presets: path A variant 1 or 2, path B variant 1 or 2
// (one variant per path at a time).
inline constexpr uint8_t IO_TEST_ROUTING_A1 = 0x01;
inline constexpr uint8_t IO_TEST_ROUTING_A2 = 0x02;
inline constexpr uint8_t IO_TEST_ROUTING_B1 = 0x04;
inline constexpr uint8_t IO_TEST_ROUTING_B2 = 0x08;
void IO_AudioSwitchDE(uint32_t on);
void IO_AudioSwitchRH(uint32_t on);
void IO_AudioSwitchEX(uint32_t on);
void IO_AudioSwitchPE(uint32_t on);
void IO_AudioSwitchCO(uint32_t on);
void IO_AudioTestSwitchOn(void);
void IO_AudioTestSwitchOff(void);
bool IO_AudioTestSwitchIsOn(void);
uint8_t IO_AudioProcessingSwitches(void);
uint8_t IO_AudioTestRouting(void);
void PERS_AudioTestCodecA1(void);
void PERS_AudioTestCodecA2(void);
void PERS_AudioTestCodecA1Off(void);
void PERS_AudioTestCodecA2Off(void);
void PERS_AudioTestCodecB1(void);
void PERS_AudioTestCodecB2(void);

// ---- tests: the image as it is, and a byte set without a setter
uint8_t IO_CodecImageByte(uint32_t offset);
void IO_CodecSetImageByteForTest(uint32_t offset, uint8_t value);
uint32_t IO_CodecMode(void);
uint32_t IO_CodecAudioModeValue(void);
void IO_AudioResetForTest(void);
// Word w (0..8) of the modem level record.
uint16_t IO_AudioModemLevelWordForTest(uint32_t w);
}
