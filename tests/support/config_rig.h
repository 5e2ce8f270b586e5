/*
 * Wires a test to a Tool's configuration events. It counts short configuration blocks with their
 * two reported numbers, record pushes, and identity-mismatch messages. wire must run before
 * debouncer, which reads the stored tool pointer.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "config/transfer.h"
#include "tool/tool.h"

namespace kx::test {

// Observes the configuration a Tool holds: what tests want to count of its events.
struct ConfigWiring {
    Tool* tool = nullptr;
    std::vector<std::pair<int, int>> shortBlocks;
    int identityMismatches = 0;
    int recordPushes = 0;
    Connections links;

    void wire(Tool& t) {
        tool = &t;
        links += t.shortConfigurationBlock.connect([this](int decoded, int expected) {
            shortBlocks.emplace_back(decoded, expected);
        });
        links += t.configurationChanged.connect([this] { ++recordPushes; });
        // Wraps the existing message handler: kind 7 with text Error_ID is counted, and every
        // message still reaches the previous handler when one was set.
        auto shown = t.showMessage;
        t.showMessage = [this, shown](int kind, const std::string& text) {
            if (kind == 7 && text == "Error_ID") {
                ++identityMismatches;
            }
            if (shown) {
                shown(kind, text);
            }
        };
    }
    TransmitNowDebouncer* debouncer() { return &tool->transmitNow; }
};

}  // namespace kx::test
