// Stalling a Direct3D 12 queue for tests of a GPU that never finishes its work (Windows build).
#pragma once

#include <d3d12.h>

#include "platform/win32/com.hpp"

namespace kovra::test {

// Makes `queue` wait for a fence that nobody signals: nothing submitted afterwards completes.
// The fence is returned (null when the stall could not be set up); signalling it to 1 lets the
// queue go on.
inline win32::ComPtr<ID3D12Fence> stall_queue(ID3D12CommandQueue* queue) {
  win32::ComPtr<ID3D12Device> device;
  win32::ComPtr<ID3D12Fence> never;
  if (FAILED(queue->GetDevice(__uuidof(ID3D12Device), device.put_void())) ||
      FAILED(
          device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), never.put_void())) ||
      FAILED(queue->Wait(never.get(), 1))) {
    return {};
  }
  return never;
}

}  // namespace kovra::test
