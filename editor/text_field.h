// `TextField`: the one-line text editor of names (Save As, the browser's search and rename).
// A panel of its own or a part of a dialog that hands it its events.
//
// The text is edited in characters (Unicode scalar values, never split): typing replaces the
// selection, at most 64 characters (and, for a name field, at most as many bytes of UTF-8 as a
// name may take); control characters are refused when typed and become spaces when pasted. The pointer places the caret and drags a selection; Shift extends it
// from the keyboard; Command+A selects all, Command+V (or Control+V) pastes the editor's
// clipboard. Enter hands the text to the field's answer action. The field scrolls so that the
// caret stays in view. It can also hand its question to the editor's text-prompt hook and take
// the answer from there. [main thread] only.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editor/panel.h"
#include "editor/text_prompt.h"
#include "ui/text.h"

namespace tapestrel {

class TextField final : public Panel {
public:
    /// What Enter (or a prompt's answer) does with the final text.
    using Answer = std::function<Reply(const std::string& text, EditorAccess& editor)>;

    static constexpr size_t MAX_CHARS = 64;
    static constexpr float TEXT_SIZE = 11.f;
    /// Room between the field's edges and its text.
    static constexpr float PAD = 6.f;

    /// A field showing `text` wholly selected (typing replaces it), titled "Name", whose Enter
    /// does nothing.
    TextField(const Rect& rect, std::string_view text);

    /// The title of the question a text-prompt hook shows.
    TextField& with_title(std::string title);
    TextField& with_answer(Answer answer);
    /// Keeps the text within `max_bytes` bytes of UTF-8 as well (a name field: `MAX_NAME_BYTES`).
    TextField& with_max_bytes(size_t max_bytes) noexcept {
        max_bytes_ = max_bytes;
        return *this;
    }

    /// Replaces the text; the caret goes to its end and nothing is selected.
    void set_text(std::string_view text);
    void set_rect(const Rect& rect) noexcept { rect_ = rect; }

    /// The text as UTF-8.
    std::string text() const;
    const std::string& title() const noexcept { return title_; }
    /// The length in characters.
    size_t len() const noexcept { return chars_.size(); }
    size_t caret() const noexcept { return caret_; }
    size_t anchor() const noexcept { return anchor_; }
    /// The selection as (start, end) character indices, start <= end.
    std::pair<size_t, size_t> selection() const noexcept;
    float scroll() const noexcept { return scroll_; }

    /// Types one character: replaces the selection; refused for control characters and when
    /// the text would not fit the limits (64 characters, the byte limit).
    void insert(char32_t c);
    /// Replaces the selection with `text` trimmed, as far as it fits the limits, control
    /// characters as spaces.
    void paste(std::string_view text);
    /// Removes the selected characters; whether there were any.
    bool delete_selection();
    /// The logical width of the text before character `index`, measured at the last drawn scale.
    float x_of(size_t index) const;

    /// Offers the question to the editor's text-prompt hook; whether a hook took it.
    bool ask(EditorAccess& editor);
    /// The pending prompt's answer once it has come (taking it ends the prompt).
    std::optional<PromptAnswer> answered();
    /// True while a question put to a text-prompt hook waits for its answer.
    bool prompting() const noexcept { return prompt_.has_value(); }

    Rect rect() const override { return rect_; }
    void draw(Surface& dst, const Transform& t, const EditorReader& editor) override;
    Cursor cursor(float x, float y) const override;
    Reply input(const RawInput& event, EditorAccess& editor) override;
    bool takes_text() const override { return true; }
    Reply poll(EditorAccess& editor) override;

private:
    Reply key(const raw::KeyChange& e, EditorAccess& editor);
    /// The character boundary nearest to the pointer's x.
    size_t index_at(float px) const;
    /// Keeps the caret in view.
    void rescroll();
    void collapse_to(size_t index, bool extend) noexcept;
    /// The UTF-8 length of the characters from `from` to `to`.
    size_t bytes(size_t from, size_t to) const noexcept;
    std::string utf8(size_t from, size_t to) const;

    std::u32string chars_;
    std::string title_ = "Name";
    Lettering lettering_;
    Answer answer_;
    Rect rect_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
    size_t max_chars_ = MAX_CHARS;
    size_t max_bytes_ = std::numeric_limits<size_t>::max();
    std::optional<Prompt> prompt_;
    float scroll_ = 0.f;
    float scale_ = 1.f;  // the scale it last drew at
    bool selecting_ = false;
};

}  // namespace tapestrel
