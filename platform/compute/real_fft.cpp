#include "platform/compute/real_fft.hpp"

#include <fftw3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kovra {
namespace {

bool aligned(const void* address) {
  return reinterpret_cast<std::uintptr_t>(address) % kRealFftAlignment == 0;
}

class FftwRealFft final : public RealFft {
 public:
  FftwRealFft(std::size_t size, fftwf_plan plan) : size_(size), plan_(plan) {}
  // Plans live for the whole process (see the cache below), so there is no destructor that
  // would have to call the planner's destroy under the lock.
  FftwRealFft(const FftwRealFft&) = delete;
  FftwRealFft& operator=(const FftwRealFft&) = delete;

  std::size_t size() const override { return size_; }

  Status forward(std::span<const float> input,
                 std::span<std::complex<float>> output) const override {
    if (input.size() != size_ || output.size() != size_ / 2 + 1) {
      return Error{"FFT buffers of the wrong length"};
    }
    if (!aligned(input.data()) || !aligned(output.data())) {
      return Error{"FFT buffers not aligned"};
    }
    // An out-of-place real-to-complex transform preserves its input, so dropping const is safe.
    // std::complex<float> has the layout of fftwf_complex (two floats).
    fftwf_execute_dft_r2c(plan_, const_cast<float*>(input.data()),
                          reinterpret_cast<fftwf_complex*>(output.data()));
    return {};
  }

 private:
  std::size_t size_;
  fftwf_plan plan_;
};

// Every FFTW planner call of the process goes through this lock.
std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

Result<std::shared_ptr<const RealFft>> real_fft_new(std::size_t size) {
  if (size < 2 || size % 2 != 0 || size > static_cast<std::size_t>(INT32_MAX)) {
    return Error{"FFT size must be even and at least 2, not " + std::to_string(size)};
  }
  std::lock_guard<std::mutex> lock(planner_lock());
  static std::map<std::size_t, std::shared_ptr<const RealFft>> plans;
  if (auto found = plans.find(size); found != plans.end()) return found->second;

  // Planned on fftwf_malloc'd arrays; FFTW_ESTIMATE does not touch them and takes no timings.
  float* in = fftwf_alloc_real(size);
  fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
  fftwf_plan plan = nullptr;
  if (in != nullptr && out != nullptr) {
    plan =
        fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  }
  fftwf_free(in);
  fftwf_free(out);
  if (plan == nullptr) return Error{"FFTW could not plan a transform of " + std::to_string(size)};

  auto fft = std::make_shared<const FftwRealFft>(size, plan);
  plans.emplace(size, fft);
  return std::shared_ptr<const RealFft>(fft);
}

}  // namespace kovra
