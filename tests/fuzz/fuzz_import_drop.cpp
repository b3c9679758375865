// A drop of files with fuzzed names, kinds and contents onto the product's editor, whose user
// presets are a directory store: the importer must never crash, takes the drop exactly when
// some name ends in .preset or .presetbank, and leaves in the store only what the store's own
// limits allow: every listed folder and preset named within the name rules and the length
// limit, every listed preset readable, within the size limit and a preset of this product.
//
// The bytes make up to 8 entries in a fresh temporary folder, each a kind byte (regular file,
// folder, link to the previous entry, a path that does not exist, or a regular file whose last
// line is repeated until a section made of it passes the preset size limit), a name and
// contents. The count, kinds
// and extensions come from the end of the input (FuzzedDataProvider), names and contents from
// the front, each ended by a backslash and one other byte.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "model/utf8.h"
#include "presets/dir_store.h"
#include "presets/preset.h"
#include "product/factory.h"
#include "product/faceplate/editor_setup.h"

namespace {

namespace fs = std::filesystem;

struct NullLink final : tapestrel::EngineLink {
    tapestrel::TelemetryReader reader;
    void send(const tapestrel::EngineEvent&) override {}
    void poll_host(const tapestrel::HostValueSink&) override {}
    void load(std::span<const float>) override {}
    tapestrel::TelemetryReader& telemetry() override { return reader; }
};

fs::path& scratch() {
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-import-drop-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    // Registered after `dir` is built, so it runs before `dir` is destroyed.
    [[maybe_unused]] static const bool removed_at_exit = std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }) == 0;
    return dir;
}

/// A file name from fuzzed bytes: no separators or NULs, never "." or "..", and one of the
/// extensions the importer looks at (in any case) or another.
std::string file_name(FuzzedDataProvider& in, size_t index) {
    std::string stem = in.ConsumeRandomLengthString(40);
    for (char& c : stem)
        if (c == '/' || c == '\0') c = '_';
    static constexpr const char* EXTENSIONS[] = {".preset", ".presetbank", ".PRESET", ".PresetBank", ".txt", ""};
    const char* ext = EXTENSIONS[in.ConsumeIntegralInRange<size_t>(0, std::size(EXTENSIONS) - 1)];
    // The index keeps names apart.
    return std::to_string(index) + stem + ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const fs::path dir = scratch() / "drop";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);

    std::vector<std::string> paths;
    bool importable = false;
    const size_t count = in.ConsumeIntegralInRange<size_t>(1, 8);
    for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(0, 4);
        const std::string name = file_name(in, i);
        const fs::path p = dir / name;
        switch (kind) {
            case 0: {
                const std::string text = in.ConsumeRandomLengthString(4096);
                std::ofstream(p, std::ios::binary) << text;
                break;
            }
            case 4: {
                std::string text = in.ConsumeRandomLengthString(4096);
                const size_t cut = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
                const std::string last = text.substr(cut == std::string::npos ? 0 : cut + 1);
                // Past the limit by the text's own length: the section of the last line passes it.
                const size_t goal = tapestrel::MAX_PRESET_BYTES + text.size();
                while (!last.empty() && text.size() <= goal) text += last;
                std::ofstream(p, std::ios::binary) << text;
                break;
            }
            case 1: fs::create_directory(p, ec); break;
            case 2:
                if (!paths.empty()) fs::create_symlink(paths.back(), p, ec);
                break;
            default: break;  // a path with nothing there
        }
        importable = importable || tapestrel::is_import_file(tapestrel::utf8::lossy(name));
        paths.push_back(p.string());
    }

    // One editor for every run (building one costs more than a run); each run gets an empty
    // store and no status.
    static auto cell = [] {
        auto c = bramlet::state(std::make_unique<NullLink>());
        // The product's identity, as the plug-in gives it: imports of other products are refused.
        (*c.try_borrow_mut())
            ->set_app_version(std::string(bramlet::APP_VERSION.product), std::string(bramlet::APP_VERSION.version));
        return c;
    }();
    auto state = cell.try_borrow_mut();
    const fs::path store_dir = scratch() / "store";
    fs::remove_all(store_dir, ec);
    (*state)->set_presets(std::make_unique<tapestrel::DirStore>(store_dir), bramlet::FACTORY);
    (*state)->set_status(std::nullopt);
    const bool taken = (*state)->import_drop(tapestrel::DropPayload::files(paths));
    if (taken != importable) std::abort();
    if (taken && !(*state)->session().status) std::abort();  // every importable file says something
    while ((*state)->importing()) (*state)->advance_import();  // what the editor's ticks would do

    // Whatever went into the store is within its limits, reads back, and is a preset of this
    // product.
    const tapestrel::PresetStore& store = *(*state)->store();
    const auto named_within_limits = [](const tapestrel::Result<std::string>& checked, const std::string& name) {
        return checked && checked.value() == name && name.size() <= tapestrel::MAX_NAME_BYTES;
    };
    for (const tapestrel::Folder& f : store.tree()) {
        if (f.name && !named_within_limits(tapestrel::valid_folder_name(*f.name), *f.name)) std::abort();
        for (const std::string& name : f.presets) {
            if (!named_within_limits(tapestrel::valid_name(name), name)) std::abort();
            const auto text = store.read(tapestrel::PresetPath{f.name, name});
            if (!text || text->size() > tapestrel::MAX_PRESET_BYTES) std::abort();
            const auto preset = tapestrel::Preset::parse(*text);
            if (!preset || !bramlet::APP_VERSION.accepts(preset->product, preset->version)) std::abort();
        }
    }
    return 0;
}
