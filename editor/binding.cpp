/*
 * Gives requests a readable text form, supplies the Binding defaults that leave tooltip and
 * pointer to the view, and holds two checks used when bindings attach. The checks return error
 * text instead of failing; a non-null row or an empty optional means success.
 */
#include "editor/binding.h"

#include <ostream>

namespace tapestrel {

std::ostream& operator<<(std::ostream& os, const Request& r) {
    struct Print {
        std::ostream& os;
        void operator()(const request::Menu& m) { os << "Menu(" << m.control << ", param " << m.param << ")"; }
        void operator()(const request::Presets& p) { os << "Presets(" << p.control << ")"; }
        void operator()(const request::Panel& p) { os << "Panel(" << p.control << ")"; }
        void operator()(const request::ShowPage& p) { os << "ShowPage(" << p.control << ")"; }
        void operator()(const request::PresetStep& s) {
            os << "PresetStep(" << (s.forward ? "forward" : "back") << ")";
        }
        void operator()(const request::PresetSave&) { os << "PresetSave"; }
        void operator()(const request::PresetSaveAs&) { os << "PresetSaveAs"; }
        void operator()(const request::PresetInit&) { os << "PresetInit"; }
        void operator()(const request::PresetRandomise&) { os << "PresetRandomise"; }
        void operator()(const request::MatchLevel& m) {
            os << "MatchLevel(meter " << m.meter << ", param " << m.param << ", " << m.target_db << " dB)";
        }
    };
    // Print needs an overload for each alternative of Request; one added without it makes this
    // call fail to compile.
    std::visit(Print{os}, r);
    return os;
}

std::optional<std::string> Binding::describe(const Model&) const { return std::nullopt; }

std::optional<Cursor> Binding::cursor() const { return std::nullopt; }

SpecCheck spec_of(std::span<const ParamSpec> specs, uint32_t param) {
    // The row points into the caller's table, so it must not outlive it. With 5 entries, param 4
    // is the last accepted.
    if (param < specs.size()) return {&specs[param], {}};
    return {nullptr, "is bound to param " + std::to_string(param) + " but the param table has only " +
                         std::to_string(specs.size()) + " entries"};
}

std::optional<std::string> control_is(std::string_view binding, const Control& control, ControlKind expected) {
    if (control.kind == expected) return std::nullopt;
    const std::string_view kind = control.kind.keyword();
    // The text starts at the verb, leaving the subject to whoever shows it, and takes both kind
    // names from their keywords.
    std::string text = "is a ";
    text.append(kind).append(" but is bound with ").append(binding).append(", which drives ");
    text.append(expected.keyword()).append("s. Use the ").append(kind).append("'s own binding");
    return text;
}

}  // namespace tapestrel
