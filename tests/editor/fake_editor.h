// A small editor for panel and editor-widget tests: a real model over a caller's table, a preset
// session with an in-memory store, and a record of the preset actions panels take. Edits go to
// the model as the editor's would, without an engine behind them.
#pragma once

#include <span>
#include <string>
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
    AppVersion app_version() const noexcept override { return {"Fake", "1.0.0"}; }
    const Live& live() const noexcept override { return live_; }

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

    /// "load <name>" and "init", in the order they were asked for.
    std::vector<std::string> actions;

private:
    Model model_;
    PresetSession session_;
    Live live_;
};

}  // namespace tapestrel::testing
