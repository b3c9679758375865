// Editor scripts: one command a line, read whole before anything runs, then run on a headless
// session. What every command does is listed in `USAGE` (the tool's help text).
//
// A `#` at the start of a line or after a blank starts a comment. A position is either two
// numbers (X Y, logical units) or the name of a faceplate control (its centre). Pointer
// commands first move the pointer to their position when it is elsewhere, as a hand would.
// Input commands take no time; only `wait` moves the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/engine_event.h"
#include "tools/script/headless_session.h"
#include "ui/geometry.h"
#include "ui/input.h"

namespace bramlet::script {

extern const std::string_view USAGE;

/// A line that cannot be read or run, and why.
struct ScriptError {
    size_t line = 0;
    std::string reason;
};

namespace command {
struct Move {
    tapestrel::Point at;
};
struct Down {
    tapestrel::Point at;
    tapestrel::PointerButton button;
};
struct Up {
    tapestrel::Point at;
    tapestrel::PointerButton button;
};
struct Click {
    tapestrel::Point at;
    uint8_t count = 1;
};
struct Drag {
    tapestrel::Point at;
    tapestrel::Vec2 delta;
    bool shift = false;
};
struct Wheel {
    tapestrel::Point at;
    float lines = 0.f;
    bool shift = false;
};
struct Key {
    tapestrel::Key key;
    tapestrel::Modifiers modifiers;
};
struct Type {
    std::vector<tapestrel::Key> keys;
};
struct Drop {
    tapestrel::Point at;
    std::vector<std::string> paths;
};
struct Leave {};
struct Wait {
    double ms = 0.0;
};
struct NoteOn {
    uint8_t key = 0;
    uint8_t velocity = 100;  // MIDI velocity 1-127
};
struct NoteOff {
    uint8_t key = 0;
};
struct Host {
    uint32_t param = 0;
    float value = 0.f;
};
struct Undo {};
struct Redo {};
struct PrintParam {
    std::string name;  // as written
    uint32_t param = 0;
};
struct Print {
    enum class What : uint8_t { Tooltip, Status, Preset, Panel, Place, Places, Presets, Buttons, Message, Files };
    What what = What::Tooltip;
};
struct Snap {
    std::string file;
};
}  // namespace command

using Action = std::variant<command::Move, command::Down, command::Up, command::Click, command::Drag, command::Wheel,
                            command::Key, command::Type, command::Drop, command::Leave, command::Wait, command::NoteOn,
                            command::NoteOff, command::Host, command::Undo, command::Redo, command::PrintParam,
                            command::Print, command::Snap>;

struct Command {
    size_t line = 0;
    Action action;
};

/// A finite number written in full (no trailing text), or nothing.
std::optional<double> read_number(std::string_view word);

/// Every command of a script, or the first bad line.
std::variant<std::vector<Command>, ScriptError> parse(std::string_view text);

/// How a bridge event is printed: "GestureBegin 13", "ParamChanged 13 0.25", "GestureEnd 13",
/// "PageShown 0 1", "PresetLoaded" (parameter table indices, values in their shortest exact form).
std::string event_text(const tapestrel::EngineEvent& event);

/// Runs `commands` on `session`, printing to `out` and writing snapshots into `out_dir`; the
/// first command that fails, which ends the run.
std::optional<ScriptError> run(std::span<const Command> commands, HeadlessSession& session, std::ostream& out,
                               const std::filesystem::path& out_dir);

}  // namespace bramlet::script
