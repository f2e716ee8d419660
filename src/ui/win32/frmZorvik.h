#pragma once
// frmZorvik on the Win32 API: the program's one window, with the mode
// options, the input box, the browse button, the run button and the quit
// button. As the Qt window, it keeps no state of its own beyond its
// controls: the mode lives in GNum_ProcMode and a run is carried out by the
// app's run entry.

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>

#include "common/modCommon.h"
#include "ui/win32/window_metrics.h"

namespace zorvik::ui::win32 {

// The controls' identifiers. None is IDOK or IDCANCEL, which the dialog
// manager sends for Enter and Escape: the window has no default button and
// no cancel button.
enum ControlId : int {
  kIdTxtInFile = 101,
  kIdBtnInFile,
  kIdFraProcMode,
  kIdOptEncode,
  kIdOptDecode,
  kIdBtnExecute,
  kIdBtnExit,
  kIdLblInFile,
};

class frmZorvik {
 public:
  // dialog: the file-open dialog to browse with; nullptr gives the system's.
  // The window does not own a dialog it is given. Creates the window and its
  // controls and runs Form_Load; the window is shown by Show.
  explicit frmZorvik(CommonDialog* dialog = nullptr);
  ~frmZorvik();
  frmZorvik(const frmZorvik&) = delete;
  frmZorvik& operator=(const frmZorvik&) = delete;

  void Show();
  HWND hwnd() const { return hwnd_; }

  // The dialog manager's keys (Tab, Shift+Tab, the arrows within the option
  // group): true when msg was one of them and has been handled.
  bool HandleDialogKeys(MSG& msg);

  HWND lblInFile = nullptr;
  HWND txtInFile = nullptr;
  HWND btnInFile = nullptr;
  HWND fraProcMode = nullptr;
  HWND optEncode = nullptr;
  HWND optDecode = nullptr;
  HWND btnExecute = nullptr;
  HWND btnExit = nullptr;
  CommonDialog* cdlZorvik = nullptr;

  // True once the program has been ended from the window: by the quit button,
  // by closing the window, or after a report that ends the program.
  bool programEnded() const { return programEnded_; }

  // A file handed to the window, by a drop (WM_DROPFILES) or on the command
  // line: its path goes into txtInFile and its extension chooses the mode
  // (ModeOfFile); nothing runs until btnExecute is pressed.
  void TakeFile(const std::string& path);

  void Form_Load();
  void optEncode_Click();
  void optDecode_Click();
  void btnInFile_Click();
  void btnExecute_Click();
  void btnExit_Click();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void FitLabelToCaption(int dpi);
  void OnCommand(int id, int code, HWND control);
  void OnDropFiles(HDROP drop);
  template <typename Handler>
  void RunHandler(Handler&& handler);
  template <typename Body>
  void RunBusy(Body&& body);
  void TakeInputOfRun();
  void EndProgram();

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window was left
  std::unique_ptr<CommonDialog> ownDialog_;
  bool programEnded_ = false;
  bool busy_ = false;          // a handler is running
  bool running_ = false;       // a run is under way: the busy cursor shows
  bool quitAfterRun_ = false;  // 終了 was clicked during the run
};

}  // namespace zorvik::ui::win32
