/*
 * Carries a save from the opening of the Save As dialog to the written preset. `save_preset_as`
 * collects the folder choices and a starting folder, then gives the dialog a callback into
 * `save_named`. That either writes at once or puts a `Confirm` in the dialog's place, whose
 * callback does the writing. An error before that point goes back as a failed result; after it,
 * the status line shows it.
 */
#include "editor/save_preset.h"

#include <algorithm>

#include "model/utf8.h"

namespace tapestrel {

namespace {

/// Writes the preset and says so; the store's message on failure.
Result<Reply> write(const PresetPath& path, EditorAccess& editor) {
    const Status written = editor.write_user_preset(path);
    if (!written) return fail(written.error());
    editor.set_status("Saved “" + path.name + "”");
    return Reply::close();
}

}  // namespace

Result<Reply> save_named(const std::string& name, const std::optional<std::string>& folder, const Rect& dialog,
                         EditorAccess& editor) {
    Result<std::string> checked = valid_name(name);
    if (!checked) return fail(checked.error());
    const PresetPath path = PresetPath::make(folder, *checked);
    PresetStore* store = editor.store();
    // Without a store nothing can be looked up, so the write goes ahead unasked and reports its
    // own outcome.
    if (store && store->exists(path)) {
        const auto [w, h] = editor.faceplate_size();
        const Rect r = dialog::centred_over(CONFIRM_W, CONFIRM_H, dialog, w, h);
        // The callback runs after this call has returned, so it holds its own copy of `path` and
        // uses the editor it is handed.
        return Reply::replace(
            std::make_unique<Confirm>(r, "Replace “" + path.display() + "”?", "Replace", [path](EditorAccess& e) {
                Result<Reply> done = write(path, e);
                if (done) return std::move(done).value();
                e.set_status(done.error());  // nowhere else to show it
                return Reply::close();
            }));
    }
    return write(path, editor);
}

std::unique_ptr<SaveAs> save_preset_as(EditorAccess& editor, const Rect& rect, std::optional<std::string> fallback) {
    PresetStore* store = editor.store();
    if (!store) return nullptr;
    const PresetSession& session = editor.session();

    std::vector<std::string> folders;
    for (const Folder& f : store->tree())
        if (f.name) folders.push_back(*f.name);

    std::optional<std::string> category = session.category;
    if (!category && session.place && session.place->kind == Place::Kind::Factory) category = session.place->folder;
    std::optional<std::string> chosen;
    // A user place decides alone: if it has no folder, `chosen` stays empty and the category is
    // not tried.
    if (session.place && session.place->kind == Place::Kind::User) {
        chosen = session.place->folder;
    } else if (category) {
        // Case is ignored for ASCII letters, so category "Pads" picks an existing "pads" instead
        // of adding a second entry.
        const auto same = std::find_if(folders.begin(), folders.end(),
                                       [&](const std::string& f) { return utf8::ascii_iequal(f, *category); });
        if (same != folders.end()) {
            chosen = *same;
        } else {
            chosen = *category;
            // Only the dialog's list gains the folder here; nothing is created in the store.
            folders.push_back(*category);
            sort_names(folders);
        }
    } else if (fallback && std::find(folders.begin(), folders.end(), *fallback) != folders.end()) {
        chosen = std::move(fallback);
    }

    const auto [w, h] = editor.faceplate_size();
    return std::make_unique<SaveAs>(rect, session.name.value_or("New Preset"), std::move(chosen), std::move(folders), w,
                                    h, [rect](std::string name, std::optional<std::string> folder, EditorAccess& e) {
                                        return save_named(name, folder, rect, e);
                                    });
}

}  // namespace tapestrel
