/*
 * Edits one line of text held as UTF-32 code points, so an index into it is a character boundary;
 * UTF-8 is decoded on the way in and encoded on the way out. Caret and anchor are two such
 * indices, and the span between them is the selection. Input events change the text or these
 * indices and then recompute the scroll offset from measured widths. Drawing stores the scale
 * those widths use, so hit testing matches what was last painted. Enter and a polled prompt answer
 * both end in the same callback.
 */
#include "editor/text_field.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "editor/dialog_drawing.h"
#include "model/utf8.h"

namespace tapestrel {

namespace {

// Covers the C0 range, DEL and the C1 range; the neighbours U+007E and U+00A0 pass as text.
bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

/// Bytes of `c` in UTF-8, as `utf8::append` writes it.
size_t utf8_length(char32_t c) noexcept {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    return c < 0x10000 ? 3 : 4;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // A result of 0 is taken as bytes that do not decode: they give U+FFFD and the index moves
        // on by one byte, so the loop also ends on malformed input.
        const size_t n = utf8::decode(text, i, cp);
        out.push_back(n == 0 ? U'\uFFFD' : cp);
        i += n == 0 ? 1 : n;
    }
    return out;
}

}  // namespace

// Anchor 0 and caret at the end select the whole text. caret_ reads chars_, which works because
// chars_ is declared earlier in the class and members are initialised in that order.
TextField::TextField(const Rect& rect, std::string_view text)
    : chars_(decode(text)), lettering_(Lettering::shared()), rect_(rect), caret_(chars_.size()), anchor_(0) {}

TextField& TextField::with_title(std::string title) {
    title_ = std::move(title);
    return *this;
}

TextField& TextField::with_answer(Answer answer) {
    answer_ = std::move(answer);
    return *this;
}

void TextField::set_text(std::string_view text) {
    chars_ = decode(text);
    caret_ = anchor_ = chars_.size();
    rescroll();
}

std::string TextField::utf8(size_t from, size_t to) const {
    std::string out;
    for (size_t i = from; i < to && i < chars_.size(); ++i) utf8::append(out, chars_[i]);
    return out;
}

std::string TextField::text() const { return utf8(0, chars_.size()); }

// The caret may lie before the anchor, as after a leftward drag: caret 2 and anchor 5 give (2, 5).
// Equal indices mean no selection.
std::pair<size_t, size_t> TextField::selection() const noexcept {
    return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

// ---- editing ----

size_t TextField::bytes(size_t from, size_t to) const noexcept {
    size_t n = 0;
    for (size_t i = from; i < to && i < chars_.size(); ++i) n += utf8_length(chars_[i]);
    return n;
}

// The limits are checked before anything is removed, so a refused character leaves the selection
// as it was.
void TextField::insert(char32_t c) {
    if (is_control(c)) return;
    // With a selection the count cannot grow, since at least one character goes for the one that
    // comes.
    if (caret_ == anchor_ && chars_.size() >= max_chars_) return;
    const auto [lo, hi] = selection();
    // This is the size after replacement: 10 bytes with 2 selected and a 3-byte character make 11,
    // refused under a limit of 10. The selected bytes are part of the total, so the unsigned
    // subtraction cannot wrap.
    if (bytes(0, chars_.size()) - bytes(lo, hi) + utf8_length(c) > max_bytes_) return;
    delete_selection();
    chars_.insert(chars_.begin() + static_cast<std::ptrdiff_t>(caret_), c);
    caret_ = anchor_ = caret_ + 1;
    rescroll();
}

void TextField::paste(std::string_view text) {
    // Goes first so that the freed room counts for the pasted text; the selection is gone even
    // when nothing gets inserted.
    delete_selection();
    size_t used = bytes(0, chars_.size());
    for (char32_t c : decode(utf8::trim(text))) {
        // Stops at the first character that does not fit instead of skipping it, so what goes in
        // is an unbroken start of the pasted text.
        if (chars_.size() >= max_chars_ || used + utf8_length(c) > max_bytes_) break;
        used += utf8_length(c);
        chars_.insert(chars_.begin() + static_cast<std::ptrdiff_t>(caret_), is_control(c) ? U' ' : c);
        ++caret_;
    }
    anchor_ = caret_;
    rescroll();
}

bool TextField::delete_selection() {
    const auto [lo, hi] = selection();
    if (lo == hi) return false;
    chars_.erase(lo, hi - lo);
    caret_ = anchor_ = lo;
    rescroll();
    return true;
}

// Leaves the scroll offset alone, so callers follow it with rescroll().
void TextField::collapse_to(size_t index, bool extend) noexcept {
    caret_ = index;
    if (!extend) anchor_ = index;
}

float TextField::x_of(size_t index) const {
    if (index == 0) return 0.f;
    return lettering_.text->width(*lettering_.face, utf8(0, index), TEXT_SIZE, scale_);
}

size_t TextField::index_at(float px) const {
    // Undoes the offset that draw() applies: with the field at x 100, PAD 6 and scroll 20, a
    // pointer at 130 lies 44 units into the text.
    const float target = px - (rect_.x + PAD) + scroll_;
    size_t best = 0;
    float best_distance = std::abs(target);
    for (size_t i = 1; i <= chars_.size(); ++i) {
        const float d = std::abs(x_of(i) - target);
        if (d < best_distance) {  // a tie keeps the earlier boundary
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Must follow a change of text, caret or scale. With 100 units visible and the caret at 150, the
// offset becomes 50.
void TextField::rescroll() {
    const float visible = rect_.w - 2.f * PAD;
    const float x = x_of(caret_);
    if (x < scroll_) scroll_ = x;
    if (x > scroll_ + visible) scroll_ = x - visible;
    // Deleting text can leave the offset past the end, so it is pulled back until the text fills
    // the field again. The inner max keeps the upper bound from going negative, which std::clamp
    // does not allow.
    scroll_ = std::clamp(scroll_, 0.f, std::max(x_of(chars_.size()) - visible, 0.f));
}

// ---- the prompt ----

bool TextField::ask(EditorAccess& editor) {
    TextPrompt* hook = editor.text_prompt();
    if (!hook) return false;
    prompt_ = hook->prompt(title_, text());
    return true;
}

std::optional<PromptAnswer> TextField::answered() {
    if (!prompt_) return std::nullopt;
    std::optional<PromptAnswer> a = prompt_->answer();
    // A dismissal is an answer too, one without a text, so it also ends the prompt.
    if (a) prompt_.reset();
    return a;
}

Reply TextField::poll(EditorAccess& editor) {
    std::optional<PromptAnswer> a = answered();
    // A pending or dismissed prompt leaves the text and caret untouched.
    if (!a || !a->text) return Reply::ignored();
    set_text(*a->text);
    if (!answer_) return Reply::handled();
    Reply reply = answer_(text(), editor);
    // A reply that changes the stack is passed on; another one is replaced by handled(), because
    // the text has changed in either case.
    return reply.changes_stack() ? std::move(reply) : Reply::handled();
}

// ---- drawing ----

void TextField::draw(Surface& dst, const Transform& t, const EditorReader&) {
    // The lower bound keeps the divisions by scale below finite.
    const float scale = std::max(t.uniform_scale(), 1e-6f);
    // Widths are measured at the scale, so the scroll offset has to be worked out again when it
    // changes.
    if (scale != scale_) {
        scale_ = scale;
        rescroll();
    }
    const Theme theme = theme::current();
    const Rect& r = rect_;
    dialog::fill_rounded(dst, r, theme.surface, t);
    dialog::outline(dst, r, t);

    const auto [ascent, descent] = lettering_.face->line_metrics(TEXT_SIZE);
    const float left = r.x + PAD, right = r.x + r.w - PAD;
    const float base = dialog::baseline(r.y, r.h);
    const float top = base - ascent, line = ascent - descent;
    const float origin = left - scroll_;

    const auto [lo, hi] = selection();
    if (lo != hi) {
        const float x0 = std::max(origin + x_of(lo), left), x1 = std::min(origin + x_of(hi), right);
        if (x1 > x0) fill_rect(dst, Rect{x0, top, x1 - x0, line}, Paint::solid(theme.selection), t);
    }
    const TextStyle style{lettering_.face, theme.text.to_float(), TEXT_SIZE};
    lettering_.text->draw_clipped(dst, text(), style, t, origin, base,
                                  TextClip{left - 1.f, r.y, right + 1.f, r.y + r.h});

    const float dp = 1.f / scale;
    // Snaps the caret to whole device pixels: at scale 2, x 10.3 becomes 21 pixels, or 10.5 units.
    const float caret_x = std::round((origin + x_of(caret_)) * scale) / scale;
    // Rounding can put the caret a fraction of a pixel left of the text area, hence the tolerance
    // of one pixel.
    if (caret_x >= left - dp && caret_x <= right)
        fill_rect(dst, Rect{caret_x, top, dp, line}, Paint::solid(theme.text), t);
}

Cursor TextField::cursor(float x, float y) const { return rect_.contains(x, y) ? Cursor::Text : Cursor::Arrow; }

// ---- input ----

Reply TextField::input(const RawInput& event, EditorAccess& editor) {
    if (const auto* e = std::get_if<raw::PointerDown>(&event.kind)) {
        collapse_to(index_at(e->position.x), e->modifiers.shift);
        selecting_ = true;
        rescroll();
        return Reply::handled();
    }
    if (std::holds_alternative<raw::PointerUp>(event.kind)) {
        selecting_ = false;
        return Reply::ignored();
    }
    if (const auto* e = std::get_if<raw::PointerMove>(&event.kind)) {
        if (!selecting_) return Reply::ignored();
        // Moves the caret alone; the anchor stays where the press left it, and that makes the
        // selection.
        caret_ = index_at(e->position.x);
        rescroll();
        return Reply::repaint({rect_});
    }
    if (const auto* e = std::get_if<raw::KeyChange>(&event.kind)) {
        if (!e->pressed) return Reply::ignored();
        return key(*e, editor);
    }
    return Reply::ignored();
}

Reply TextField::key(const raw::KeyChange& e, EditorAccess& editor) {
    const Key k = e.key;
    const bool shift = e.modifiers.shift;
    const bool command = e.modifiers.command || e.modifiers.control;
    if (k.is_character()) {
        const char32_t c = static_cast<char32_t>(k.code);
        if (command) {
            if (c == U'a' || c == U'A') {
                anchor_ = 0;
                caret_ = chars_.size();
            } else if (c == U'v' || c == U'V') {
                std::optional<std::string> pasted = editor.clipboard_text();
                // Returns before paste(), which would otherwise delete the selection with nothing
                // to put in its place.
                if (!pasted) return Reply::ignored();
                paste(*pasted);
            } else {
                return Reply::ignored();
            }
        } else {
            insert(c);
        }
    } else if (k == Key::ENTER) {
        return answer_ ? answer_(text(), editor) : Reply::ignored();
    } else if (k == Key::BACKSPACE) {
        // delete_selection() does its work inside the test; a single character goes only when
        // there was no selection.
        if (!delete_selection() && caret_ > 0) {
            chars_.erase(caret_ - 1, 1);
            caret_ = anchor_ = caret_ - 1;
        }
    } else if (k == Key::DELETE) {
        if (!delete_selection() && caret_ < chars_.size()) chars_.erase(caret_, 1);
    } else if (k == Key::HOME || k == Key::ARROW_UP) {
        collapse_to(0, shift);
    } else if (k == Key::END || k == Key::ARROW_DOWN) {
        collapse_to(chars_.size(), shift);
    } else if (k == Key::ARROW_LEFT) {
        // Without Shift, an arrow key drops the selection at its near edge and takes no further
        // step: a selection of 2 to 5 gives 2 for left and 5 for right.
        if (caret_ != anchor_ && !shift)
            collapse_to(selection().first, false);
        else
            collapse_to(caret_ > 0 ? caret_ - 1 : 0, shift);
    } else if (k == Key::ARROW_RIGHT) {
        if (caret_ != anchor_ && !shift)
            collapse_to(selection().second, false);
        else
            collapse_to(std::min(caret_ + 1, chars_.size()), shift);
    } else {
        return Reply::ignored();
    }
    rescroll();
    return Reply::handled();
}

}  // namespace tapestrel
