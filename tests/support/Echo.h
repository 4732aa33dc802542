// Where an echo lands: the frames from an impulse to the first later frame that sounds.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace quillfen::test {

// Frames from the impulse at frame impulse to the first later frame of out louder than floor;
// 0 when none is. A floor of 0 finds the first frame that is not silent.
inline size_t echoLag(const std::vector<float>& out, size_t impulse, float floor = 1e-3f) {
    for (size_t i = impulse + 1; i < out.size(); ++i)
        if (std::fabs(out[i]) > floor) return i - impulse;
    return 0;
}

} // namespace quillfen::test
