/*
 * Runs the randomiser on an entry's seed, with the defaults as both starting point and current
 * sound, and keeps only what moved.
 */
#include "product/factory.h"

#include <vector>

#include "base/check.h"
#include "product/flavours.h"
#include "product/params.h"

namespace bramlet {

tapestrel::Preset factory_preset(const FactorySeed& entry) {
    const auto seed = tapestrel::Seed::parse(entry.seed);
    tapestrel::check(seed.has_value(), "a factory entry's seed is five seed symbols");
    std::vector<float> defaults;
    defaults.reserve(PARAMS.size());
    for (const auto& spec : PARAMS) defaults.push_back(spec.default_value);
    // Only Gain differs from the defaults here; the recipes never see it, and safe() copies it
    // into the result.
    std::vector<float> current = defaults;
    current[P::GAIN] = entry.gain;

    tapestrel::Rng rng = seed->rng();
    const tapestrel::RandomSound sound = flavours::random_sound(rng, current, defaults);

    tapestrel::Preset p;
    p.name = std::string(entry.name);
    p.category = sound.category;
    p.author = std::string(FACTORY_AUTHOR);
    p.comment = sound.comment + ", seed " + seed->text();
    // Exact float comparison works because untouched values are plain copies of these defaults.
    for (size_t i = 0; i < PARAMS.size(); ++i)
        if (sound.values[i] != PARAMS[i].default_value) p.values.emplace_back(PARAMS[i].id, sound.values[i]);
    return p;
}

std::string factory_text(const FactorySeed& entry) { return factory_preset(entry).to_text(PARAMS); }

}  // namespace bramlet
