// The allocation probe of the quillfen command (see AllocationCounter.cpp).
#pragma once

#include "host/Validator.h"

namespace quillfen::cli {
extern const host::AllocationProbe kAllocationProbe;
} // namespace quillfen::cli
