// group_rate_control: the rate control of a stream whose groups of pictures
// are coded by encoders of their own (gop_encoder).
//
// A fresh encoder starts its rate control from nothing and does not reach
// the quantiser one encoder coding the whole stream would be at within the
// few pictures of a group, so every group would come out as the start of a
// stream does. Instead the first group is coded by its encoder's own rate
// control (exactly as one encoder starts) and every later one with
// quantisers chosen here, one a picture, the way one encoder's one-pass
// rate control chooses them: the bits spent so far against the bit rate
// times the time elapsed, within the encoder's bit rate tolerance, a
// quantiser that moves by at most max_qdiff from one picture to the next,
// key pictures at i_quant_factor times the quantiser of the pictures before
// them, a share of the rate for each picture as the encoder reckons it (from
// its time base), all within the encoder's Lagrange range (lmin..lmax; the quantiser
// it codes with is that clipped to qmin..qmax).
//
// The bits of a group are known only once it is coded, so the plan of group
// k takes the coded sizes of the groups up to needed_before(k) alone, and
// predicts those after them from their quantisers and the complexity last
// seen. needed_before depends on k alone, never on how many workers there
// are or how fast they were: the plans, and so the stream, are the same at
// every render.
//
// Threading: one thread (the gop_encoder's producer) calls everything.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;

class group_rate_control {
public:
    struct settings {
        int64_t bit_rate = 0;        // bits a second
        int64_t tolerance = 4000000; // bits the stream may run ahead of the rate
        int time_base_num = 1;       // of the pictures' pts
        int time_base_den = 1;
        // What the encoder's rate control takes a picture to last when it
        // shares the rate out among pictures: a tick of the time base (and
        // so, with a millisecond time base, a small share, which keeps it
        // at the coarse end of its range).
        double picture_seconds = 1;
        int qmin = 1, qmax = 31;      // quantisers the encoder codes with
        double lmin = 2, lmax = 31;   // Lagrange range, in quantiser units
        double max_qdiff = 3;         // from one picture to the next
        double i_quant_factor = -0.8; // key pictures: |factor| x the quantiser before
        double i_quant_offset = 0;
    };
    // The settings an encoder opened like model codes with.
    static settings from_encoder(const AVCodecContext* model);

    // The furthest the plans look back for coded sizes: the groups a
    // gop_encoder of the most workers may have in flight.
    static constexpr int64_t MAX_LAG = 16;
    // The last group whose coded pictures plan(group) needs (-1: none): the
    // first group for the first MAX_LAG groups, which so are all coded at
    // once as soon as the first one is (a chain of groups each waiting for
    // the one before would leave the workers idle at the start); then the
    // group MAX_LAG before.
    static int64_t needed_before(int64_t group);

    explicit group_rate_control(settings s);

    // The Lagrange factors (FF_QP2LAMBDA units, for AVFrame.quality) of the
    // pictures of the next group, whose first picture is a key picture, with
    // the pictures' pts. Empty for the first group: its encoder's own rate
    // control codes it. Groups come in order, each planned once, after every
    // group up to needed_before(group) was reported.
    std::vector<int> plan(const std::vector<int64_t>& pts);

    struct coded_picture {
        int64_t bits;
        int lambda; // what it was coded with (FF_QP2LAMBDA units)
    };
    // The coded pictures of the next group not yet reported (in order).
    void report(const std::vector<coded_picture>& pictures);

    int64_t planned() const { return static_cast<int64_t>(groups_.size()); }
    int64_t reported() const { return reported_; }

    // The quantiser an encoder codes with at a Lagrange factor (its rounding).
    int quantiser(int lambda) const;

private:
    struct group_record {
        int64_t first_pts = 0;
        int pictures = 0;
        std::vector<int> lambdas; // planned, or (first group) reported
        int64_t bits = -1;        // -1: not coded yet
        // Bits spent by this group and every one before it (once coded).
        int64_t bits_through = 0;
        // Complexity (bits x quantiser) of its key picture and (mean) of
        // the others; 0: no such picture.
        double key_complexity = 0;
        double other_complexity = 0;
    };
    // Bits of a picture at lambda with complexity (bits x quantiser) c.
    double predicted_bits(double c, int lambda) const;

    settings s_;
    std::vector<group_record> groups_;
    int64_t reported_ = 0;
};
