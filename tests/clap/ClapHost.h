// A small CLAP host for the tests: loads a plug-in file, lists its plug-ins, and drives one
// instance as a host's main and audio threads would (here both the caller's): parameters and
// state through the extensions, blocks through process with the events and transport given.
#pragma once

#include "clap/ClapInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::claptest {

// The extensions a plug-in may offer that the tests ask about.
inline constexpr const char* kKnownExtensions[] = {
    "clap.audio-ports",   "clap.params",           "clap.state",       "clap.latency",
    "clap.tail",          "clap.render",           "clap.gui",         "clap.note-ports",
    "clap.timer-support", "clap.posix-fd-support", "clap.preset-load", "clap.thread-pool"};

class ClapFile {
public:
    // Loads path and calls its entry's init; null with a message when either fails.
    static std::unique_ptr<ClapFile> load(const std::string& path, std::string& error);
    ~ClapFile();
    ClapFile(const ClapFile&) = delete;
    ClapFile& operator=(const ClapFile&) = delete;

    const clap_plugin_entry& entry() const { return *mEntry; }
    std::vector<const clap_plugin_descriptor*> descriptors() const;
    const clap_plugin_factory* factory() const;

private:
    ClapFile() = default;
    void* mLibrary = nullptr;
    const clap_plugin_entry* mEntry = nullptr;
};

// A parameter change at a frame of a block.
struct ParamEvent {
    uint32_t frame;
    clap_id id;
    double value;
};

class ClapInstance {
public:
    // Creates and initialises the plug-in with id, and activates it at rate with blocks of at
    // most maxFrames when rate > 0; null with a message on failure.
    static std::unique_ptr<ClapInstance> create(const ClapFile& file, const std::string& id,
                                                double rate, uint32_t maxFrames,
                                                std::string& error);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    const clap_plugin& plugin() const { return *mPlugin; }
    uint32_t channels() const { return mChannels; }
    template <typename T> const T* extension(const char* id) const {
        return static_cast<const T*>(mPlugin->get_extension(mPlugin, id));
    }

    bool activate(double rate, uint32_t maxFrames);
    void deactivate();

    // One block: inputs, outputs and keys (null: no key buffers) as channel pointers; events
    // in frame order; transport null for none. With outEvents, the plug-in's events are kept
    // there (their header and value); with allocations, operator new calls inside the
    // plug-in's process are added to it. Returns the process status.
    clap_process_status process(float* const* inputs, float* const* keys, float* const* outputs,
                                uint32_t frames, const std::vector<ParamEvent>& events = {},
                                const clap_event_transport* transport = nullptr,
                                const std::vector<const clap_event_header*>& extra = {},
                                std::vector<clap_event_param_value>* outEvents = nullptr,
                                long* allocations = nullptr);
    // params.flush with the events (frames ignored); the plug-in's events as above.
    void flush(const std::vector<ParamEvent>& events,
               std::vector<clap_event_param_value>* outEvents = nullptr);

    double value(clap_id id) const;
    std::vector<double> values() const;
    std::vector<uint8_t> saveState() const;
    // Loads the bytes, read in chunks of at most chunk bytes; with failAt, the stream reports
    // an error once that many bytes are read.
    bool loadState(const std::vector<uint8_t>& bytes, size_t chunk = 1000, long failAt = -1) const;

    // The host's params rescans asked for since the last call.
    uint32_t takeRescans();

private:
    ClapInstance() = default;
    static const void* hostExtension(const clap_host* host, const char* id);
    static void rescan(const clap_host* host, uint32_t flags);

    clap_host mHost{};
    clap_host_params mHostParams{};
    const clap_plugin* mPlugin = nullptr;
    uint32_t mChannels = 0; // of the main ports
    bool mActive = false;
    uint32_t mRescans = 0;
};

} // namespace quillfen::claptest
