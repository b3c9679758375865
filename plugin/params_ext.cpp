// "clap.params": parameter info, values, text conversion and the two flush paths.
#include <cmath>
#include <cstring>

#include "model/utf8.h"
#include "plugin/call_checks.h"
#include "plugin/instance.h"
#include "plugin/processor.h"

namespace tapestrel {

namespace {

Instance& inst_of(const clap_plugin_t* p) { return *static_cast<Instance*>(p->plugin_data); }

uint32_t params_count(const clap_plugin_t* plugin) {
    on_main_thread(inst_of(plugin), "clap_plugin_params.count");  // the table is constant: still answered
    return static_cast<uint32_t>(inst_of(plugin).params().size());
}

bool params_get_info(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    if (!on_main_thread(inst_of(plugin), "clap_plugin_params.get_info")) return false;
    const auto table = inst_of(plugin).params();
    if (info == nullptr || index >= table.size()) return false;
    fill_param_info(table[index], *info);
    return true;
}

bool params_get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
    Instance& inst = inst_of(plugin);
    if (!on_main_thread(inst, "clap_plugin_params.get_value")) return false;
    if (!inst.shared || !inst.main || out == nullptr) return false;
    const auto index = inst.shared->ids.index(id);
    if (!index) return false;
    // Pump first so the value includes pending host and engine-side changes; a call from
    // inside an editor operation that is modifying the state gets nothing.
    if (!inst.main->pump_if_free()) return false;
    const auto state = inst.main->editor.try_borrow();
    if (!state) return false;
    *out = (*state)->model().value(*index);
    return true;
}

bool params_value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* out, uint32_t capacity) {
    Instance& inst = inst_of(plugin);
    if (!on_main_thread(inst, "clap_plugin_params.value_to_text")) return false;
    if (!inst.shared || out == nullptr || capacity == 0) return false;
    const auto index = inst.shared->ids.index(id);
    if (!index) return false;
    try {
        return copy_text(inst.params()[*index].format(static_cast<float>(value)), out, capacity);
    } catch (...) {
        return false;
    }
}

bool params_text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text, double* out) {
    Instance& inst = inst_of(plugin);
    if (!on_main_thread(inst, "clap_plugin_params.text_to_value")) return false;
    if (!inst.shared || text == nullptr || out == nullptr) return false;
    const auto index = inst.shared->ids.index(id);
    if (!index || !utf8::is_valid(text)) return false;
    try {
        const auto v = inst.params()[*index].parse(text);
        if (!v) return false;
        *out = *v;
        return true;
    } catch (...) {
        return false;
    }
}

void params_flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    Instance& inst = inst_of(plugin);
    if (!inst.shared || !inst.main) return;
    // The ABI gives the flush to the audio thread while the instance is active, else to the
    // main thread; on the other one the link may be in use, so nothing is done.
    if (inst.shared->active.load(std::memory_order_acquire)) {
        if (on_audio_thread(inst, "clap_plugin_params.flush (active)") && inst.processor)
            audio_flush(*inst.processor, inst.params(), in, out);
        return;
    }
    if (on_main_thread(inst, "clap_plugin_params.flush (inactive)")) main_flush(inst, in, out);
}

// The entries are matched by position, so their order must follow the fields of
// clap_plugin_params_t.
const clap_plugin_params_t PARAMS_EXT = {
    params_count, params_get_info, params_get_value, params_value_to_text, params_text_to_value, params_flush,
};

}  // namespace

// The table has static storage, so the host may keep the pointer for as long as the library is
// loaded.
const void* params_extension() noexcept { return &PARAMS_EXT; }

void main_flush(Instance& inst, const clap_input_events_t* in, const clap_output_events_t* out) {
    if (inst.main->link) {
        HostLink& link = *inst.main->link;
        link.forward_edits(inst.params(), out, nullptr);
        const uint32_t n = (in && in->size && in->get) ? in->size(in) : 0;
        for (uint32_t i = 0; i < n; ++i) {
            // The editor model and the next activated engine both see host values.
            if (const auto p = param_value(in->get(in, i), inst.shared->ids, inst.params()))
                link.end().publish_host(p->index, p->value);
        }
    }
    inst.main->pump_if_free();
}

}  // namespace tapestrel
