/*
 * Turns a script text into a list of commands and plays them on a HeadlessSession. parse() cuts
 * the text into lines, Words splits each line, and line_action() checks the arguments; a bad one
 * throws ParseError, which parse() turns into a ScriptError with the line number. Names of
 * controls, parameters and keys are resolved at this stage, so a wrong name surfaces before a
 * command runs. run() then visits the commands in order with a Runner until one returns a reason
 * for failure. Time moves only at wait; the other commands act at the current clock time.
 */
#include "tools/script/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>
#include <utility>

#include "base/quote.h"
#include "editor/preset_browser.h"
#include "model/utf8.h"
#include "product/faceplate/faceplate.h"
#include "product/faceplate/layout_data.h"
#include "product/params.h"
#include "ui/raster.h"

namespace bramlet::script {

// The parser does not read this text, so a change to the command set has to be made here by hand
// as well.
const std::string_view USAGE = R"(usage: bramlet-script [--zoom Z] [--scale S] [--out-dir DIR] [--user-presets] SCRIPT

Runs the editor against the engine, one command a line ('#' starts a comment). User presets
are kept in memory, or with --user-presets in the user's preset folder as the plug-in keeps
them ($XDG_DATA_HOME/Poly-Bramlet/presets, else under $HOME/.local/share).
POS is X Y in logical units or a control's name (its centre).
  move POS                    down POS [BUTTON]           up POS [BUTTON]
  click POS [COUNT]           drag POS DX DY [shift]      wheel POS LINES [shift]
  key NAME [shift] [ctrl]     type TEXT                   drop POS PATH...
  leave                       wait MS (16-ms ticks, audio rendered alongside)
  note on KEY [VELOCITY]      note off KEY                (MIDI key and velocity)
  host NAME=TEXT              (host automation; the editor shows it at its next tick)
  undo                        redo
  print NAME                  print tooltip|status|preset|panel
  print place|places|presets|buttons|message   (the preset browser: its place, its lists'
                              rows with "> " before the selected one, its footer's buttons
                              with their rectangles, the message in its footer)
  print files                 (the user preset folder: each folder and file, "/" after folders)
  snap FILE.png               (written into --out-dir)
BUTTON: primary, secondary or middle. Every event the editor sends to the engine is printed.
)";

namespace {

using tapestrel::Point;

/// The longest wait a line may ask for: an hour.
constexpr double MAX_WAIT_MS = 3'600'000.0;

// Thrown by the parsing helpers and caught in parse(), which adds the line number. The helpers can
// therefore return plain values and need not know where they are in the script.
struct ParseError {
    std::string reason;
};

using tapestrel::plain_quoted;

/// The line without its comment: a '#' first on the line or after a blank starts one.
std::string_view strip_comment(std::string_view line) {
    // The blank before '#' is what lets free text hold one: "type a#b" types three characters,
    // while "type a #b" types only "a".
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    return line;
}

// '\r' counts as blank, so lines that end in CRLF parse like those that end in LF.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

/// The words of a line and, for the commands that take free text, what follows the first word.
class Words {
public:
    // The words and rest_ are views into the line, so the script text must outlive this object.
    // For "type a  b " the words are type, a and b, while rest_ is "a  b": outer blanks go, inner
    // ones stay.
    explicit Words(std::string_view line) {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && blank(line[i])) ++i;
            const size_t start = i;
            while (i < line.size() && !blank(line[i])) ++i;
            if (i > start) {
                words_.push_back(line.substr(start, i - start));
                if (words_.size() == 1) rest_ = trim(line.substr(i));
            }
        }
    }

    size_t size() const noexcept { return words_.size(); }
    bool has(size_t i) const noexcept { return i < words_.size(); }
    // at() throws std::out_of_range, which parse() does not catch, so callers test has() or size()
    // first.
    std::string_view operator[](size_t i) const { return words_.at(i); }
    /// Everything after the command word, blanks kept inside.
    std::string_view rest() const noexcept { return rest_; }

private:
    std::vector<std::string_view> words_;
    std::string_view rest_;
};

double number_or_fail(std::string_view word) {
    if (auto v = read_number(word)) return *v;
    throw ParseError{plain_quoted(word) + " is not a number"};
}

/// A whole number from `lo` to `hi`, or the complaint `what` "must be a whole number from lo to hi".
int whole(std::string_view word, int lo, int hi, std::string_view what) {
    // The range is tested on the double before the cast, because casting a double that does not
    // fit an int is undefined. The notation does not matter: "1e2" and "100.0" both give 100,
    // while "1.5" is refused.
    const auto v = read_number(word);
    if (!v || *v != std::floor(*v) || *v < lo || *v > hi)
        throw ParseError{std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not " + plain_quoted(word)};
    return static_cast<int>(*v);
}

// A rectangle at 10, 20 sized 40 by 30 gives the point 30, 35. The lookup happens while parsing,
// so the command stores only the point and not the name.
std::optional<Point> control_centre(std::string_view name) {
    for (const tapestrel::Control& c : LAYOUT.controls)
        if (c.name == name) return Point{c.rect.x + c.rect.w / 2.f, c.rect.y + c.rect.h / 2.f};
    return std::nullopt;
}

/// Reads a position at word `i` (two numbers or a control name); `i` moves past it.
Point position(const Words& w, size_t& i, std::string_view command) {
    if (!w.has(i)) throw ParseError{plain_quoted(command) + " needs a position (X Y or a control name)"};
    // A first word that reads as a number is taken as X, even if a control had that name. The
    // caller's i goes from 1 to 3 for "10 20" and from 1 to 2 for a name, and further arguments
    // are read from there.
    if (read_number(w[i])) {
        if (!w.has(i + 1)) throw ParseError{plain_quoted(command) + " needs a Y after X"};
        const Point p{static_cast<float>(number_or_fail(w[i])), static_cast<float>(number_or_fail(w[i + 1]))};
        i += 2;
        return p;
    }
    if (auto p = control_centre(w[i])) {
        ++i;
        return *p;
    }
    throw ParseError{"no control named " + plain_quoted(w[i])};
}

// Turns a leftover word into an error, so that a mistyped or surplus argument is not silently
// ignored.
void no_more(const Words& w, size_t i) {
    if (w.has(i)) throw ParseError{"unexpected " + plain_quoted(w[i])};
}

/// The modifier words from word `i` on; each must be one of `allowed`.
tapestrel::Modifiers modifiers(const Words& w, size_t i, std::span<const std::string_view> allowed) {
    tapestrel::Modifiers m;
    for (; w.has(i); ++i) {
        const std::string_view word = w[i];
        bool known = false;
        for (std::string_view a : allowed) known = known || a == word;
        // The check against the allowed words comes first, so "ctrl" after a drag is an error even
        // though the code below knows the word.
        if (!known) {
            std::string list;
            for (std::string_view a : allowed) list += (list.empty() ? "" : " or ") + std::string(a);
            throw ParseError{"unexpected " + plain_quoted(word) + " (modifiers: " + list + ")"};
        }
        if (word == "shift") m.shift = true;
        // Sets both flags, so one script word serves shortcuts that test control and those that
        // test command.
        if (word == "ctrl") m.control = m.command = true;
        if (word == "alt") m.alt = true;
    }
    return m;
}

constexpr std::string_view SHIFT_ONLY[] = {"shift"};
constexpr std::string_view KEY_MODIFIERS[] = {"shift", "ctrl", "alt"};

tapestrel::PointerButton button(const Words& w, size_t i) {
    // A missing button means primary. The check below refuses anything after word i, so the button
    // has to be the last argument of its line.
    if (!w.has(i)) return tapestrel::PointerButton::primary();
    no_more(w, i + 1);
    const std::string_view b = w[i];
    if (b == "primary") return tapestrel::PointerButton::primary();
    if (b == "secondary") return tapestrel::PointerButton::secondary();
    if (b == "middle") return tapestrel::PointerButton::middle();
    throw ParseError{"unknown button " + plain_quoted(b) + " (primary, secondary or middle)"};
}

/// A parameter by its name or by the name of the control that shows it.
std::optional<uint32_t> parameter(std::string_view name) {
    // Parameter names are searched first and win when a control has the same name.
    for (uint32_t i = 0; i < PARAM_COUNT; ++i)
        if (PARAMS[i].name == name) return i;
    const int row = faceplate::find_row(name);
    if (row < 0) return std::nullopt;
    const int32_t param = faceplate::CONTROL_ROWS[static_cast<size_t>(row)].param;
    // A negative param marks a control row without a parameter; callers see the same empty result
    // as for an unknown name.
    if (param < 0) return std::nullopt;
    return static_cast<uint32_t>(param);
}

uint32_t parameter_or_fail(std::string_view name) {
    if (auto p = parameter(name)) return *p;
    throw ParseError{"no parameter or control named " + plain_quoted(name)};
}

Action note(const Words& w) {
    if (!w.has(1) || (w[1] != "on" && w[1] != "off")) throw ParseError{"\"note\" needs on or off"};
    if (!w.has(2)) throw ParseError{"\"note " + std::string(w[1]) + "\" needs a key"};
    // whole() has limited the value to 0 to 127, so the cast to uint8_t loses nothing.
    const auto key = static_cast<uint8_t>(whole(w[2], 0, 127, "a key"));
    if (w[1] == "off") {
        no_more(w, 3);
        return command::NoteOff{key};
    }
    command::NoteOn on{key};
    // Velocity 0 is refused. Without a third argument the default of command::NoteOn stands.
    if (w.has(3)) on.velocity = static_cast<uint8_t>(whole(w[3], 1, 127, "a velocity"));
    no_more(w, 4);
    return on;
}

Action host(const Words& w) {
    const std::string_view rest = w.rest();
    // Split at the first '=', so the value text may hold more of them. Taking rest() instead of
    // single words lets the name and the value contain blanks, and trim() allows blanks around the
    // '='.
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) throw ParseError{"\"host\" needs NAME=TEXT"};
    const std::string_view name = trim(rest.substr(0, eq)), text = trim(rest.substr(eq + 1));
    const uint32_t param = parameter_or_fail(name);
    // The parameter's own parser reads the text, so a value it cannot read is reported before the
    // script starts.
    const auto value = PARAMS[param].parse(text);
    if (!value) throw ParseError{"cannot read " + plain_quoted(text) + " for " + std::string(PARAMS[param].name)};
    return command::Host{param, *value};
}

Action print(const Words& w) {
    const std::string_view what = w.rest();
    if (what.empty()) throw ParseError{"\"print\" needs a parameter name, tooltip, status, preset or panel"};
    using What = command::Print::What;
    constexpr std::pair<std::string_view, What> WORDS[] = {
        {"tooltip", What::Tooltip}, {"status", What::Status},   {"preset", What::Preset},
        {"panel", What::Panel},     {"place", What::Place},     {"places", What::Places},
        {"presets", What::Presets}, {"buttons", What::Buttons}, {"message", What::Message},
        {"files", What::Files},
    };
    // These words are tried first, so a parameter with the same name as one of them cannot be
    // printed by that name. The whole rest of the line is compared, which allows names with
    // blanks.
    for (const auto& [word, kind] : WORDS)
        if (what == word) return command::Print{kind};
    return command::PrintParam{std::string(what), parameter_or_fail(what)};
}

Action type(const Words& w) {
    const std::string_view text = w.rest();
    if (text.empty()) throw ParseError{"\"type\" needs text"};
    // Checked before the loop, which relies on decode() returning 1 to 4; a length of 0 would
    // leave i where it is.
    if (!tapestrel::utf8::is_valid(text)) throw ParseError{"the text to type is not valid UTF-8"};
    command::Type t;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t length = tapestrel::utf8::decode(text, i, cp);  // valid text: 1 to 4
        // Makes one key for each code point, not for each byte: "é" as a single code point takes
        // two bytes in UTF-8 and gives one key.
        t.keys.push_back(tapestrel::Key::from_name(text.substr(i, length)));
        i += length;
    }
    return t;
}

// The line must hold at least one word, which parse() ensures. i is the index of the next unread
// word; position() moves it on, and what is left is read from there or refused.
Action line_action(const Words& w) {
    const std::string_view cmd = w[0];
    size_t i = 1;
    if (cmd == "move") {
        const Point p = position(w, i, cmd);
        no_more(w, i);
        return command::Move{p};
    }
    if (cmd == "down" || cmd == "up") {
        const Point p = position(w, i, cmd);
        const auto b = button(w, i);
        if (cmd == "down") return command::Down{p, b};
        return command::Up{p, b};
    }
    if (cmd == "click") {
        const Point p = position(w, i, cmd);
        command::Click c{p};
        if (w.has(i)) c.count = static_cast<uint8_t>(whole(w[i], 1, 255, "a click count"));
        // Without a count there is no word i, and so no word i + 1 either; one check serves both
        // cases.
        no_more(w, i + 1);
        return c;
    }
    if (cmd == "drag") {
        const Point p = position(w, i, cmd);
        // Testing for the second number is enough, since word i + 1 exists only if word i does.
        if (!w.has(i + 1)) throw ParseError{"\"drag\" needs a position and DX DY"};
        const tapestrel::Vec2 d{static_cast<float>(number_or_fail(w[i])), static_cast<float>(number_or_fail(w[i + 1]))};
        return command::Drag{p, d, modifiers(w, i + 2, SHIFT_ONLY).shift};
    }
    if (cmd == "wheel") {
        const Point p = position(w, i, cmd);
        if (!w.has(i)) throw ParseError{"\"wheel\" needs a position and LINES"};
        const auto lines = static_cast<float>(number_or_fail(w[i]));
        return command::Wheel{p, lines, modifiers(w, i + 1, SHIFT_ONLY).shift};
    }
    if (cmd == "key") {
        if (!w.has(1)) throw ParseError{"\"key\" needs a key name"};
        const tapestrel::Key k = tapestrel::Key::from_name(w[1]);
        // A modifier is not accepted as the key itself; it goes after the key name, as in "key
        // NAME shift".
        if (k == tapestrel::Key::UNIDENTIFIED || k == tapestrel::Key::MODIFIER)
            throw ParseError{"unknown key " + plain_quoted(w[1])};
        return command::Key{k, modifiers(w, 2, KEY_MODIFIERS)};
    }
    if (cmd == "type") return type(w);
    if (cmd == "drop") {
        const Point p = position(w, i, cmd);
        command::Drop d{p, {}};
        // Each remaining word is one path, since the line was split at blanks.
        for (; w.has(i); ++i) d.paths.emplace_back(w[i]);
        if (d.paths.empty()) throw ParseError{"\"drop\" needs at least one path"};
        return d;
    }
    if (cmd == "leave" || cmd == "undo" || cmd == "redo") {
        no_more(w, 1);
        if (cmd == "leave") return command::Leave{};
        if (cmd == "undo") return command::Undo{};
        return command::Redo{};
    }
    if (cmd == "wait") {
        if (!w.has(1)) throw ParseError{"\"wait\" needs a time in milliseconds"};
        const auto ms = read_number(w[1]);
        // 0 is accepted and changes nothing, because advance() returns at once for it.
        if (!ms || *ms < 0.0 || *ms > MAX_WAIT_MS)
            throw ParseError{"a wait must be from 0 to 3600000 ms, not " + plain_quoted(w[1])};
        no_more(w, 2);
        return command::Wait{*ms};
    }
    if (cmd == "note") return note(w);
    if (cmd == "host") return host(w);
    if (cmd == "print") return print(w);
    if (cmd == "snap") {
        // A length of 4 means the name is nothing but ".png".
        if (!w.has(1) || !w[1].ends_with(".png") || w[1].size() == 4)
            throw ParseError{"\"snap\" needs a file name ending in .png"};
        no_more(w, 2);
        return command::Snap{std::string(w[1])};
    }
    throw ParseError{"unknown command " + plain_quoted(cmd)};
}

// ---- running ----

class Runner {
public:
    // Carries out parsed commands as a visitor: std::visit in run() picks the overload for the
    // command's type, so a new command type needs an overload here to compile. An empty result
    // means success, and a text is the reason that ends the script. The three arguments are kept
    // by reference and must outlive the Runner.
    Runner(HeadlessSession& session, std::ostream& out, const std::filesystem::path& out_dir)
        : session_(session), out_(out), out_dir_(out_dir) {}

    std::optional<std::string> operator()(const command::Move& c) {
        move_to(c.at, {});
        return {};
    }
    std::optional<std::string> operator()(const command::Down& c) {
        // The move goes first so that the editor has the pointer at this point before the button
        // goes down.
        move_to(c.at, {});
        session_.input(tapestrel::raw::PointerDown{{}, c.at, c.button});
        return {};
    }
    std::optional<std::string> operator()(const command::Up& c) {
        move_to(c.at, {});
        session_.input(tapestrel::raw::PointerUp{{}, c.at, c.button});
        return {};
    }
    std::optional<std::string> operator()(const command::Click& c) {
        move_to(c.at, {});
        // Nothing advances the clock in this loop, so the presses and releases of a multiple click
        // share one timestamp.
        for (int k = 0; k < c.count; ++k) {
            session_.input(tapestrel::raw::PointerDown{{}, c.at, tapestrel::PointerButton::primary()});
            session_.input(tapestrel::raw::PointerUp{{}, c.at, tapestrel::PointerButton::primary()});
        }
        return {};
    }
    std::optional<std::string> operator()(const command::Drag& c) {
        tapestrel::Modifiers m;
        m.shift = c.shift;
        move_to(c.at, m);
        session_.input(tapestrel::raw::PointerDown{m, c.at, tapestrel::PointerButton::primary()});
        // Steps of 4 to 8 units: each one passes the drag threshold on its own.
        const float length = c.delta.length();
        // A drag by 30, 40 is 50 units long and gives 12 steps of about 4.2 units. A length under
        // 4 would round down to no step, so at least one is forced.
        const int steps = std::max(1, static_cast<int>(std::floor(length / DRAG_STEP)));
        Point at = c.at;
        for (int k = 1; k <= steps; ++k) {
            // At the last step f is exactly 1, so the pointer arrives at the full delta and the
            // release below happens there.
            const float f = static_cast<float>(k) / static_cast<float>(steps);
            at = Point{c.at.x + c.delta.x * f, c.at.y + c.delta.y * f};
            session_.input(tapestrel::raw::PointerMove{m, at});
        }
        session_.input(tapestrel::raw::PointerUp{m, at, tapestrel::PointerButton::primary()});
        return {};
    }
    std::optional<std::string> operator()(const command::Wheel& c) {
        tapestrel::Modifiers m;
        m.shift = c.shift;
        move_to(c.at, m);
        session_.input(tapestrel::raw::Wheel{m, c.at, {0.f, c.lines}});
        return {};
    }
    std::optional<std::string> operator()(const command::Key& c) {
        press(c.key, c.modifiers);
        return {};
    }
    std::optional<std::string> operator()(const command::Type& c) {
        // Typed keys carry no modifiers, so a capital letter is sent without shift.
        for (const tapestrel::Key& k : c.keys) press(k, {});
        return {};
    }
    std::optional<std::string> operator()(const command::Drop& c) {
        // No pointer move is sent first; the drop carries its own position.
        session_.input(tapestrel::raw::Drop{tapestrel::DropPayload::files(c.paths), c.at});
        return {};
    }
    std::optional<std::string> operator()(const command::Leave&) {
        session_.input(tapestrel::raw::PointerLeave{});
        return {};
    }
    std::optional<std::string> operator()(const command::Wait& c) {
        session_.advance(c.ms);
        return {};
    }
    std::optional<std::string> operator()(const command::NoteOn& c) {
        // The session takes a velocity from 0 to 1, so 127 becomes 1 and 64 about 0.504.
        session_.note_on(c.key, static_cast<float>(c.velocity) / 127.f);
        return {};
    }
    std::optional<std::string> operator()(const command::NoteOff& c) {
        session_.note_off(c.key);
        return {};
    }
    std::optional<std::string> operator()(const command::Host& c) {
        session_.host_change(c.param, c.value);
        return {};
    }
    std::optional<std::string> operator()(const command::Undo&) {
        session_.undo();
        return {};
    }
    std::optional<std::string> operator()(const command::Redo&) {
        session_.redo();
        return {};
    }
    std::optional<std::string> operator()(const command::PrintParam& c) {
        // The value comes from the editor's model, not from the engine, so after a host command
        // the new value shows only once a wait has passed a tick. If the state is in use it cannot
        // be borrowed, and the script ends with an error.
        const auto state = session_.state();
        if (!state) return "the editor is busy";
        out_ << c.name << " = " << PARAMS[c.param].format((*state)->model().value(c.param)) << "\n";
        return {};
    }
    std::optional<std::string> operator()(const command::Print& c) {
        using What = command::Print::What;
        const tapestrel::EditorView& view = session_.view();
        switch (c.what) {
            case What::Tooltip: line(view.tooltip()); break;
            case What::Status: line(view.status()); break;
            case What::Preset: {
                const auto state = session_.state();
                if (!state) return "the editor is busy";
                const tapestrel::PresetSession& s = (*state)->session();
                // Adds " *" after the name when the session is marked modified; a session without
                // a name prints (none).
                out_ << s.name.value_or("(none)") << (s.modified ? " *" : "") << "\n";
                break;
            }
            case What::Panel:
                if (const auto r = view.top_panel_rect())
                    out_ << "panel " << r->x << " " << r->y << " " << r->w << " " << r->h << "\n";
                else
                    out_ << "(none)\n";
                break;
            case What::Place:
            case What::Places:
            case What::Presets:
            case What::Buttons:
            case What::Message: return print_browser(c.what);
            case What::Files: return print_files();
        }
        return {};
    }
    std::optional<std::string> operator()(const command::Snap& c) {
        std::error_code ec;
        // The error code is not tested here; a folder that could not be made shows up as a failed
        // write below, with the path in the message.
        std::filesystem::create_directories(out_dir_, ec);
        const std::filesystem::path path = out_dir_ / c.file;
        std::string error;
        // frame() renders before it returns, so the picture includes input that came after the
        // last tick.
        if (!tapestrel::write_png(session_.frame(), path.string(), &error))
            return "cannot write " + path.string() + ": " + error;
        return {};
    }

private:
    static constexpr float DRAG_STEP = 4.f;

    void move_to(Point at, tapestrel::Modifiers m) {
        const tapestrel::EditorView& view = session_.view();
        // Skips a move to where the pointer already is, so a click right after a move to the same
        // point sends no second move. A pointer outside the view gets one even if the point is
        // unchanged.
        if (view.pointer_inside() && view.pointer() == at) return;
        session_.input(tapestrel::raw::PointerMove{m, at});
    }
    void press(tapestrel::Key key, tapestrel::Modifiers m) {
        // Down and up are sent as a pair with the same modifiers, so no key stays held from one
        // command to the next.
        session_.input(tapestrel::raw::KeyChange{key, m, true});
        session_.input(tapestrel::raw::KeyChange{key, m, false});
    }
    void line(const std::optional<std::string>& text) { out_ << text.value_or("(none)") << "\n"; }

    void rows(const tapestrel::List& list) {
        for (size_t i = 0; i < list.items().size(); ++i)
            out_ << (list.selected() == i ? "> " : "  ") << list.items()[i] << "\n";
    }

    /// What the preset browser shows, found under any dialogs or menus it opened.
    std::optional<std::string> print_browser(command::Print::What what) {
        using What = command::Print::What;
        const auto panels = session_.view().panels();
        // Walks the panels from last to first and takes the first PresetBrowser it meets.
        // dynamic_cast gives null for other kinds of panel, which are passed over.
        for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
            const auto borrowed = it->try_borrow();
            if (!borrowed) return "the editor is busy";
            const auto* browser = dynamic_cast<const tapestrel::PresetBrowser*>((**borrowed).get());
            if (!browser) continue;
            switch (what) {
                case What::Place: out_ << tapestrel::place_text(browser->place()) << "\n"; break;
                case What::Places: rows(browser->places()); break;
                case What::Presets: rows(browser->presets()); break;
                case What::Message: line(browser->status()); break;
                // Only Buttons gets here: the caller passes five kinds, and the other four are
                // handled above.
                default:
                    for (const auto& [label, r] : browser->footer())
                        out_ << label << " " << r.x << " " << r.y << " " << r.w << " " << r.h << "\n";
                    break;
            }
            return {};
        }
        return "no preset browser is open";
    }

    std::optional<std::string> print_files() {
        const auto& folder = session_.preset_folder();
        if (!folder) return "user presets are kept in memory (see --user-presets)";
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().lexically_relative(*folder).generic_string() +
                            (it->is_directory(ec) ? "/" : ""));
        // Directory iteration has no set order, so sorting keeps the output the same for the same
        // files. The "/" added to a folder's name puts "a/" directly before its content, such as
        // "a/b".
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) out_ << n << "\n";
        return {};
    }

    HeadlessSession& session_;
    std::ostream& out_;
    const std::filesystem::path& out_dir_;
};

}  // namespace

std::optional<double> read_number(std::string_view word) {
    // from_chars ignores the locale and takes neither a leading blank nor a '+'. It does accept
    // "inf" and "nan", which the isfinite() test refuses, and comparing end with the word's end
    // refuses trailing text, as in "12px".
    double v = 0.0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Returns all commands or the first error, so the caller has either a complete script or nothing
// to run.
std::variant<std::vector<Command>, ScriptError> parse(std::string_view text) {
    std::vector<Command> commands;
    size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a newline the current line is the last one, and the emptied text ends the loop.
        // A newline at the very end of the script adds no extra line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const Words words(strip_comment(line));
        if (words.size() == 0) continue;
        try {
            commands.push_back(Command{line_number, line_action(words)});
        } catch (const ParseError& e) {
            return ScriptError{line_number, e.reason};
        }
    }
    return commands;
}

std::string event_text(const tapestrel::EngineEvent& e) {
    using Kind = tapestrel::EngineEvent::Kind;
    const std::string index = std::to_string(e.index.value);
    switch (e.kind) {
        case Kind::ParamChanged: {
            char value[32];
            // to_chars writes the shortest text that reads back as the same float, so 0.1f prints
            // as 0.1. It adds no terminating zero, which is why the string is built up to the
            // returned end pointer.
            const auto end = std::to_chars(value, value + sizeof value, e.value).ptr;
            return "ParamChanged " + index + " " + std::string(value, end);
        }
        case Kind::GestureBegin: return "GestureBegin " + index;
        case Kind::GestureEnd: return "GestureEnd " + index;
        case Kind::PageShown: return "PageShown " + std::to_string(e.group) + " " + std::to_string(e.page);
        case Kind::PresetLoaded: return "PresetLoaded";
    }
    // Reached only when kind holds a value outside the cases above.
    return "?";
}

std::optional<ScriptError> run(std::span<const Command> commands, HeadlessSession& session, std::ostream& out,
                               const std::filesystem::path& out_dir) {
    // One Runner serves the whole script and the first failure ends it. What earlier commands did
    // to the session and wrote to out remains.
    Runner runner(session, out, out_dir);
    for (const Command& c : commands)
        if (auto failure = std::visit(runner, c.action)) return ScriptError{c.line, std::move(*failure)};
    return std::nullopt;
}

}  // namespace bramlet::script
