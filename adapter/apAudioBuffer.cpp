#include "adapter/apAudioBuffer.h"

namespace {
constexpr SInt32 kInitialSize = 2048;
}

apAudioBuffer::apAudioBuffer() : data(new float[kInitialSize]), size(kInitialSize) {}

apAudioBuffer::~apAudioBuffer() {
    delete[] data;
}

void apAudioBuffer::assureSize(SInt32 n) {
    if (n <= size) return;
    float* grown = new float[size_t(n)]; // allocate first: on failure the old storage stays
    delete[] data;
    data = grown;
    size = n;
}
