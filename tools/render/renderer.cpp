/*
 * Turns a command line into a rendered WAV file: options are parsed, the song and the sounds are
 * resolved, the plug-in plays them block by block, and the audio lands in a temporary file that is
 * renamed at the end. The Renderer constructor does the checking with a probe instance and leaves
 * its results in Impl; run only reads them and makes a fresh instance per sound. Audio leaves run
 * through a sink callback, which main_program ties to WavWriter. The order matters: construct the
 * Renderer, then the writer, then run, then commit, since a writer destroyed without a commit
 * discards its output.
 */
#include "tools/render/renderer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "base/quote.h"
#include "model/utf8.h"
#include "presets/file_io.h"
#include "presets/preset.h"
#include "presets/random.h"
#include "product/factory.h"
#include "product/flavours.h"
#include "product/params.h"
#include "tools/host/clap_host.h"
#include "tools/host/strict_process.h"

#ifndef BRAMLET_DEFAULT_MODULE
// Used when the options name no plug-in; a build can define its own path before this point.
#define BRAMLET_DEFAULT_MODULE "PolyBramlet.clap"
#endif

namespace bramlet::render {

namespace {

constexpr float SILENCE = 1e-4f;        // -80 dBFS RMS: below this the output counts as silent
constexpr double TAIL_BOUND_S = 30.0;   // never render more than this past the wanted tail
// Upper limit for --block, which sizes the audio buffers that run allocates.
constexpr uint32_t MAX_BLOCK = 65536;

using tapestrel::plain_quoted;

// Folds case one byte at a time, for matching preset and parameter names. The cast to unsigned
// char is needed because std::tolower is undefined for negative values, which bytes above 0x7F can
// be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts the text only if from_chars consumes all of it, so "48k" fails because parsing stops at
// the "k". from_chars also understands "inf" and "nan", hence the finiteness check, which lets
// callers do range tests without thinking of NaN.
double number(const std::string& option, const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v))
        throw UsageError(option + " needs a number, not " + plain_quoted(text));
    return v;
}

// Seconds of CPU time used by the calling thread; only the difference between two readings means
// anything. Work done on other threads is not counted.
double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Walks the text one code point at a time. Backslashes already in the text are kept as they are,
// so the result is for reading and cannot be turned back into the input.
std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = tapestrel::utf8::decode(s, i, cp);
        char escape[16];
        // An undecodable byte is escaped alone and the scan moves on by one, so the loop advances
        // even when decode returns 0 and tries again at the next byte. The control characters
        // caught here are one byte long in UTF-8, so the same step fits them.
        if (n == 0 || cp < 0x20 || cp == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(s[i]));
            out += escape;
            ++i;
            continue;
        }
        if (cp >= 0x80 && cp <= 0x9F) {  // C1 controls: some terminals act on them
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            out += escape;
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Command line

std::string usage_text() {
    return "usage: bramlet-render [OPTIONS] [MIDI-FILE]\n"
           "Plays a Standard MIDI File (or, without one, a short built-in phrase) through the\n"
           "PolyBramlet plug-in and writes the audio to a WAV file.\n"
           "\n"
           "  --plugin PATH        the plug-in module (default: the one built with this tool)\n"
           "  --preset NAME        a factory preset, \"Name\" or \"Folder/Name\"\n"
           "  --preset-file FILE   a preset file\n"
           "  --seed XXXXX         the random sound of a five-symbol seed\n"
           "                       (repeat --preset, --preset-file and --seed to play the piece\n"
           "                       through several sounds in turn)\n"
           "  --set NAME=TEXT      set a parameter, as its text reads (e.g. --set \"Gain=-6 dB\")\n"
           "  --rate HZ            sample rate (default 48000)\n"
           "  --block FRAMES       block size (default 512)\n"
           "  --tail SECONDS       after the piece, render until the output has been silent\n"
           "                       (below -80 dBFS RMS) this long (default 1)\n"
           "  --out FILE.wav       output file (default bramlet-render.wav)\n"
           "  --pcm24              24-bit PCM instead of 32-bit float\n"
           "  --quiet              no progress or summary\n";
}

// Sounds and overrides pile up in the order given, while a repeated single-valued option keeps its
// last value. Parsing goes on after --help, so a later mistake is still reported instead of the
// help text.
Options parse_args(int argc, const char* const* argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inline_value;
        // Only the first "=" splits the option from its value: "--set=Gain=-6 dB" becomes "--set"
        // with "Gain=-6 dB", which the --set branch splits again.
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Without an inline value this takes the next argument and advances the loop index, so a
        // branch must call it only once. The next argument is taken even if it starts with a dash,
        // which lets "--tail -1" reach the range check. An inline value may be empty.
        auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        auto flag = [&] {
            if (inline_value) throw UsageError(arg + " takes no value");
        };
        // The chain ends with the MIDI file: anything that matched no option and does not start
        // with a dash is the file name, and so is a lone "-".
        if (arg == "-h" || arg == "--help") flag(), o.help = true;
        else if (arg == "--plugin") o.plugin = value();
        else if (arg == "--preset") o.sounds.push_back({SoundSource::FACTORY, value()});
        else if (arg == "--preset-file") o.sounds.push_back({SoundSource::FILE, value()});
        else if (arg == "--seed") o.sounds.push_back({SoundSource::SEED, value()});
        else if (arg == "--set") {
            const std::string s = value();
            const auto eq = s.find('=');
            // The name must not be empty but the text may be: "Gain=" passes here and the plug-in
            // decides whether it accepts the empty text.
            if (eq == std::string::npos || eq == 0) throw UsageError("--set needs NAME=TEXT, not " + plain_quoted(s));
            o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (arg == "--rate") {
            o.rate = number(arg, value());
            if (!(o.rate > 0)) throw UsageError("--rate must be above 0");
        } else if (arg == "--block") {
            const double b = number(arg, value());
            // Checked while still a double, because converting an out-of-range double to an
            // integer is undefined. 512.5 fails the floor test rather than being cut to 512.
            if (b < 1 || b > MAX_BLOCK || b != std::floor(b))
                throw UsageError("--block must be a whole number from 1 to " + std::to_string(MAX_BLOCK));
            o.block = static_cast<uint32_t>(b);
        } else if (arg == "--tail") {
            o.tail_s = number(arg, value());
            if (o.tail_s < 0 || o.tail_s > 3600) throw UsageError("--tail must be from 0 to 3600 seconds");
        } else if (arg == "--out") {
            o.out = value();
            if (o.out.empty()) throw UsageError("--out needs a file name");
        } else if (arg == "--pcm24") flag(), o.pcm24 = true;
        else if (arg == "--quiet") flag(), o.quiet = true;
        else if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
        else if (o.midi_file) throw UsageError("only one MIDI file, not " + plain_quoted(arg) + " as well");
        else o.midi_file = arg;
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// The built-in phrase

MidiSong builtin_phrase() {
    // (beat, length in beats, key, velocity) at 120 bpm, two bars of 4/4.
    struct Note {
        double beat, length;
        uint8_t key, velocity;
    };
    static constexpr Note NOTES[] = {
        // Chords, two beats each: A minor, F, C, G.
        {0, 2, 57, 80}, {0, 2, 60, 80}, {0, 2, 64, 80}, {2, 2, 57, 76}, {2, 2, 60, 76}, {2, 2, 65, 76},
        {4, 2, 55, 80}, {4, 2, 60, 80}, {4, 2, 64, 80}, {6, 2, 55, 84}, {6, 2, 59, 84}, {6, 2, 62, 84},
        // Bass.
        {0, 1.5, 45, 100}, {2, 1.5, 41, 96}, {4, 1.5, 48, 100}, {6, 1.5, 43, 104},
        // Melody.
        {0, 0.5, 76, 96}, {0.5, 0.5, 74, 80}, {1, 1, 72, 90}, {2, 0.5, 69, 84}, {2.5, 0.5, 72, 84}, {3, 1, 77, 100},
        {4, 0.5, 76, 96}, {4.5, 0.5, 72, 80}, {5, 1, 67, 86}, {6, 0.5, 71, 90}, {6.5, 0.5, 74, 90}, {7, 1, 79, 110},
    };
    MidiSong song;
    song.tracks = 1;
    song.tempo = {{0.0, 500000}};
    for (const Note& n : NOTES) {
        // Half a second per beat matches the 500000 microseconds in the tempo entry above, so the
        // two must change together. Beat 2.5 starts at 1.25 s.
        song.messages.push_back({n.beat * 0.5, 0x90, n.key, n.velocity});
        song.messages.push_back({(n.beat + n.length) * 0.5, 0x80, n.key, 64});
    }
    // Stability matters where a key repeats without a gap: key 60 ends at 1.0 s and starts again
    // at 1.0 s. The earlier note's release was pushed first and stays first; the other way round
    // it would cut off the new note.
    std::stable_sort(song.messages.begin(), song.messages.end(),
                     [](const MidiMessage& a, const MidiMessage& b) { return a.seconds < b.seconds; });
    // Eight beats at half a second each.
    song.end_seconds = 4.0;
    return song;
}

// ---------------------------------------------------------------------------------------------
// Renderer

namespace {

// What the constructor keeps of a plug-in parameter, to look up --set names and check their values
// against the range.
struct HostParam {
    clap_id id;
    std::string name;
    double min, max;
};

// Preset values for every parameter, as the editor would load them.
std::vector<std::pair<uint32_t, double>> preset_values(const tapestrel::Preset& preset) {
    // values_for is given the PARAMS table, and its result is paired with that table by index, so
    // entry i must belong to PARAMS[i].
    const std::vector<float> values = preset.values_for(PARAMS);
    std::vector<std::pair<uint32_t, double>> out;
    for (size_t i = 0; i < PARAMS.size(); ++i) out.emplace_back(PARAMS[i].id, values[i]);
    return out;
}

// Matches either the bare name or "Folder/Name", ignoring case. The first match in table order
// wins, so a bare name found in two folders gives the earlier one and the full form is needed for
// the other.
Sound factory_sound(const std::string& wanted) {
    const std::string key = lower(wanted);
    for (const auto& f : FACTORY) {
        const std::string name(f.name);
        const std::string full = std::string(f.folder) + "/" + name;
        if (lower(name) != key && lower(full) != key) continue;
        auto preset = tapestrel::Preset::parse(f.text);
        if (!preset) throw RenderError("factory preset " + plain_quoted(full) + ": " + preset.error());
        return {full, preset_values(*preset)};
    }
    throw RenderError("unknown preset " + plain_quoted(wanted));
}

Sound file_sound(const std::string& path) {
    // The same reader as the preset stores: a regular file of at most 1 MiB of UTF-8 text.
    auto text = tapestrel::read_text_file(path, tapestrel::MAX_PRESET_FILE_BYTES);
    if (!text) throw RenderError("preset file " + text.error());
    auto preset = tapestrel::Preset::parse(*text);
    if (!preset) throw RenderError("preset file " + path + ": " + preset.error());
    // A file can come from another product or version, so this is asked before its values are
    // used; factory presets skip this check.
    if (auto ok = APP_VERSION.accepts(preset->product, preset->version); !ok)
        throw RenderError("preset file " + path + ": " + ok.error());
    // A preset without a name is listed under its path.
    return {preset->name.empty() ? path : preset->name, preset_values(*preset)};
}

// Draws the whole sound from the generator the seed provides, with the table's default values as
// both value arguments. The seed's text goes into the displayed name, so the summary shows what to
// pass to --seed to ask for the sound again.
Sound seed_sound(const std::string& text) {
    const auto seed = tapestrel::Seed::parse(text);
    if (!seed) throw RenderError("invalid seed " + plain_quoted(text) + " (five symbols from " +
                                 std::string(tapestrel::Seed::ALPHABET) + ")");
    std::vector<float> defaults;
    for (const auto& spec : PARAMS) defaults.push_back(spec.default_value);
    tapestrel::Rng rng = seed->rng();
    const auto sound = flavours::random_sound(rng, defaults, defaults);
    Sound s{sound.name + " (" + sound.comment + ", seed " + seed->text() + ")", {}};
    for (size_t i = 0; i < PARAMS.size(); ++i) s.values.emplace_back(PARAMS[i].id, sound.values[i]);
    return s;
}

std::string hz_text(double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%g Hz", rate);
    return text;
}

// One input event for the plug-in at a sample time.
struct TimedEvent {
    // Counted from the start of the song, not of the block; run turns it into an offset within the
    // block.
    uint64_t sample;
    MidiMessage m;
};

}  // namespace

struct Renderer::Impl {
    Options options;
    MidiSong song;
    std::vector<Sound> sounds;
    // In time order, as the song's messages are; run walks the list with a single index and relies
    // on that.
    std::vector<TimedEvent> events;
    uint64_t end_sample = 0;
    std::unique_ptr<tapestrel::host::Module> module;
    // Serves the constructor's probe instance and records its log calls; run uses a host of its
    // own.
    tapestrel::host::Host host{tapestrel::host::HostExtensions{}};
};

Renderer::Renderer(const Options& options) : impl_(new Impl) {
    // A constructor that throws does not get its destructor run, so this guard frees Impl on each
    // early exit. The probe below is declared later and is therefore destroyed first, while its
    // module and host still exist.
    std::unique_ptr<Impl> guard(impl_);
    Impl& s = *impl_;
    s.options = options;
    if (s.options.plugin.empty()) s.options.plugin = BRAMLET_DEFAULT_MODULE;

    try {
        s.song = options.midi_file ? read_midi_file(*options.midi_file) : builtin_phrase();
    } catch (const MidiError& e) {
        // Rethrown as RenderError so that callers handle one type and the message is made
        // printable.
        throw RenderError(e.what());
    }
    // Rounds to the nearest sample: 1.25 s at 48000 Hz becomes sample 60000.
    for (const auto& m : s.song.messages)
        s.events.push_back({static_cast<uint64_t>(std::llround(m.seconds * options.rate)), m});
    s.end_sample = static_cast<uint64_t>(std::llround(s.song.end_seconds * options.rate));
    // The tail must not begin before the last event has been sent. The last entry is also the
    // latest because the list is in time order.
    if (!s.events.empty()) s.end_sample = std::max(s.end_sample, s.events.back().sample);

    try {
        s.module = std::make_unique<tapestrel::host::Module>(s.options.plugin, true);
    } catch (const std::exception& e) {
        throw RenderError("cannot load the plug-in " + s.options.plugin + ": " + e.what());
    }

    // A probe instance: parameter names, text parsing and the sample rate.
    tapestrel::host::Plugin probe(*s.module, s.host);
    if (!probe.init()) throw RenderError("the plug-in failed to initialise");
    std::vector<HostParam> params;
    const auto* ext = probe.params();
    if (ext == nullptr) throw RenderError("the plug-in has no parameters extension");
    for (uint32_t i = 0; i < ext->count(probe.clap()); ++i) {
        clap_param_info_t info{};
        if (ext->get_info(probe.clap(), i, &info))
            params.push_back({info.id, info.name, info.min_value, info.max_value});
    }

    for (const SoundSource& src : options.sounds) {
        switch (src.kind) {
            case SoundSource::FACTORY: s.sounds.push_back(factory_sound(src.arg)); break;
            case SoundSource::FILE: s.sounds.push_back(file_sound(src.arg)); break;
            case SoundSource::SEED: s.sounds.push_back(seed_sound(src.arg)); break;
            case SoundSource::DEFAULT: s.sounds.push_back({"default sound", {}}); break;
        }
    }
    // run loops over the sounds, so an empty list would render nothing. The default sound carries
    // no values, leaving a new instance as it starts up, apart from any overrides.
    if (s.sounds.empty()) s.sounds.push_back({"default sound", {}});

    // Overrides: the parameter's own name (any letter case) and its own text parsing.
    for (const auto& [name, text] : options.sets) {
        // An exact match is tried first, so names that differ only in case can still be told
        // apart. Within a pass the last match is the one kept.
        const HostParam* found = nullptr;
        for (const auto& p : params)
            if (p.name == name) found = &p;
        if (found == nullptr)
            for (const auto& p : params)
                if (lower(p.name) == lower(name)) found = &p;
        if (found == nullptr) throw RenderError("unknown parameter " + plain_quoted(name));
        double v = 0;
        if (!ext->text_to_value(probe.clap(), found->id, text.c_str(), &v))
            throw RenderError("parameter " + plain_quoted(found->name) + " does not accept " + plain_quoted(text));
        // Leaves room for rounding in the plug-in's text conversion: a range from -60 to 12 allows
        // 0.000072 beyond either end. The negated test also refuses NaN. A value inside the margin
        // is passed on unclamped.
        const double tolerance = 1e-6 * std::max(1.0, found->max - found->min);
        if (!(v >= found->min - tolerance && v <= found->max + tolerance))
            throw RenderError("parameter " + plain_quoted(found->name) + " does not accept " + plain_quoted(text) + " (" +
                              probe.text(found->id, found->min) + " to " + probe.text(found->id, found->max) + ")");
        // Appended after the sound's own values, so run sends the override later than the preset's
        // value for the same parameter. With a repeated --set, the last one is likewise sent last.
        for (auto& sound : s.sounds) sound.values.emplace_back(found->id, v);
    }

    // The plug-in explains a refused activation in the host's log; fold its words into our one line.
    const size_t calls_before = s.host.calls().size();
    if (!probe.activate(options.rate, 1, options.block)) {
        std::string said;
        const auto calls = s.host.calls();
        for (size_t k = calls_before; k < calls.size(); ++k)
            if (calls[k].what == "log") said = calls[k].text;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        throw RenderError("the plug-in does not run at " + hz_text(options.rate) + (said.empty() ? "" : ": " + said));
    }
    probe.deactivate();
    // Nothing below can throw, so ownership passes to the destructor.
    guard.release();
}

Renderer::~Renderer() { delete impl_; }

const MidiSong& Renderer::song() const { return impl_->song; }
const std::vector<Sound>& Renderer::sounds() const { return impl_->sounds; }

// Renders each sound from song position zero and hands the audio to the sink as one continuous
// stream. The sink must use the buffers before it returns, because the next block overwrites them.
RenderStats Renderer::run(const AudioSink& sink, const ProgressFn& progress) const {
    const Impl& s = *impl_;
    const Options& o = s.options;
    RenderStats stats;
    const auto wall_start = std::chrono::steady_clock::now();
    auto last_progress = wall_start;
    const uint64_t tail_frames = static_cast<uint64_t>(std::llround(o.tail_s * o.rate));
    // With the built-in phrase and default options this is 192000 + 48000 + 1440000 = 1680000
    // frames, or 35 s. It ends the loop for a sound that never falls silent.
    const uint64_t bound = s.end_sample + tail_frames + static_cast<uint64_t>(TAIL_BOUND_S * o.rate);
    // The silence window is 10 ms, 480 frames at 48000 Hz. Rates below 100 Hz would give zero,
    // hence the minimum of one frame.
    const auto window = std::max<uint32_t>(1, static_cast<uint32_t>(o.rate * 0.01));

    std::vector<std::vector<float>> buffers(2, std::vector<float>(o.block));
    float* channels[2] = {buffers[0].data(), buffers[1].data()};
    // Declared outside the loop so that it outlives the instances that refer to it.
    tapestrel::host::Host host;  // a host with every extension; each sound gets a new instance

    for (const Sound& sound : s.sounds) {
        tapestrel::host::Plugin plugin(*s.module, host);
        if (!plugin.init()) throw RenderError("the plug-in failed to initialise");
        tapestrel::host::EventList setup;
        for (const auto& [id, v] : sound.values) setup.param(0, id, v);
        tapestrel::host::OutputEvents out;
        // Values are flushed before activation, so the sound is in place before the first block is
        // processed.
        plugin.flush(setup, out);
        if (!plugin.activate(o.rate, 1, o.block)) throw RenderError("the plug-in does not run at " + hz_text(o.rate));
        plugin.start_processing();
        stats.sound_names.push_back(sound.name);

        // The state from here on belongs to one sound and carries over from block to block; each
        // new sound starts it afresh.
        size_t next = 0;
        uint64_t silent_run = 0;
        double window_energy = 0;
        uint32_t window_fill = 0;
        for (uint64_t pos = 0;; pos += o.block) {
            tapestrel::host::EventList in;
            // Takes the events that fall before the end of this block. With 512-frame blocks, an
            // event at sample 60000 goes into the block starting at 59904, at offset 96.
            for (; next < s.events.size() && s.events[next].sample < pos + o.block; ++next) {
                const MidiMessage& m = s.events[next].m;
                const auto t = static_cast<uint32_t>(s.events[next].sample - pos);
                const auto ch = static_cast<int16_t>(m.channel());
                // In MIDI a note-on with velocity 0 means note-off, so it falls through to the
                // next branch. Velocities are scaled from 0-127 to 0-1; messages other than notes
                // go through as raw MIDI.
                if (m.kind() == 0x90 && m.data2 > 0) in.note_on(t, m.data1, m.data2 / 127.0, ch);
                else if (m.kind() == 0x80 || m.kind() == 0x90) in.note_off(t, m.data1, m.data2 / 127.0, ch);
                else in.midi(t, m.status, m.data1, m.data2);
            }
            // Tempo and position are read once, at the block's first frame, so a tempo change
            // inside a block reaches the transport with the next one.
            const double now_s = double(pos) / o.rate;
            tapestrel::host::Transport transport;
            transport.tempo(s.song.bpm_at(now_s)).seconds(now_s).playing();
            out.clear();
            // Only the process call is timed; building events, measuring silence and writing the
            // file stay out of the real-time factor.
            const double cpu0 = cpu_now();
            const auto status = plugin.process_into(o.block, channels, 2, in, out, transport.ptr());
            stats.cpu_seconds += cpu_now() - cpu0;
            if (status == CLAP_PROCESS_ERROR) throw RenderError("the plug-in failed to process a block");

            // Past the piece, stop once the output has been silent for the tail: every 10 ms
            // window below -80 dBFS RMS (a steady hiss floor far below that counts as silence).
            uint32_t keep = o.block;
            bool done = false;
            for (uint32_t i = 0; i < o.block; ++i) {
                const uint64_t at = pos + i;
                // Windows are counted from the end of the song rather than from block edges, and a
                // partly filled one continues in the next block.
                if (at < s.end_sample) continue;
                // No tail means stopping at once, without waiting for a window to fill.
                if (tail_frames == 0 || at + 1 >= bound) {
                    keep = i + 1;
                    done = true;
                    break;
                }
                window_energy += double(buffers[0][i]) * buffers[0][i] + double(buffers[1][i]) * buffers[1][i];
                if (++window_fill < window) continue;
                // Mean square over both channels, compared with the squared threshold (1e-8) to
                // avoid a square root.
                const bool quiet = window_energy / (2.0 * window) < double(SILENCE) * SILENCE;
                // One loud window restarts the count. With the default tail of 48000 frames and
                // windows of 480, it takes 100 quiet windows in a row to stop.
                silent_run = quiet ? silent_run + window : 0;
                window_energy = 0;
                window_fill = 0;
                if (silent_run >= tail_frames) {
                    keep = i + 1;
                    done = true;
                    break;
                }
            }
            // In the last block only the frames up to the stopping point go out; the rest of the
            // block is dropped.
            if (keep > 0) sink(channels, keep);
            stats.frames += keep;
            const auto wall = std::chrono::steady_clock::now();
            // Short renders report nothing: the first report comes after a second of wall time,
            // later ones at least 250 ms apart.
            if (progress && wall - wall_start > std::chrono::seconds(1) &&
                wall - last_progress > std::chrono::milliseconds(250)) {
                progress(double(stats.frames) / o.rate);
                last_progress = wall;
            }
            if (done) break;
        }
        plugin.stop_processing();
    }
    stats.audio_seconds = double(stats.frames) / o.rate;
    return stats;
}

// ---------------------------------------------------------------------------------------------
// WAV output

WavWriter::WavWriter(const std::string& path, double rate, uint32_t channels, bool pcm24)
    : path_(path), channels_(channels) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Asked up front, because otherwise the rename would fail only in commit, after the whole
    // render.
    if (fs::is_directory(path, ec)) throw RenderError("cannot write " + path + ": it is a folder");
    const fs::path p(path);
    // A bare file name has no parent path. The temporary file must share the target's folder so
    // that the rename stays within one file system.
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::string pattern = (dir / ("." + p.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the X's in the string itself, so afterwards the pattern holds the real
    // name.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw RenderError("cannot write " + path + ": " + std::strerror(errno));
    temp_ = pattern;
    // The mask can only be read by setting it, so it is put back at once. mkstemp creates files
    // with mode 0600; with a mask of 022 the file ends up as 0644, like an ordinarily created one.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) { /* keep the private mode */ }

    SF_INFO info{};
    // The WAV header holds a whole number, so a fractional rate is rounded here although the
    // render itself uses the exact one.
    info.samplerate = static_cast<int>(std::lround(rate));
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_WAV | (pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it too.
    SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (f == nullptr) {
        const std::string why = sf_strerror(nullptr);
        close(fd);
        // Removed by hand, since the destructor does not run when the constructor throws.
        unlink(temp_.c_str());
        throw RenderError("cannot write " + path + ": " + why);
    }
    // Makes samples beyond full scale clamp instead of wrapping round in the conversion to
    // integers. Float output keeps them as they are.
    if (pcm24) sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_ = f;
}

// After a successful commit both members are cleared and nothing happens here. If commit failed,
// the file is already closed but the temporary name is still set, so it is removed.
WavWriter::~WavWriter() {
    if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
    if (!temp_.empty()) unlink(temp_.c_str());
}

// Interleaves the channels for libsndfile: with two channels, frame 2 of channel 1 goes to index
// 5. The frame count may differ from call to call, and the buffer is reused.
void WavWriter::write(const float* const* channels, uint32_t frames) {
    interleaved_.resize(size_t(frames) * channels_);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels_; ++c) interleaved_[size_t(i) * channels_ + c] = channels[c][i];
    auto* f = static_cast<SNDFILE*>(file_);
    if (sf_writef_float(f, interleaved_.data(), frames) != static_cast<sf_count_t>(frames))
        throw RenderError("cannot write " + path_ + ": " + sf_strerror(f));
}

// Call it once, with no write after it, because it gives up the file handle.
void WavWriter::commit() {
    auto* f = static_cast<SNDFILE*>(file_);
    // Cleared before closing, so that the destructor does not close the handle again if this
    // throws.
    file_ = nullptr;
    // Closing finishes the WAV header, so its result counts as part of writing and must be checked
    // before the rename.
    if (sf_close(f) != 0) throw RenderError("cannot write " + path_);
    if (std::rename(temp_.c_str(), path_.c_str()) != 0)
        throw RenderError("cannot write " + path_ + ": " + std::strerror(errno));
    // Only now is there no temporary file left for the destructor to remove.
    temp_.clear();
}

// ---------------------------------------------------------------------------------------------
// The program

int main_program(int argc, const char* const* argv) {
    try {
        const Options o = parse_args(argc, argv);
        if (o.help) {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        }
        // Built before the writer, so bad input is reported without a file being created.
        Renderer renderer(o);
        WavWriter wav(o.out, o.rate, 2, o.pcm24);
        bool progress_shown = false;
        const RenderStats stats = renderer.run(
            [&](const float* const* ch, uint32_t frames) { wav.write(ch, frames); },
            [&](double seconds) {
                if (o.quiet) return;
                std::fprintf(stderr, "\rrendering: %.1f s of audio", seconds);
                progress_shown = true;
            });
        // Comes before the summary, so "wrote" is printed only once the file is in place.
        wav.commit();
        // Progress rewrites one line with a carriage return; this ends that line.
        if (progress_shown) std::fputc('\n', stderr);
        if (!o.quiet) {
            std::error_code ec;
            const auto where = std::filesystem::absolute(o.out, ec);
            std::printf("wrote %s\n", printable(ec ? o.out : where.string()).c_str());
            for (size_t i = 0; i < stats.sound_names.size(); ++i)
                std::printf("  sound %zu: %s\n", i + 1, printable(stats.sound_names[i]).c_str());
            std::printf("audio %.2f s at %g Hz (%s), %s\n", stats.audio_seconds, o.rate,
                        o.pcm24 ? "24-bit PCM" : "32-bit float",
                        o.midi_file ? printable(*o.midi_file).c_str() : "built-in phrase");
            // Real-time factor as the benchmarks count it: seconds of audio per second of CPU.
            const double rtf = stats.cpu_seconds > 0 ? stats.audio_seconds / stats.cpu_seconds : 0.0;
            std::printf("CPU time %.3f s, real-time factor %.1f (audio seconds per CPU second)\n", stats.cpu_seconds,
                        rtf);
        }
        return 0;
    } catch (const UsageError& e) {
        // Caught ahead of the general handler, which would also match this type and return 1.
        std::fprintf(stderr, "bramlet-render: %s (see --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        // RenderError text is already escaped and passes through unchanged; this covers other
        // exceptions.
        std::fprintf(stderr, "bramlet-render: %s\n", printable(e.what()).c_str());
        return 1;
    }
}

}  // namespace bramlet::render
