// Our declarations of the CLAP 1.2.2 plug-in C ABI: the entry, the plug-in factory, the plug-in
// and host objects, processing, events, streams, the extensions this plug-in serves or uses and
// the preset-discovery factory.
//
// Hosts hand these records over by pointer, so every layout must match the ABI byte for byte on
// x86-64; the static_asserts at the end pin sizes and the offsets of the fields we touch.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------------------------
// Basics

typedef uint32_t clap_id;
// All bits set, which leaves 0 free as an ordinary id. As a `static const` in a header it has
// internal linkage, so several sources can include it without clashing at link time.
static const clap_id CLAP_INVALID_ID = UINT32_MAX;
// Byte sizes of the fixed text arrays in the info records, terminating NUL included, so a name
// holds at most 255 bytes of text. They are part of the layout: a change here would move the
// fields that follow such an array.
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

// Three 32-bit numbers, 12 bytes in all. Where a pointer follows, the compiler adds 4 bytes of
// padding, which is why the next field of those records sits at offset 16.
typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// `CLAP_VERSION_INIT` spells the same three numbers again, so a move to another ABI version has to
// change both places.
static const uint32_t CLAP_VERSION_MAJOR = 1;
static const uint32_t CLAP_VERSION_MINOR = 2;
static const uint32_t CLAP_VERSION_REVISION = 2;
#define CLAP_VERSION_INIT {1u, 2u, 2u}

// Declared ahead of their definitions so that the function pointers below can name them; a pointer
// to an incomplete struct is enough for a signature.
struct clap_host;
struct clap_plugin;
struct clap_plugin_descriptor;
struct clap_process;

// ---------------------------------------------------------------------------------------------
// Entry and factory

typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    // The result is untyped: the caller casts it to the factory record that the id stands for.
    // Answering an id with the wrong record would make the host call slots with the wrong
    // signatures, so an unknown id gets null.
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// Ids are matched by their text. Each source that includes this header has its own copy of the
// array, and the host has another, so comparing addresses would fail.
static const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// The host reads the descriptors by index, below the count, and then creates by the descriptor's
// `id` text rather than by index. The created object still needs its own `init` call before
// anything else is done with it.
typedef struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const struct clap_plugin_descriptor* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                                  uint32_t index);
    const struct clap_plugin* (*create_plugin)(const struct clap_plugin_factory* factory,
                                               const struct clap_host* host, const char* plugin_id);
} clap_plugin_factory_t;

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of C strings without a count: readers walk it until they meet a null pointer, so
    // the last entry has to be null, as in the `FEATURES` list of bramlet_plugin.cpp.
    const char* const* features;
} clap_plugin_descriptor_t;

// ---------------------------------------------------------------------------------------------
// Host

typedef struct clap_host {
    clap_version_t clap_version;
    // Belongs to the host, which finds its own object through it when a callback hands the
    // `clap_host` pointer back. The plug-in passes the pointer along and leaves this field alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
// [thread-safe]
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
// [thread-safe]
    void (*request_restart)(const struct clap_host* host);
// [thread-safe]
    void (*request_process)(const struct clap_host* host);
// [thread-safe]: the host calls the plug-in's on_main_thread soon after.
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;

// ---------------------------------------------------------------------------------------------
// Events

typedef struct clap_event_header {
    // Size in bytes of the whole event, header included, for example 40 for a `clap_event_note_t`.
    // It lets code copy or skip an event whose type it does not know.
    uint32_t size;
    // Offset in sample frames from the start of the block being processed, not a running clock. A
    // value of 64 in a block of 256 frames takes effect a quarter of the way in.
    uint32_t time;
    // Must be compared before `type`: type numbers have a meaning only within their space, so a
    // type 0 event from another space is not a note-on.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

static const uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Single bits that can be combined in the header's `flags`; both set gives 3.
enum clap_event_flags {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Running numbers, not bits, stored in the 16-bit `type` of the header. They are fixed by the ABI
// and cannot be reordered or closed up. The type also tells which struct the header pointer may be
// cast to.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// The note-on, note-off, choke, end events share this record; `header.type` tells them apart. The
// header has to stay the first member, since lists hand out header pointers that are cast to the
// full event.
typedef struct clap_event_note {
    clap_event_header_t header;
    // This and the three fields below are signed because -1 is a wildcard. A note-off with key 60
    // and `note_id` -1 addresses the notes on key 60 whatever their id.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // Runs from 0 to 1, unlike the 0 to 127 of MIDI.
    double velocity;
} clap_event_note_t;

typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in published in `clap_param_info.cookie`, handed back to spare a
    // lookup. The host may send null instead, so `param_id` has to be enough to find the
    // parameter.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // In the parameter's own units between its `min_value` and `max_value`, not scaled to 0 to 1.
    // In the ABI a modulation event has the same layout, with the modulation amount at this place.
    double value;
} clap_event_param_value_t;

// Brackets a user's drag of one control: a begin event, the value events, then an end event for
// the same `param_id`. The host can then record them as one movement.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Song positions are fixed-point integers, which add and compare exactly where a floating-point
// value would round.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
// One beat, or below one second, is 2^31 units: position 2.5 is stored as 5368709120. Divide by
// the factor to get beats back. The `LL` is needed because shifting a 32-bit 1 by 31 places does
// not fit a signed int.
static const int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
static const int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

// The four HAS bits say which groups of the transport record carry data, so a reader tests the bit
// before using the fields: without `CLAP_TRANSPORT_HAS_TEMPO` the `tempo` value means nothing.
enum clap_transport_flags {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
    clap_event_header_t header;
    // Holds `clap_transport_flags`. It is separate from `header.flags`, which holds the event
    // flags; bit 0 means tempo here and a live event there.
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    // Tempo change per sample, in force until the next transport event. With a tempo of 120 and an
    // increment of 0.001, the tempo 1000 samples later is 121.
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // Position of the current bar's first beat, in the same fixed-point units as `song_pos_beats`;
    // subtracting it from the song position gives the place within the bar.
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    // One raw MIDI 1.0 message: the status byte, with the channel in its low four bits, then up to
    // two data bytes. A Program Change uses just one of them, so the third byte carries nothing
    // there.
    uint8_t data[3];
} clap_event_midi_t;

// The list is reached through its functions alone, so the host is free to store events as it
// likes. Valid indices run from 0 to `size` - 1, in order of event time. Each call passes the list
// itself, through which the host finds `ctx`.
typedef struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const struct clap_input_events* list);
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void* ctx;
    // Returns false when the list cannot take the event, so a sender has to cope with a refusal.
    // Events are to be pushed in order of time.
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---------------------------------------------------------------------------------------------
// Processing

typedef struct clap_audio_buffer {
    // Indexed by channel and then by frame: `data32[1][0]` is the first sample of the second
    // channel. A buffer carries 32-bit or 64-bit samples, and the pointer for the other width may
    // be null.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n marks channel n as holding one value throughout the block, so 3 means both channels of
    // a stereo pair are constant. It is a hint: the samples must still be written in full.
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef int32_t clap_process_status;
// Tells the host how to go on. After `CLAP_PROCESS_SLEEP` it may stop calling `process` until an
// event or a `request_process` arrives, which is why `wake_if_asleep` exists. `CLAP_PROCESS_TAIL`
// makes it go by the "clap.tail" extension instead.
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

typedef struct clap_process {
    // A running sample count that moves on from block to block, or -1 when the host has none;
    // hence the signed type.
    int64_t steady_time;
    // Lies within the minimum and maximum passed to `activate`, so buffers sized there for
    // `max_frames_count` are large enough. It counts frames, not samples over all channels.
    uint32_t frames_count;
    // The transport at the first frame of the block; null when the host runs free without one, so
    // it is tested before use. Later changes within the block arrive as transport events.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    // Arrays with one entry per port, not per channel. Their lengths are the two counts below, and
    // the channels are found inside each buffer.
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// ---------------------------------------------------------------------------------------------
// Plug-in

typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    // The plug-in's own pointer. The callbacks receive nothing but this struct, so this is where
    // they can find the instance they work for.
    void* plugin_data;
// [main thread]
    bool (*init)(const struct clap_plugin* plugin);
// [main thread, inactive]
    void (*destroy)(const struct clap_plugin* plugin);
// [main thread, inactive]
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
// [main thread, active]
    void (*deactivate)(const struct clap_plugin* plugin);
// [audio thread, active, not processing]
    bool (*start_processing)(const struct clap_plugin* plugin);
// [audio thread, active, processing]
    void (*stop_processing)(const struct clap_plugin* plugin);
// [audio thread, active]
    void (*reset)(const struct clap_plugin* plugin);
// [audio thread, active, processing]
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
// [thread-safe]
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
// [main thread]
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// ---------------------------------------------------------------------------------------------
// Streams

typedef struct clap_istream {
    void* ctx;
    // Returns the bytes read, 0 at the end of the stream and a negative number on error. It may
    // deliver less than was asked: a request for 4096 can give 1000, so a reader loops until it
    // sees 0.
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void* ctx;
    // May accept fewer bytes than offered. The writer goes on from the returned count, and takes a
    // negative result as a failure, or the saved data would be cut short.
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.audio-ports"

static const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// These names have to agree with the port's `channel_count`: 1 for mono, 2 for stereo.
static const char CLAP_PORT_MONO[] = "mono";
static const char CLAP_PORT_STEREO[] = "stereo";

// The common sample size bit binds ports together: all ports that set it must be given the same
// sample width within one `process` call.
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    // Just a pointer, unlike the `name` array, so it must refer to text that outlives the `get`
    // call, such as the constants above.
    const char* port_type;
    // Id of the port of the opposite direction with which this one may share a buffer, or
    // `CLAP_INVALID_ID` for none. With a pair, input and output pointers can be equal, so input
    // must be read before it is overwritten.
    clap_id in_place_pair;
} clap_audio_port_info_t;

// Inputs and outputs are numbered separately, each from 0, so an index means nothing without
// `is_input`. An instrument without audio input answers 0 for that side.
typedef struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.note-ports"

static const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// Bits, so that `supported_dialects` can name several at once: CLAP and MIDI together give 3.
// `preferred_dialect` names one of those supported.
enum clap_note_dialect {
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.params"

static const char CLAP_EXT_PARAMS[] = "clap.params";

// The PER variants refine the plain automatable and modulatable bits and are set in addition to
// them. `CLAP_PARAM_IS_ENUM` likewise goes together with `CLAP_PARAM_IS_STEPPED`. The highest bit,
// 1 << 16, is 65536 and would not fit a 16-bit field.
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
// Gives the flag fields a fixed width of 32 bits; the width of an enum is left to the compiler,
// which a shared record cannot rely on.
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info {
    // Saved automation refers to this id and not to the index, so it has to stay the same for a
    // parameter when others are added or moved.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    // A path that groups parameters in the host's lists, with "/" between its levels.
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params {
    // All [main thread] but flush: [audio thread] while the plug-in is active, else [main thread].
    uint32_t (*count)(const clap_plugin_t* plugin);
    // Takes an index from 0 to `count` - 1, while the functions below take a parameter id. The id
    // for an index comes from the `id` field filled in here.
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The capacity includes the terminating NUL: 16 leaves room for 15 bytes of text. The value is
    // the one to be shown, which need not be the parameter's current one.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    // The way back from `value_to_text`. Text that cannot be understood gives false.
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter changes both ways when no `process` call does so. It must not run at the
    // same time as `process`, and it has the same event lists, so one handler can serve both.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

// `CLAP_PARAM_RESCAN_ALL` is a bit of its own (8), not the sum of the others (7), so testing for
// the values bit does not find it. It stands for changes such as added or removed parameters and
// is allowed only while the plug-in is inactive.
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

// Here too "all" is a separate bit: its value 1 contains neither the automation bit 2 nor the
// modulation bit 4, so a reader has to test it by itself.
enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
// [main thread]
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
// [main thread]
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
// [thread-safe, never the audio thread]
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.state"

static const char CLAP_EXT_STATE[] = "clap.state";

// The host stores the bytes without knowing their format, so `load` must be able to read whatever
// `save` wrote, and to reject anything else by returning false.
typedef struct clap_plugin_state {
    // Both [main thread].
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

// For state changes the host cannot see for itself. Parameter changes sent as events already imply
// that the state has changed.
typedef struct clap_host_state {
// [main thread]
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.gui"

static const char CLAP_EXT_GUI[] = "clap.gui";
static const char CLAP_WINDOW_API_X11[] = "x11";

// Matches Xlib's window type, which is 8 bytes on LP64. X11 ids themselves fit 32 bits, which is
// what XCB and the `uint32_t` window handles elsewhere use.
typedef unsigned long clap_xwnd;

typedef struct clap_window {
    const char* api;
    // `api` decides which member is valid, so it is compared with "x11" before `x11` is read. The
    // members share offset 8, and reading another one would merely reinterpret the same bytes.
    union {
        void* cocoa;
        clap_xwnd x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

// The aspect numbers count only when `preserve_aspect_ratio` is set. They form a ratio, not a
// size: 3 and 2 describe 900 by 600 as well as 1200 by 800.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui {
    // All [main thread].
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    // Ends the editor window, not the plug-in: the instance goes on, and `create` may be called
    // again later.
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Takes the size the host proposes and rewrites it in place to a usable one nearby. It does
    // not resize anything; `set_size` follows with the result.
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    // For embedded windows, while `set_transient` below is for floating ones. The choice was made
    // by `is_floating` in `create`.
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

// When `closed` reports `was_destroyed` as true, the host answers with the GUI's `destroy`, so
// cleanup must cope with a window that is already gone.
typedef struct clap_host_gui {
// [thread-safe, embedded windows only]
    void (*resize_hints_changed)(const clap_host_t* host);
// [thread-safe, embedded windows only]
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
// [thread-safe]
    bool (*request_show)(const clap_host_t* host);
// [thread-safe]
    bool (*request_hide)(const clap_host_t* host);
// [thread-safe]
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.latency"

static const char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
    // In sample frames. The host uses it to line this output up with other tracks, so a change has
    // to be announced through `changed` below.
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
    // [main thread, while the plug-in is being activated or is active]
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.timer-support"

static const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support {
    // One callback serves all timers of the instance; `timer_id` tells which one fired.
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

// The host picks the id and writes it through `timer_id`. The caller has to keep it, both to
// recognise the timer in `on_timer` and to unregister it.
typedef struct clap_host_timer_support {
// [main thread]
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
// [main thread]
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.posix-fd-support"

static const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum {
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
    // Level-triggered: it is called again as long as the condition holds. A writable descriptor
    // reports without end, so write interest is taken away with `modify_fd` once nothing is left
    // to write.
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

// The descriptor itself is the key, with no separate id. Unregister it before closing it, since
// the system may give the same number to another file.
typedef struct clap_host_posix_fd_support {
// [main thread]
    bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
// [main thread]
    bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
// [main thread]
    bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.voice-info"

static const char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

// Says that notes on the same key can sound together and be told apart by `note_id`. An engine
// that goes by key only, like the one behind `BramletPlugin`, cannot claim it.
enum { CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 << 0 };

// `voice_count` is the number usable at present and lies between 1 and `voice_capacity`, the most
// the plug-in could offer. With 8 of 16, the host can expect eight notes at once.
typedef struct clap_voice_info {
    uint32_t voice_count;
    uint32_t voice_capacity;
    uint64_t flags;
} clap_voice_info_t;

typedef struct clap_plugin_voice_info {
    bool (*get)(const clap_plugin_t* plugin, clap_voice_info_t* info);
} clap_plugin_voice_info_t;

typedef struct clap_host_voice_info {
    // [main thread, while the plug-in is active]
    void (*changed)(const clap_host_t* host);
} clap_host_voice_info_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.remote-controls/2" (hosts may still ask for the draft id)

static const char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
// The draft has the same layout as the final extension, so one record can answer both ids.
static const char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";

// Pages have a fixed number of slots; unused ones hold `CLAP_INVALID_ID`. The "Filter" page of
// `REMOTE_PAGES` shows the case, with six knobs and two empty slots.
enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };

typedef struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    // Separates pages made for the loaded preset from those that belong to the device as a whole.
    bool is_for_preset;
} clap_remote_controls_page_t;

typedef struct clap_plugin_remote_controls {
    uint32_t (*count)(const clap_plugin_t* plugin);
    // Goes by page index, whereas `suggest_page` names a page by its `page_id`.
    bool (*get)(const clap_plugin_t* plugin, uint32_t page_index, clap_remote_controls_page_t* page);
} clap_plugin_remote_controls_t;

typedef struct clap_host_remote_controls {
    // [main thread]
    void (*changed)(const clap_host_t* host);
    // [main thread]
    void (*suggest_page)(const clap_host_t* host, clap_id page_id);
} clap_host_remote_controls_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.preset-load/2" (hosts may still ask for the draft id)

static const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

typedef struct clap_plugin_preset_load {
    // `location_kind` decides how the rest is read: a file path for the file kind, and null for
    // presets inside the plug-in. `load_key` picks one preset where a location holds several and
    // may be null otherwise.
    bool (*from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
} clap_plugin_preset_load_t;

// The host hears the outcome here as well, with the same kind, location and key, so that it can
// match the report to its preset browser.
typedef struct clap_host_preset_load {
    // [main thread]
    void (*on_error)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key,
                     int32_t os_error, const char* msg);
// [main thread]
    void (*loaded)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key);
} clap_host_preset_load_t;

// ---------------------------------------------------------------------------------------------
// Factory "clap.preset-discovery-factory/2" (hosts may still ask for the draft id)

static const char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// The word "draft" stands after the slash here, unlike in the two extension draft ids, so this
// string cannot be formed by the same pattern.
static const char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

// Seconds since the Unix epoch. 0 is taken as "unknown", so it cannot stand for the epoch itself.
typedef uint64_t clap_timestamp_t;
static const clap_timestamp_t CLAP_TIMESTAMP_UNKNOWN = 0;

// The id is unique only together with its `abi`, "clap" for this format, because preset files may
// serve plug-ins of several formats.
typedef struct clap_universal_plugin_id {
    const char* abi;
    const char* id;
} clap_universal_plugin_id_t;

enum clap_preset_discovery_location_kind {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

// Bits that describe where content comes from; factory content that is also a favourite gives 1 +
// 8 = 9.
enum clap_preset_discovery_flags {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

// The receiver and the indexer are called back on the thread of the provider call (init,
// get_metadata) that is running: whichever thread the indexing host uses.
typedef struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    void (*on_error)(const struct clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                     const char* error_message);
    // Opens a preset: the calls below describe the one begun last, so it comes before them and
    // once for each preset in a container. When it returns false, the provider must stop calling
    // the receiver.
    bool (*begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                             const char* soundpack_id);
    // Replaces the flags inherited from the declared location; without this call the preset keeps
    // those.
    void (*set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void (*add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description)(const struct clap_preset_discovery_metadata_receiver* receiver,
                            const char* description);
    void (*set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp_t creation_time, clap_timestamp_t modification_time);
    void (*add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void (*add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
} clap_preset_discovery_metadata_receiver_t;

typedef struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;
    const char* file_extension;  // without the dot; empty or null matches every file
} clap_preset_discovery_filetype_t;

// One place for the host to search. Its `flags` apply to presets found there that set none of
// their own.
typedef struct clap_preset_discovery_location {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;  // null for the plug-in kind
} clap_preset_discovery_location_t;

typedef struct clap_preset_discovery_soundpack {
    uint32_t flags;
    // The key that `set_soundpack_id` refers to, so both texts must be equal for a preset to be
    // linked to its pack.
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp_t release_timestamp;
} clap_preset_discovery_soundpack_t;

typedef struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
} clap_preset_discovery_provider_descriptor_t;

typedef struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    // The provider declares its file types, locations and sound packs to the indexer during this
    // call; `get_metadata` is asked about those locations afterwards.
    bool (*init)(const struct clap_preset_discovery_provider* provider);
    void (*destroy)(const struct clap_preset_discovery_provider* provider);
    // The bool tells success; the presets themselves come through the receiver's callbacks while
    // this call runs.
    bool (*get_metadata)(const struct clap_preset_discovery_provider* provider, uint32_t location_kind,
                         const char* location, const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension)(const struct clap_preset_discovery_provider* provider, const char* extension_id);
} clap_preset_discovery_provider_t;

// The host's side of the exchange, handed to the factory's `create`. A provider has to keep the
// pointer, since its `init` does not receive it again.
typedef struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const struct clap_preset_discovery_indexer* indexer, const char* extension_id);
} clap_preset_discovery_indexer_t;

// Separate from the plug-in factory, so a host can index presets without creating an instance.
typedef struct clap_preset_discovery_factory {
    uint32_t (*count)(const struct clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const struct clap_preset_discovery_factory* factory, uint32_t index);
    const clap_preset_discovery_provider_t* (*create)(const struct clap_preset_discovery_factory* factory,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* provider_id);
} clap_preset_discovery_factory_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.tail"

static const char CLAP_EXT_TAIL[] = "clap.tail";

typedef struct clap_plugin_tail {
    // Samples the output may still sound after the input stops; INT32_MAX or more means
    // infinite (we answer UINT32_MAX).
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

// Hosts need not offer this, so the looked-up pointer can be null. The call has no argument: the
// host reads the new length through `clap_plugin_tail.get`.
typedef struct clap_host_tail {
    // [audio thread] The plug-in's tail changed.
    void (*changed)(const clap_host_t* host);
} clap_host_tail_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.thread-check" (host side only)

static const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

// A thread can be neither of the two, such as a worker of the host, so "not main" does not imply
// "audio"; `on_main_or_audio_thread` therefore asks both.
typedef struct clap_host_thread_check {
    // [thread-safe] Whether the calling thread is the host's main thread.
    bool (*is_main_thread)(const clap_host_t* host);
    // [thread-safe] Whether the calling thread is one of the host's audio threads.
    bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

// ---------------------------------------------------------------------------------------------
// Extension "clap.log" (host side only)

static const char CLAP_EXT_LOG[] = "clap.log";

// Ordered by severity up to `CLAP_LOG_FATAL`. The two misbehaving values name who is at fault, so
// a filter of the "at least error" sort would catch them as well.
enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log {
    // [thread-safe]
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Layout pins for x86-64 (LP64).

static_assert(sizeof(void*) == 8, "the ABI layouts below are for 64-bit targets");
static_assert(sizeof(clap_version_t) == 12);
// 12 bytes of version and 4 of padding put `init` at 16; three pointers of 8 bytes end at 40.
static_assert(sizeof(clap_plugin_entry_t) == 40 && offsetof(clap_plugin_entry_t, init) == 16 &&
              offsetof(clap_plugin_entry_t, get_factory) == 32);
static_assert(sizeof(clap_plugin_factory_t) == 24 && offsetof(clap_plugin_factory_t, create_plugin) == 16);
// After the padded version come nine pointers: 16 + 9 * 8 = 88, with `version` seventh at 16 + 6 *
// 8 = 64.
static_assert(sizeof(clap_plugin_descriptor_t) == 88 && offsetof(clap_plugin_descriptor_t, id) == 16 &&
              offsetof(clap_plugin_descriptor_t, version) == 64 &&
              offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_host_t) == 88 && offsetof(clap_host_t, host_data) == 16 &&
              offsetof(clap_host_t, get_extension) == 56 && offsetof(clap_host_t, request_callback) == 80);
// Twelve pointers with no padding. Swapping two callbacks would keep the size of 96, which is why
// offsets are pinned too.
static_assert(sizeof(clap_plugin_t) == 96 && offsetof(clap_plugin_t, plugin_data) == 8 &&
              offsetof(clap_plugin_t, activate) == 32 && offsetof(clap_plugin_t, process) == 72 &&
              offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(sizeof(clap_event_header_t) == 16 && offsetof(clap_event_header_t, time) == 4 &&
              offsetof(clap_event_header_t, space_id) == 8 && offsetof(clap_event_header_t, type) == 10 &&
              offsetof(clap_event_header_t, flags) == 12);
// `key` ends at 26, and the double needs a multiple of 8, so 6 bytes of padding come before
// `velocity` at 32.
static_assert(sizeof(clap_event_note_t) == 40 && offsetof(clap_event_note_t, note_id) == 16 &&
              offsetof(clap_event_note_t, port_index) == 20 && offsetof(clap_event_note_t, channel) == 22 &&
              offsetof(clap_event_note_t, key) == 24 && offsetof(clap_event_note_t, velocity) == 32);
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, param_id) == 16 &&
              offsetof(clap_event_param_value_t, cookie) == 24 &&
              offsetof(clap_event_param_value_t, note_id) == 32 &&
              offsetof(clap_event_param_value_t, key) == 40 && offsetof(clap_event_param_value_t, value) == 48);
// 20 bytes, not 24: nothing in it needs more than 4-byte alignment.
static_assert(sizeof(clap_event_param_gesture_t) == 20 && offsetof(clap_event_param_gesture_t, param_id) == 16);
static_assert(sizeof(clap_event_midi_t) == 24 && offsetof(clap_event_midi_t, port_index) == 16 &&
              offsetof(clap_event_midi_t, data) == 18);
static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, flags) == 16 &&
              offsetof(clap_event_transport_t, song_pos_beats) == 24 &&
              offsetof(clap_event_transport_t, tempo) == 40 && offsetof(clap_event_transport_t, bar_start) == 88 &&
              offsetof(clap_event_transport_t, bar_number) == 96 &&
              offsetof(clap_event_transport_t, tsig_num) == 100 &&
              offsetof(clap_event_transport_t, tsig_denom) == 102);
static_assert(sizeof(clap_input_events_t) == 24 && offsetof(clap_input_events_t, get) == 16);
static_assert(sizeof(clap_output_events_t) == 16 && offsetof(clap_output_events_t, try_push) == 8);
static_assert(sizeof(clap_audio_buffer_t) == 32 && offsetof(clap_audio_buffer_t, data64) == 8 &&
              offsetof(clap_audio_buffer_t, channel_count) == 16 &&
              offsetof(clap_audio_buffer_t, constant_mask) == 24);
// `frames_count` ends at 12 and 4 bytes of padding follow; the two port counts then fill 40 to 48
// without a gap.
static_assert(sizeof(clap_process_t) == 64 && offsetof(clap_process_t, frames_count) == 8 &&
              offsetof(clap_process_t, transport) == 16 && offsetof(clap_process_t, audio_inputs) == 24 &&
              offsetof(clap_process_t, audio_outputs) == 32 &&
              offsetof(clap_process_t, audio_inputs_count) == 40 &&
              offsetof(clap_process_t, audio_outputs_count) == 44 && offsetof(clap_process_t, in_events) == 48 &&
              offsetof(clap_process_t, out_events) == 56);
static_assert(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16);
// The name fills 4 to 260. `channel_count` ends at 268, so 4 bytes of padding align the pointer at
// 272.
static_assert(sizeof(clap_audio_port_info_t) == 288 && offsetof(clap_audio_port_info_t, name) == 4 &&
              offsetof(clap_audio_port_info_t, flags) == 260 &&
              offsetof(clap_audio_port_info_t, channel_count) == 264 &&
              offsetof(clap_audio_port_info_t, port_type) == 272 &&
              offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports_t) == 16);
static_assert(sizeof(clap_note_port_info_t) == 268 && offsetof(clap_note_port_info_t, supported_dialects) == 4 &&
              offsetof(clap_note_port_info_t, preferred_dialect) == 8 &&
              offsetof(clap_note_port_info_t, name) == 12);
static_assert(sizeof(clap_plugin_note_ports_t) == 16);
// The text arrays dominate: 16 + 256 = 272 for `module`, and 272 + 1024 = 1296 for `min_value`.
static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, flags) == 4 &&
              offsetof(clap_param_info_t, cookie) == 8 && offsetof(clap_param_info_t, name) == 16 &&
              offsetof(clap_param_info_t, module) == 272 && offsetof(clap_param_info_t, min_value) == 1296 &&
              offsetof(clap_param_info_t, max_value) == 1304 &&
              offsetof(clap_param_info_t, default_value) == 1312);
static_assert(sizeof(clap_plugin_params_t) == 48 && offsetof(clap_plugin_params_t, flush) == 40);
static_assert(sizeof(clap_host_params_t) == 24 && offsetof(clap_host_params_t, request_flush) == 16);
static_assert(sizeof(clap_plugin_state_t) == 16 && sizeof(clap_host_state_t) == 8);
static_assert(sizeof(clap_window_t) == 16 && offsetof(clap_window_t, x11) == 8);
// Three one-byte bools and a byte of padding come before the first number at 4.
static_assert(sizeof(clap_gui_resize_hints_t) == 12 && offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4);
static_assert(sizeof(clap_plugin_gui_t) == 120 && offsetof(clap_plugin_gui_t, set_scale) == 32 &&
              offsetof(clap_plugin_gui_t, set_parent) == 80 && offsetof(clap_plugin_gui_t, hide) == 112);
static_assert(sizeof(clap_host_gui_t) == 40 && offsetof(clap_host_gui_t, request_resize) == 8);
static_assert(sizeof(clap_plugin_latency_t) == 8 && sizeof(clap_host_latency_t) == 8);
static_assert(sizeof(clap_plugin_timer_support_t) == 8);
static_assert(sizeof(clap_host_timer_support_t) == 16 &&
              offsetof(clap_host_timer_support_t, unregister_timer) == 8);
static_assert(sizeof(clap_plugin_posix_fd_support_t) == 8);
static_assert(sizeof(clap_host_posix_fd_support_t) == 24 &&
              offsetof(clap_host_posix_fd_support_t, modify_fd) == 8 &&
              offsetof(clap_host_posix_fd_support_t, unregister_fd) == 16);
static_assert(sizeof(clap_voice_info_t) == 16 && offsetof(clap_voice_info_t, voice_capacity) == 4 &&
              offsetof(clap_voice_info_t, flags) == 8);
static_assert(sizeof(clap_plugin_voice_info_t) == 8 && sizeof(clap_host_voice_info_t) == 8);
// Eight ids of 4 bytes take 516 to 548; the bool after them is padded to 552.
static_assert(sizeof(clap_remote_controls_page_t) == 552 && offsetof(clap_remote_controls_page_t, page_id) == 256 &&
              offsetof(clap_remote_controls_page_t, page_name) == 260 &&
              offsetof(clap_remote_controls_page_t, param_ids) == 516 &&
              offsetof(clap_remote_controls_page_t, is_for_preset) == 548);
static_assert(sizeof(clap_plugin_remote_controls_t) == 16 && offsetof(clap_plugin_remote_controls_t, get) == 8);
static_assert(sizeof(clap_host_remote_controls_t) == 16 &&
              offsetof(clap_host_remote_controls_t, suggest_page) == 8);
static_assert(sizeof(clap_plugin_preset_load_t) == 8);
static_assert(sizeof(clap_host_preset_load_t) == 16 && offsetof(clap_host_preset_load_t, loaded) == 8);
static_assert(sizeof(clap_universal_plugin_id_t) == 16 && offsetof(clap_universal_plugin_id_t, id) == 8);
// Eleven pointers, so a callback's offset is its position times 8: `set_flags` is sixth, at 5 * 8
// = 40.
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 88 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, on_error) == 8 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, begin_preset) == 16 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, set_flags) == 40 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, set_description) == 56 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, add_feature) == 72 &&
              offsetof(clap_preset_discovery_metadata_receiver_t, add_extra_info) == 80);
static_assert(sizeof(clap_preset_discovery_filetype_t) == 24 &&
              offsetof(clap_preset_discovery_filetype_t, file_extension) == 16);
static_assert(sizeof(clap_preset_discovery_location_t) == 32 && offsetof(clap_preset_discovery_location_t, name) == 8 &&
              offsetof(clap_preset_discovery_location_t, kind) == 16 &&
              offsetof(clap_preset_discovery_location_t, location) == 24);
static_assert(sizeof(clap_preset_discovery_soundpack_t) == 64 &&
              offsetof(clap_preset_discovery_soundpack_t, id) == 8 &&
              offsetof(clap_preset_discovery_soundpack_t, release_timestamp) == 56);
static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == 40 &&
              offsetof(clap_preset_discovery_provider_descriptor_t, id) == 16 &&
              offsetof(clap_preset_discovery_provider_descriptor_t, vendor) == 32);
static_assert(sizeof(clap_preset_discovery_provider_t) == 48 &&
              offsetof(clap_preset_discovery_provider_t, provider_data) == 8 &&
              offsetof(clap_preset_discovery_provider_t, get_metadata) == 32 &&
              offsetof(clap_preset_discovery_provider_t, get_extension) == 40);
// The five texts and pointers after the padded version end at 56, where the callbacks begin.
static_assert(sizeof(clap_preset_discovery_indexer_t) == 88 &&
              offsetof(clap_preset_discovery_indexer_t, name) == 16 &&
              offsetof(clap_preset_discovery_indexer_t, indexer_data) == 48 &&
              offsetof(clap_preset_discovery_indexer_t, declare_filetype) == 56 &&
              offsetof(clap_preset_discovery_indexer_t, get_extension) == 80);
static_assert(sizeof(clap_preset_discovery_factory_t) == 24 && offsetof(clap_preset_discovery_factory_t, create) == 16);
static_assert(sizeof(clap_plugin_tail_t) == 8 && offsetof(clap_plugin_tail_t, get) == 0);
static_assert(sizeof(clap_host_tail_t) == 8 && offsetof(clap_host_tail_t, changed) == 0);
static_assert(sizeof(clap_host_thread_check_t) == 16 && offsetof(clap_host_thread_check_t, is_audio_thread) == 8);
// The severity is passed by value, so its width is pinned along with the record.
static_assert(sizeof(clap_log_severity) == 4 && sizeof(clap_host_log_t) == 8 && offsetof(clap_host_log_t, log) == 0);
