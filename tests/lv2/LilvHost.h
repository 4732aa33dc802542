// A small LV2 host on lilv, for the tests and the benchmarks: it loads bundles, instantiates
// a plug-in with a URID map and, if asked, buf-size:maxBlockLength through the options
// feature, holds a value for every control port, sends the transport's tempo to an atom input
// that takes time:Position, runs blocks on the caller's buffers, and saves and restores state
// through lilv.
//
// Single-threaded: every call on the caller's thread.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::lv2test {

class LilvHostWorld {
public:
    LilvHostWorld();
    ~LilvHostWorld();
    LilvHostWorld(const LilvHostWorld&) = delete;
    LilvHostWorld& operator=(const LilvHostWorld&) = delete;

    // Loads the bundle in folder (and the LV2 vocabularies it refers to).
    void loadBundle(const std::string& folder);
    // Loads every bundle on the system's LV2 path.
    void loadAll();
    // The plug-in with uri, or null.
    const LilvPlugin* plugin(const std::string& uri) const;
    // The nodes of a URI, owned by the world.
    const LilvNode* uri(const std::string& text);

    LilvWorld* world() const { return mWorld; }
    LV2_URID_Map* map() { return &mMap; }
    LV2_URID_Unmap* unmap() { return &mUnmap; }
    LV2_URID urid(const char* uri);

private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    LilvWorld* mWorld;
    std::deque<std::string> mUris; // URID n is mUris[n - 1]
    LV2_URID_Map mMap;
    LV2_URID_Unmap mUnmap;
    std::vector<LilvNode*> mNodes;
};

class LilvHostInstance {
public:
    // An instance of the plug-in at sampleRate; maxBlock 0 gives the plug-in no block-length
    // option. Null with a message when the plug-in has a port this host cannot serve or does
    // not instantiate.
    static std::unique_ptr<LilvHostInstance> create(LilvHostWorld& world, const std::string& uri,
                                                    double sampleRate, uint32_t maxBlock,
                                                    std::string& error);
    ~LilvHostInstance();
    LilvHostInstance(const LilvHostInstance&) = delete;
    LilvHostInstance& operator=(const LilvHostInstance&) = delete;

    // The main audio inputs; the side-chain (key) inputs apart, unconnected until connectKey.
    uint32_t audioInputs() const { return uint32_t(mAudioIn.size()); }
    uint32_t keyInputs() const { return uint32_t(mKeyIn.size()); }
    uint32_t audioOutputs() const { return uint32_t(mAudioOut.size()); }
    // The control value of the port with symbol; false when there is none.
    bool setControl(const std::string& symbol, float value);
    float control(const std::string& symbol) const;
    // Connects the control port with symbol to value (null: disconnects it), in place of the
    // host's own slot; false when there is none.
    bool connectControl(const std::string& symbol, const float* value);

    void activate();
    void deactivate();
    // Connects the audio ports to the caller's planar buffers (input and output may be the
    // same buffers), then runs frames. Allocates nothing.
    void run(float* const* inputs, float* const* outputs, uint32_t frames);
    // Connects the audio ports once, for repeated runs of the same buffers.
    void connectAudio(float* const* inputs, float* const* outputs);
    void run(uint32_t frames);
    // Sends a time:Position with time:beatsPerMinute at the start of the next run (only);
    // false when the plug-in has no port that takes it.
    bool sendTempo(float bpm);
    // Connects the side-chain inputs to the caller's planar buffers (null: disconnects them).
    void connectKey(float* const* keys);

    // The plug-in's state with the control values, as lilv makes it (the caller frees it).
    LilvState* saveState();
    // Restores state into the plug-in; with withPorts, the control values too.
    void restoreState(const LilvState* state, bool withPorts);
    // The plug-in's own state interface, or null.
    const LV2_State_Interface* stateInterface() const;
    LV2_Handle handle() const { return lilv_instance_get_handle(mInstance); }

private:
    LilvHostInstance(LilvHostWorld& world, const LilvPlugin* plugin);
    long portIndex(const std::string& symbol) const;
    static const void* portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size,
                             uint32_t type);

    LilvHostWorld& mWorld;
    const LilvPlugin* mPlugin;
    LilvInstance* mInstance = nullptr;
    std::vector<float> mValues; // one per port; the control ports are connected to theirs
    std::vector<std::string> mSymbols;
    std::vector<uint32_t> mAudioIn, mAudioOut, mKeyIn;
    int32_t mMaxBlock = 0;
    std::vector<LV2_Options_Option> mOptions;
    std::vector<LV2_Feature> mFeatureStorage;
    std::vector<const LV2_Feature*> mFeatures;
    // The time:Position input, its sequence (empty between runs), and the forge that writes it.
    long mTimePort = -1;
    std::vector<uint64_t> mTime = std::vector<uint64_t>(64); // 8-byte aligned atoms
    LV2_Atom_Forge mForge{};
    void clearTime();
};

} // namespace quillfen::lv2test
