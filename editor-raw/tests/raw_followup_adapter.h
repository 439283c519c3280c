#pragma once
// The tests use the program's own hand-over from the decoders to the decode follow-up.
#include "raw_handover.h"
