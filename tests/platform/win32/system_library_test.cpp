// The system's libraries are opened from the system folder only: a library of the same name
// beside the program is never loaded in their place.
#include "platform/win32/system_library.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/gpu/d3d12/loader.hpp"
#include "platform/win32/text.hpp"

namespace kovra::win32 {
namespace {

constexpr const wchar_t* kPlanted = L"kovra_planted_library.dll";

std::filesystem::path program_folder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// The planted library is there and a bare name would load it; the program's loaders do not.
TEST(SystemLibrary, ALibraryBesideTheProgramIsNotLoaded) {
  ASSERT_TRUE(std::filesystem::is_regular_file(program_folder() / kPlanted));
  const HMODULE by_bare_name = LoadLibraryW(kPlanted);
  ASSERT_NE(by_bare_name, nullptr) << "a bare name searches the program's folder";
  FreeLibrary(by_bare_name);

  EXPECT_EQ(load_system_library(kPlanted), nullptr);
  EXPECT_EQ(gpu::d3d12::system_loader().open(kPlanted), nullptr);
}

TEST(SystemLibrary, TheSystemFoldersLibrariesAreLoaded) {
  for (const wchar_t* name : {L"avrt.dll", L"d3d12.dll", L"dxgi.dll", L"d3dcompiler_47.dll"}) {
    const HMODULE library = load_system_library(name);
    EXPECT_NE(library, nullptr) << narrow(name);
    if (library != nullptr) FreeLibrary(library);
  }
}

}  // namespace
}  // namespace kovra::win32
