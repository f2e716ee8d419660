#pragma once
// frmZorvik: the program's one window. The mode options, the input box, the
// browse button, the run button and the quit button. The window keeps no
// state of its own beyond its controls: the mode lives in GNum_ProcMode and
// a run is carried out by the app's run entry.

#include <memory>

#include <QWidget>

#include "common/modCommon.h"

class QCloseEvent;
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

  // True once the program has been ended from the window: by the quit button,
  // by closing the window, or after a report that ends the program.
  bool programEnded() const { return programEnded_; }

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

 private:
  template <typename Handler>
  void RunHandler(Handler&& handler);
  void EndProgram();

  std::unique_ptr<CommonDialog> ownDialog_;
  bool programEnded_ = false;
};

}  // namespace zorvik::ui
