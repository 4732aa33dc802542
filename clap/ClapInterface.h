// The part of the CLAP plug-in interface (version 1.x) that Quillfen's CLAP plug-in and its
// test host use, declared here from CLAP's published interface: the entry symbol, the plug-in
// factory, the plug-in and host tables, processing, events, and the audio-ports, params,
// state, latency, tail and render extensions. Layouts, ids and values are those every CLAP
// 1.x host and plug-in share (a plain C ABI: natural alignment, the platform's calling
// convention); anything the plug-in does not use is left out.
//
// Threads, in CLAP's terms: "main" is the host's main thread, "audio" the one
// that calls process; a host activates and deactivates an instance only while it does not
// process.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The interface's version: a plug-in or host of 1.x talks to any other of major version 1.
struct clap_version {
    uint32_t major, minor, revision;
};
inline constexpr clap_version kClapVersion{1, 2, 0};
constexpr bool clapVersionIsCompatible(const clap_version& v) {
    return v.major >= 1;
}

using clap_id = uint32_t;
inline constexpr clap_id kClapInvalidId = UINT32_MAX;

// Fixed sizes of the names and paths written into the host's buffers, terminator included.
inline constexpr size_t kClapNameSize = 256;
inline constexpr size_t kClapPathSize = 1024;

// Beats and seconds in the transport are fixed point: the value times 2^31.
using clap_beattime = int64_t;
using clap_sectime = int64_t;
inline constexpr int64_t kClapBeatTimeFactor = int64_t(1) << 31;
inline constexpr int64_t kClapSecTimeFactor = int64_t(1) << 31;

// ---- Events ----------------------------------------------------------------------------------

// Every event starts with this header; size counts the whole event, time is the frame within
// the block at which it happens.
struct clap_event_header {
    uint32_t size;
    uint32_t time;
    uint16_t space_id; // 0: the interface's own events
    uint16_t type;
    uint32_t flags;
};
inline constexpr uint16_t kClapCoreEventSpace = 0;

enum : uint32_t {
    CLAP_EVENT_IS_LIVE = 1u << 0,     // made by a person now, not played from automation
    CLAP_EVENT_DONT_RECORD = 1u << 1, // the host should not record it as automation
};

// The event types of the core space this code reads or writes.
enum : uint16_t {
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
};

// A parameter takes a value from this frame on. note_id, port_index, channel and key narrow
// it to a note (-1: all); a plug-in with global parameters only takes those with -1.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// A person starts or stops adjusting a parameter.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

enum : uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
};

// Where the host's timeline is at the event's frame (or at the block's start, as the process
// call's transport).
struct clap_event_transport {
    clap_event_header header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     // BPM
    double tempo_inc; // BPM added per frame until the next transport event
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// The host's events for a block, in time order; get returns null past the end.
struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, uint32_t index);
};

// Where the plug-in hands events to the host; try_push copies the event, false when full.
struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---- Processing ------------------------------------------------------------------------------

// One port's channels for a block: 32-bit buffers in data32 (the only size this plug-in
// offers); constant_mask has bit c set where channel c holds one value throughout.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};

using clap_process_status = int32_t;
enum : clap_process_status {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// One block: the frames, the ports by the order audio-ports lists them, the host's events and
// the transport at the block's start (null when the host has no timeline).
struct clap_process {
    int64_t steady_time; // frames since some start, or -1
    uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// ---- Host, plug-in, factory, entry -----------------------------------------------------------

// What the host tells a plug-in about itself, and the calls a plug-in may make on it.
struct clap_host {
    clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host); // on_main_thread follows, on main
};

// What a plug-in is, before an instance exists; features is a null-terminated list.
struct clap_plugin_descriptor {
    clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};

// One instance. Threads: process on audio; start/stop_processing and reset on audio; the rest
// on main.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                           uint32_t index);
    // A new instance (not yet initialised) of the plug-in whose descriptor has plugin_id, or
    // null.
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// The one symbol a plug-in file exports, named clap_entry. init and deinit pair up, on main.
struct clap_plugin_entry {
    clap_version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// ---- Extensions ------------------------------------------------------------------------------

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
};
struct clap_audio_port_info {
    clap_id id;
    char name[kClapNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair; // the port of the other side that may share its buffers, or invalid
};
struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input,
                clap_audio_port_info* info);
};

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0, // integer values only, min to max
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_ENUM = 1u << 16, // stepped values that stand for words
};
struct clap_param_info {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[kClapNameSize];
    char module[kClapPathSize]; // groups, as a path: "trigger"
    double min_value;
    double max_value;
    double default_value;
};
struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* text,
                          uint32_t capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* text,
                          double* value);
    // Takes the host's parameter events and gives the plug-in's while process is not running
    // (main thread when inactive, audio thread when active).
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in,
                  const clap_output_events* out);
};
enum : uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};
struct clap_host_params {
    void (*rescan)(const clap_host* host, uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

// Streams a host hands to save and load. write and read move up to size bytes and return how
// many they moved, 0 at the end (read), or a negative number on an error.
struct clap_ostream {
    void* ctx;
    int64_t (*write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};
struct clap_istream {
    void* ctx;
    int64_t (*read)(const clap_istream* stream, void* buffer, uint64_t size);
};

inline constexpr char CLAP_EXT_STATE[] = "clap.state";
struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};
struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

// Frames; latency on main thread while active, tail on main or audio thread (UINT32_MAX:
// endless).
inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin* plugin);
};
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";
struct clap_plugin_tail {
    uint32_t (*get)(const clap_plugin* plugin);
};

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";
enum : int32_t {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
struct clap_plugin_render {
    bool (*has_hard_realtime_requirement)(const clap_plugin* plugin);
    bool (*set)(const clap_plugin* plugin, int32_t mode);
};

} // extern "C"

// The layouts every CLAP 1.x binary assumes on the 64-bit targets this builds for.
static_assert(sizeof(void*) != 8 ||
                  (sizeof(clap_event_param_value) == 56 &&
                   offsetof(clap_event_param_value, value) == 48 &&
                   sizeof(clap_event_transport) == 104 && sizeof(clap_process) == 64 &&
                   sizeof(clap_audio_buffer) == 32 && sizeof(clap_param_info) == 1320 &&
                   sizeof(clap_audio_port_info) == 288),
              "CLAP structure layout");
