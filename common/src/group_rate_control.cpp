#include "group_rate_control.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

// What one encoder's rate control does when the stream has run so far ahead
// of its rate that the tolerance is used up: the largest quantiser.
constexpr double k_min_compensation = 0.001;

} // namespace

group_rate_control::settings group_rate_control::from_encoder(const AVCodecContext* model) {
    settings s;
    if (!model)
        return s;
    s.bit_rate = model->bit_rate;
    if (model->bit_rate_tolerance > 0)
        s.tolerance = model->bit_rate_tolerance;
    s.time_base_num = model->time_base.num;
    s.time_base_den = model->time_base.den;
    if (model->time_base.num > 0 && model->time_base.den > 0)
        s.picture_seconds = av_q2d(model->time_base) * std::max(1, model->ticks_per_frame);
    s.qmin = model->qmin;
    s.qmax = model->qmax;
    s.max_qdiff = model->max_qdiff;
    s.i_quant_factor = model->i_quant_factor;
    s.i_quant_offset = model->i_quant_offset;
    // The Lagrange range is the encoder's own option (the quantiser range
    // only clips what is coded).
    int64_t l = 0;
    if (model->priv_data && av_opt_get_int(model->priv_data, "lmin", 0, &l) >= 0 && l > 0)
        s.lmin = static_cast<double>(l) / FF_QP2LAMBDA;
    if (model->priv_data && av_opt_get_int(model->priv_data, "lmax", 0, &l) >= 0 && l > 0)
        s.lmax = static_cast<double>(l) / FF_QP2LAMBDA;
    return s;
}

int64_t group_rate_control::needed_before(int64_t group) {
    if (group <= 0)
        return -1;
    return group - std::clamp<int64_t>(group, 1, MAX_LAG);
}

group_rate_control::group_rate_control(settings s) : s_(s) {
    s_.qmin = std::max(1, s_.qmin);
    s_.qmax = std::max(s_.qmin, s_.qmax);
    s_.lmin = std::max(1.0, s_.lmin);
    s_.lmax = std::max(s_.lmin, s_.lmax);
    s_.max_qdiff = std::max(0.0, s_.max_qdiff);
    if (s_.tolerance <= 0)
        s_.tolerance = 1;
}

int group_rate_control::quantiser(int lambda) const {
    // The encoder's own rounding of a Lagrange factor to a quantiser.
    const int q = (lambda * 139 + FF_LAMBDA_SCALE * 64) >> (FF_LAMBDA_SHIFT + 7);
    return std::clamp(q, s_.qmin, s_.qmax);
}

double group_rate_control::predicted_bits(double c, int lambda) const {
    return c / quantiser(lambda);
}

std::vector<int> group_rate_control::plan(const std::vector<int64_t>& pts) {
    group_record g;
    g.first_pts = pts.empty() ? 0 : pts.front();
    g.pictures = static_cast<int>(pts.size());
    const int64_t k = planned();
    if (k == 0 || pts.empty() || s_.bit_rate <= 0) {
        // The first group (or a stream without a rate) codes with the
        // encoder's own rate control.
        groups_.push_back(std::move(g));
        return {};
    }
    // Bits: those of the groups the plan may take (up to needed_before:
    // which others are coded by now depends on the workers), and those of
    // the groups after them as their quantisers and the last complexity
    // seen there predict them.
    const int64_t known = std::min(needed_before(k), reported_ - 1);
    double spent = 0;
    double key_complexity = 0, other_complexity = 0;
    if (known >= 0) {
        spent = static_cast<double>(groups_[static_cast<size_t>(known)].bits_through);
        for (int64_t j = known; j >= 0 && (key_complexity <= 0 || other_complexity <= 0); --j) {
            const group_record& r = groups_[static_cast<size_t>(j)];
            if (key_complexity <= 0)
                key_complexity = r.key_complexity;
            if (other_complexity <= 0)
                other_complexity = r.other_complexity;
        }
    }
    for (int64_t j = known + 1; j < k; ++j) {
        const group_record& r = groups_[static_cast<size_t>(j)];
        for (size_t i = 0; i < r.lambdas.size(); ++i)
            spent += predicted_bits(i == 0 ? key_complexity : other_complexity, r.lambdas[i]);
    }
    const double tb = static_cast<double>(s_.time_base_num) / s_.time_base_den;
    const double elapsed = static_cast<double>(g.first_pts - groups_.front().first_pts) * tb;
    const double wanted = static_cast<double>(s_.bit_rate) * elapsed;
    const double tol = static_cast<double>(s_.tolerance);
    const double compensation = std::max(k_min_compensation, (tol - (spent - wanted)) / tol);

    // The quantiser that spends this group's share of the rate, key picture
    // at its factor; then as far off as the stream has run ahead or behind.
    const double key_factor = s_.i_quant_factor != 0 ? std::abs(s_.i_quant_factor) : 1.0;
    const double budget = static_cast<double>(s_.bit_rate) * s_.picture_seconds * g.pictures;
    double target = s_.lmax;
    if (budget > 0)
        target = (key_complexity / key_factor + (g.pictures - 1) * other_complexity) / budget;
    target = std::clamp(target / compensation, s_.lmin, s_.lmax);

    // From the quantiser the previous group ended with, by at most
    // max_qdiff a picture.
    const group_record& previous = groups_.back();
    double q = target;
    if (previous.lambdas.size() > 1)
        q = static_cast<double>(previous.lambdas.back()) / FF_QP2LAMBDA;
    g.lambdas.resize(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        double picture_q;
        if (i == 0) {
            picture_q = key_factor * q + s_.i_quant_offset;
        } else {
            q = std::clamp(target, q - s_.max_qdiff, q + s_.max_qdiff);
            picture_q = q;
        }
        picture_q = std::clamp(picture_q, s_.lmin, s_.lmax);
        g.lambdas[i] = static_cast<int>(std::lround(picture_q * FF_QP2LAMBDA));
    }
    std::vector<int> lambdas = g.lambdas;
    groups_.push_back(std::move(g));
    return lambdas;
}

void group_rate_control::report(const std::vector<coded_picture>& pictures) {
    if (reported_ >= planned())
        return;
    const size_t n = static_cast<size_t>(reported_++);
    group_record& g = groups_[n];
    int64_t bits = 0;
    double other = 0;
    int others = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        bits += pictures[i].bits;
        const double c = static_cast<double>(pictures[i].bits) * quantiser(pictures[i].lambda);
        if (i == 0) {
            g.key_complexity = c;
        } else {
            other += c;
            ++others;
        }
    }
    if (others > 0)
        g.other_complexity = other / others;
    if (g.lambdas.empty()) {
        g.lambdas.reserve(pictures.size());
        for (const coded_picture& p : pictures)
            g.lambdas.push_back(p.lambda);
    }
    g.bits = bits;
    g.bits_through = bits + (n > 0 ? groups_[n - 1].bits_through : 0);
}
