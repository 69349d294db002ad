/*
 * Builds a SharedBytes whose byte vector starts empty but already reserves the requested capacity,
 * so writes up to that size need no reallocation; its counter starts at 0.
 */
#include "kovra-core/src/shared_bytes.hpp"

namespace kovra {
namespace {

std::vector<std::uint8_t> reserved(std::size_t capacity) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(capacity);
  return bytes;
}

}  // namespace

SharedBytes::SharedBytes(std::size_t capacity) : bytes(reserved(capacity)), counter(0) {}

std::shared_ptr<SharedBytes> shared_bytes_new(std::size_t capacity) {
  return std::make_shared<SharedBytes>(capacity);
}

}  // namespace kovra
