// The plug-in file's one exported symbol, clap_entry: a factory of two plug-ins, Quillfen
// stereo (2 → 2) and mono (1 → 1), each with a key input of its main input's shape, and the
// tables of the extensions they offer.
#include "QuillfenIdentity.h"
#include "clap/QuillfenClap.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace {

using quillfen::clap::QuillfenClap;

// plugin_data holds the instance that createPlugin attached to this clap_plugin.
QuillfenClap* self(const clap_plugin* plugin) {
    return static_cast<QuillfenClap*>(plugin->plugin_data);
}

// ---- Extensions

uint32_t portCount(const clap_plugin* plugin, bool isInput) {
    return self(plugin)->audioPortCount(isInput);
}
bool portInfo(const clap_plugin* plugin, uint32_t index, bool isInput, clap_audio_port_info* info) {
    // A null info pointer returns false without reaching the instance.
    return info && self(plugin)->audioPortInfo(index, isInput, *info);
}
const clap_plugin_audio_ports kAudioPorts{portCount, portInfo};

uint32_t paramCount(const clap_plugin*) {
    return uint32_t(kNumParams);
}
bool paramInfo(const clap_plugin* plugin, uint32_t index, clap_param_info* info) {
    return info && self(plugin)->parameterInfo(index, *info);
}
bool paramValue(const clap_plugin* plugin, clap_id id, double* value) {
    return value && self(plugin)->parameterValue(id, *value);
}
bool valueToText(const clap_plugin* plugin, clap_id id, double value, char* text,
                 uint32_t capacity) {
    // valueText builds strings and a map that can throw bad_alloc. Catching it here keeps the
    // exception from leaving through the C function table, and the host simply gets false.
    try {
        return self(plugin)->valueText(id, value, text, capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
bool textToValue(const clap_plugin* plugin, clap_id id, const char* text, double* value) {
    try {
        return value && self(plugin)->textValue(id, text, *value);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
void paramFlush(const clap_plugin* plugin, const clap_input_events* in,
                const clap_output_events* out) {
    // Applies the host's events and reports changes without rendering; QuillfenClap::flush accepts
    // null lists.
    self(plugin)->flush(in, out);
}
const clap_plugin_params kParams{paramCount,  paramInfo,   paramValue,
                                 valueToText, textToValue, paramFlush};

bool stateSave(const clap_plugin* plugin, const clap_ostream* stream) {
    try {
        return stream && self(plugin)->save(*stream);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
bool stateLoad(const clap_plugin* plugin, const clap_istream* stream) {
    try {
        return stream && self(plugin)->load(*stream);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
const clap_plugin_state kState{stateSave, stateLoad};

uint32_t latency(const clap_plugin*) {
    // The plug-in adds no latency.
    return 0;
}
const clap_plugin_latency kLatency{latency};

uint32_t tail(const clap_plugin* plugin) {
    return self(plugin)->tailFrames();
}
const clap_plugin_tail kTail{tail};

// The render is the same in real time and offline.
bool hardRealtime(const clap_plugin*) {
    return false;
}
bool setRenderMode(const clap_plugin*, int32_t mode) {
    // Only the realtime and offline modes are accepted; any other mode returns false.
    return mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE;
}
const clap_plugin_render kRender{hardRealtime, setRenderMode};

// ---- The plug-in

bool init(const clap_plugin* plugin) {
    try {
        return self(plugin)->init();
    } catch (const std::bad_alloc&) {
        return false;
    }
}
void destroy(const clap_plugin* plugin) {
    // Deletes the instance first, then the clap_plugin struct; createPlugin allocated both.
    delete self(plugin);
    delete plugin;
}
// The minimum frame count is ignored; only the maximum reaches the instance.
bool activate(const clap_plugin* plugin, double sampleRate, uint32_t, uint32_t maxFrames) {
    try {
        return self(plugin)->activate(sampleRate, maxFrames);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
void deactivate(const clap_plugin* plugin) {
    self(plugin)->deactivate();
}
// Starting and stopping do nothing; the state kept between blocks lives in the instance.
bool startProcessing(const clap_plugin*) {
    return true;
}
void stopProcessing(const clap_plugin*) {}
void reset(const clap_plugin* plugin) {
    self(plugin)->reset();
}
clap_process_status process(const clap_plugin* plugin, const clap_process* process) {
    // A null process struct is reported as an error without reaching the instance.
    return process ? self(plugin)->process(*process) : CLAP_PROCESS_ERROR;
}
const void* extension(const clap_plugin*, const char* id) {
    if (!id) return nullptr;
    const std::pair<const char*, const void*> extensions[] = {
        {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
        {CLAP_EXT_PARAMS, &kParams},
        {CLAP_EXT_STATE, &kState},
        {CLAP_EXT_LATENCY, &kLatency},
        {CLAP_EXT_TAIL, &kTail},
        {CLAP_EXT_RENDER, &kRender},
    };
    // Looks up the id by string comparison; an unknown id gives null.
    for (const auto& [name, table] : extensions)
        if (std::strcmp(id, name) == 0) return table;
    return nullptr;
}
// Nothing is ever scheduled on the main thread.
void onMainThread(const clap_plugin*) {}

// ---- The factory

constexpr const char* kStereoFeatures[] = {"audio-effect", "delay", "stereo", nullptr};
constexpr const char* kMonoFeatures[] = {"audio-effect", "delay", "mono", nullptr};

const clap_plugin_descriptor kDescriptors[] = {
    {kClapVersion, QUILLFEN_CLAP_ID ".stereo", QUILLFEN_CLAP_NAME, quillfen::identity::kVendor, "",
     "", "", quillfen::identity::kBundleVersion, quillfen::identity::kDescription, kStereoFeatures},
    {kClapVersion, QUILLFEN_CLAP_ID ".mono", QUILLFEN_CLAP_NAME " Mono",
     quillfen::identity::kVendor, "", "", "", quillfen::identity::kBundleVersion,
     quillfen::identity::kDescription, kMonoFeatures},
};
// Parallel to kDescriptors: index 0 is the stereo plug-in with 2 channels, index 1 the mono
// plug-in with 1.
constexpr UInt32 kChannels[] = {2, 1};

uint32_t pluginCount(const clap_plugin_factory*) {
    return uint32_t(std::size(kDescriptors));
}
const clap_plugin_descriptor* pluginDescriptor(const clap_plugin_factory*, uint32_t index) {
    return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}
const clap_plugin* createPlugin(const clap_plugin_factory*, const clap_host* host, const char* id) {
    // A null host or id, or a host with an incompatible CLAP version, gets no plug-in.
    if (!host || !id || !clapVersionIsCompatible(host->clap_version)) return nullptr;
    for (size_t i = 0; i < std::size(kDescriptors); ++i) {
        if (std::strcmp(id, kDescriptors[i].id) != 0) continue;
        try {
            // The unique_ptr owns the instance until the struct exists, so a bad_alloc while
            // allocating the struct still frees it.
            auto instance = std::make_unique<QuillfenClap>(kChannels[i], host);
            auto* plugin = new clap_plugin{
                &kDescriptors[i], nullptr,        init,  destroy, activate,  deactivate,
                startProcessing,  stopProcessing, reset, process, extension, onMainThread};
            plugin->plugin_data = instance.release(); // destroy deletes both
            return plugin;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // An id matching no descriptor gives null.
    return nullptr;
}
const clap_plugin_factory kFactory{pluginCount, pluginDescriptor, createPlugin};

bool entryInit(const char*) {
    return true;
}
void entryDeinit() {}
const void* factory(const char* id) {
    // Only the plugin factory id is answered; any other id gives null.
    return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

} // namespace

// The only symbol exported from the plug-in file; the host reaches everything else through it.
extern "C" [[gnu::visibility("default")]] const clap_plugin_entry clap_entry{
    kClapVersion, entryInit, entryDeinit, factory};
