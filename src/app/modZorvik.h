#pragma once
// modZorvik: the run state, the run entry and the two roads (extraction and
// rebuilding). Talks to the user only through modCommon's services.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "codec/clsLS11.h"
#include "common/file_io.h"

namespace zorvik {

constexpr std::int32_t kModeEncode = 1;
constexpr std::int32_t kModeDecode = 2;

// Run state, overwritten by each run and never reset in between.
extern std::string GStr_InFile;    // the run's trimmed input path
extern std::string GStr_OutFile;   // decode: output base; encode: archive name
extern std::int32_t GNum_ProcMode; // 1 = encode, 2 = decode
extern std::unique_ptr<clsLS11> GObj_LS11;  // the program's one codec object

// The unexpected-failure report: "予期せぬエラーが発生しました。", the
// description and, unless procName is null, the procedure's name, each line
// ended by CR LF; style 16, title "予期せぬエラー". Returns once it is closed.
void ShowFailureReport(const std::string& description, const std::string* procName);

// What a run put right in a folder before writing into it, as a message
// (style 48, the application's title): 「FOLDER」で中断された前回の書き込み
// （N個のファイル）を元に戻しました。 or …を最後まで終えました。, and the
// temporary files of dead runs it removed. Main installs it.
void ShowRecoveryNotice(const fileio::RecoveryNotice& notice);

// Program start: creates the codec object, then calls showWindow, which
// creates and shows the main window modeless. A failure is reported without
// a procedure line and ends the program (ProgramEnd).
void Main(const std::function<void()>& showWindow);

// The run entry (the logic of the run button): trims txtInFileText (U+0020
// only), checks it, forms the output base in decode mode, runs the road of
// the current mode and shows the completion message. Throws ProgramEnd when a
// road has ended the program.
void btnExecute_Click(const std::string& txtInFileText);

void GSub_Execute();
void Sub_Decode();
void Sub_PutDecodeData(const MemberList& members);
void GSub_SaveBfile();
MemberList Fnc_ReadDecodeData();

}  // namespace zorvik
