#include "common/modCommon.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "common/FileSystemObject.h"
#include "common/file_io.h"
#include "common/free_space.h"
#include "common/platform.h"

namespace zorvik {

std::string GStr_ProcName;

namespace {

// Not owned: nothing here deletes it, so the installer keeps it alive until another service or
// nullptr is set.
MessageBoxService* g_messageBoxService = nullptr;
std::string g_programFolderOverride;

constexpr char kApplicationTitle[] = "Zorvik";
constexpr char kTitleFileChoice[] = "ファイル選択";

// Empty text is blank too; a tab or a line end is not.
bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Forms the path of a file service call: only -1 puts the name in the
// program folder, appended unchanged.
std::string ServicePath(const std::string& name, std::int16_t programFolderFlag) {
  return programFolderFlag == kTrue ? ProgramFolderPath(name) : name;
}

// The directory search among ordinary files: an existing regular file that
// is not hidden.
bool IsOrdinaryFile(const std::string& path) {
  return FileSystemObject().FileExists(path) && !platform::IsHidden(path);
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
  // Each pass sets the dialog up afresh, because its settings persist between showings; clearing
  // FileName keeps a rejected name from coming back.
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
      // Without a description the message is blank, so GFnc_ShowMessage shows nothing and the
      // browse just ends with kFalse.
      outcome = DialogOutcome{DialogOutcome::Kind::Failed, {}, {}};
    }

    switch (outcome.kind) {
      case DialogOutcome::Kind::Cancelled:
        return kFalse;
      case DialogOutcome::Kind::InvalidName:
        // Goes on with the for loop, not the switch: the dialog opens again without a message from
        // here.
        continue;
      case DialogOutcome::Kind::Failed:
        GFnc_ShowMessage(outcome.description, kStyleWarning, kTitleFileChoice);
        return kFalse;
      case DialogOutcome::Kind::Chosen:
        if (IsOrdinaryFile(outcome.path)) {
          // The only place path changes; after a cancel or a failure the caller still has its old
          // value.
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
  if (const std::optional<std::string> exe = platform::ExecutablePath()) {
    // For "/opt/app" slash is 4 and the folder "/opt"; for "/app" slash is 0, and without the root
    // case the folder would be empty.
    const std::size_t slash = platform::LastSeparator(*exe);
    // "/" and "C:\" keep their separator, as the folder of a program in a
    // root folder.
    if (slash != std::string::npos)
      return exe->substr(0, platform::IsRootFolder(exe->substr(0, slash + 1)) ? slash + 1 : slash);
  }
  // Passing ec makes a failure give an empty path instead of an exception.
  std::error_code ec;
  return platform::FromPath(std::filesystem::current_path(ec));
}

std::string ProgramFolderPath(const std::string& name) {
  std::string path = ProgramFolder();
  if (path.empty() || !platform::IsFolderSeparator(path.back())) path += platform::kFolderSeparator;
  return path + name;
}

void CheckFreeSpace(const std::string& folder, const std::vector<std::uint64_t>& fileSizes,
                    const std::string& shownPath, std::uint64_t newFolders) {
  const auto shortfall = fileio::FindShortfall(folder, fileSizes, newFolders);
  if (!shortfall) return;
  const std::error_code code = shortfall->error ? shortfall->error : std::error_code(ENOSPC, std::generic_category());
  throw NoSpaceFailure(fileio::FileFailure(GStr_ProcName, fileio::kActionWrite, shownPath, code), shortfall->files,
                       shortfall->needed, shortfall->free, shortfall->error);
}

void SaveWhole(const std::string& path, ByteSpan data, bool replaceExisting, const std::string& shownPath) {
  SaveInPieces(path, data.size(), replaceExisting, shownPath, [&](const PieceWriter& write) { write(data); });
}

void SaveInPieces(const std::string& path, std::uint64_t size, bool replaceExisting, const std::string& shownPath,
                  const std::function<void(const PieceWriter&)>& fill) {
  const std::string folder = platform::FromPath(platform::ToPath(path).parent_path());
  CheckFreeSpace(folder.empty() ? std::string(".") : folder, {size}, shownPath);
  fileio::AtomicFile file(path, replaceExisting, "GSub_SaveFile");
  fill([&](ByteSpan piece) { file.Write(piece); });
  file.Commit();
}

void StageFile(fileio::FileBatch& batch, const std::string& path, ByteSpan data, bool replaceExisting,
               const std::string& procName) {
  fileio::AtomicFile file(path, replaceExisting, procName);
  file.Write(data);
  batch.Add(std::move(file));
}

void SetProgramFolderForTesting(std::string folder) { g_programFolderOverride = std::move(folder); }

ByteArray GFnc_ReadFile(const std::string& name, std::int16_t programFolderFlag) {
  GStr_ProcName = "GFnc_ReadFile";
  const std::string path = ServicePath(name, programFolderFlag);
  // Checked before reading so that a missing file ends the program with a message; other read
  // failures come out of ReadWholeFile as Failure.
  if (!FileSystemObject().FileExists(path)) ShowFileNotFoundAndEnd();
  return fileio::ReadWholeFile(path, "GFnc_ReadFile");
}

void GSub_SaveFile(ByteSpan data, const std::string& name, std::int16_t programFolderFlag, fileio::FileBatch* batch,
                   bool replaceExisting) {
  GStr_ProcName = "GSub_SaveFile";
  const std::string path = ServicePath(name, programFolderFlag);
  if (batch == nullptr) {
    SaveWhole(path, data, replaceExisting, path);
    return;
  }
  StageFile(*batch, path, data, replaceExisting, "GSub_SaveFile");
}

void ShowFileNotFoundAndEnd() {
  GFnc_ShowMessage(kMsgFileNotFound, kStyleWarning, kTitleInputError);
  throw ProgramEnd{};
}

double GFnc_GetDword(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  GStr_ProcName = "GFnc_GetDword";
  // The double factors keep the sum exact and unsigned: four bytes of 255 give 4294967295, beyond
  // a 32-bit signed integer.
  return b0 + b1 * 256.0 + b2 * 65536.0 + b3 * 16777216.0;
}

}  // namespace zorvik
