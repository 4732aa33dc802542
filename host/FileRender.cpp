#include "host/FileRender.h"
#include "host/Handoff.h"
#include "host/SampleConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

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
    bool render(const float* const* in, float* const* out, size_t frames, std::string& error) {
        size_t to = mNext;
        while (to < mPlan.events.size() && mPlan.events[to].frame < mPosition + frames)
            ++to;
        const bool rendered = span(in, out, frames, mPosition, mNext, to, error);
        mNext = to;
        mPosition += frames;
        return rendered;
    }
    uint64_t position() const { return mPosition; }
    size_t nextEvent() const { return mNext; }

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
                        " automation points at frame " + std::to_string(start) +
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
};

// The writer thread's holding place for tail frames that are all below the floor: written
// when a louder frame follows them, dropped at the end. A temporary file, so that a long
// quiet tail takes no memory.
class QuietFrames {
public:
    ~QuietFrames() {
        if (mFile) std::fclose(mFile);
    }
    bool hold(const float* interleaved, size_t samples) {
        if (!mFile && !(mFile = std::tmpfile())) return false;
        mHeld += samples;
        return std::fwrite(interleaved, sizeof(float), samples, mFile) == samples;
    }
    // Writes what is held to output through buffer, and forgets it; adds the frames to
    // frames.
    bool release(AudioFileWriter& output, std::vector<float>& buffer, size_t channels,
                 uint64_t& frames, std::string& error) {
        if (mHeld == 0) return true;
        std::rewind(mFile);
        while (mHeld > 0) {
            const size_t n = std::min(mHeld, buffer.size() / channels * channels);
            if (std::fread(buffer.data(), sizeof(float), n, mFile) != n) {
                error = "a temporary file of the tail could not be read back";
                return false;
            }
            if (!output.write(buffer.data(), n / channels, error)) return false;
            mHeld -= n;
            frames += n / channels;
        }
        std::rewind(mFile);
        return true;
    }

private:
    std::FILE* mFile = nullptr;
    size_t mHeld = 0;
};

} // namespace

bool renderFile(HostUnit& unit, AudioFileReader& input, AudioFileWriter& output,
                const FileRenderPlan& plan, const RenderProgress& progress, std::string& error,
                FileRenderReport* report) {
    const size_t block = plan.blockFrames;
    const size_t inChannels = size_t(input.channels());
    const size_t outChannels = plan.outChannels;
    if (block == 0 || inChannels > kMaxChannels || outChannels > kMaxChannels) {
        error = input.path() + ": " + std::to_string(inChannels) + " → " +
                std::to_string(outChannels) + " channels in blocks of " + std::to_string(block) +
                " frames cannot be rendered";
        return false;
    }
    const size_t capacity = chunkCapacity(block);
    Handoff decoded(inChannels, capacity), rendered(outChannels, capacity);
    Failure failure({&decoded, &rendered});
    FileRenderReport done;

    // Reader: decodes into planar buffers until the input ends.
    std::thread reader([&] {
        std::array<float*, kMaxChannels> to{};
        for (bool last = false; !last;) {
            Chunk* chunk = decoded.acquireEmpty();
            if (!chunk) return;
            for (size_t c = 0; c < inChannels; ++c)
                to[c] = chunk->channel(c);
            const size_t frames = input.readPlanar(to.data(), capacity);
            chunk->frames = frames;
            chunk->last = last = frames < capacity;
            done.framesRead += frames;
            decoded.publish(last);
        }
    });

    // Writer: writes the rendered buffers, holding back a quiet end of the tail.
    std::thread writer([&] {
        std::vector<float> interleaved(capacity * outChannels), scratch(capacity * outChannels);
        QuietFrames quiet;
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
            if (plan.tailFloor > 0 && tailFrom < frames) {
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
                if (!quiet.hold(interleaved.data(), (frames - keep) * outChannels))
                    ok = false, message = "a temporary file for the tail could not be written";
            }
            rendered.release();
            if (!ok) {
                failure.set(message);
                return;
            }
            done.framesWritten += keep;
        }
    });

    // The caller's thread renders.
    Renderer renderer(unit, plan, inChannels);
    const uint64_t known = uint64_t(std::max<int64_t>(input.frames(), 0));
    const uint64_t total = known > 0 ? known + plan.tailFrames : 0;
    uint64_t nextProgress = 0;
    const auto reportProgress = [&](bool now) {
        if (!progress || !(now || renderer.position() >= nextProgress)) return;
        nextProgress = renderer.position() + capacity;
        progress(renderer.position(), std::max(total, renderer.position()));
    };
    std::vector<float> silence(block * inChannels, 0.0f);
    Chunk* out = nullptr;
    std::string message;
    bool ok = true;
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
            out->last = false;
        }
        if (tail) out->tailFrom = std::min(out->tailFrom, out->frames);
        std::array<float*, kMaxChannels> to{}, next{};
        for (size_t c = 0; c < outChannels; ++c) {
            to[c] = out->channel(c) + out->frames;
            next[c] = to[c] + frames;
        }
        prefetch(next.data(), outChannels, std::min(frames, out->capacity - out->frames - frames));
        if (!renderer.render(in, to.data(), frames, message)) {
            failure.set(input.path() + ": " + message);
            return false;
        }
        out->frames += frames;
        reportProgress(false);
        return true;
    };

    for (bool last = false; ok && !last;) {
        Chunk* chunk = decoded.acquireFull();
        if (!chunk) break;
        last = chunk->last;
        std::array<const float*, kMaxChannels> from{}, next{};
        for (size_t at = 0; ok && at < chunk->frames; at += block) {
            const size_t frames = std::min(block, chunk->frames - at);
            for (size_t c = 0; c < inChannels; ++c) {
                from[c] = chunk->channel(c) + at;
                next[c] = from[c] + frames;
            }
            prefetch(next.data(), inChannels, std::min(block, chunk->frames - at - frames));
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
    std::array<const float*, kMaxChannels> zeros{};
    for (size_t c = 0; c < inChannels; ++c)
        zeros[c] = silence.data() + c * block;
    for (uint64_t left = plan.tailFrames; ok && left > 0;) {
        const size_t frames = size_t(std::min<uint64_t>(block, left));
        ok = renderInto(zeros.data(), frames, true);
        left -= frames;
    }
    if (ok && !out) ok = (out = rendered.acquireEmpty()) != nullptr;
    if (ok) {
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
    done.inputProblem = inputProblem;
    if (report) *report = done;
    error = failure.message();
    if (!error.empty()) return false;
    return output.close(error);
}

} // namespace quillfen::host
