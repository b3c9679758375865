// Writes the factory bank: one preset file per entry of the seed table, each the random sound
// of its seed. Usage: factory_gen <output dir>   (the repository's is product/factory)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "product/factory.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out_dir = argv[1];
    std::set<fs::path> written;
    for (const auto& entry : bramlet::FACTORY_SEEDS) {
        const fs::path dir = out_dir / std::string(entry.folder);
        const fs::path file = dir / (std::string(entry.name) + ".preset");
        std::error_code ec;
        fs::create_directories(dir, ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bramlet::factory_text(entry);
        if (!out.flush()) {
            std::fprintf(stderr, "factory_gen: cannot write %s\n", file.c_str());
            return 1;
        }
        written.insert(file);
    }
    // Files that no entry writes any more would be embedded too: remove them.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out_dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".preset" && !written.count(it->path())) {
            std::fprintf(stderr, "factory_gen: removing stale %s\n", it->path().c_str());
            fs::remove(it->path());
        }
    }
    std::printf("factory_gen: wrote %zu presets to %s\n", written.size(), out_dir.c_str());
    return 0;
}
