// In-memory port kinds: the pipe (far end = two plain functions) and the
// broadcast group (what one member writes reaches every other member).
// Any task (the rings change under the scheduler lock).
#pragma once

#include <cstdint>

#include "drivers/port.h"

inline constexpr uint16_t PIPE_RING = 600;
inline constexpr uint16_t BROADCAST_RING = 600;
inline constexpr uint8_t BROADCAST_NO_WRITER = 0xFF;

// Error codes.
inline constexpr uint32_t PIPE_ERR_ZERO_COUNT = 380;
inline constexpr uint32_t BROADCAST_ERR_ZERO_COUNT = 381;
inline constexpr uint32_t BROADCAST_ERR_BAD_MEMBER = 382;
inline constexpr uint32_t BROADCAST_ERR_NOT_LISTED = 383;

typedef void PORT_PipeReader(uint8_t* buffer, uint16_t length);  // the reader frees the buffer

extern "C" {
// The one pipe port of the radio, created by the "PERS task" start (a
// second creation is a fatal stop); its rings come with the first open.
void PORT_CreatePipePort(void);
void PORT_PipeInject(const uint8_t* data, uint16_t length);
void PORT_PipeSetReader(uint16_t chunk_size, PORT_PipeReader* reader);
void PORT_PipeReaderDone(void);
// Hands the next chunk of the pipe's transmit ring to the reader (runs in
// the "PERS task").
void PORT_PipeDrain(void* unused);
// Makes the list the broadcast group (slot 17; reached through PORT_WriteToPorts).
void PORT_BroadcastSetGroup(PORT_Port* first, PORT_Port** list, uint8_t count);
// Start state of both kinds (a new boot in tests).
void PORT_PipeResetForTest(void);
}
