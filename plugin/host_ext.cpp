// Extensions that tie the instance into the host's own tools: "clap.voice-info",
// "clap.remote-controls/2" and "clap.preset-load/2" (each also under its draft id).
#include <cstring>
#include <string>

#include "plugin/call_checks.h"
#include "plugin/host_log.h"
#include "plugin/instance.h"
#include "plugin/preset_sources.h"

namespace tapestrel {

namespace {

// ---- voice info ----

bool voice_info_get(const clap_plugin_t* plugin, clap_voice_info_t* info) {
    if (!on_main_thread(instance_of(plugin), "clap_plugin_voice_info.get")) return false;
    if (info == nullptr) return false;
    const std::optional<VoiceInfo> voices = instance_of(plugin).product.voice_info();
    // A product without voice information answers false and leaves the host's record unwritten.
    if (!voices) return false;
    info->voice_count = voices->count;
    info->voice_capacity = voices->capacity;
    info->flags = voices->overlapping_notes ? CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES : 0;
    return true;
}

const clap_plugin_voice_info_t VOICE_INFO = {voice_info_get};

// ---- remote controls ----

uint32_t remote_count(const clap_plugin_t* plugin) {
    on_main_thread(instance_of(plugin), "clap_plugin_remote_controls.count");  // constant pages: answered
    return static_cast<uint32_t>(instance_of(plugin).product.remote_pages().size());
}

bool remote_get(const clap_plugin_t* plugin, uint32_t index, clap_remote_controls_page_t* page) {
    if (!on_main_thread(instance_of(plugin), "clap_plugin_remote_controls.get")) return false;
    // Held in a local because p below refers to an element of it.
    const auto pages = instance_of(plugin).product.remote_pages();
    if (page == nullptr || index >= pages.size()) return false;
    const RemotePage& p = pages[index];
    // Clears the whole record first, so no bytes of the host's old content remain after the texts
    // or between fields.
    std::memset(page, 0, sizeof *page);
    copy_text(p.section, page->section_name, sizeof page->section_name);
    page->page_id = p.page_id;
    copy_text(p.name, page->page_name, sizeof page->page_name);
    // Ties the loop bound to the length of the product's array; a page with another number of
    // slots fails to compile instead of being read past its end.
    static_assert(std::tuple_size_v<decltype(p.param_ids)> == CLAP_REMOTE_CONTROLS_COUNT);
    for (uint32_t k = 0; k < CLAP_REMOTE_CONTROLS_COUNT; ++k) page->param_ids[k] = p.param_ids[k];
    page->is_for_preset = false;
    return true;
}

const clap_plugin_remote_controls_t REMOTE_CONTROLS = {remote_count, remote_get};

// ---- preset load ----

const clap_host_preset_load_t* host_preset_load(const MainThread& main) {
    // The current id is tried first, then the draft id for hosts that know only that one.
    if (const auto* ext = main.host_ext<clap_host_preset_load_t>(CLAP_EXT_PRESET_LOAD)) return ext;
    return main.host_ext<clap_host_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT);
}

/// The preset a host location names, with the place the editor lists it under.
struct Located {
    Preset preset;
    std::optional<Place> place;
};

// Finds and opens the preset without touching the editor. A factory preset is named by its load
// key and the location is ignored; a file is named by its path and the load key is ignored.
Result<Located> locate(const Instance& inst, uint32_t kind, const char* location, const char* load_key) {
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        // Tested before the lookup and before the key is joined into an error text, as neither
        // could take null.
        if (load_key == nullptr) return fail("a factory preset needs a load key");
        const FactoryPreset* found = find_factory(inst.product.factory_presets(), load_key);
        if (found == nullptr) return fail(std::string("no factory preset ") + load_key);
        Result<Preset> opened = open_factory(*found);
        if (!opened) return fail(opened.error());
        return Located{std::move(opened).value(), Place::factory(std::string(found->folder))};
    }
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
        if (location == nullptr || *location == '\0') return fail("a preset file needs a path");
        const std::filesystem::path file(location);
        const AppVersion app{inst.product.display_name(), inst.product.identity().version};
        Result<Preset> opened = open_preset_file(file, app);
        if (!opened) return fail(opened.error());
        // Stays empty when the product has no user preset root; the preset still loads, only
        // without a place in the list.
        std::optional<Place> place;
        if (const auto root = user_preset_root(inst.product)) place = user_place(*root, file);
        return Located{std::move(opened).value(), std::move(place)};
    }
    return fail("unknown location kind " + std::to_string(kind));
}

bool preset_from_location(const clap_plugin_t* plugin, uint32_t kind, const char* location, const char* load_key) {
    Instance& inst = instance_of(plugin);
    if (!on_main_thread(inst, "clap_plugin_preset_load.from_location")) return false;
    if (!inst.main) return false;
    MainThread& main = *inst.main;
    const clap_host_preset_load_t* host = host_preset_load(main);
    // Every refusal goes through here: the host hears the reason if it offers on_error, and the
    // caller gets false to return.
    auto refuse = [&](const std::string& message) {
        if (host != nullptr && host->on_error != nullptr)
            host->on_error(main.host, kind, location, load_key, 0, message.c_str());
        return false;
    };
    try {
        // Opened before the editor is borrowed, so a missing or unreadable preset leaves the
        // current sound as it was.
        Result<Located> found = locate(inst, kind, location, load_key);
        if (!found) return refuse(found.error());
        if (!main.pump_if_free()) return refuse("the editor is busy");
        {
            // The braces end the borrow before the follow-up calls and the host's loaded callback,
            // so none of them runs while the editor state is held.
            auto state = main.editor.try_borrow_mut();
            if (!state) return refuse("the editor is busy");
            (*state)->load_preset(found->preset);
            (*state)->set_preset_place(found->place);
        }
        main.values_replaced();
        main.sync_with_host();
        // Reported last, when the new values are in place and the sync has been done.
        if (host != nullptr && host->loaded != nullptr) host->loaded(main.host, kind, location, load_key);
        return true;
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    }
}

const clap_plugin_preset_load_t PRESET_LOAD = {preset_from_location};

/// The listed preset a Program Change names: bank 0 the factory bank in bank order, bank 1 the
/// user presets in the browser's order.
std::optional<PresetEntry> program_entry(const PresetSession& session, uint32_t bank, uint32_t program) {
    if (bank > 1) return std::nullopt;
    const Place::Kind kind = bank == 0 ? Place::Kind::Factory : Place::Kind::User;
    // Counts only entries of the wanted kind. In a list of factory, user, factory, user, bank 1
    // program 1 is the fourth entry.
    uint32_t seen = 0;
    for (PresetEntry& entry : all_presets(session)) {
        if (entry.place.kind != kind) continue;
        if (seen++ == program) return std::move(entry);
    }
    return std::nullopt;
}

}  // namespace

// Main-thread half of a Program Change: picks up the code left in the audio report, where 0 means
// none is waiting, and loads the preset it names.
void take_program_change(Instance& inst) {
    if (!inst.shared || !inst.main) return;
    AudioReport& report = inst.shared->audio;
    const uint32_t code = report.program.load(std::memory_order_acquire);
    if (code == 0) return;
    MainThread& main = *inst.main;
    if (!main.pump_if_free()) return;  // the editor is busy: the next callback takes it
    try {
        {
            auto state = main.editor.try_borrow_mut();
            if (!state) return;
            uint32_t taken = code;  // a later Program Change stays for its own callback
            // Cleared only once the editor is borrowed, so a busy editor leaves the code for a
            // retry. It is cleared before the lookup, so a program that is missing or fails to
            // open isn't tried again on each callback.
            report.program.compare_exchange_strong(taken, 0, std::memory_order_acq_rel);
            // Bits 7 to 20 are the bank and bits 0 to 6 the program: low bits of 133 (128 + 5)
            // mean bank 1, program 5. Higher bits are ignored here.
            const uint32_t bank = (code >> 7) & 0x3FFFu;
            const uint32_t program = code & 0x7Fu;
            const std::optional<PresetEntry> entry = program_entry((*state)->session(), bank, program);
            if (!entry) return;  // nothing listed there: the sound stays
            Result<Preset> opened = open_entry((*state)->session(), *entry);
            // The failure is shown in the editor and the current sound stays.
            if (!opened) {
                (*state)->flash_preset(opened.error());
                return;
            }
            (*state)->load_preset(*opened);
            (*state)->set_preset_place(entry->place);
        }
        main.values_replaced();
        main.sync_with_host();
    } catch (const std::bad_alloc&) {
        log_message(inst, CLAP_LOG_ERROR, "out of memory loading a program");
    }
}

namespace {

bool is(const char* id, const char* wanted) { return std::strcmp(id, wanted) == 0; }

}  // namespace

// Answers with a table only if the product has something to put behind it: no voice information or
// no remote pages gives null, while preset loading is offered for every product. The id must not
// be null, as it goes straight to strcmp.
const void* host_integration_extension(const Instance& inst, const char* id) noexcept {
    if (is(id, CLAP_EXT_VOICE_INFO)) return inst.product.voice_info() ? &VOICE_INFO : nullptr;
    if (is(id, CLAP_EXT_REMOTE_CONTROLS) || is(id, CLAP_EXT_REMOTE_CONTROLS_COMPAT))
        return inst.product.remote_pages().empty() ? nullptr : &REMOTE_CONTROLS;
    if (is(id, CLAP_EXT_PRESET_LOAD) || is(id, CLAP_EXT_PRESET_LOAD_COMPAT)) return &PRESET_LOAD;
    return nullptr;
}

}  // namespace tapestrel
