// Library imports of 100,000 items, into the directory store on disk and into memory, sliced
// as the editor slices them (8 ms a slice, each slice's writes in one store batch), and the
// reading of such a library. The counters give the slices an import took: at the editor's
// 16 ms tick an import takes about that many ticks.
//
// The disk cases write under $BRAMLET_BENCH_DIR (default: the system's temporary folder), so
// run them where the presets would live to measure that disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "presets/dir_store.h"
#include "presets/library.h"
#include "presets/store.h"

namespace {

using namespace tapestrel;
namespace fs = std::filesystem;

constexpr size_t ITEMS = 100'000;
constexpr size_t FOLDERS_OF_PRESETS = 100;  // the presets are spread over this many folders

/// A library of `n` empty folders ("[Folder 17/]").
const std::string& folders_library() {
    static const std::string text = [] {
        std::string t = std::string(LIBRARY_HEADER) + "\nlibrary = 1\n";
        for (size_t i = 0; i < ITEMS; ++i) t += "[Folder " + std::to_string(i) + "/]\n";
        return t;
    }();
    return text;
}

/// A library of `n` small presets in `FOLDERS_OF_PRESETS` folders.
const std::string& presets_library() {
    static const std::string text = [] {
        std::string t = std::string(LIBRARY_HEADER) + "\nlibrary = 1\n";
        for (size_t i = 0; i < ITEMS; ++i) {
            const std::string name = "Preset " + std::to_string(i);
            t += "\n[Folder " + std::to_string(i % FOLDERS_OF_PRESETS) + "/" + name + "]\n# tapestrel preset\n";
            t += "format = 1\nname = " + name + "\np1 = 0.5\np2 = 1\np4 = 0.25\n";
        }
        return t;
    }();
    return text;
}

fs::path bench_dir() {
    const char* env = std::getenv("BRAMLET_BENCH_DIR");
    return fs::path(env != nullptr && *env != '\0' ? env : fs::temp_directory_path().c_str()) /
           ("bramlet-presets-bench-" + std::to_string(::getpid()));
}

/// Runs an import to its end in editor-sized slices; gives the number of slices.
size_t import_sliced(PresetStore& store, const Library& library) {
    LibraryImporter importer(library, std::nullopt);
    const ImportBudget slice{std::numeric_limits<size_t>::max(), std::chrono::milliseconds(8)};
    size_t slices = 1;
    while (importer.step(store, slice)) ++slices;
    if (importer.result().imported != library.presets.size() || !importer.result().skipped.empty()) std::abort();
    return slices;
}

void import_into_memory(benchmark::State& state, const std::string& text) {
    const Library library = parse_library(text).value();
    size_t slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MemoryStore store;
        state.ResumeTiming();
        slices = import_sliced(store, library);
    }
    state.counters["slices"] = static_cast<double>(slices);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ITEMS));
}

void import_onto_disk(benchmark::State& state, const std::string& text) {
    const Library library = parse_library(text).value();
    const fs::path dir = bench_dir();
    size_t slices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        DirStore store(dir / "presets");
        state.ResumeTiming();
        slices = import_sliced(store, library);
    }
    fs::remove_all(dir);
    state.counters["slices"] = static_cast<double>(slices);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ITEMS));
}

void import_100k_folders_memory(benchmark::State& state) { import_into_memory(state, folders_library()); }
void import_100k_folders_disk(benchmark::State& state) { import_onto_disk(state, folders_library()); }
void import_100k_presets_memory(benchmark::State& state) { import_into_memory(state, presets_library()); }
void import_100k_presets_disk(benchmark::State& state) { import_onto_disk(state, presets_library()); }
BENCHMARK(import_100k_folders_memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(import_100k_folders_disk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(import_100k_presets_memory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(import_100k_presets_disk)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Reading a library of 100,000 presets (the part of an import done before its first slice).
void parse_100k_presets(benchmark::State& state) {
    const std::string& text = presets_library();
    for (auto _ : state) {
        auto library = parse_library(text);
        benchmark::DoNotOptimize(library);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_100k_presets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
