// CLAP events written by both sides of the ABI: the plug-in's host link and the in-process
// host of the tools and tests build parameter values the same way.
#pragma once

#include "plugin/clap_abi.h"

namespace tapestrel {

/// A parameter-value event for every note, port, channel and key (all -1).
inline clap_event_param_value_t param_value_event(clap_id id, double value, uint32_t time = 0,
                                                  void* cookie = nullptr,
                                                  uint16_t space = CLAP_CORE_EVENT_SPACE_ID) noexcept {
    clap_event_param_value_t ev{};
    ev.header = {sizeof ev, time, space, CLAP_EVENT_PARAM_VALUE, 0};
    ev.param_id = id;
    ev.cookie = cookie;
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    return ev;
}

}  // namespace tapestrel
