#include "app/modZorvik.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/archive_files.h"
#include "app/building.h"
#include "app/extraction.h"
#include "common/FileSystemObject.h"
#include "common/file_io.h"
#include "common/modCommon.h"
#include "common/platform.h"

namespace zorvik {

std::string GStr_InFile;
std::string GStr_OutFile;
std::int32_t GNum_ProcMode = 0;
std::unique_ptr<clsLS11> GObj_LS11;

namespace {

// Shows an input message and stops the run; the window stays open.
[[noreturn]] void ShowAndStop(const std::string& text) {
  GFnc_ShowMessage(text, kStyleWarning, kTitleInputError);
  throw RunStopped{};
}

// Shows a message and ends the program.
[[noreturn]] void ShowAndEnd(const std::string& text, std::int16_t style, const std::string& title) {
  GFnc_ShowMessage(text, style, title);
  throw ProgramEnd{};
}

// The unexpected-failure report, after which the program ends.
[[noreturn]] void Report(const std::string& description, const std::string* procName) {
  ShowFailureReport(description, procName);
  throw ProgramEnd{};
}

// Runs body under a reporting handler: any failure that leaves it is
// reported (with the procedure entered last unless withProcName is false)
// and ends the program. ProgramEnd passes through.
template <class Body>
void Handled(Body&& body, bool withProcName = true) {
  auto report = [withProcName](const std::string& description) {
    Report(description, withProcName ? &GStr_ProcName : nullptr);
  };
  try {
    body();
  } catch (const Failure& failure) {
    report(failure.description());
  } catch (const std::bad_alloc&) {
    report(std::string(DescriptionOf(FailureKind::OutOfMemory)));
  } catch (const std::length_error&) {
    report(std::string(DescriptionOf(FailureKind::OutOfMemory)));
  } catch (const std::exception& e) {
    report(e.what());
  }
}

// The handlers of DecodeLS11 and EncodeLS11: a failure inside the codec is
// reported under the codec procedure entered last. A byte without a symbol is
// the encoder's own message.
template <class Body>
auto CodecCall(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const Failure& failure) {
    if (failure.kind() == FailureKind::Conversion)
      ShowAndEnd("変換処理でエラーが発生しました。", kStyleWarning, "処理エラー");
    Report(failure.description(), &failure.procName());
  }
}

clsLS11& Codec() {
  if (!GObj_LS11) GObj_LS11 = std::make_unique<clsLS11>();
  return *GObj_LS11;
}

// The window's extraction of members into B's folder (GStr_OutFile), with
// the window's question before replacing member files edited since they were
// written: No (or Escape) stops the run before anything is written.
void PutDecodeData(roads::MemberSource& members) {
  roads::ExtractionPlan plan{files::ExtractionLayout::ForBase(GStr_OutFile, GStr_InFile),
                             roads::AllMembers(members.size()), true};
  roads::ExtractionHooks hooks;
  hooks.askReplaceEdited = [](std::size_t edited) {
    return GFnc_ShowMessage("展開先のファイルのうち" + std::to_string(edited) + "個が変更されています。上書きしますか？",
                            kStyleWarning + kStyleYesNo, "確認") == kAnswerYes;
  };
  if (!roads::Extract(plan, members, hooks)) throw RunStopped{};
}

// A rebuild that would replace an archive already in the program's folder
// (the game's own, when the program sits beside it) asks first; No (or
// Escape) stops the run before anything is encoded or written. The rest of
// the road reports as it does when nothing was asked.
void AskBeforeReplacingArchive(const std::string& name) {
  if (!FileSystemObject().FileExists(ProgramFolderPath(name))) return;
  const std::string procName = GStr_ProcName;
  const std::int16_t answer =
      GFnc_ShowMessage(name + "は既に存在します。上書きしますか？", kStyleWarning + kStyleYesNo, "確認");
  if (answer != kAnswerYes) throw RunStopped{};
  GStr_ProcName = procName;
}

}  // namespace

void ShowRecoveryNotice(const fileio::RecoveryNotice& notice) {
  using Outcome = fileio::RecoveryNotice::Outcome;
  std::string text = "「" + notice.folder + "」";
  if (notice.outcome != Outcome::None)
    text += "で中断された前回の書き込み（" + std::to_string(notice.files) + "個のファイル）を" +
            (notice.outcome == Outcome::Undone ? "元に戻しました。" : "最後まで終えました。");
  if (notice.temporaries > 0)
    text += (notice.outcome != Outcome::None ? "また、" : "で、") + std::string("中断された処理の一時ファイルを") +
            std::to_string(notice.temporaries) + "個削除しました。";
  GFnc_ShowMessage(text, kStyleWarning, "");
}

void ShowFailureReport(const std::string& description, const std::string* procName) {
  std::string text = "予期せぬエラーが発生しました。\r\n" + description + "\r\n";
  if (procName != nullptr) text += *procName + "\r\n";
  GFnc_ShowMessage(text, kStyleCritical, "予期せぬエラー");
}

void Main(const std::function<void()>& showWindow) {
  GStr_ProcName = "Main";
  fileio::SetRecoveryReporter(ShowRecoveryNotice);
  Handled(
      [&] {
        GObj_LS11 = std::make_unique<clsLS11>();
        if (showWindow) showWindow();
      },
      false);
}

void btnExecute_Click(const std::string& txtInFileText) {
  GStr_ProcName = "btnExecute_Click";
  const std::size_t first = txtInFileText.find_first_not_of(' ');
  GStr_InFile = first == std::string::npos
                    ? std::string()
                    : txtInFileText.substr(first, txtInFileText.find_last_not_of(' ') - first + 1);
  if (GStr_InFile.empty()) {
    GFnc_ShowMessage("入力ファイル名が入力されていません。", kStyleWarning, kTitleInputError);
    return;
  }
  if (!FileSystemObject().FileExists(GStr_InFile)) {
    GFnc_ShowMessage(kMsgFileNotFound, kStyleWarning, kTitleInputError);
    return;
  }
  if (GNum_ProcMode == kModeDecode) {
    std::optional<std::string> base = files::DecodeOutputBase(GStr_InFile);
    if (!base) {
      GFnc_ShowMessage("拡張子のないファイルは解凍できません。", kStyleWarning, kTitleInputError);
      return;
    }
    // The index file names the archive and its members in the system's code
    // page (Windows); a name it cannot hold is refused before anything is
    // written.
    if (!files::IndexNamesFit(files::ExtractionLayout::ForBase(*base, GStr_InFile))) {
      GFnc_ShowMessage("ファイル名にコード ページ " + platform::IndexCodePageName() +
                           " で表せない文字があるため、インデックスファイルを書けません。",
                       kStyleWarning, kTitleInputError);
      return;
    }
    GStr_OutFile = std::move(*base);
  }
  try {
    GSub_Execute();
  } catch (const RunStopped&) {
    return;  // the road has shown its input message; nothing was written
  }
  GFnc_ShowMessage("処理が完了しました。", kStyleInformation, "完了");
}

void GSub_Execute() {
  GStr_ProcName = "GSub_Execute";
  Handled([] {
    if (GNum_ProcMode == kModeEncode)
      GSub_SaveBfile();
    else if (GNum_ProcMode == kModeDecode)
      Sub_Decode();
  });
}

// Decoding a batch at a time: once the members are known to fit, the whole
// archive is checked, so that a broken archive writes nothing, and then each
// batch of members is decoded (on the codec's threads, files::BatchFrom),
// written and dropped before the next. The files, the messages and the names
// in the reports are those of decoding every member up front.
void Sub_Decode() {
  GStr_ProcName = "Sub_Decode";
  Handled([] {
    const ByteArray archive = GFnc_ReadFile(GStr_InFile, kFalse);
    clsLS11& codec = Codec();
    const ArchiveHeader table = CodecCall([&] { return codec.ReadHeader(archive); });
    roads::ArchiveMembers members(
        table.entries(),
        [&](std::size_t first, std::span<ByteArray> outs) {
          CodecCall([&] { codec.DecodeMembers(archive, table, first, outs); });
        },
        [&] { CodecCall([&] { codec.CheckMembers(archive, table); }); });
    PutDecodeData(members);
  });
}

void Sub_PutDecodeData(const MemberList& members) {
  roads::ListedMembers listed(members);
  PutDecodeData(listed);
}

void GSub_SaveBfile() {
  GStr_ProcName = "GSub_SaveBfile";
  Handled([] {
    const MemberList members = Fnc_ReadDecodeData();
    AskBeforeReplacingArchive(GStr_OutFile);
    const ByteArray archive = CodecCall([&] { return Codec().EncodeLS11(members); });
    GSub_SaveFile(archive, GStr_OutFile, kTrue);
  });
}

MemberList Fnc_ReadDecodeData() {
  GStr_ProcName = "Fnc_ReadDecodeData";
  // The member files are read as a whole extraction: one cut off in their
  // folder is put right first, and none goes on there meanwhile.
  const fileio::FolderLock lock = fileio::FolderLock::Take(files::IndexFolderPart(GStr_InFile), GStr_ProcName);
  FileSystemObject fso;
  TextStream index = fso.OpenTextFile(GStr_InFile);
  // Bytes that are not text (in the code page, or UTF-8 after a byte order
  // mark) name no file, just as a line that names nothing on disk.
  std::optional<std::string> line1 = index.ReadTextLine();
  GStr_OutFile = line1.value_or(std::string());
  // The archive goes into the program's folder under this name; a name with a
  // folder part would put it elsewhere.
  if (!line1 || !files::IsPlainFileName(GStr_OutFile))
    ShowAndStop("インデックスファイルの1行目がファイル名ではありません。");
  // Nor may it replace the program, or another program beside it.
  if (files::IsProgramFile(ProgramFolderPath(GStr_OutFile), GStr_ProcName))
    ShowAndStop("インデックスファイルの1行目がプログラムのファイルを指しています。プログラムは上書きできません。");

  return roads::ReadMembers(
      GStr_InFile,
      [&](std::string& line) {
        if (index.AtEndOfStream()) return false;
        std::optional<std::string> next = index.ReadTextLine();
        if (!next) ShowFileNotFoundAndEnd();
        line = std::move(*next);
        return true;
      },
      [](const std::string& path, std::size_t) { return GFnc_ReadFile(path, kFalse); });
}

}  // namespace zorvik
