// The receiver's live state as the receive-path control reads it.
#pragma once

extern "C" {
// The front end's receiver state (bits 0..2 of register 5) is 2: receiving.
bool RF_RxStatusIsTwo(void);
}
