// MPT1327 short data messages on the control channel: the application's
// data (octets, BCD digits, 5-bit or 7-bit characters) encoded into a bit
// buffer, sent as a HEAD and data codewords in segments when the system's
// AHYC asks for them, and the delivery of a received message.
#pragma once

#include <cstdint>

#include "mpt1327/procedures/mpt_app_coding.h"

extern "C" {
// Encodes the data message to send and sets its counts.
void MPT_EncodeDataMessage(const MPT_AppDataRecord* record);
// Reads an application data record from its 184-byte big-endian image (u32
// kind, 176 data bytes, u16 length, valid bits, one spare byte).
void MPT_ReadAppDataRecord(const uint8_t* image, MPT_AppDataRecord* out);
// Writes an application data record as its 184-byte big-endian image.
void MPT_WriteAppDataRecord(const MPT_AppDataRecord* record, uint8_t* image);
// Queues the HEAD and the data codewords of the segment the last AHYC asks
// for: 1 when queued, 0 when that segment cannot be served. A message of up
// to 176 bits is sent whole for every AHYC. A longer one goes in segments of
// four data codewords, numbered by the AHYC's bits 46..48: 4 for the first
// (or 5), then one up, modulo 8, for each next; the number of the segment
// last served asks for it again.
uint32_t MPT_SendDataMessage(void);
// Delivers the received message: 1 when something was delivered.
uint32_t MPT_DeliverDataMessage(void);
void MPT_ResetShortData(void);

// The encoded message, for the request procedures: 1 when it needs the long
// form (more than 176 bits); its size class (2 or 3); its data kind; 1 once
// every codeword of it has been queued.
uint32_t MPT_ShortDataIsLongForm(void);
uint32_t MPT_ShortDataSizeClass(void);
uint32_t MPT_ShortDataKind(void);
uint32_t MPT_ShortDataAllSent(void);
}
