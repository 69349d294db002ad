/*
 * Opens the three system libraries and looks up the four entry points the Direct3D 12 device
 * needs, going through a LibraryLoader that can be replaced. The module handles live in one shared
 * array, and that array's deleter closes every opened module through the same loader. Api keeps
 * the array alive, so its function pointers stay valid until the last copy is gone. A missing
 * library or symbol returns an error, and the array's release then closes whatever was opened.
 */
#include "platform/gpu/d3d12/loader.hpp"

#include <array>
#include <string>

#include "platform/win32/system_library.hpp"

namespace kovra::gpu::d3d12 {

namespace {

class SystemLoader final : public LibraryLoader {
 public:
  // Only the system folder is searched.
  HMODULE open(const wchar_t* name) const override { return win32::load_system_library(name); }
  FARPROC symbol(HMODULE library, const char* name) const override {
    return GetProcAddress(library, name);
  }
  void close(HMODULE library) const override { FreeLibrary(library); }
};

// Casting a FARPROC to the entry point's real type is how GetProcAddress is meant to be used.
template <typename F>
F as(FARPROC proc) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
  return reinterpret_cast<F>(proc);
#pragma GCC diagnostic pop
}

}  // namespace

const LibraryLoader& system_loader() {
  // One instance is shared by the whole process and built on first use.
  static const SystemLoader loader;
  return loader;
}

Result<Api> load_api(const LibraryLoader& loader) {
  struct Library {
    const wchar_t* wide;
    const char* name;
  };
  static constexpr std::array<Library, 3> kLibraries{{
      {L"d3d12.dll", "d3d12.dll"},
      {L"dxgi.dll", "dxgi.dll"},
      {L"d3dcompiler_47.dll", "d3dcompiler_47.dll"},
  }};
  // The modules close together when the last copy of the API goes (or now, on failure).
  const LibraryLoader* owner = &loader;
  // The loader is captured by pointer, so it must outlive every copy of the returned Api.
  auto modules = std::shared_ptr<std::array<HMODULE, 3>>(new std::array<HMODULE, 3>{},
                                                         [owner](std::array<HMODULE, 3>* list) {
                                                           for (HMODULE m : *list) {
                                                             if (m != nullptr) owner->close(m);
                                                           }
                                                           delete list;
                                                         });
  for (std::size_t i = 0; i < kLibraries.size(); ++i) {
    (*modules)[i] = loader.open(kLibraries[i].wide);
    // Modules opened before this one stay in the array and are closed when it is released on this
    // return.
    if ((*modules)[i] == nullptr) {
      return Error{std::string("no renderer: ") + kLibraries[i].name + " is missing"};
    }
  }
  Api api;
  auto find = [&](std::size_t library, const char* name) -> FARPROC {
    return loader.symbol((*modules)[library], name);
  };
  api.create_device = as<PFN_D3D12_CREATE_DEVICE>(find(0, "D3D12CreateDevice"));
  api.serialize_root_signature = as<SerializeRootSignature>(find(0, "D3D12SerializeRootSignature"));
  api.create_dxgi_factory = as<CreateDxgiFactory1>(find(1, "CreateDXGIFactory1"));
  api.compile = as<pD3DCompile>(find(2, "D3DCompile"));
  // The two d3d12.dll symbols are checked together, although the message names only the first.
  if (api.create_device == nullptr || api.serialize_root_signature == nullptr) {
    return Error{"no renderer: d3d12.dll lacks D3D12CreateDevice"};
  }
  if (api.create_dxgi_factory == nullptr) {
    return Error{"no renderer: dxgi.dll lacks CreateDXGIFactory1"};
  }
  if (api.compile == nullptr) return Error{"no renderer: d3dcompiler_47.dll lacks D3DCompile"};
  // Ownership of the modules passes to Api without their type.
  api.libraries = std::static_pointer_cast<void>(modules);
  return api;
}

}  // namespace kovra::gpu::d3d12
