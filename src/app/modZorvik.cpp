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

// True when the file at path holds exactly bytes. A file that cannot be read
// does not: nothing shows that it holds them.
bool SameBytes(const std::string& path, ByteSpan bytes) {
  std::error_code error;
  if (std::filesystem::file_size(platform::ToPath(path), error) != bytes.size() || error) return false;
  try {
    const ByteArray old = files::ReadWholeFile(path, GStr_ProcName);
    return std::equal(old.begin(), old.end(), bytes.begin(), bytes.end());
  } catch (const Failure&) {
    return false;
  }
}

// Member files already in the layout's folder whose bytes differ from those the
// extraction would write, and the index file when it differs from the one
// it would write. member(i) is asked only for a file that exists. A file
// that cannot be read counts as changed.
template <class MemberSource>
std::size_t CountEditedMembers(std::size_t count, const files::ExtractionLayout& layout, MemberSource& member) {
  FileSystemObject fso;
  std::size_t edited = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = platform::FromPath(layout.memberPath(static_cast<std::int32_t>(i)));
    if (!fso.FileExists(path)) continue;
    const ByteSpan bytes = member(i);
    if (!SameBytes(path, bytes)) ++edited;
  }
  // The index file too: a member line added by hand is work as well.
  const std::string index = platform::FromPath(layout.indexPath());
  if (fso.FileExists(index) && !SameBytes(index, files::IndexFileBytes(layout, count))) ++edited;
  return edited;
}

// An extraction that would replace member files edited since they were
// written asks first; No (or Escape) stops the run before anything is
// written. Same bytes, or no files yet, ask nothing.
template <class MemberSource>
void AskBeforeReplacingEdits(std::size_t count, const files::ExtractionLayout& layout, MemberSource& member) {
  const std::size_t edited = CountEditedMembers(count, layout, member);
  if (edited == 0) return;
  const std::int16_t answer =
      GFnc_ShowMessage("展開先のファイルのうち" + std::to_string(edited) + "個が変更されています。上書きしますか？",
                       kStyleWarning + kStyleYesNo, "確認");
  if (answer != kAnswerYes) throw RunStopped{};
  // The rest of the road reports as it does when nothing was asked.
  GStr_ProcName = "Sub_PutDecodeData";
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

// Writes the members to B's folder and the index file. member(i) gives the
// bytes of member i; they need to live only until the next call. memberBytes
// is the sum of their sizes: nothing is written unless they and the index
// file fit in the free space there (bytes and, where the file system counts
// them, inodes). check() runs after that test and before anything is
// written, so that an archive too large to store is refused before its
// members are decoded even once. Every file goes to a temporary name first
// and all of them into place together once the last is written: a failure on
// the way leaves the folder as it was, and removes it if this run made it.
template <class Check, class MemberSource>
void PutDecodeData(std::size_t count, std::uint64_t memberBytes, Check&& check, MemberSource&& member) {
  GStr_ProcName = "Sub_PutDecodeData";
  const std::string& base = GStr_OutFile;
  const files::ExtractionLayout layout = files::ExtractionLayout::ForBase(base, GStr_InFile);
  FileSystemObject fso;
  const bool newFolder = !fso.FolderExists(base);

  CheckFreeSpace(base, memberBytes + files::IndexFileBytes(layout, count).size(), base, count + 1 + newFolder);
  check();
  AskBeforeReplacingEdits(count, layout, member);
  fileio::NewFolders made;
  if (newFolder) {
    fso.CreateFolder(base);
    made.Made(base);
  }
  fileio::FileBatch batch;
  // The old index file stays until the new one replaces it; one that cannot
  // be replaced stops the run here, before any member file is written.
  TextWriter index = fso.CreateTextFile(platform::FromPath(layout.indexPath()));
  index.WriteLine(layout.archiveFileName);
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = static_cast<std::int32_t>(i);
    GSub_SaveFile(member(i), platform::FromPath(layout.memberPath(number)), kFalse, &batch);
    index.WriteLine(layout.memberName(number));
  }
  index.Close(batch);
  batch.Commit();
  made.Keep();
}

}  // namespace

void ShowFailureReport(const std::string& description, const std::string* procName) {
  std::string text = "予期せぬエラーが発生しました。\r\n" + description + "\r\n";
  if (procName != nullptr) text += *procName + "\r\n";
  GFnc_ShowMessage(text, kStyleCritical, "予期せぬエラー");
}

void Main(const std::function<void()>& showWindow) {
  GStr_ProcName = "Main";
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
    std::uint64_t memberBytes = 0;
    for (const PosEntry& entry : table) memberBytes += static_cast<std::uint64_t>(entry.DecSize);
    std::vector<ByteArray> batch;
    std::size_t batchStart = 0;
    const auto checkMembers = [&] { CodecCall([&] { codec.CheckMembers(archive, table); }); };
    PutDecodeData(table.size(), memberBytes, checkMembers, [&](std::size_t i) -> ByteSpan {
      if (i < batchStart || i >= batchStart + batch.size()) {
        batch.clear();
        batch.resize(files::BatchFrom(table.entries(), i, files::BatchUse::Decoding));
        batchStart = i;
        CodecCall([&] { codec.DecodeMembers(archive, table, i, batch); });
      }
      return batch[i - batchStart];
    });
  });
}

void Sub_PutDecodeData(const MemberList& members) {
  std::uint64_t memberBytes = 0;
  for (const MemberData& m : members) memberBytes += m.Data.size();
  PutDecodeData(members.size(), memberBytes, [] {}, [&](std::size_t i) -> ByteSpan { return members[i].Data; });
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
  if (files::IsProgramFile(ProgramFolderPath(GStr_OutFile)))
    ShowAndStop("インデックスファイルの1行目がプログラムのファイルを指しています。プログラムは上書きできません。");

  const std::string folder = files::IndexFolderPart(GStr_InFile);
  MemberList members;
  while (!index.AtEndOfStream()) {
    const std::optional<std::string> line = index.ReadTextLine();
    if (!line) ShowFileNotFoundAndEnd();
    members.emplace_back();
    members.back().Data = GFnc_ReadFile(folder + files::MemberLinePath(*line), kFalse);
  }
  return members;
}

}  // namespace zorvik
