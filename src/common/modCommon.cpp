#include "common/modCommon.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "common/FileSystemObject.h"
#include "common/file_io.h"
#include "common/free_space.h"
#include "common/platform_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zorvik {

std::string GStr_ProcName;

namespace {

MessageBoxService* g_messageBoxService = nullptr;
std::string g_programFolderOverride;

constexpr char kApplicationTitle[] = "Zorvik";
constexpr char kTitleFileChoice[] = "ファイル選択";

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Forms the path of a file service call: only -1 puts the name in the
// program folder, appended unchanged.
std::string ServicePath(const std::string& name, std::int16_t programFolderFlag) {
  if (programFolderFlag != kTrue) return name;
  std::string path = ProgramFolder();
  if (path.empty() || !platform::IsFolderSeparator(path.back())) path += platform::kFolderSeparator;
  return path + name;
}

// The directory search among ordinary files: an existing regular file that
// is not hidden (Linux: the name starts with "."; Windows: the hidden or
// system attribute).
bool IsOrdinaryFile(const std::string& path) {
  if (!FileSystemObject().FileExists(path)) return false;
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesW(platform::ToPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
#else
  const std::string name = platform::AfterLastSeparator(path);
  return !name.empty() && name.front() != '.';
#endif
}

}  // namespace

// ---- Messages and the file-open dialog -------------------------------------

void SetMessageBoxService(MessageBoxService* service) { g_messageBoxService = service; }

std::int16_t GFnc_ShowMessage(const std::string& message, std::int16_t style, const std::string& title) {
  GStr_ProcName = "GFnc_ShowMessage";
  if (IsBlank(message)) return 0;
  const std::string& shownTitle = IsBlank(title) ? std::string(kApplicationTitle) : title;
  if (g_messageBoxService == nullptr) return 0;
  try {
    return g_messageBoxService->Show(message, style, shownTitle);
  } catch (...) {
    return 0;  // a box that cannot be shown is passed over
  }
}

std::int16_t GSub_LoadCommonDialog(CommonDialog& dialog, std::string& path, const std::string& filter) {
  GStr_ProcName = "GSub_LoadCommonDialog";
  for (;;) {
    dialog.Filter = filter;
    dialog.Flags = kOpenDialogFlags;
    dialog.FileName.clear();
    // The folder part of the current path; a root keeps its separator ("/",
    // "C:\"). Without a separator the folder of the previous browse stays.
    if (const std::size_t slash = platform::LastSeparator(path); slash != std::string::npos)
      dialog.InitDir = path.substr(0, platform::IsRootFolder(path.substr(0, slash + 1)) ? slash + 1 : slash);
    dialog.CancelError = true;

    DialogOutcome outcome;
    try {
      outcome = dialog.ShowOpen();
    } catch (const std::exception& e) {
      outcome = DialogOutcome{DialogOutcome::Kind::Failed, {}, e.what()};
    } catch (...) {
      outcome = DialogOutcome{DialogOutcome::Kind::Failed, {}, {}};
    }

    switch (outcome.kind) {
      case DialogOutcome::Kind::Cancelled:
        return kFalse;
      case DialogOutcome::Kind::InvalidName:
        continue;
      case DialogOutcome::Kind::Failed:
        GFnc_ShowMessage(outcome.description, kStyleWarning, kTitleFileChoice);
        return kFalse;
      case DialogOutcome::Kind::Chosen:
        if (IsOrdinaryFile(outcome.path)) {
          path = outcome.path;
          return kTrue;
        }
        GFnc_ShowMessage(kMsgFileNotFound, kStyleWarning, kTitleFileChoice);
        continue;
    }
    return kFalse;
  }
}

// ---- File services ---------------------------------------------------------

std::string ProgramFolder() {
  if (!g_programFolderOverride.empty()) return g_programFolderOverride;
#ifdef _WIN32
  // The executable's full path; the buffer grows until the path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) break;
    if (n < buffer.size()) {
      buffer.resize(n);
      const std::string exe = platform::Narrow(buffer);
      const std::size_t slash = platform::LastSeparator(exe);
      if (slash == std::string::npos) break;
      // "C:\" keeps its separator, as the folder of a program in a drive's root.
      return exe.substr(0, platform::IsRootFolder(exe.substr(0, slash + 1)) ? slash + 1 : slash);
    }
    buffer.resize(buffer.size() * 2);
  }
  std::error_code ec;
  return platform::FromPath(std::filesystem::current_path(ec));
#else
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec).string();
  return exe.parent_path().string();
#endif
}

void CheckFreeSpace(const std::string& folder, std::uint64_t bytes, const std::string& shownPath) {
  if (fileio::FindShortfall(folder, bytes))
    throw fileio::FileFailure(GStr_ProcName, fileio::kActionWrite, shownPath,
                              std::error_code(ENOSPC, std::generic_category()));
}

void SetProgramFolderForTesting(std::string folder) { g_programFolderOverride = std::move(folder); }

ByteArray GFnc_ReadFile(const std::string& name, std::int16_t programFolderFlag) {
  GStr_ProcName = "GFnc_ReadFile";
  const std::string path = ServicePath(name, programFolderFlag);
  if (!FileSystemObject().FileExists(path)) {
    GFnc_ShowMessage(kMsgFileNotFound, kStyleWarning, kTitleInputError);
    throw ProgramEnd{};
  }
  return fileio::ReadWholeFile(path, "GFnc_ReadFile");
}

void GSub_SaveFile(ByteSpan data, const std::string& name, std::int16_t programFolderFlag) {
  GStr_ProcName = "GSub_SaveFile";
  const std::string path = ServicePath(name, programFolderFlag);
  CheckFreeSpace(platform::FromPath(platform::ToPath(path).parent_path()), data.size(), path);
  fileio::WriteFileAtomic(path, data, true, "GSub_SaveFile");
}

double GFnc_GetDword(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  GStr_ProcName = "GFnc_GetDword";
  return b0 + b1 * 256.0 + b2 * 65536.0 + b3 * 16777216.0;
}

}  // namespace zorvik
