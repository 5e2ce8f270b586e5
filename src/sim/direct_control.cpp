/*
 * Stores the fields of each request 60 frame with its arrival time and logs its level, offset and
 * flags. petrolTime then derives the car's answer from the stored level and offset, plus an
 * enrichment that decays from that arrival.
 */
#include "sim/direct_control.h"

#include <algorithm>
#include <cmath>

namespace kx::sim {

namespace {

constexpr double kEnrichmentFadeMs = 1000.0;

int word(const std::vector<std::uint8_t>& f, std::size_t at) { return f[at] << 8 | f[at + 1]; }

}  // namespace

void DirectControl::take(const std::vector<std::uint8_t>& frame, std::int64_t nowMs) {
    // A short frame changes no field and is not logged.
    if (frame.size() < 11) {
        return;
    }
    flags_ = frame[2];
    level_ = frame[3];
    gas_ = word(frame, 4);
    support_ = word(frame, 6);
    offset_ = word(frame, 8);
    sentMs_ = nowMs;
    sent_.push_back({level_, offset_, flags_});
}

int DirectControl::petrolTime(int t0, std::int64_t nowMs, const DirectControlModel& model) const {
    const int crossing = model.crossingAtZeroUs + model.crossingPerLevelUs * level_;
    // A clock reading before the frame counts as no time elapsed, so the enrichment never exceeds
    // its full value.
    const double since = static_cast<double>(std::max<std::int64_t>(nowMs - sentMs_, 0));
    const double enrichment =
        double(model.enrichmentPerLevelUs) * level_ * std::exp(-since / kEnrichmentFadeMs);
    return t0 + (crossing - offset_) + static_cast<int>(enrichment);
}

}  // namespace kx::sim
