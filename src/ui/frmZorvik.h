#pragma once
// frmZorvik: the program's one window. The mode options, the input box, the
// browse button, the run button and the quit button. The window keeps no
// state of its own beyond its controls: the mode lives in GNum_ProcMode and
// a run is carried out by the app's run entry.

#include <memory>
#include <string>

#include <QWidget>

#include "common/modCommon.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zorvik::ui {

class frmZorvik : public QWidget {
  Q_OBJECT

 public:
  // dialog: the file-open dialog to browse with; nullptr gives Qt's own.
  // The window does not own a dialog it is given.
  explicit frmZorvik(CommonDialog* dialog = nullptr, QWidget* parent = nullptr);
  ~frmZorvik() override;

  QLabel* lblInFile = nullptr;
  QLineEdit* txtInFile = nullptr;
  QPushButton* btnInFile = nullptr;
  QGroupBox* fraProcMode = nullptr;
  QRadioButton* optEncode = nullptr;
  QRadioButton* optDecode = nullptr;
  QPushButton* btnExecute = nullptr;
  QPushButton* btnExit = nullptr;
  CommonDialog* cdlZorvik = nullptr;

  // True while a run is under way: the busy cursor shows, and the window's
  // controls take no input. A click on 終了 in that time ends the program
  // once the run is over.
  bool running() const { return running_; }

  // True once the program has been ended from the window: by the quit button,
  // by closing the window, or after a report that ends the program.
  bool programEnded() const { return programEnded_; }

  // A file handed to the window, by a drop or on the command line: its path
  // goes into txtInFile and its extension chooses the mode (ModeOfFile);
  // nothing runs until btnExecute is pressed.
  void TakeFile(const std::string& path);

 signals:
  // Emitted once when the program ends; the event loop quits on it.
  void ended();

 public slots:
  void Form_Load();
  void optEncode_Click();
  void optDecode_Click();
  void btnInFile_Click();
  void btnExecute_Click();
  void btnExit_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Drops of files onto the input box come to the window as well; the box
  // keeps its own handling of dropped text.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <typename Handler>
  void RunHandler(Handler&& handler);
  template <typename Body>
  void RunBusy(Body&& body);
  void TakeInputOfRun();
  void EndProgram();

  std::unique_ptr<CommonDialog> ownDialog_;
  bool programEnded_ = false;
  bool busy_ = false;          // a handler is running: the window takes no input
  bool running_ = false;       // a run is under way: the busy cursor is shown
  bool quitAfterRun_ = false;  // 終了 was clicked during the run
};

// Program start, after QApplication has taken its own options from argv:
// creates and shows the window and hands it argv[1], when there is one, as a
// file (the rest are left alone). dialog as for frmZorvik.
std::unique_ptr<frmZorvik> ShowMainWindow(int argc, char** argv, CommonDialog* dialog = nullptr);

}  // namespace zorvik::ui
