// A small editor for panel and editor-widget tests: a real model over a caller's table, a preset
// session with an in-memory store, a record of the preset actions panels take, and a clipboard
// text and text-prompt hook a test may set. Edits go to the model as the editor's would,
// without an engine behind them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/editor_access.h"

namespace tapestrel::testing {

class FakeEditor final : public EditorAccess {
public:
    /// The table must outlive the editor.
    explicit FakeEditor(std::span<const ParamSpec> specs) : model_(specs) {
        session_.store.emplace(std::make_unique<MemoryStore>());
    }

    const Model& model() const noexcept override { return model_; }
    const PresetSession& session() const noexcept override { return session_; }
    PresetSession& session_mut() noexcept { return session_; }
    AppVersion app_version() const noexcept override { return {"Fake", "1.0.0"}; }
    const Live& live() const noexcept override { return live_; }
    std::pair<float, float> faceplate_size() const noexcept override { return size; }

    void edit(const EditAction& action) override {
        Edit e = model_.edit(Origin::Ui);
        action(e);
    }
    bool undo() override { return model_.undo(); }
    bool redo() override { return model_.redo(); }
    void load_preset(const Preset& preset) override {
        actions.push_back("load " + preset.name);
        session_.name = preset.name;
    }
    void init_preset() override {
        actions.push_back("init");
        session_.name.reset();
    }
    void set_status(std::optional<std::string> message) override { session_.status = std::move(message); }
    void set_preset_name(std::optional<std::string> name) override { session_.name = std::move(name); }
    void set_preset_place(std::optional<Place> place) override { session_.place = std::move(place); }
    PresetStore* store() noexcept override { return &*session_.store; }
    /// Writes a preset of the current values named after the path, as the editor does.
    Status write_user_preset(const PresetPath& path) override {
        actions.push_back("write " + path.display());
        const Preset preset = Preset::capture(path.name, model_.specs(), model_.values());
        if (Status s = store()->write(path, preset.to_text(model_.specs())); !s) return s;
        session_.name = path.name;
        session_.place = Place::user(path.folder);
        return success();
    }
    std::optional<std::string> clipboard_text() override { return clipboard; }
    TextPrompt* text_prompt() noexcept override { return prompt; }

    /// The faceplate's size that menus stay inside.
    std::pair<float, float> size{400.f, 300.f};
    /// What a paste takes (none: no clipboard text).
    std::optional<std::string> clipboard;
    /// The text-prompt hook (null: none).
    TextPrompt* prompt = nullptr;

    /// "load <name>", "init" and "write <path>", in the order they were asked for.
    std::vector<std::string> actions;

private:
    Model model_;
    PresetSession session_;
    Live live_;
};

/// A text-prompt hook that records the questions it is asked ("title: current text") and keeps
/// the reply ends for a test to answer.
struct Asker final : TextPrompt {
    Prompt prompt(std::string_view title, std::string_view current) override {
        asked.emplace_back(std::string(title) + ": " + std::string(current));
        auto [p, reply] = Prompt::open();
        replies.push_back(std::move(reply));
        return std::move(p);
    }
    std::vector<std::string> asked;
    std::vector<PromptReply> replies;
};

}  // namespace tapestrel::testing
