#pragma once

// The part of the CLAP 1.2 plug-in ABI that Vorl uses, declared by us for Linux on x86-64.
//
// Every structure here crosses the boundary between a host and this shared object, so its field
// order, field types and natural C alignment are the contract; the static_asserts at the end pin
// the offsets we rely on. Functions use the platform's C calling convention (System V on x86-64).
// Strings are UTF-8 and NUL-terminated. Host and plug-in objects are only ever passed by pointer.

#include <cstddef>
#include <cstdint>

extern "C"
{

using clap_id = std::uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Fixed string capacities of the 1.x ABI, in bytes including the terminating NUL.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

struct clap_version
{
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// The ABI generation we were written against; any host of major version 1 can load us.
inline constexpr clap_version CLAP_VERSION_OF_THIS_LAYER { 1, 2, 7 };

// ---- Events -------------------------------------------------------------------------------------

struct clap_event_header
{
    std::uint32_t size;     // bytes of the whole event, header included
    std::uint32_t time;     // sample offset inside the current block
    std::uint16_t space_id; // 0 is the core space; other spaces are host-registered
    std::uint16_t type;
    std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum : std::uint32_t
{
    CLAP_EVENT_IS_LIVE = 1u << 0,
    CLAP_EVENT_DONT_RECORD = 1u << 1,
};

enum : std::uint16_t
{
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

// A new plain value for one parameter; -1 in the note address fields means "all".
struct clap_event_param_value
{
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// Start or end of a user adjustment of one parameter.
struct clap_event_param_gesture
{
    clap_event_header header;
    clap_id param_id;
};

struct clap_input_events
{
    void* ctx;
    std::uint32_t (*size) (const clap_input_events* list);
    const clap_event_header* (*get) (const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events
{
    void* ctx;
    // Copies the event; false when the host could not take it.
    bool (*try_push) (const clap_output_events* list, const clap_event_header* event);
};

// ---- Audio and processing ---------------------------------------------------------------------

struct clap_audio_buffer
{
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

struct clap_event_transport; // only ever seen through a pointer

struct clap_process
{
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

using clap_process_status = std::int32_t;

enum : clap_process_status
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// ---- Host, plug-in, factory and entry ---------------------------------------------------------

struct clap_host
{
    struct clap_version clap_version; // the ABI version the other side was built for
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension) (const clap_host* host, const char* extension_id);
    void (*request_restart) (const clap_host* host);
    void (*request_process) (const clap_host* host);
    void (*request_callback) (const clap_host* host);
};

struct clap_plugin_descriptor
{
    struct clap_version clap_version; // the ABI version the other side was built for
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated list
};

struct clap_plugin
{
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init) (const clap_plugin* plugin);
    void (*destroy) (const clap_plugin* plugin);
    bool (*activate) (const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                      std::uint32_t max_frames_count);
    void (*deactivate) (const clap_plugin* plugin);
    bool (*start_processing) (const clap_plugin* plugin);
    void (*stop_processing) (const clap_plugin* plugin);
    void (*reset) (const clap_plugin* plugin);
    clap_process_status (*process) (const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension) (const clap_plugin* plugin, const char* id);
    void (*on_main_thread) (const clap_plugin* plugin);
};

inline constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

struct clap_plugin_factory
{
    std::uint32_t (*get_plugin_count) (const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor) (const clap_plugin_factory* factory, std::uint32_t index);
    const clap_plugin* (*create_plugin) (const clap_plugin_factory* factory, const clap_host* host,
                                         const char* plugin_id);
};

struct clap_plugin_entry
{
    struct clap_version clap_version; // the ABI version the other side was built for
    bool (*init) (const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory) (const char* factory_id);
};

// The one symbol a plug-in library exports; hosts look it up by this name.
extern __attribute__ ((visibility ("default"))) const clap_plugin_entry clap_entry;

// ---- Streams ------------------------------------------------------------------------------------

struct clap_istream
{
    void* ctx;
    // Bytes read, 0 at the end of the stream, -1 on error; may return fewer bytes than asked for.
    std::int64_t (*read) (const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream
{
    void* ctx;
    // Bytes written, -1 on error; may write fewer bytes than offered.
    std::int64_t (*write) (const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

// ---- Extension "clap.audio-ports" ---------------------------------------------------------------

inline constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
inline constexpr const char* CLAP_PORT_MONO = "mono";
inline constexpr const char* CLAP_PORT_STEREO = "stereo";

enum : std::uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports
{
    std::uint32_t (*count) (const clap_plugin* plugin, bool is_input);
    bool (*get) (const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

// ---- Extension "clap.audio-ports-config" --------------------------------------------------------

inline constexpr const char* CLAP_EXT_AUDIO_PORTS_CONFIG = "clap.audio-ports-config";

struct clap_audio_ports_config
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t input_port_count;
    std::uint32_t output_port_count;
    bool has_main_input;
    std::uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    std::uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

struct clap_plugin_audio_ports_config
{
    std::uint32_t (*count) (const clap_plugin* plugin);
    bool (*get) (const clap_plugin* plugin, std::uint32_t index, clap_audio_ports_config* config);
    bool (*select) (const clap_plugin* plugin, clap_id config_id);
};

// ---- Extension "clap.params" --------------------------------------------------------------------

inline constexpr const char* CLAP_EXT_PARAMS = "clap.params";

enum : std::uint32_t
{
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};

enum : std::uint32_t
{
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

struct clap_param_info
{
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params
{
    std::uint32_t (*count) (const clap_plugin* plugin);
    bool (*get_info) (const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* param_info);
    bool (*get_value) (const clap_plugin* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text) (const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                           std::uint32_t out_buffer_capacity);
    bool (*text_to_value) (const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                           double* out_value);
    void (*flush) (const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params
{
    void (*rescan) (const clap_host* host, std::uint32_t flags);
    void (*clear) (const clap_host* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush) (const clap_host* host);
};

// ---- Extension "clap.state" ---------------------------------------------------------------------

inline constexpr const char* CLAP_EXT_STATE = "clap.state";

struct clap_plugin_state
{
    bool (*save) (const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load) (const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_host_state
{
    void (*mark_dirty) (const clap_host* host);
};

// ---- Extensions "clap.latency" and "clap.tail" --------------------------------------------------

inline constexpr const char* CLAP_EXT_LATENCY = "clap.latency";

struct clap_plugin_latency
{
    std::uint32_t (*get) (const clap_plugin* plugin); // samples
};

inline constexpr const char* CLAP_EXT_TAIL = "clap.tail";

struct clap_plugin_tail
{
    std::uint32_t (*get) (const clap_plugin* plugin); // samples; INT32_MAX or more means endless
};

// ---- Extension "clap.gui" -----------------------------------------------------------------------

inline constexpr const char* CLAP_EXT_GUI = "clap.gui";
inline constexpr const char* CLAP_WINDOW_API_X11 = "x11"; // sizes in physical pixels

struct clap_window
{
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create) (const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin* plugin);
    bool (*set_scale) (const clap_plugin* plugin, double scale);
    bool (*get_size) (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize) (const clap_plugin* plugin);
    bool (*get_resize_hints) (const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size) (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size) (const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent) (const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient) (const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title) (const clap_plugin* plugin, const char* title);
    bool (*show) (const clap_plugin* plugin);
    bool (*hide) (const clap_plugin* plugin);
};

struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host* host);
    bool (*request_resize) (const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show) (const clap_host* host);
    bool (*request_hide) (const clap_host* host);
    void (*closed) (const clap_host* host, bool was_destroyed);
};

// ---- Extensions "clap.timer-support" and "clap.posix-fd-support" --------------------------------

inline constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";

struct clap_plugin_timer_support
{
    void (*on_timer) (const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support
{
    bool (*register_timer) (const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer) (const clap_host* host, clap_id timer_id);
};

inline constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";

enum : std::uint32_t
{
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support
{
    void (*on_fd) (const clap_plugin* plugin, int fd, std::uint32_t flags);
};

struct clap_host_posix_fd_support
{
    bool (*register_fd) (const clap_host* host, int fd, std::uint32_t flags);
    bool (*modify_fd) (const clap_host* host, int fd, std::uint32_t flags);
    bool (*unregister_fd) (const clap_host* host, int fd);
};

} // extern "C"

// The layout the x86-64 System V ABI gives these structures; a change here breaks every host.
static_assert (sizeof (clap_version) == 12);
static_assert (sizeof (clap_event_header) == 16 && alignof (clap_event_header) == 4);
static_assert (offsetof (clap_event_param_value, param_id) == 16);
static_assert (offsetof (clap_event_param_value, cookie) == 24);
static_assert (offsetof (clap_event_param_value, note_id) == 32);
static_assert (offsetof (clap_event_param_value, key) == 40);
static_assert (offsetof (clap_event_param_value, value) == 48 && sizeof (clap_event_param_value) == 56);
static_assert (sizeof (clap_event_param_gesture) == 20);
static_assert (sizeof (clap_audio_buffer) == 32 && offsetof (clap_audio_buffer, constant_mask) == 24);
static_assert (offsetof (clap_process, transport) == 16 && offsetof (clap_process, audio_inputs_count) == 40);
static_assert (sizeof (clap_process) == 64);
static_assert (offsetof (clap_host, host_data) == 16 && sizeof (clap_host) == 88);
static_assert (offsetof (clap_plugin_descriptor, id) == 16 && sizeof (clap_plugin_descriptor) == 88);
static_assert (sizeof (clap_plugin) == 96);
static_assert (offsetof (clap_plugin_entry, init) == 16 && sizeof (clap_plugin_entry) == 40);
static_assert (offsetof (clap_audio_port_info, flags) == 260 && offsetof (clap_audio_port_info, port_type) == 272);
static_assert (sizeof (clap_audio_port_info) == 288);
static_assert (offsetof (clap_audio_ports_config, has_main_input) == 268);
static_assert (offsetof (clap_audio_ports_config, main_input_port_type) == 280);
static_assert (offsetof (clap_audio_ports_config, main_output_port_type) == 296
               && sizeof (clap_audio_ports_config) == 304);
static_assert (offsetof (clap_param_info, name) == 16 && offsetof (clap_param_info, min_value) == 1296);
static_assert (sizeof (clap_param_info) == 1320);
static_assert (sizeof (clap_window) == 16 && sizeof (clap_gui_resize_hints) == 12);
