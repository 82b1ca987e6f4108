// Stand-in until the vote member list, the channel-check machine, the vote
// traces and the vote-scan requests land: their interfaces, with recording
// bodies in standin_wt-i32b.cpp.
#pragma once

#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_trace.h"
