// The Direct3D 12, DXGI and shader-compiler entry points the GPU layer uses, found at run time:
// a Windows without them (or a wine without its Direct3D 12) still runs the program, and the GPU
// layer reports the missing library as an error value instead of failing to start.
#pragma once

#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/result.hpp"

namespace kovra::gpu::d3d12 {

// How libraries and their symbols are found; tests hand in one that lacks some.
class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Null when the library cannot be opened.
  virtual HMODULE open(const wchar_t* name) const = 0;
  virtual FARPROC symbol(HMODULE library, const char* name) const = 0;
  virtual void close(HMODULE library) const = 0;
};

// The system folder's libraries only (win32::load_system_library), GetProcAddress, FreeLibrary.
const LibraryLoader& system_loader();

using CreateDxgiFactory1 = HRESULT(WINAPI*)(REFIID, void**);
using SerializeRootSignature = HRESULT(WINAPI*)(const D3D12_ROOT_SIGNATURE_DESC*,
                                                D3D_ROOT_SIGNATURE_VERSION, ID3DBlob**, ID3DBlob**);

// The entry points, kept usable while the libraries stay open (they close with the last copy).
struct Api {
  std::shared_ptr<void> libraries;
  PFN_D3D12_CREATE_DEVICE create_device = nullptr;
  SerializeRootSignature serialize_root_signature = nullptr;
  CreateDxgiFactory1 create_dxgi_factory = nullptr;
  pD3DCompile compile = nullptr;
};

// Opens d3d12.dll, dxgi.dll and d3dcompiler_47.dll. The error names what is missing, for
// example "no renderer: d3dcompiler_47.dll is missing".
Result<Api> load_api(const LibraryLoader& loader);

}  // namespace kovra::gpu::d3d12
