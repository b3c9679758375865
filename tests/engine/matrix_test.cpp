// Modulation matrix: curves, contributions, routing rules and smoothing.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/matrix.h"

namespace bramlet {
namespace {

SourceValues sources_with(uint32_t s, double v) {
    SourceValues x{};
    x[s] = v;
    return x;
}

Slot make_slot(uint32_t source, uint32_t d, double depth, double curve = 0, double scale_by = 0, double scale_curve = 0) {
    Slot s;
    s.set(0, 1);
    s.set(1, source);
    s.set(2, d);
    s.set(3, curve);
    s.set(4, scale_by);
    s.set(5, scale_curve);
    s.set(6, depth);
    return s;
}

struct CurveCase {
    int curve;
    double in, out;
};

TEST(MatrixCurves, EachOfTheTwelveCurves) {
    const CurveCase cases[] = {
        {0, 0.5, 0.5},      {0, -0.5, -0.5},    {1, 0.5, 0.25},     {1, -0.5, -0.25},   {2, 0.25, 0.5},
        {2, -0.25, -0.5},   {3, 0.75, 0.5},     {3, 0.25, -0.5},    {4, 0.25, -0.25},   {5, 0.25, -std::sqrt(0.5)},
        {6, -0.5, 0.5},     {7, -0.5, 0.25},    {8, -0.25, 0.5},    {9, -1.0, 0.0},     {9, 0.0, 0.5},
        {10, 0.0, 0.25},    {11, 0.0, std::sqrt(0.5)}, {12, 0.5, 0.5},  // above 11: Lin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " in " << c.in);
        // Balance has factor 1 and linear depth, so the result is the curve's output.
        const Slot s = make_slot(src::CONSTANT, dest::BALANCE, 1.0, c.curve);
        EXPECT_NEAR(s.contribution(sources_with(src::CONSTANT, c.in)), c.out, 1e-12);
    }
}

TEST(MatrixContribution, PitchDepthIsCubedAndScaled) {
    const Slot s = make_slot(src::CONSTANT, dest::PITCH, 0.5);
    EXPECT_NEAR(s.contribution(sources_with(src::CONSTANT, 1.0)), 1.5, 1e-12);  // 12 * 0.5^3
    const Slot neg = make_slot(src::CONSTANT, dest::VCO1_PITCH, -0.5);
    EXPECT_NEAR(neg.contribution(sources_with(src::CONSTANT, 1.0)), -1.5, 1e-12);
    const Slot cutoff = make_slot(src::CONSTANT, dest::CUTOFF, 0.5);
    EXPECT_NEAR(cutoff.contribution(sources_with(src::CONSTANT, 1.0)), 2.0, 1e-12);  // 4 octaves * 0.5
}

TEST(MatrixContribution, ScaleByMapsBipolarSourcesAndClamps) {
    struct Case {
        double key, expect;
    };
    // Scale By Key (field value 4 = source 3) with curve Lin: Key -1..1 becomes 0..1.
    for (const Case c : {Case{-1.0, 0.0}, Case{0.0, 0.5}, Case{1.0, 1.0}, Case{3.0, 1.0}}) {
        SourceValues v{};
        v[src::CONSTANT] = 1.0;
        v[src::KEY] = c.key;
        const Slot s = make_slot(src::CONSTANT, dest::BALANCE, 1.0, 0, src::KEY + 1, 0);
        EXPECT_NEAR(s.contribution(v), c.expect, 1e-12) << c.key;
    }
    // A unipolar scale source is taken as is, clamped to 0..1, then shaped (Exp: squared).
    SourceValues v{};
    v[src::CONSTANT] = 1.0;
    v[src::VELOCITY] = 0.5;
    EXPECT_NEAR(make_slot(src::CONSTANT, dest::BALANCE, 1.0, 0, src::VELOCITY + 1, 1).contribution(v), 0.25, 1e-12);
}

TEST(MatrixEvaluate, AmpIsTheEnvelopeUntilDriven) {
    Matrix m;
    SourceValues v{};
    v[src::ENV] = 0.3;
    v[src::VELOCITY] = 0.8;
    EXPECT_DOUBLE_EQ(m.evaluate(v, true)[dest::AMP], 0.3);
    m.slot(1) = make_slot(src::VELOCITY, dest::AMP, 1.0);
    EXPECT_DOUBLE_EQ(m.evaluate(v, true)[dest::AMP], 0.8);  // replaces the envelope
    m.slot(2) = make_slot(src::ENV, dest::AMP, 1.0);
    EXPECT_DOUBLE_EQ(m.evaluate(v, true)[dest::AMP], 1.1);  // Env routed explicitly adds
    // Inactive voice: only Env and Gate reach Amp routings.
    EXPECT_DOUBLE_EQ(m.evaluate(v, false)[dest::AMP], 0.3);
    // A driven slot at depth 0 does not take Amp away from the envelope.
    Matrix z;
    z.slot(1) = make_slot(src::VELOCITY, dest::AMP, 0.0);
    EXPECT_DOUBLE_EQ(z.evaluate(v, true)[dest::AMP], 0.3);
}

TEST(MatrixEvaluate, DefaultPatchPansBySpread) {
    Matrix m;
    for (double spread : {-1.0, 0.0, 0.4, 1.0}) {
        SourceValues v{};
        v[src::SPREAD] = spread;
        EXPECT_DOUBLE_EQ(m.evaluate(v, true)[dest::PAN], spread);
    }
}

TEST(MatrixEvaluate, SharedDestinationsTakeOnlySharedSources) {
    Matrix m;
    m.slot(1) = make_slot(src::LFO, dest::VIBRATO_SPEED, 1.0);
    m.slot(2) = make_slot(src::VELOCITY, dest::REPEAT_RATE, 1.0);
    SourceValues shared{};
    shared[src::LFO] = 0.5;
    shared[src::VELOCITY] = 0.9;  // never present in shared sources, but must be ignored anyway
    const ModResults r = m.evaluate_shared(shared);
    EXPECT_DOUBLE_EQ(r[dest::VIBRATO_SPEED], 0.5);
    EXPECT_DOUBLE_EQ(r[dest::REPEAT_RATE], 0.0);
    EXPECT_TRUE(m.slot(1).in_scope());
    EXPECT_FALSE(m.slot(2).in_scope());
    EXPECT_FALSE(Dest::takes(dest::REPEAT_RATE, src::VELOCITY));
    EXPECT_TRUE(Dest::takes(dest::PAN, src::VELOCITY));
    // Per-voice evaluation never touches shared destinations.
    SourceValues v{};
    v[src::LFO] = 0.5;
    EXPECT_DOUBLE_EQ(m.evaluate(v, true)[dest::VIBRATO_SPEED], 0.0);
    // A shared source scaled by a per-voice one is out of scope.
    m.slot(3) = make_slot(src::LFO, dest::VIBRATO_SPEED, 1.0, 0, src::VELOCITY + 1);
    EXPECT_FALSE(m.slot(3).in_scope());
}

TEST(MatrixEvaluate, ShapesEnvelopeOnlyWithDepth) {
    Matrix m;
    EXPECT_FALSE(m.shapes_envelope());
    m.slot(4) = make_slot(src::VELOCITY, dest::ENV_LENGTH, 0.0);
    EXPECT_FALSE(m.shapes_envelope());
    m.slot(4).set(6, 0.2);
    EXPECT_TRUE(m.shapes_envelope());
    m.slot(4).set(0, 0.4);  // off
    EXPECT_FALSE(m.shapes_envelope());
}

TEST(MatrixSlot, FieldConversions) {
    Slot s;
    s.set(1, 99);
    EXPECT_EQ(s.source, 15);
    s.set(2, 99);
    EXPECT_EQ(s.dest, 16);
    s.set(2, -3);
    EXPECT_EQ(s.dest, 0);
    s.set(4, 0);
    EXPECT_EQ(s.scale_source, src::NONE);
    s.set(4, 3.4);  // rounds to 3 -> source 2
    EXPECT_EQ(s.scale_source, 2);
    s.set(3, 4.5);  // halves away from zero: 5 = Bipolar Log
    EXPECT_EQ(s.polarity, 1);
    EXPECT_EQ(s.shape, 2);
    s.set(0, 0.5);
    EXPECT_TRUE(s.on);
}

TEST(MatrixSmoothers, AmpJumpsPitchGlidesInTwoStagesOthersInOne) {
    Smoothers sm;
    const double fast = 0.3, slow = 0.1;
    sm.set_coefficients(fast, slow);
    ModResults x{};
    x[dest::AMP] = 1.0;
    x[dest::PITCH] = 1.0;
    x[dest::PAN] = 1.0;
    const ModResults& o = sm.tick(x);
    EXPECT_DOUBLE_EQ(o[dest::AMP], 1.0);
    EXPECT_DOUBLE_EQ(o[dest::PAN], slow);
    EXPECT_DOUBLE_EQ(o[dest::PITCH], fast * fast);  // pre = fast, out = fast * pre
    sm.snap(ModResults{});
    EXPECT_DOUBLE_EQ(sm.out()[dest::PITCH], 0.0);
    sm.tick(ModResults{});
    EXPECT_DOUBLE_EQ(sm.out()[dest::PITCH], 0.0);  // snap cleared the pre-stage too
}

}  // namespace
}  // namespace bramlet
