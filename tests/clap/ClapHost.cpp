/*
 * Loads a CLAP plug-in library with dlopen and keeps its entry alive for as long as the ClapFile
 * lives. ClapInstance objects are built through that entry's plug-in factory. Each instance owns a
 * clap_host whose host_data points back at it, so the static callbacks can find their object. The
 * only host extension answered is params, and its rescan requests pile up in a bit mask. process,
 * flush and the state calls wrap the caller's data in CLAP event lists and streams that live on
 * the stack for that one call. Calls follow CLAP's order: create, activate, process, then
 * deactivate, which the destructor also does.
 */
#include "ClapHost.h"
#include "host/AllocationCounter.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace quillfen::claptest {
namespace {

// Input event list backed by a vector of header pointers. ctx points at the EventList, and the
// events pointed to must outlive the plug-in call that reads them.
struct EventList {
    std::vector<const clap_event_header*> events;
    static uint32_t size(const clap_input_events* list) {
        return uint32_t(static_cast<const EventList*>(list->ctx)->events.size());
    }
    static const clap_event_header* get(const clap_input_events* list, uint32_t index) {
        const auto& events = static_cast<const EventList*>(list->ctx)->events;
        // An index past the end yields null rather than reading out of range.
        return index < events.size() ? events[index] : nullptr;
    }
};

// Holds what the plug-in pushes; reserved ahead, so that a push in process allocates nothing.
struct OutList {
    // Null when the caller wants no output events; every push is then refused.
    std::vector<clap_event_param_value>* kept;
    static bool push(const clap_output_events* list, const clap_event_header* event) {
        auto* self = static_cast<OutList*>(list->ctx);
        // Only parameter-value events are kept. A full vector refuses the event rather than
        // growing, so push_back never reallocates; callers reserve the room ahead, 64 in the
        // tests.
        if (!self->kept || event->type != CLAP_EVENT_PARAM_VALUE ||
            event->size < sizeof(clap_event_param_value) ||
            self->kept->size() == self->kept->capacity())
            return false;
        // Copies the event's header and value, since the plug-in's event may not outlive the call.
        self->kept->push_back(*reinterpret_cast<const clap_event_param_value*>(event));
        return true;
    }
};

clap_event_param_value valueEvent(const ParamEvent& e) {
    clap_event_param_value v{};
    // Header fields are size, time, space, type and flags; the time is the event's frame within
    // the block.
    v.header = {sizeof v, e.frame, kClapCoreEventSpace, CLAP_EVENT_PARAM_VALUE, 0};
    v.param_id = e.id;
    // The -1 ids are CLAP's wildcards, so the change applies to the parameter as a whole rather
    // than to one note, port, channel or key.
    v.note_id = -1;
    v.port_index = v.channel = v.key = -1;
    v.value = e.value;
    return v;
}

} // namespace

// Steps run in order: open, find clap_entry, call init. Each failure writes error and returns
// null, and the partial object's destructor undoes what was done.
std::unique_ptr<ClapFile> ClapFile::load(const std::string& path, std::string& error) {
    std::unique_ptr<ClapFile> file(new ClapFile);
    // RTLD_NOW resolves every symbol up front, so a missing one fails here instead of at its first
    // call.
    file->mLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!file->mLibrary) {
        error = dlerror();
        return nullptr;
    }
    file->mEntry = static_cast<const clap_plugin_entry*>(dlsym(file->mLibrary, "clap_entry"));
    if (!file->mEntry) {
        error = "no clap_entry";
        return nullptr;
    }
    if (!file->mEntry->init(path.c_str())) {
        // Cleared so the destructor does not call deinit for an entry whose init failed; the
        // library itself is still closed.
        file->mEntry = nullptr;
        error = "clap_entry.init refused";
        return nullptr;
    }
    return file;
}

ClapFile::~ClapFile() {
    // deinit runs before dlclose, because the entry's code lives in the library.
    if (mEntry) mEntry->deinit();
    if (mLibrary) dlclose(mLibrary);
}

const clap_plugin_factory* ClapFile::factory() const {
    return static_cast<const clap_plugin_factory*>(mEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

std::vector<const clap_plugin_descriptor*> ClapFile::descriptors() const {
    std::vector<const clap_plugin_descriptor*> list;
    const clap_plugin_factory* f = factory();
    // With no plug-in factory the list is empty.
    for (uint32_t i = 0; f && i < f->get_plugin_count(f); ++i)
        list.push_back(f->get_plugin_descriptor(f, i));
    return list;
}

std::unique_ptr<ClapInstance> ClapInstance::create(const ClapFile& file, const std::string& id,
                                                   double rate, uint32_t maxFrames,
                                                   std::string& error) {
    std::unique_ptr<ClapInstance> instance(new ClapInstance);
    clap_host& host = instance->mHost;
    host.clap_version = kClapVersion;
    // Every static callback casts host_data back to this instance, so it must be set before the
    // host is handed to create_plugin.
    host.host_data = instance.get();
    host.name = "quillfen tests";
    host.vendor = host.url = "";
    host.version = "1";
    host.get_extension = &ClapInstance::hostExtension;
    // Restart, process and callback requests are accepted and ignored.
    host.request_restart = host.request_process = host.request_callback = [](const clap_host*) {};
    // Params host interface: rescan records its flags, while clear and request_flush do nothing.
    instance->mHostParams = {&ClapInstance::rescan, [](const clap_host*, clap_id, uint32_t) {},
                             [](const clap_host*) {}};
    const clap_plugin_factory* factory = file.factory();
    if (!factory) {
        error = "no plug-in factory";
        return nullptr;
    }
    instance->mPlugin = factory->create_plugin(factory, &host, id.c_str());
    if (!instance->mPlugin) {
        error = "create_plugin refused " + id;
        return nullptr;
    }
    if (!instance->mPlugin->init(instance->mPlugin)) {
        error = "init refused";
        return nullptr;
    }
    const auto* ports = instance->extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    clap_audio_port_info main{};
    // Input port 0 is taken as the main one; its channel count sets the width of every buffer that
    // process passes.
    if (!ports || !ports->get(instance->mPlugin, 0, true, &main)) {
        error = "no main input port";
        return nullptr;
    }
    instance->mChannels = main.channel_count;
    // A rate of 0 leaves the plug-in created but not activated.
    if (rate > 0 && !instance->activate(rate, maxFrames)) {
        error = "activate refused";
        return nullptr;
    }
    return instance;
}

ClapInstance::~ClapInstance() {
    if (!mPlugin) return;
    // deactivate returns at once when the plug-in was never activated, so an instance that failed
    // inside create is still destroyed.
    deactivate();
    mPlugin->destroy(mPlugin);
}

bool ClapInstance::activate(double rate, uint32_t maxFrames) {
    // The minimum block is 1 frame. Processing starts only when activation succeeds, and
    // deactivate relies on mActive to undo both.
    mActive = mPlugin->activate(mPlugin, rate, 1, maxFrames);
    if (mActive) mPlugin->start_processing(mPlugin);
    return mActive;
}

void ClapInstance::deactivate() {
    if (!mActive) return;
    // stop_processing must come before deactivate.
    mPlugin->stop_processing(mPlugin);
    mPlugin->deactivate(mPlugin);
    mActive = false;
}

const void* ClapInstance::hostExtension(const clap_host* host, const char* id) {
    auto* self = static_cast<ClapInstance*>(host->host_data);
    // Every other extension id gets null, so the plug-in sees a host that offers params only.
    return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &self->mHostParams : nullptr;
}

void ClapInstance::rescan(const clap_host* host, uint32_t flags) {
    // Flags from several requests are ORed: calls with 1 and then 4 leave 5 until takeRescans.
    static_cast<ClapInstance*>(host->host_data)->mRescans |= flags;
}

uint32_t ClapInstance::takeRescans() {
    // Returns the gathered flags and clears them in one step.
    return std::exchange(mRescans, 0u);
}

clap_process_status ClapInstance::process(float* const* inputs, float* const* keys,
                                          float* const* outputs, uint32_t frames,
                                          const std::vector<ParamEvent>& events,
                                          const clap_event_transport* transport,
                                          const std::vector<const clap_event_header*>& extra,
                                          std::vector<clap_event_param_value>* outEvents,
                                          long* allocations) {
    const uint32_t channels = mChannels;
    // All value events are built before any pointer into values is taken; growing values later
    // would leave in.events pointing at freed memory.
    std::vector<clap_event_param_value> values;
    for (const ParamEvent& e : events)
        values.push_back(valueEvent(e));
    EventList in;
    for (const auto& v : values)
        in.events.push_back(&v.header);
    for (const clap_event_header* e : extra) {
        // Each extra header goes after every event whose time is not greater than its own, keeping
        // the list in time order. For example, with times 0, 0, 100, an extra at 100 goes fourth.
        // This relies on events arriving in frame order.
        auto at =
            std::upper_bound(in.events.begin(), in.events.end(), e->time,
                             [](uint32_t t, const clap_event_header* h) { return t < h->time; });
        in.events.insert(at, e);
    }
    OutList kept{outEvents};
    const clap_input_events inList{&in, &EventList::size, &EventList::get};
    const clap_output_events outList{&kept, &OutList::push};
    // Slots 0 and 1 are the main and key inputs, and slot 2 is the output. With keys null, the key
    // port gets 0 channels.
    clap_audio_buffer buffers[3] = {};
    buffers[0].data32 = const_cast<float**>(inputs);
    buffers[0].channel_count = channels;
    buffers[1].data32 = const_cast<float**>(keys);
    buffers[1].channel_count = keys ? channels : 0;
    buffers[2].data32 = const_cast<float**>(outputs);
    buffers[2].channel_count = channels;
    clap_process p{};
    // -1 tells the plug-in that no steady sample clock is given.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = buffers;
    p.audio_inputs_count = 2;
    p.audio_outputs = &buffers[2];
    p.audio_outputs_count = 1;
    p.in_events = &inList;
    p.out_events = &outList;
    // The counter is built after every host-side vector, so only allocations made during the
    // plug-in's process call are counted.
    quillfen::host::AllocationCounter counter;
    const clap_process_status status = mPlugin->process(mPlugin, &p);
    if (allocations) *allocations += counter.count();
    return status;
}

void ClapInstance::flush(const std::vector<ParamEvent>& events,
                         std::vector<clap_event_param_value>* outEvents) {
    // Builds the same event list as process, without extra events; CLAP's flush takes no block
    // timing.
    std::vector<clap_event_param_value> values;
    for (const ParamEvent& e : events)
        values.push_back(valueEvent(e));
    EventList in;
    for (const auto& v : values)
        in.events.push_back(&v.header);
    OutList kept{outEvents};
    const clap_input_events inList{&in, &EventList::size, &EventList::get};
    const clap_output_events outList{&kept, &OutList::push};
    extension<clap_plugin_params>(CLAP_EXT_PARAMS)->flush(mPlugin, &inList, &outList);
}

double ClapInstance::value(clap_id id) const {
    // -1 is returned when get_value leaves v untouched.
    double v = -1;
    extension<clap_plugin_params>(CLAP_EXT_PARAMS)->get_value(mPlugin, id, &v);
    return v;
}

std::vector<double> ClapInstance::values() const {
    const auto* params = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    std::vector<double> list;
    // Indices 0 to count-1 are passed as ids, so this matches the plug-in only where each
    // parameter's id equals its index.
    for (uint32_t i = 0; i < params->count(mPlugin); ++i)
        list.push_back(value(i));
    return list;
}

std::vector<uint8_t> ClapInstance::saveState() const {
    std::vector<uint8_t> bytes;
    // The stream appends to bytes, so the plug-in must keep writing until the returned counts
    // cover its data.
    const clap_ostream stream{&bytes, [](const clap_ostream* s, const void* data, uint64_t size) {
                                  auto* to = static_cast<std::vector<uint8_t>*>(s->ctx);
                                  const auto* from = static_cast<const uint8_t*>(data);
                                  // A short write, as a host's stream may make.
                                  const uint64_t n = std::min<uint64_t>(size, 777);
                                  to->insert(to->end(), from, from + n);
                                  return int64_t(n);
                              }};
    // A refused save yields an empty vector, which callers treat as failure.
    if (!extension<clap_plugin_state>(CLAP_EXT_STATE)->save(mPlugin, &stream)) bytes.clear();
    return bytes;
}

bool ClapInstance::loadState(const std::vector<uint8_t>& bytes, size_t chunk, long failAt) const {
    // Reader keeps the read position between calls of the stream.
    struct Reader {
        const std::vector<uint8_t>& bytes;
        size_t chunk;
        long failAt;
        size_t at = 0;
    } reader{bytes, chunk, failAt};
    const clap_istream stream{
        &reader, [](const clap_istream* s, void* data, uint64_t size) {
            auto* r = static_cast<Reader*>(s->ctx);
            // Once at reaches failAt, the stream answers -1. For example, failAt 500 with chunk
            // 100 lets five reads through and fails the sixth.
            if (r->failAt >= 0 && r->at >= size_t(r->failAt)) return int64_t(-1);
            // Each read gives the least of the request, the chunk and what remains. At the end
            // this is 0, which marks the end of the stream.
            const size_t n = std::min<size_t>({size_t(size), r->chunk, r->bytes.size() - r->at});
            std::memcpy(data, r->bytes.data() + r->at, n);
            r->at += n;
            return int64_t(n);
        }};
    return extension<clap_plugin_state>(CLAP_EXT_STATE)->load(mPlugin, &stream);
}

} // namespace quillfen::claptest
