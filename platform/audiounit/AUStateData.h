// The parameter blocks under a saved state's "data" key, read with every length checked. The
// unit's RestoreState and a host's preset reading share this one reader. Layout, all
// big-endian: scope, element and count (32-bit unsigned each), then count entries of
// parameter ID (32-bit unsigned) and value (32-bit IEEE float); blocks follow one another
// with no header or padding. Any thread; no allocation.
#pragma once

#include "platform/corefoundation/MacTypes.h"

#include <cstddef>
#include <cstring>

// One block; entries points into the data it was read from.
struct AUStateBlock {
    size_t offset = 0; // of the block's header, in bytes from the start of the data
    UInt32 scope = 0, element = 0, count = 0;
    const UInt8* entries = nullptr;

    UInt32 EntryID(UInt32 i) const { return BigEndian32(entries + size_t(i) * kEntryBytes); }
    Float32 EntryValue(UInt32 i) const {
        const UInt32 bits = BigEndian32(entries + size_t(i) * kEntryBytes + 4);
        Float32 value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    static constexpr size_t kHeaderBytes = 12; // scope, element, count
    static constexpr size_t kEntryBytes = 8;   // parameter ID, value
    static UInt32 BigEndian32(const UInt8* p) {
        return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
    }
};

class AUStateBlockReader {
public:
    enum Fault { kNoFault, kShortHeader, kPastEnd };

    AUStateBlockReader(const UInt8* bytes, size_t length) : mBytes(bytes), mLength(length) {}

    // The next block. False at the end of the data, or at a fault (GetFault says which); at
    // a fault the block's offset is where it lies, and at kPastEnd its header is filled in.
    bool Next(AUStateBlock& block) {
        if (mAt >= mLength || mFault != kNoFault) return false;
        block.offset = mAt;
        if (mLength - mAt < AUStateBlock::kHeaderBytes) {
            mFault = kShortHeader;
            return false;
        }
        block.scope = AUStateBlock::BigEndian32(mBytes + mAt);
        block.element = AUStateBlock::BigEndian32(mBytes + mAt + 4);
        block.count = AUStateBlock::BigEndian32(mBytes + mAt + 8);
        mAt += AUStateBlock::kHeaderBytes;
        if (block.count > (mLength - mAt) / AUStateBlock::kEntryBytes) {
            mFault = kPastEnd;
            return false;
        }
        block.entries = mBytes + mAt;
        mAt += size_t(block.count) * AUStateBlock::kEntryBytes;
        return true;
    }
    Fault GetFault() const { return mFault; }

private:
    const UInt8* mBytes;
    size_t mLength;
    size_t mAt = 0;
    Fault mFault = kNoFault;
};
