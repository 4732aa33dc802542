/*
 * Loads LV2 plug-ins through lilv and runs one of them in tests. LilvHostWorld owns the lilv
 * world, the URI nodes it hands out (freed only when it is destroyed) and a URID map that numbers
 * URIs from 1 in the order they are first seen. LilvHostInstance::create looks a plug-in up, sorts
 * its ports into audio inputs, key inputs, audio outputs, control values seeded from their
 * defaults and one time port, and refuses any other port that is not connection-optional. It then
 * builds the feature list, instantiates the plug-in and connects the control ports to its own
 * values. Callers connect audio, set controls, activate and run. Each run empties the time
 * sequence afterwards, so a tempo from sendTempo reaches only the next run.
 */
#include "LilvHost.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/time/time.h>

#include <cstring>

namespace quillfen::lv2test {

// The map and unmap features carry this object as their handle, which mapUri and unmapUri cast
// back to reach mUris.
LilvHostWorld::LilvHostWorld()
    : mWorld(lilv_world_new()), mMap{this, mapUri}, mUnmap{this, unmapUri} {}

LilvHostWorld::~LilvHostWorld() {
    // Every node made by uri() lives until here, so the pointers it returned stay usable for the
    // world's whole life.
    for (LilvNode* node : mNodes)
        lilv_node_free(node);
    lilv_world_free(mWorld);
}

void LilvHostWorld::loadBundle(const std::string& folder) {
    std::string path = folder;
    // A bundle URI must name the directory with its trailing slash: "x.lv2" becomes "x.lv2/", and
    // a path that already ends in '/' is left as it is.
    if (path.empty() || path.back() != '/') path += '/';
    LilvNode* bundle = lilv_new_file_uri(mWorld, nullptr, path.c_str());
    lilv_world_load_bundle(mWorld, bundle);
    lilv_node_free(bundle);
}

void LilvHostWorld::loadAll() {
    lilv_world_load_all(mWorld);
}

// Makes a new node on every call, even for text asked for before; each one is kept in mNodes for
// the destructor to free.
const LilvNode* LilvHostWorld::uri(const std::string& text) {
    mNodes.push_back(lilv_new_uri(mWorld, text.c_str()));
    return mNodes.back();
}

// The lookup node is temporary. The result is null when no loaded plug-in has that URI, and it
// belongs to the world, not to the caller.
const LilvPlugin* LilvHostWorld::plugin(const std::string& text) const {
    LilvNode* node = lilv_new_uri(mWorld, text.c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(mWorld), node);
    lilv_node_free(node);
    return found;
}

LV2_URID LilvHostWorld::urid(const char* uri) {
    return mapUri(this, uri);
}

// Linear search, with ids one more than the position, so 0 is never handed out. For example "a"
// gives 1, then "b" gives 2, then "a" again gives 1.
LV2_URID LilvHostWorld::mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = static_cast<LilvHostWorld*>(handle)->mUris;
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri) return LV2_URID(i + 1);
    uris.emplace_back(uri);
    return LV2_URID(uris.size());
}

// 0, or an id past the last one mapped, gives null.
const char* LilvHostWorld::unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    auto& uris = static_cast<LilvHostWorld*>(handle)->mUris;
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

LilvHostInstance::LilvHostInstance(LilvHostWorld& world, const LilvPlugin* plugin)
    : mWorld(world), mPlugin(plugin) {}

std::unique_ptr<LilvHostInstance> LilvHostInstance::create(LilvHostWorld& world,
                                                           const std::string& uri,
                                                           double sampleRate, uint32_t maxBlock,
                                                           std::string& error) {
    const LilvPlugin* plugin = world.plugin(uri);
    if (!plugin) {
        error = uri + ": no such plug-in";
        return nullptr;
    }
    std::unique_ptr<LilvHostInstance> self(new LilvHostInstance(world, plugin));
    const LilvNode* audio = world.uri(LILV_URI_AUDIO_PORT);
    const LilvNode* control = world.uri(LILV_URI_CONTROL_PORT);
    const LilvNode* input = world.uri(LILV_URI_INPUT_PORT);
    const LilvNode* optional = world.uri(LV2_CORE__connectionOptional);
    // (lv2.h has no macro for it.)
    const LilvNode* sideChain = world.uri(LV2_CORE_PREFIX "isSideChain");
    const LilvNode* atomPort = world.uri(LV2_ATOM__AtomPort);
    const LilvNode* position = world.uri(LV2_TIME__Position);

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    self->mValues.assign(ports, 0.0f);
    self->mSymbols.resize(ports);
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        self->mSymbols[i] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        // Audio ports go three ways: non-inputs to the outputs, inputs marked isSideChain to the
        // key inputs, the rest to the inputs. Each list keeps port order, so channel c of
        // connectAudio or connectKey is the c-th port of its kind.
        if (lilv_port_is_a(plugin, port, audio)) {
            (!lilv_port_is_a(plugin, port, input)              ? self->mAudioOut
             : lilv_port_has_property(plugin, port, sideChain) ? self->mKeyIn
                                                               : self->mAudioIn)
                .push_back(i);
        } else if (lilv_port_is_a(plugin, port, control)) {
            LilvNode* def = nullptr;
            // Only the default is fetched. A port without one leaves def null and keeps the 0 set
            // by assign above.
            lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
            if (def) self->mValues[i] = lilv_node_as_float(def);
            lilv_node_free(def);
        } else if (lilv_port_is_a(plugin, port, atomPort) && lilv_port_is_a(plugin, port, input) &&
                   lilv_port_supports_event(plugin, port, position)) {
            // If several ports qualify, the last one wins.
            self->mTimePort = long(i);
        } else if (!lilv_port_has_property(plugin, port, optional)) {
            error = uri + ": port " + self->mSymbols[i] + " is of a kind this host cannot serve";
            return nullptr;
        }
    }

    self->mFeatureStorage = {{LV2_URID__map, world.map()}, {LV2_URID__unmap, world.unmap()}};
    // A maxBlock of 0 leaves the options feature out. Otherwise maxBlockLength is given as an
    // atom:Int pointing at mMaxBlock, and the list ends with an all-zero option.
    if (maxBlock) {
        self->mMaxBlock = int32_t(maxBlock);
        self->mOptions = {{LV2_OPTIONS_INSTANCE, 0, world.urid(LV2_BUF_SIZE__maxBlockLength),
                           sizeof(int32_t), world.urid(LV2_ATOM__Int), &self->mMaxBlock},
                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        self->mFeatureStorage.push_back({LV2_OPTIONS__options, self->mOptions.data()});
    }
    // mFeatures points into mFeatureStorage, so the storage must not grow after this. The list
    // ends with the null that LV2 requires.
    for (const LV2_Feature& f : self->mFeatureStorage)
        self->mFeatures.push_back(&f);
    self->mFeatures.push_back(nullptr);

    self->mInstance = lilv_plugin_instantiate(plugin, sampleRate, self->mFeatures.data());
    if (!self->mInstance) {
        error = uri + ": the plug-in did not instantiate";
        return nullptr;
    }
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // Audio and key ports start out connected to null and get buffers from connectAudio and
        // connectKey before a run.
        lilv_instance_connect_port(self->mInstance, i,
                                   lilv_port_is_a(plugin, port, control) ? &self->mValues[i]
                                                                         : nullptr);
    }
    // The forge's map supplies the atom:Sequence URID that clearTime writes, so no URI is looked
    // up per run.
    lv2_atom_forge_init(&self->mForge, world.map());
    self->clearTime();
    // The buffer starts as an empty sequence, so a plug-in run before any sendTempo sees no
    // events.
    if (self->mTimePort >= 0)
        lilv_instance_connect_port(self->mInstance, uint32_t(self->mTimePort), self->mTime.data());
    return self;
}

LilvHostInstance::~LilvHostInstance() {
    if (mInstance) lilv_instance_free(mInstance);
}

long LilvHostInstance::portIndex(const std::string& symbol) const {
    for (size_t i = 0; i < mSymbols.size(); ++i)
        if (mSymbols[i] == symbol) return long(i);
    return -1;
}

bool LilvHostInstance::setControl(const std::string& symbol, float value) {
    const long index = portIndex(symbol);
    if (index < 0) return false;
    mValues[size_t(index)] = value;
    return true;
}

bool LilvHostInstance::connectControl(const std::string& symbol, const float* value) {
    const long index = portIndex(symbol);
    if (index < 0) return false;
    lilv_instance_connect_port(mInstance, uint32_t(index), const_cast<float*>(value));
    return true;
}

float LilvHostInstance::control(const std::string& symbol) const {
    const long index = portIndex(symbol);
    return index < 0 ? 0.0f : mValues[size_t(index)];
}

void LilvHostInstance::activate() {
    lilv_instance_activate(mInstance);
}

void LilvHostInstance::deactivate() {
    lilv_instance_deactivate(mInstance);
}

void LilvHostInstance::connectAudio(float* const* inputs, float* const* outputs) {
    for (size_t c = 0; c < mAudioIn.size(); ++c)
        lilv_instance_connect_port(mInstance, mAudioIn[c], inputs[c]);
    for (size_t c = 0; c < mAudioOut.size(); ++c)
        lilv_instance_connect_port(mInstance, mAudioOut[c], outputs[c]);
}

void LilvHostInstance::connectKey(float* const* keys) {
    for (size_t c = 0; c < mKeyIn.size(); ++c)
        lilv_instance_connect_port(mInstance, mKeyIn[c], keys ? keys[c] : nullptr);
}

void LilvHostInstance::run(float* const* inputs, float* const* outputs, uint32_t frames) {
    // Reconnects the buffers on every call, so the arrays may change between blocks.
    connectAudio(inputs, outputs);
    run(frames);
}

void LilvHostInstance::run(uint32_t frames) {
    lilv_instance_run(mInstance, frames);
    // Emptied after every run, so a tempo is delivered once and later runs see no events.
    clearTime();
}

void LilvHostInstance::clearTime() {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(mTime.data());
    // The forge mapped atom:Sequence once; a host looks up no URI per run.
    sequence->atom = {sizeof(LV2_Atom_Sequence_Body), mForge.Sequence};
    sequence->body = {0, 0};
}

// Overwrites the time buffer with a sequence holding one time:Position object at frame 0 that
// carries only beatsPerMinute. It gives false, writing nothing, when the plug-in has no time port.
bool LilvHostInstance::sendTempo(float bpm) {
    if (mTimePort < 0) return false;
    // The forge may fill all of mTime, measured in bytes.
    lv2_atom_forge_set_buffer(&mForge, reinterpret_cast<uint8_t*>(mTime.data()),
                              mTime.size() * sizeof(uint64_t));
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&mForge, &sequence, 0);
    lv2_atom_forge_frame_time(&mForge, 0);
    lv2_atom_forge_object(&mForge, &object, 0, mWorld.urid(LV2_TIME__Position));
    lv2_atom_forge_key(&mForge, mWorld.urid(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&mForge, bpm);
    lv2_atom_forge_pop(&mForge, &object);
    lv2_atom_forge_pop(&mForge, &sequence);
    return true;
}

// Passed to lilv when saving, it reports a control value as an atom:Float and points straight into
// mValues. An unknown symbol gives null.
const void* LilvHostInstance::portValue(const char* symbol, void* self, uint32_t* size,
                                        uint32_t* type) {
    auto* host = static_cast<LilvHostInstance*>(self);
    const long index = host->portIndex(symbol);
    if (index < 0) return nullptr;
    *size = sizeof(float);
    *type = host->mWorld.urid(LV2_ATOM__Float);
    return &host->mValues[size_t(index)];
}

void LilvHostInstance::setPortValue(const char* symbol, void* self, const void* value,
                                    uint32_t size, uint32_t type) {
    auto* host = static_cast<LilvHostInstance*>(self);
    // A value that is not a 4-byte atom:Float is ignored, and an unknown symbol is ignored too,
    // since setControl then returns false.
    if (type != host->mWorld.urid(LV2_ATOM__Float) || size != sizeof(float)) return;
    float v;
    std::memcpy(&v, value, sizeof v);
    host->setControl(symbol, v);
}

LilvState* LilvHostInstance::saveState() {
    // No directories are passed, and only POD, portable properties are accepted.
    return lilv_state_new_from_instance(mPlugin, mInstance, mWorld.map(), nullptr, nullptr, nullptr,
                                        nullptr, &LilvHostInstance::portValue, this,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, mFeatures.data());
}

void LilvHostInstance::restoreState(const LilvState* state, bool withPorts) {
    // With withPorts false only the plug-in's own state is restored and the control values in
    // mValues are left as they were.
    lilv_state_restore(state, mInstance, withPorts ? &LilvHostInstance::setPortValue : nullptr,
                       this, 0, mFeatures.data());
}

const LV2_State_Interface* LilvHostInstance::stateInterface() const {
    // Null when the plug-in offers no state interface.
    return static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(mInstance, LV2_STATE__interface));
}

} // namespace quillfen::lv2test
