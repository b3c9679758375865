// The audio thread never allocates: the product is driven through its CLAP entry in this
// binary, whose global allocation functions count every allocation and deallocation the
// processing thread makes while blocks are processed.
#include <gtest/gtest.h>

#include <random>

#include "plugin/bramlet_plugin.h"
#include "plugin/clap_frame.h"
#include "support/allocation_scope.h"
#include "tools/host/clap_host.h"

namespace {

using Entry = tapestrel::ClapEntry<&bramlet::bramlet_product>;

TEST(AudioThread, ProcessAndFlushNeverAllocate) {
    ASSERT_TRUE(Entry::init(""));
    const auto* factory = static_cast<const clap_plugin_factory_t*>(Entry::get_factory(CLAP_PLUGIN_FACTORY_ID));
    tapestrel::host::Host host;
    {
        tapestrel::host::Plugin plugin(factory, host);
        ASSERT_TRUE(plugin.start(48000.0));

        // Blocks full of notes, MIDI and parameter events, prepared before counting.
        std::mt19937 rng(11);
        std::vector<tapestrel::host::EventList> blocks(64);
        for (auto& in : blocks) {
            for (uint32_t t = 0; t < 256; t += 8) {
                const auto key = static_cast<int16_t>(36 + rng() % 60);
                switch (rng() % 6) {
                    case 0: in.note_on(t, key, 0.9); break;
                    case 1: in.note_off(t, key); break;
                    case 2: in.midi(t, 0x90, static_cast<uint8_t>(key), 100); break;
                    case 3: in.midi(t, 0xE0, static_cast<uint8_t>(rng() % 128), static_cast<uint8_t>(rng() % 128)); break;
                    case 4: in.midi(t, 0xB0, static_cast<uint8_t>(rng() % 128), static_cast<uint8_t>(rng() % 128)); break;
                    default: {
                        const auto id = static_cast<clap_id>(1 + rng() % 117);
                        in.param(t, id, static_cast<double>(rng() % 1000) / 500.0 - 0.5);
                    }
                }
            }
        }
        std::vector<float> l(256), r(256);
        float* ch[] = {l.data(), r.data()};
        tapestrel::host::OutputEvents out;
        clap_event_transport_t transport{};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
        transport.tempo = 133.0;
        plugin.process_into(256, ch, 2, blocks[0], out, &transport);  // warm up

        test_support::AllocationScope audio;
        for (int round = 0; round < 4; ++round)
            for (const auto& in : blocks) plugin.process_into(256, ch, 2, in, out, &transport);
        plugin.stop_processing();
        plugin.flush(blocks[1], out);
        plugin.reset();
        audio.stop();
        EXPECT_EQ(audio.allocations(), 0u);
        EXPECT_EQ(audio.deallocations(), 0u);
        // The counter works in this binary: an allocation made while counting is seen.
        test_support::AllocationScope probe_scope;
        void* volatile probe = ::operator new(4);
        ::operator delete(probe);
        EXPECT_EQ(probe_scope.allocations(), 1u);
    }
    Entry::deinit();
}

}  // namespace
