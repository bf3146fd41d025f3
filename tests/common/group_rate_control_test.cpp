// The rate control of a stream coded a group at a time: its plans depend only
// on the groups' coded sizes, never on when they were reported; it settles
// where the rate is met, or at the coarse end of its range when the rate
// cannot be met; the quantiser moves by at most max_qdiff a picture, key
// pictures at their factor; the first group is left to its encoder.
#include "group_rate_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

// 30 pictures a second in a millisecond time base, as the render codes them.
group_rate_control::settings camera_settings(int64_t bit_rate) {
    group_rate_control::settings s;
    s.bit_rate = bit_rate;
    s.time_base_num = 1;
    s.time_base_den = 1000;
    s.picture_seconds = 1.0 / 30; // an encoder with the picture rate as time base
    s.qmin = 1;
    s.qmax = 5;
    s.lmin = 2;
    s.lmax = 31;
    s.max_qdiff = 1;
    return s;
}

// A stream whose pictures cost complexity / quantiser bits (key pictures four
// times as much), the first group coded at lambda 7.
struct model_stream {
    double complexity;
    std::vector<group_rate_control::coded_picture>
    code(const group_rate_control& rc, const std::vector<int>& lambdas, int pictures) const {
        std::vector<group_rate_control::coded_picture> coded;
        for (int i = 0; i < pictures; ++i) {
            const int lambda = lambdas.empty() ? 7 * FF_QP2LAMBDA : lambdas[size_t(i)];
            const double c = i == 0 ? 4 * complexity : complexity;
            coded.push_back({static_cast<int64_t>(c / rc.quantiser(lambda)), lambda});
        }
        return coded;
    }
};

std::vector<int64_t> group_pts(int64_t group) {
    std::vector<int64_t> pts;
    for (int i = 0; i < 10; ++i)
        pts.push_back((group * 10 + i) * 1000 / 30);
    return pts;
}

struct run_result {
    std::vector<std::vector<int>> plans;
    int64_t bits = 0;
};

// Plans and codes groups; eager reports every group as soon as it is
// coded, otherwise only when a plan needs it.
run_result run(const model_stream& m, int64_t bit_rate, int groups, bool eager) {
    group_rate_control rc(camera_settings(bit_rate));
    run_result r;
    std::vector<std::vector<group_rate_control::coded_picture>> coded;
    for (int k = 0; k < groups; ++k) {
        const int64_t needed = group_rate_control::needed_before(k);
        while (rc.reported() <= needed)
            rc.report(coded[size_t(rc.reported())]);
        r.plans.push_back(rc.plan(group_pts(k)));
        coded.push_back(m.code(rc, r.plans.back(), 10));
        if (eager)
            rc.report(coded.back());
    }
    for (const auto& g : coded)
        for (const auto& p : g)
            r.bits += p.bits;
    return r;
}

} // namespace

TEST(group_rate_control, the_plans_do_not_depend_on_when_groups_are_reported) {
    const model_stream m{120000};
    const run_result lazy = run(m, 2000000, 60, false);
    const run_result eager = run(m, 2000000, 60, true);
    EXPECT_EQ(lazy.plans, eager.plans);
    EXPECT_TRUE(lazy.plans[0].empty()); // the first group's encoder controls itself
    for (size_t k = 1; k < lazy.plans.size(); ++k)
        EXPECT_EQ(lazy.plans[k].size(), 10u) << k;
}

TEST(group_rate_control, looks_back_at_most_max_lag_groups) {
    EXPECT_EQ(group_rate_control::needed_before(0), -1);
    EXPECT_EQ(group_rate_control::needed_before(1), 0);
    EXPECT_EQ(group_rate_control::needed_before(2), 0);
    EXPECT_EQ(group_rate_control::needed_before(group_rate_control::MAX_LAG), 0);
    EXPECT_EQ(group_rate_control::needed_before(group_rate_control::MAX_LAG + 1), 1);
    EXPECT_EQ(group_rate_control::needed_before(1000), 1000 - group_rate_control::MAX_LAG);
    for (int64_t k = 1; k < 200; ++k)
        EXPECT_LE(group_rate_control::needed_before(k), group_rate_control::needed_before(k + 1));
}

// Pictures costing about the rate at quantiser 4: the stream meets the rate,
// from quantisers within the range; a stream that would need more than qmax
// ends at the coarse end of the Lagrange range, key pictures at 0.8 of it.
TEST(group_rate_control, meets_the_rate_or_stays_at_the_coarse_end) {
    struct rate_case {
        const char* name;
        double complexity;
        bool reachable;
    };
    const int64_t rate = 3000000;
    const double per_picture = rate / 30.0;
    for (const rate_case& c : {rate_case{"reachable", per_picture * 4 * 10 / 13.0, true},
                               rate_case{"too much", per_picture * 20, false}}) {
        SCOPED_TRACE(c.name);
        const model_stream m{c.complexity};
        const int groups = 300;
        const run_result r = run(m, rate, groups, false);
        const double wanted = rate * groups * 10 / 30.0;
        const std::vector<int>& last = r.plans.back();
        if (c.reachable) {
            EXPECT_NEAR(r.bits / wanted, 1.0, 0.05);
            for (const int l : last) {
                EXPECT_GE(l, 2 * FF_QP2LAMBDA);
                EXPECT_LE(l, 6 * FF_QP2LAMBDA);
            }
        } else {
            EXPECT_GT(r.bits, wanted);
            EXPECT_EQ(last[0], std::lround(0.8 * 31 * FF_QP2LAMBDA));
            for (size_t i = 1; i < last.size(); ++i)
                EXPECT_EQ(last[i], 31 * FF_QP2LAMBDA);
        }
        // From picture to picture (key pictures aside), at most max_qdiff.
        int previous = -1;
        for (const std::vector<int>& plan : r.plans)
            for (size_t i = 1; i < plan.size(); ++i) {
                if (previous >= 0) {
                    EXPECT_LE(std::abs(plan[i] - previous), FF_QP2LAMBDA + 1);
                }
                previous = plan[i];
            }
    }
}
