// gps_fix_group: the sentences of one second of track taken together. A
// receiver writes each second as an RMC (position, speed, date) and a GGA
// (altitude) among other sentences, in an order of its own: this camera
// writes the GGA after the RMC, other receivers before it. A fix's values are
// therefore complete only at the next RMC (or the end of the track), and its
// altitude is that of the GGA stamped with the RMC's time: one after the
// RMC, else the one just before it. A second without such a GGA keeps the
// latest altitude read, as the parser's GGA record does.
//
// Threading: a plain value; used by one reader. Ownership: holds copies.
#pragma once

#include "zgps/zgps.h"

class gps_fix_group {
public:
    // At the RMC that opens the group; gga_before: the latest GGA read
    // before it (the parser's GGA record at that moment).
    void start(const zgps_rmc& rmc, const zgps_gga& gga_before) {
        rmc_ = rmc;
        latest_ = gga_before;
        matched_ = same_time(gga_before.time, rmc.time);
        if (matched_)
            gga_ = gga_before;
    }
    // A GGA read after the group's RMC, before the next RMC.
    void add_gga(const zgps_gga& gga) {
        latest_ = gga;
        if (same_time(gga.time, rmc_.time)) {
            gga_ = gga;
            matched_ = true;
        }
    }
    const zgps_rmc& rmc() const { return rmc_; }
    // The GGA of this fix.
    const zgps_gga& gga() const { return matched_ ? gga_ : latest_; }

private:
    static bool same_time(const zgps_time& a, const zgps_time& b) {
        // Whole seconds: one fix a second, and receivers write the fraction
        // with differing numbers of digits.
        return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
    }

    zgps_rmc rmc_{};
    zgps_gga gga_{};
    zgps_gga latest_{};
    bool matched_ = false;
};
