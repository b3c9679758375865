// The editor widgets of the live controls: `LiveMeter` shows the reading of one meter control
// and `LiveScope` the scope window, both taken from the editor's live data. Each copies only
// when the revision it last copied has moved, so a still meter or scope is never repainted.
// [main thread] only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/editor_widget.h"
#include "ui/meter.h"
#include "ui/scope.h"

namespace tapestrel {

class LiveMeter final : public EditorWidget {
public:
    /// A meter for `control` drawn in `style` (the live data's style when the view is built).
    LiveMeter(ControlId control, const MeterStyle& style) : meter_(style), control_(control) {}

    /// Copies the control's published reading when its revision moved; true when it did.
    bool update(const EditorReader& editor) override;
    using EditorWidget::draw;
    void draw(Surface& dst, const Rect& rect, const Transform& t) override;

    ControlId control() const noexcept { return control_; }
    const MeterReading& reading() const noexcept { return *meter_.reading(); }

private:
    Meter meter_;
    ControlId control_;
    std::optional<uint64_t> copied_;
};

class LiveScope final : public EditorWidget {
public:
    explicit LiveScope(const ScopeStyle& style) : scope_(style) {}

    /// Copies the scope window when its revision moved; true when it did.
    bool update(const EditorReader& editor) override;
    using EditorWidget::draw;
    void draw(Surface& dst, const Rect& rect, const Transform& t) override;

    const std::vector<float>& samples() const noexcept { return *scope_.samples(); }

private:
    Scope scope_;
    uint64_t copied_ = 0;
};

}  // namespace tapestrel
