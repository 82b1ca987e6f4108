// What the codeword classifier reads of the MPT1327 stack: its message
// descriptors (each starting with the match mask and pattern of one class
// row, in the classifier's row order) and its two filter flags, of which
// only bit 0 counts: MPT_CcFilterFlag keeps on a control channel only rows
// with the control-mode bit, MPT_TcFilterFlag keeps off it only rows with a
// traffic-mode word.
//
// Stand-in until the MPT1327 stack is built: the descriptors hold only the
// match bytes, and tests set the flags directly.
#pragma once

#include <cstdint>

#include "signalling/codeword/sig_codeword.h"

struct MPT_MessageDescriptor {
    SIG_CodewordMatch match;
};

extern "C" {
extern const MPT_MessageDescriptor MPT_CodewordDescriptors[SIG_CODEWORD_CLASS_ROWS];
extern uint8_t MPT_CcFilterFlag;
extern uint8_t MPT_TcFilterFlag;
}
