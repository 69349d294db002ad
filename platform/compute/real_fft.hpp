// RealFft: forward FFT of real input, size N, giving N / 2 + 1 unnormalised complex bins.
//
// The FFTW implementation plans once per size for the whole process: FFTW's planner is not
// thread-safe, so every planner call here happens under one lock, and a plan is kept for the
// life of the process and shared by every user. Executing a shared plan is thread-safe (FFTW's
// new-array API), so transforms need no lock and allocate nothing.
//
// The interface exists so that callers can be tested with a transform that fails.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

#include "platform/result.hpp"

namespace kovra {

// Byte alignment the FFTW transform wants of both arrays (its SIMD code reads whole vectors).
inline constexpr std::size_t kRealFftAlignment = 64;

class RealFft {
 public:
  virtual ~RealFft() = default;

  virtual std::size_t size() const = 0;

  // Transforms `input` (size() values) into `output` (size() / 2 + 1 bins). Fails on wrong
  // lengths or arrays not aligned to kRealFftAlignment; `input` is left unchanged. Thread-safe,
  // never allocates on success.
  virtual Status forward(std::span<const float> input,
                         std::span<std::complex<float>> output) const = 0;
};

// The process-wide FFTW plan for `size` (at least 2, even), made on first use. Fails when FFTW
// cannot plan it.
Result<std::shared_ptr<const RealFft>> real_fft_new(std::size_t size);

}  // namespace kovra
