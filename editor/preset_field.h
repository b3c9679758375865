// The faceplate's preset field: the current preset's name (or "Init"), the editor's status
// message while one is shown, a "*" while the sound is modified, and the step arrows at both
// ends. Its input is handled by the control's binding; this only draws. [main thread] only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editor/editor_widget.h"
#include "ui/text.h"

namespace tapestrel {

class PresetField final : public EditorWidget {
public:
    /// What the field shows; it is repainted only when this changes.
    struct FieldText {
        std::optional<std::string> name;
        std::optional<std::string> message;
        bool modified = false;
        friend bool operator==(const FieldText&, const FieldText&) = default;
    };

    explicit PresetField(Lettering lettering) : lettering_(std::move(lettering)) {}

    bool update(const EditorReader& editor) override;
    void draw(Surface& dst, const Rect& rect, const Transform& t, const WidgetState& state) override;
    void draw(Surface& dst, const Rect& rect, const Transform& t) override { draw(dst, rect, t, WidgetState{}); }

    const FieldText& shown() const noexcept { return shown_; }
    /// The text the field draws: the message, else the name, else "Init".
    std::string_view text() const noexcept;
    /// Zone width at either end of a field `width` wide: min(width / 4, 16).
    static float zone(float width) noexcept { return width / 4.f < 16.f ? width / 4.f : 16.f; }
    /// Whether `name` fits a field `width` wide at 11 px without clipping.
    bool name_fits(std::string_view name, float width, float scale) const;

    static constexpr float TEXT_SIZE = 11.f;

private:
    Lettering lettering_;
    FieldText shown_;
};

}  // namespace tapestrel
