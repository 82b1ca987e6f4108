// Path B's channel signalling as the channel indication's switch hands it
// over. A stand-in until the two-path audio module offers it: the call is
// recorded through CP_ReqStandInNote.
#pragma once

struct CP_ChannelSignalling;

extern "C" {
void PERS_ApplyChannelSignalling(const CP_ChannelSignalling* signalling);
}
