#pragma once

#include <cstdint>

namespace quorel {

// A series of second-order sections (a0 = 1, transposed direct form II, double precision) over
// one or two float channels in place: the equalizer's filter kernel, in each of its numeric
// forms. The series is packed two filters to a SectionPair and filled up with identities to a
// multiple of four filters; the memories stay in the pairs from one block to the next.
namespace biquadCascade {

// Two doubles processed as one: the left and right channel of a frame.
using Pair = double __attribute__((vector_size(16)));

// Element [h] of each field belongs to filter 2 j + h of pair j: coefficients repeated in both
// channel lanes, the transposed form's memories of both channels.
struct alignas(32) SectionPair {
    Pair b0[2], b1[2], b2[2], a1[2], a2[2];
    Pair s1[2], s2[2];
};

// The forms: `portable` runs on any processor; `wide` works two sections at once in 4-lane
// double vectors with fused multiply-adds (AVX with FMA), `wider` four sections at once in
// 8-lane vectors (AVX-512); these exist only where available() says so. `wide` and `wider` give
// the same output to the bit, and all give the plain cascade's to float rounding.
enum class Form { portable, wide, wider };
bool available(Form form);
// The best form the processor runs (decided once, when the library is loaded).
Form best();

// The wide forms convert at most this many frames at a time into `frames2`.
constexpr uint32_t wideBlock = 512;
// Pairs a series of `count` filters needs (a multiple of two: four filters).
constexpr uint32_t pairCapacity(uint32_t count) { return (count + 3) / 4 * 2; }

// Render thread: the first `count` filters of `packed` over `frames` frames of `left` (and
// `right`, or a mono block when it is null). `pipe` holds count + 1 Pairs (the portable form's
// frames between filters), `frames2` 2 x wideBlock doubles (the wide forms' frames). Memories
// that become denormal or not finite restart from rest.
void run(Form form, SectionPair* packed, uint32_t count, float* left, float* right, uint32_t frames, Pair* pipe,
         double* frames2) noexcept;

}  // namespace biquadCascade

}  // namespace quorel
