/*
 * Moves published meter readings and scope windows from the live data into the widgets that draw
 * them, using the revision last copied to tell whether there is anything new.
 */
#include "editor/live_widgets.h"

namespace tapestrel {

bool LiveMeter::update(const EditorReader& editor) {
    const LiveMeterRecord* m = editor.live().meter(control_);
    // An empty copied_ equals no revision, so the first update copies even revision 0.
    if (!m || copied_ == m->published.revision) return false;
    *meter_.reading() = m->published.reading;
    copied_ = m->published.revision;
    return true;
}

void LiveMeter::draw(Surface& dst, const Rect& rect, const Transform& t) { meter_.draw(dst, rect, t, WidgetState{}); }

bool LiveScope::update(const EditorReader& editor) {
    const Live& live = editor.live();
    if (live.window_revision() == copied_) return false;
    const auto window = live.window();
    scope_.samples()->assign(window.begin(), window.end());
    copied_ = live.window_revision();
    return true;
}

void LiveScope::draw(Surface& dst, const Rect& rect, const Transform& t) { scope_.draw(dst, rect, t, WidgetState{}); }

}  // namespace tapestrel
