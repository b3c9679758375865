// bramlet-render's work, usable from tests: command-line options, the sounds to play, the
// render of a MIDI song (or the built-in phrase) through the module loaded as a host loads
// it, and the WAV writer that never leaves a partial file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/render/midi_file.h"

namespace bramlet::render {

/// `s` fit for one line of a terminal: control characters and bytes that are not UTF-8 are
/// written as "\x1B"-style escapes (C1 controls as "\u0085"), all else is kept as it is.
std::string printable(std::string_view s);

/// Bad input: one line for the user naming what is wrong (its text made printable, so file
/// contents quoted in it can neither cut it short nor break it into lines).
struct RenderError : std::runtime_error {
    explicit RenderError(std::string_view what) : std::runtime_error(printable(what)) {}
};
/// A command line that cannot be understood (exit status 2 rather than 1).
struct UsageError : RenderError {
    using RenderError::RenderError;
};

/// Where a sound comes from.
struct SoundSource {
    enum Kind { DEFAULT, FACTORY, FILE, SEED } kind = DEFAULT;
    std::string arg;  // preset name, file path or seed text
};

struct Options {
    std::string plugin;                     // the module; empty: the one built with this tool
    std::optional<std::string> midi_file;   // none: the built-in phrase
    std::vector<SoundSource> sounds;        // played one after another; none: the default sound
    std::vector<std::pair<std::string, std::string>> sets;  // NAME=TEXT overrides, for every sound
    double rate = 48000.0;
    uint32_t block = 512;
    double tail_s = 1.0;
    std::string out = "bramlet-render.wav";
    bool pcm24 = false;
    bool quiet = false;
    bool help = false;
};

/// Reads the command line (argv[0] is skipped). Throws UsageError.
Options parse_args(int argc, const char* const* argv);
std::string usage_text();

/// The built-in phrase: two bars of chords with a melody above, at 120 bpm.
MidiSong builtin_phrase();

/// One sound resolved: every parameter value to send (host id, plain value) and its name.
struct Sound {
    std::string name;
    std::vector<std::pair<uint32_t, double>> values;
};

/// Receives rendered audio: `channels` pointers of `frames` samples.
using AudioSink = std::function<void(const float* const* channels, uint32_t frames)>;
/// Told how many seconds of audio are done so far.
using ProgressFn = std::function<void(double seconds)>;

struct RenderStats {
    uint64_t frames = 0;
    double audio_seconds = 0;
    double cpu_seconds = 0;  // process CPU time spent rendering
    std::vector<std::string> sound_names;
};

/// Everything that can be checked before audio is made: module, song, sounds, overrides.
/// Throws RenderError naming the first problem.
class Renderer {
public:
    explicit Renderer(const Options& options);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const MidiSong& song() const;
    const std::vector<Sound>& sounds() const;

    /// Plays the song through each sound in turn (a new instance for each), each followed by
    /// its tail: rendering goes on after the song until the output has stayed below -80 dBFS
    /// RMS (in 10 ms windows) for `tail_s` seconds, and stops at most 30 s later than that
    /// could first have happened.
    RenderStats run(const AudioSink& sink, const ProgressFn& progress = {}) const;

private:
    struct Impl;
    Impl* impl_;
};

/// Writes WAV audio to `path` through a temporary file in the same folder that is renamed
/// over `path` only when complete; on any failure nothing is left behind.
class WavWriter {
public:
    WavWriter(const std::string& path, double rate, uint32_t channels, bool pcm24);  // throws RenderError
    ~WavWriter();  // without `commit`, removes the temporary file
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const float* const* channels, uint32_t frames);  // throws RenderError
    void commit();                                              // throws RenderError

private:
    std::string path_;
    std::string temp_;
    void* file_ = nullptr;
    uint32_t channels_;
    std::vector<float> interleaved_;
};

/// The whole program: returns the exit status (0, 1 for bad input, 2 for a bad command line).
int main_program(int argc, const char* const* argv);

}  // namespace bramlet::render
