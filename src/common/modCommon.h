#pragma once
// modCommon: the services shared by the roads and the window. No Qt here: the
// window installs its own message box and file-open dialog through the
// interfaces below.

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "base/bytes.h"
#include "base/failure.h"

namespace zorvik::fileio {
class FileBatch;
}

namespace zorvik {

// Name of the module or window procedure entered last. Every procedure of
// the modules and of the window stores its own name here as its first step;
// none restores the previous value.
extern std::string GStr_ProcName;

// Truth values that cross procedure boundaries.
constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

// Message-box styles.
constexpr std::int16_t kStyleCritical = 16;
constexpr std::int16_t kStyleWarning = 48;
constexpr std::int16_t kStyleInformation = 64;
// Added to an icon's style: a question with the buttons Yes and No, answered
// by the code of the button that closed the box.
constexpr std::int16_t kStyleYesNo = 4;
constexpr std::int16_t kAnswerYes = 6;
constexpr std::int16_t kAnswerNo = 7;

// Texts shared by the run entry, the file services and the dialog.
inline constexpr char kMsgFileNotFound[] = "指定されたファイルは存在しません。";
inline constexpr char kTitleInputError[] = "入力エラー";

// Thrown once an input message about the run's input has been closed: the
// run stops without writing anything, and the window stays open for the next
// try. Not a std::exception either; the run entry catches it.
struct RunStopped {};

// Thrown once a failure report or the missing-file message has been closed:
// the program ends at once. Not a std::exception, so that no handler meant
// for failures can swallow it; the front end catches it and ends.
struct ProgramEnd {};

// ---- Messages and the file-open dialog -------------------------------------

// What the front end shows. The window installs a QMessageBox one; the tests
// install a recording one.
class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Shows a modal box and returns the code of the closing button: 1 = OK;
  // for a question (kStyleYesNo) kAnswerYes, or kAnswerNo for No, Escape
  // and any other way of closing it.
  virtual std::int16_t Show(const std::string& text, std::int16_t style, const std::string& title) = 0;
};
// Installs the service used by GFnc_ShowMessage (nullptr: nothing is shown).
void SetMessageBoxService(MessageBoxService* service);

// How one showing of the file-open dialog ended.
struct DialogOutcome {
  enum class Kind { Chosen, Cancelled, InvalidName, Failed };
  Kind kind = Kind::Cancelled;
  std::string path;         // Chosen, InvalidName: the full path chosen
  std::string description;  // Failed: the dialog's description of the failure
};

// The file-open dialog component (cdlZorvik): its settings persist from one
// browse to the next, as the component does on the window.
class CommonDialog {
 public:
  virtual ~CommonDialog() = default;
  std::string Filter;  // "description|pattern;pattern"
  std::int32_t Flags = 0;
  std::string FileName;
  std::string InitDir;  // empty: the platform's default folder
  bool CancelError = false;
  // Shows the open dialog with the current settings and waits for it.
  virtual DialogOutcome ShowOpen() = 0;
};

// 0x281004: long names, explorer style, file must exist, no read-only box.
constexpr std::int32_t kOpenDialogFlags = 0x281004;

// Shows a message box; a blank text shows nothing and gives 0, a blank title
// becomes "Zorvik".
std::int16_t GFnc_ShowMessage(const std::string& message, std::int16_t style, const std::string& title);

// Lets the user pick an existing ordinary file. path: on entry the current
// path, on return the chosen full path when a file was chosen. Gives kTrue
// when a file was chosen, else kFalse.
std::int16_t GSub_LoadCommonDialog(CommonDialog& dialog, std::string& path, const std::string& filter);

// ---- File services ---------------------------------------------------------

// The folder that holds the running executable. Tests may point it elsewhere.
std::string ProgramFolder();
void SetProgramFolderForTesting(std::string folder);  // empty: the real one
// name in the program folder: the folder, a separator unless it ends with
// one, then name unchanged.
std::string ProgramFolderPath(const std::string& name);

// Reads a whole file. flag -1 takes name relative to the program folder; any
// other value uses name as the path. A missing file shows the missing-file
// message and throws ProgramEnd.
ByteArray GFnc_ReadFile(const std::string& name, std::int16_t programFolderFlag);

// Shows the missing-file message and, once it is closed, ends the program
// (ProgramEnd).
[[noreturn]] void ShowFileNotFoundAndEnd();

// The failure CheckFreeSpace raises: the one a write gives on a full disk
// (FileError, ENOSPC, named after GStr_ProcName, about shownPath), which is
// how the window reports it, with what was missing beside it, which is how
// the command line words it. A free space that cannot be read is the same
// failure with the system's reason in place of ENOSPC (error()).
class NoSpaceFailure : public Failure {
 public:
  NoSpaceFailure(const Failure& write, bool inodes, std::uint64_t needed, std::uint64_t free,
                 std::error_code error = {})
      : Failure(write), inodes_(inodes), needed_(needed), free_(free), error_(error) {}
  bool inodes() const noexcept { return inodes_; }  // files (inodes) ran short, not bytes
  std::uint64_t needed() const noexcept { return needed_; }
  std::uint64_t free() const noexcept { return free_; }
  // Set when the free space could not be told at all.
  std::error_code error() const noexcept { return error_; }

 private:
  bool inodes_;
  std::uint64_t needed_;
  std::uint64_t free_;
  std::error_code error_;
};

// Throws NoSpaceFailure when files of these sizes (each in whole allocation
// units) and newFolders new folders do not fit in the free space of folder's
// file system, or in its free inodes (where it counts them), and when the
// free space cannot be read. Nothing is written either way.
void CheckFreeSpace(const std::string& folder, const std::vector<std::uint64_t>& fileSizes,
                    const std::string& shownPath, std::uint64_t newFolders = 0);

// The one staged write: data goes whole to path's temporary, which batch
// puts in place with its other files when it commits. With replaceExisting
// false an existing file at path is refused.
void StageFile(fileio::FileBatch& batch, const std::string& path, ByteSpan data, bool replaceExisting,
               const std::string& procName);

// The one whole-file write: data as the whole content of path, atomically
// (named "GSub_SaveFile"), once it fits in the free space of path's folder's
// file system; a shortfall is reported about shownPath. With replaceExisting
// false an existing file is refused.
void SaveWhole(const std::string& path, ByteSpan data, bool replaceExisting, const std::string& shownPath);

// SaveWhole for a file made in pieces: size bytes, which fill hands to the
// write it is given, in order, once they are known to fit. Nothing is in
// place unless fill returns having written them all.
using PieceWriter = std::function<void(ByteSpan)>;
void SaveInPieces(const std::string& path, std::uint64_t size, bool replaceExisting, const std::string& shownPath,
                  const std::function<void(const PieceWriter&)>& fill);

// Writes data as the whole content of a file, replacing it atomically, once
// it is known to fit in the free space of its file system. A failure throws
// Failure (FileError) named "GSub_SaveFile". With a batch the file is
// written to its temporary only, goes into place when the batch commits and
// is weighed against the free space by the caller, with the batch's other
// files; with replaceExisting false it refuses an existing file (the command
// line without -f).
void GSub_SaveFile(ByteSpan data, const std::string& name, std::int16_t programFolderFlag,
                   fileio::FileBatch* batch = nullptr, bool replaceExisting = true);

// b0 + b1 * 256 + b2 * 65536 + b3 * 16777216, b0 the least significant byte.
double GFnc_GetDword(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);

}  // namespace zorvik
