#include "host/FileRender.h"
#include "host/Handoff.h"
#include "host/SampleConversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace quillfen::host {
namespace {

constexpr size_t kMaxChannels = 8;

// The first failure of any stage, and the signal to the others to stop.
class Failure {
public:
    explicit Failure(std::vector<Handoff*> handoffs) : mHandoffs(std::move(handoffs)) {}
    void set(std::string message) {
        {
            std::lock_guard lock(mMutex);
            if (mMessage.empty()) mMessage = std::move(message);
        }
        for (Handoff* h : mHandoffs)
            h->abort();
    }
    std::string message() {
        std::lock_guard lock(mMutex);
        return mMessage;
    }

private:
    std::vector<Handoff*> mHandoffs;
    std::mutex mMutex;
    std::string mMessage;
};

// The render thread's part: blocks of the plan through the unit, the plan's events scheduled
// with the block that holds them.
class Renderer {
public:
    Renderer(HostUnit& unit, const FileRenderPlan& plan, size_t inChannels)
        : mUnit(unit), mPlan(plan), mInChannels(inChannels) {
        mEvents.reserve(plan.events.size());
    }
    // Renders frames from in into out (planar, channel pointers), as one render or, when the
    // unit takes fewer events at once than the block holds, several cut at event frames.
    // A tempo change cuts the block at its frame.
    bool render(const float* const* in, float* const* out, size_t frames, std::string& error) {
        if (mPlan.watchInput) mPlan.watchInput(in, frames);
        const auto& tempos = mPlan.tempoChanges;
        size_t done = 0;
        do {
            while (mNextTempo < tempos.size() && tempos[mNextTempo].frame <= mPosition)
                mUnit.setTempo(tempos[mNextTempo++].bpm);
            size_t part = frames - done;
            if (mNextTempo < tempos.size() && tempos[mNextTempo].frame < mPosition + part)
                part = size_t(tempos[mNextTempo].frame - mPosition);
            size_t to = mNext;
            while (to < mPlan.events.size() && mPlan.events[to].frame < mPosition + part)
                ++to;
            std::array<const float*, kMaxChannels> partIn{};
            std::array<float*, kMaxChannels> partOut{};
            for (size_t c = 0; c < mInChannels; ++c)
                partIn[c] = in[c] + done;
            for (size_t c = 0; c < mPlan.outChannels; ++c)
                partOut[c] = out[c] + done;
            const bool rendered =
                span(partIn.data(), partOut.data(), part, mPosition, mNext, to, error);
            mNext = to;
            mPosition += part;
            done += part;
            if (!rendered) return false;
        } while (done < frames);
        return true;
    }
    uint64_t position() const { return mPosition; }
    size_t nextEvent() const { return mNext; }
    size_t nextTempo() const { return mNextTempo; }

private:
    bool span(const float* const* in, float* const* out, size_t frames, uint64_t start, size_t from,
              size_t to, std::string& error) {
        OSStatus status = noErr;
        if (from < to) {
            mEvents.clear();
            for (size_t i = from; i < to; ++i) {
                const ScheduledValue& e = mPlan.events[i];
                AudioUnitParameterEvent event{};
                event.scope = kAudioUnitScope_Global;
                event.parameter = e.id;
                event.eventType = kParameterEvent_Immediate;
                event.eventValues.immediate.bufferOffset = UInt32(e.frame - start);
                event.eventValues.immediate.value = e.value;
                mEvents.push_back(event);
            }
            status = mUnit.schedule(mEvents.data(), UInt32(mEvents.size()));
            if (status == kAudioUnitErr_CannotDoInCurrentContext &&
                mPlan.events[to - 1].frame > mPlan.events[from].frame) {
                // Too many at once: cut the block at an event frame near the middle.
                size_t cut = from + (to - from) / 2;
                while (mPlan.events[cut].frame == start)
                    ++cut;
                const size_t head = size_t(mPlan.events[cut].frame - start);
                std::array<const float*, kMaxChannels> laterIn{};
                std::array<float*, kMaxChannels> laterOut{};
                for (size_t c = 0; c < mInChannels; ++c)
                    laterIn[c] = in[c] + head;
                for (size_t c = 0; c < mPlan.outChannels; ++c)
                    laterOut[c] = out[c] + head;
                return span(in, out, head, start, from, cut, error) &&
                       span(laterIn.data(), laterOut.data(), frames - head, start + head, cut, to,
                            error);
            }
            if (status == kAudioUnitErr_CannotDoInCurrentContext) {
                error = "the unit takes fewer than the " + std::to_string(to - from) +
                        " automation points at frame " + std::to_string(mPlan.events[from].frame) +
                        " in one render (status " + std::to_string(status) + ")";
                return false;
            }
        }
        if (status == noErr) status = mUnit.render(in, out, UInt32(frames));
        if (status != noErr) {
            error = "the render of frames " + std::to_string(start) + " to " +
                    std::to_string(start + frames) + " failed (status " + std::to_string(status) +
                    ")";
            return false;
        }
        return true;
    }

    HostUnit& mUnit;
    const FileRenderPlan& mPlan;
    size_t mInChannels;
    std::vector<AudioUnitParameterEvent> mEvents;
    uint64_t mPosition = 0;
    size_t mNext = 0;
    size_t mNextTempo = 0;
};

// The writer thread's holding place for tail frames that are all below the floor: written
// when a louder frame follows them, dropped at the end. A temporary file without a name, so
// that a long quiet tail takes no memory and nothing is left behind. It lives in the first
// of the folders that takes it; a folder that fails (read-only, full) hands what it held to
// the next.
class QuietFrames {
public:
    explicit QuietFrames(const std::vector<std::string>& folders) : mFolders(folders) {}
    ~QuietFrames() {
        if (mFd >= 0) close(mFd);
    }
    bool hold(const float* interleaved, size_t samples, std::string& error) {
        const size_t bytes = samples * sizeof(float);
        while (true) {
            if (mFd >= 0 && writeAll(mFd, interleaved, bytes, mHeld * sizeof(float))) break;
            if (mFd >= 0) note(mFolders[mFolder], errno);
            if (!moveOn()) {
                error = "a temporary file for the tail could not be written " + mTried;
                return false;
            }
        }
        mHeld += samples;
        return true;
    }
    // Writes what is held to output through buffer, and forgets it; adds the frames to
    // frames.
    bool release(AudioFileWriter& output, std::vector<float>& buffer, size_t channels,
                 uint64_t& frames, std::string& error) {
        size_t at = 0;
        while (at < mHeld) {
            const size_t n = std::min(mHeld - at, buffer.size() / channels * channels);
            if (!readAll(mFd, buffer.data(), n * sizeof(float), at * sizeof(float))) {
                error = "a temporary file of the tail in " + mFolders[mFolder] +
                        " could not be read back (" + std::strerror(errno ? errno : EIO) + ")";
                return false;
            }
            if (!output.write(buffer.data(), n / channels, error)) return false;
            at += n;
            frames += n / channels;
        }
        mHeld = 0;
        return true;
    }

private:
    static bool writeAll(int fd, const void* bytes, size_t size, size_t offset) {
        const char* at = static_cast<const char*>(bytes);
        while (size > 0) {
            const ssize_t n = pwrite(fd, at, size, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                return false;
            }
            at += n, offset += size_t(n), size -= size_t(n);
        }
        return true;
    }
    static bool readAll(int fd, void* bytes, size_t size, size_t offset) {
        char* at = static_cast<char*>(bytes);
        while (size > 0) {
            const ssize_t n = pread(fd, at, size, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return false;
            }
            at += n, offset += size_t(n), size -= size_t(n);
        }
        return true;
    }
    void note(const std::string& folder, int error) {
        mTried +=
            (mTried.empty() ? "in " : " nor in ") + folder + " (" + std::strerror(error) + ")";
    }
    // A file in the next folder that takes one, holding what the last one held.
    bool moveOn() {
        const int from = std::exchange(mFd, -1);
        while (++mFolder < mFolders.size()) {
            const std::string& folder = mFolders[mFolder];
            int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
                std::string name = folder + "/.quillfen-tail.XXXXXX";
                fd = mkostemp(name.data(), O_CLOEXEC);
                if (fd >= 0) unlink(name.c_str());
            }
            if (fd < 0) {
                note(folder, errno);
                continue;
            }
            std::vector<char> buffer(from >= 0 && mHeld > 0 ? 1 << 16 : 0);
            bool copied = true;
            for (size_t at = 0, size = mHeld * sizeof(float); copied && at < size;) {
                const size_t n = std::min(buffer.size(), size - at);
                copied = readAll(from, buffer.data(), n, at) && writeAll(fd, buffer.data(), n, at);
                at += n;
            }
            if (copied) {
                if (from >= 0) close(from);
                mFd = fd;
                return true;
            }
            note(folder, errno);
            close(fd);
        }
        if (from >= 0) close(from);
        return false;
    }

    const std::vector<std::string>& mFolders;
    // The folder of mFd; the folders tried and why each failed, for the message.
    size_t mFolder = size_t(-1);
    std::string mTried;
    int mFd = -1;
    size_t mHeld = 0;
};

} // namespace

bool renderFile(HostUnit& unit, AudioFileReader& input, AudioFileWriter& output,
                const FileRenderPlan& plan, const RenderProgress& progress, std::string& error,
                FileRenderReport* report) {
    const size_t block = plan.blockFrames;
    const size_t inChannels = size_t(input.channels());
    const size_t outChannels = plan.outChannels;
    // The key's channels follow the input's in every buffer of the input side.
    const size_t keyChannels = plan.key ? size_t(plan.key->channels()) : 0;
    const size_t sideChannels = inChannels + keyChannels;
    if (block == 0 || sideChannels > kMaxChannels || outChannels > kMaxChannels) {
        error = input.path() + ": " + std::to_string(inChannels) + " → " +
                std::to_string(outChannels) + " channels in blocks of " + std::to_string(block) +
                " frames cannot be rendered";
        return false;
    }
    // A render shorter than a buffer gets buffers of its own length (the input's frames and
    // the longest tail it may have, in whole blocks): making the full ones present costs a short
    // render more than its audio does.
    const uint64_t known = uint64_t(std::max<int64_t>(input.frames(), 0));
    const uint64_t longest =
        known + std::max(plan.tailFrames, plan.tailFloor > 0 ? plan.tailLimitFrames : 0);
    const size_t capacity = known > 0 && longest < chunkCapacity(block)
                                ? size_t(longest / block + 1) * block
                                : chunkCapacity(block);
    const std::vector<std::string> holdingFolders =
        plan.holdingFolders.empty() ? std::vector<std::string>{P_tmpdir} : plan.holdingFolders;
    Handoff decoded(sideChannels, capacity), rendered(outChannels, capacity);
    Failure failure({&decoded, &rendered});
    FileRenderReport done;

    // Reader: decodes into planar buffers until the input ends, the key beside it.
    uint64_t keyRead = 0;
    bool keyEnded = false;
    const auto readAll = [&] {
        std::array<float*, kMaxChannels> to{};
        for (bool last = false; !last;) {
            Chunk* chunk = decoded.acquireEmpty();
            if (!chunk) return;
            for (size_t c = 0; c < sideChannels; ++c)
                to[c] = chunk->channel(c);
            const size_t frames = input.readPlanar(to.data(), capacity);
            chunk->frames = frames;
            chunk->last = last = frames < capacity;
            done.framesRead += frames;
            size_t keyFrames = 0;
            if (keyChannels > 0 && !keyEnded && frames > 0) {
                keyFrames = plan.key->readPlanar(to.data() + inChannels, frames);
                keyRead += keyFrames;
                keyEnded = keyFrames < frames;
            }
            for (size_t c = inChannels; c < sideChannels; ++c)
                std::fill(to[c] + keyFrames, to[c] + frames, 0.0f);
            decoded.publish(last);
        }
    };

    // Writer: writes the rendered buffers, holding back a quiet end of the tail.
    const auto writeAll = [&] {
        std::vector<float> interleaved(capacity * outChannels), scratch(capacity * outChannels);
        QuietFrames quiet(holdingFolders);
        std::string message;
        std::array<const float*, kMaxChannels> from{};
        for (bool last = false; !last;) {
            Chunk* chunk = rendered.acquireFull();
            if (!chunk) return;
            last = chunk->last;
            const size_t frames = chunk->frames, tailFrom = std::min(chunk->tailFrom, frames);
            const auto at = [&](size_t frame) {
                for (size_t c = 0; c < outChannels; ++c)
                    from[c] = chunk->channel(c) + frame;
                return from.data();
            };
            const auto loud = [&](size_t frame) {
                for (size_t c = 0; c < outChannels; ++c)
                    if (!(std::fabs(chunk->channel(c)[frame]) < plan.tailFloor)) return true;
                return false;
            };
            // Frames written now; the rest are held until a louder frame follows them.
            size_t keep = frames;
            if (plan.tailFloor > 0 && tailFrom < frames && !chunk->cutAtLimit) {
                keep = tailFrom;
                for (size_t f = frames; f > tailFrom; --f)
                    if (loud(f - 1)) {
                        keep = f;
                        break;
                    }
            }
            // Frames are held only in the tail, so nothing is held while input frames come.
            bool ok = output.writePlanar(at(0), tailFrom == frames ? keep : tailFrom, message);
            if (ok && keep > tailFrom) {
                uint64_t released = 0;
                ok = quiet.release(output, scratch, outChannels, released, message) &&
                     output.writePlanar(at(tailFrom), keep - tailFrom, message);
                done.framesWritten += released;
            }
            if (ok && keep < frames) {
                interleave(at(keep), frames - keep, outChannels, interleaved.data());
                ok = quiet.hold(interleaved.data(), (frames - keep) * outChannels, message);
            }
            rendered.release();
            if (!ok) {
                failure.set(message);
                return;
            }
            done.framesWritten += keep;
        }
    };

    // The caller's thread renders; what it needs is allocated before the file threads start.
    Renderer renderer(unit, plan, sideChannels);
    const uint64_t total = known > 0 ? known + plan.tailFrames : 0;
    uint64_t nextProgress = 0;
    const auto reportProgress = [&](bool now) {
        if (!progress || !(now || renderer.position() >= nextProgress)) return;
        nextProgress = renderer.position() + capacity;
        progress(renderer.position(), std::max(total, renderer.position()));
    };
    std::vector<float> silence(block * sideChannels, 0.0f);
    Chunk* out = nullptr;
    std::string message;
    message.reserve(256);
    bool ok = true;
    // The tail's frames rendered, and where its last frame at or above the floor ends (0:
    // none yet); the fade before the limit, and the largest magnitude in the last quietFrames
    // before the limit. An echo with gaps (a short sound under full feedback) may be silent
    // just where the limit falls: it still sounds there if it sounded within that window.
    uint64_t tailDone = 0, loudEnd = 0;
    const bool extends =
        plan.tailFloor > 0 && plan.tailLimitFrames >= plan.tailFrames && plan.tailLimitFrames > 0;
    const uint64_t tailLimit = extends ? plan.tailLimitFrames : plan.tailFrames;
    const uint64_t fadeFrom =
        extends && plan.fadeFrames < tailLimit ? tailLimit - plan.fadeFrames : tailLimit;
    const uint64_t lastWindow = tailLimit > plan.quietFrames ? tailLimit - plan.quietFrames : 0;
    float peakNearLimit = 0;
    const auto followTail = [&](float* const* frames, size_t count) {
        for (size_t f = 0; f < count; ++f) {
            const uint64_t at = tailDone + f;
            float peak = 0;
            for (size_t c = 0; c < outChannels; ++c)
                peak = std::max(peak, std::fabs(frames[c][f]));
            if (peak >= plan.tailFloor) loudEnd = at + 1;
            if (at >= lastWindow) peakNearLimit = std::max(peakNearLimit, peak);
            if (at < fadeFrom) continue;
            // A straight line from full level down to 0 at the limit's last frame.
            const float gain = float(tailLimit - 1 - at) / float(tailLimit - fadeFrom);
            for (size_t c = 0; c < outChannels; ++c)
                frames[c][f] *= gain;
        }
        tailDone += count;
    };
    // Renders frames into the current output buffer, a new one when it has no room left.
    const auto renderInto = [&](const float* const* in, size_t frames, bool tail) {
        if (out && out->frames + frames > out->capacity) {
            rendered.publish(false);
            out = nullptr;
        }
        if (!out) {
            if (!(out = rendered.acquireEmpty())) return false;
            out->frames = 0;
            out->tailFrom = out->capacity;
            out->cutAtLimit = false;
            out->last = false;
        }
        if (tail) out->tailFrom = std::min(out->tailFrom, out->frames);
        std::array<float*, kMaxChannels> to{};
        for (size_t c = 0; c < outChannels; ++c)
            to[c] = out->channel(c) + out->frames;
        if (!renderer.render(in, to.data(), frames, message)) {
            failure.set(input.path() + ": " + message);
            return false;
        }
        if (tail && extends) followTail(to.data(), frames);
        out->frames += frames;
        reportProgress(false);
        return true;
    };

    // The file threads, each stopping the render when memory is refused it (the message fits
    // a string's own storage: nothing more is allocated to say it). Whichever way this thread
    // leaves, a thread still running is stopped and joined first.
    const auto stopping = [&failure](auto body) {
        return [&failure, body] {
            try {
                body();
            } catch (const std::bad_alloc&) {
                failure.set("out of memory");
            }
        };
    };
    struct Stages {
        Failure& failure;
        std::thread reader, writer;
        ~Stages() {
            if (!reader.joinable() && !writer.joinable()) return;
            failure.set("the render stopped");
            if (reader.joinable()) reader.join();
            if (writer.joinable()) writer.join();
        }
    } stages{failure, {}, {}};
    try {
        stages.reader = std::thread(stopping(readAll));
        stages.writer = std::thread(stopping(writeAll));
    } catch (const std::system_error& e) {
        failure.set("cannot start a thread: " + std::string(std::strerror(e.code().value())));
        error = failure.message();
        return false;
    }
    std::thread& reader = stages.reader;
    std::thread& writer = stages.writer;

    for (bool last = false; ok && !last;) {
        Chunk* chunk = decoded.acquireFull();
        // Within the input (the reader's last buffer ends the loop), none means another stage
        // failed and aborted the render.
        if (!chunk) {
            ok = false;
            break;
        }
        last = chunk->last;
        std::array<const float*, kMaxChannels> from{};
        for (size_t at = 0; ok && at < chunk->frames; at += block) {
            const size_t frames = std::min(block, chunk->frames - at);
            for (size_t c = 0; c < sideChannels; ++c)
                from[c] = chunk->channel(c) + at;
            ok = renderInto(from.data(), frames, false);
        }
        decoded.release();
    }
    if (!ok) failure.set("the render stopped");
    reader.join();
    std::string inputProblem;
    if (ok && !input.complete(done.framesRead, inputProblem) && !plan.keepPartial) {
        failure.set(inputProblem);
        ok = false;
    }
    // A key that ended before the input: at its real end, or at a failed read.
    std::string keyProblem;
    if (ok && keyEnded && !plan.key->complete(keyRead, keyProblem)) {
        failure.set(keyProblem);
        ok = false;
    }
    std::array<const float*, kMaxChannels> zeros{};
    for (size_t c = 0; c < sideChannels; ++c)
        zeros[c] = silence.data() + c * block;
    // The tail: plan.tailFrames, then on while the echo sounds within the last quietFrames.
    for (uint64_t left = plan.tailFrames; ok && left > 0;) {
        const size_t frames = size_t(std::min<uint64_t>(block, left));
        ok = renderInto(zeros.data(), frames, true);
        left -= frames;
    }
    while (ok && extends && tailDone < tailLimit && loudEnd > 0 &&
           tailDone - loudEnd < plan.quietFrames)
        ok =
            renderInto(zeros.data(), size_t(std::min<uint64_t>(block, tailLimit - tailDone)), true);
    const bool cutAtLimit = ok && extends && tailDone == tailLimit && loudEnd > 0 &&
                            tailDone - loudEnd < plan.quietFrames;
    if (ok && !out) ok = (out = rendered.acquireEmpty()) != nullptr;
    if (ok) {
        out->cutAtLimit = cutAtLimit;
        out->last = true;
        rendered.publish(true);
        reportProgress(true);
    } else {
        failure.set("the render stopped");
    }
    writer.join();

    done.framesRendered = renderer.position();
    done.eventsNotReached = plan.events.size() - renderer.nextEvent();
    if (done.eventsNotReached > 0) done.firstNotReached = plan.events[renderer.nextEvent()].frame;
    if (renderer.nextTempo() < plan.tempoChanges.size()) {
        const uint64_t first = plan.tempoChanges[renderer.nextTempo()].frame;
        done.firstNotReached =
            done.eventsNotReached > 0 ? std::min(done.firstNotReached, first) : first;
        done.eventsNotReached += plan.tempoChanges.size() - renderer.nextTempo();
    }
    done.inputProblem = inputProblem;
    if (cutAtLimit) done.levelAtLimit = peakNearLimit;
    if (report) *report = done;
    error = failure.message();
    if (!error.empty()) return false;
    return output.close(error);
}

} // namespace quillfen::host
