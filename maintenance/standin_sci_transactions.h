// Stand-in until subsystem 22 (the serial command interface) is built: its
// simple transaction starter, deferred action and emergency note. The starter does what the
// interface's own will do: a data transaction whose context start and end
// call the two functions given; the deferred action is run at once only
// when nothing waits for it (the interface's mode word is not modelled, so
// nothing is deferred).
// "PERS task".
#pragma once

#include <cstdint>

typedef void SCI_TransactionFunction(void);
typedef void SCI_DeferredFunction(void);

extern "C" {
// (a, b): the requester's node and sub-address; kind: the context type;
// flag and the ignored word are passed through to nothing.
void SCI_StartSimpleTransaction(uint8_t a, uint8_t b, uint32_t kind, uint16_t channel, uint32_t value, uint8_t flag,
                                uint32_t ignored, SCI_TransactionFunction* start, SCI_TransactionFunction* end);
void SCI_DeferAction(SCI_DeferredFunction* function);
// Stores the emergency profile's alarm-limit option (0x13522) for the
// interface.
void SCI_NoteEmergency(uint8_t option);
// ---- tests
uint32_t SCI_GetSimpleTransactionCount(void);
}
