/*
 * Builds the Windows save-as callback, which asks the user for a path through the shell's save
 * dialog and then saves the preset there. choose_preset_path joins a single-threaded COM
 * apartment, sets up the dialog from the PresetSaveDialog fields, shows it and turns the chosen
 * item into a file system path.
 */
#include <windows.h>
// after windows.h, which they need
#include <shobjidl.h>

#include <utility>

#include "kovra-standalone/src/presets/preset_dialog.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/text.hpp"

namespace kovra::standalone {

std::function<std::optional<std::string>()> system_save_as(
    const PresetOwner& owner, LockedParams plugin, std::optional<std::filesystem::path> user_dir) {
  // Copies of owner, plugin and user_dir are captured, so the callback does not depend on the
  // caller's objects. choose_preset_path is passed as the picker.
  return [owner, plugin = std::move(plugin), user_dir = std::move(user_dir)] {
    return save_preset_as_dialog(owner, user_dir, plugin, choose_preset_path);
  };
}

std::optional<std::filesystem::path> choose_preset_path(const PresetSaveDialog& dialog) {
  // The shell's dialogs want a single-threaded apartment; a thread already in one stays there.
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Every successful CoInitializeEx, including one on a thread already in this apartment, needs a
  // matching CoUninitialize. A failed one, such as a thread already in a multithreaded apartment,
  // gets none, and the dialog is still attempted. Because leave is declared before every COM
  // pointer, it is destroyed last, so those objects are released before the apartment is left.
  struct Leave {
    bool owns;
    ~Leave() {
      if (owns) CoUninitialize();
    }
  } leave{SUCCEEDED(joined)};

  win32::ComPtr<IFileSaveDialog> save;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, save.put_void()))) {
    return std::nullopt;
  }
  const std::wstring title = win32::widen(dialog.title);
  const std::wstring filter_name = win32::widen(dialog.filter_name);
  const std::wstring pattern = L"*." + win32::widen(dialog.extension);
  const std::wstring extension = win32::widen(dialog.extension);
  const std::wstring file_name = win32::widen(dialog.file_name);
  // filter holds only raw pointers into filter_name and pattern, so those strings must stay alive
  // for as long as it is used. For example, the extension "kovrapreset" gives the pattern
  // "*.kovrapreset".
  const COMDLG_FILTERSPEC filter{filter_name.c_str(), pattern.c_str()};
  save->SetTitle(title.c_str());
  save->SetFileTypes(1, &filter);
  save->SetDefaultExtension(extension.c_str());
  save->SetFileName(file_name.c_str());
  if (dialog.folder) {
    win32::ComPtr<IShellItem> folder;
    // If the folder cannot be turned into a shell item, no start folder is set and the dialog
    // still opens.
    if (SUCCEEDED(SHCreateItemFromParsingName(dialog.folder->wstring().c_str(), nullptr,
                                              IID_IShellItem, folder.put_void()))) {
      save->SetFolder(folder.get());
    }
  }
  if (FAILED(save->Show(GetActiveWindow()))) return std::nullopt;  // also a cancel
  win32::ComPtr<IShellItem> result;
  if (FAILED(save->GetResult(result.put()))) return std::nullopt;
  win32::CoTaskMem<wchar_t> path;
  // SIGDN_FILESYSPATH fails for chosen items that have no file system path, such as virtual
  // locations, so these give none.
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || !path) return std::nullopt;
  return std::filesystem::path(path.get());
}

}  // namespace kovra::standalone
