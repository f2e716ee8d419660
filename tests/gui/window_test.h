#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include "fakes.h"
#include "ui/frmZorvik.h"

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startState();
  void controls_data();
  void controls();
  void tabOrder();
  void icon();
  void modeSwitchKeepsText();
  void browse_data();
  void browse();
  void browseKeepsFolderOfPreviousBrowse();
  void decodeRun();
  void encodeRun();
  void inputErrors_data();
  void inputErrors();
  void failureEndsProgram_data();
  void failureEndsProgram();
  void closing_data();
  void closing();
  void startWithFile_data();
  void startWithFile();
  void dropFiles_data();
  void dropFiles();
  void reextractAsks_data();
  void reextractAsks();
  void rebuildAsks_data();
  void rebuildAsks();
  void busyDuringRun_data();
  void busyDuringRun();

 private:
  std::string Path(const QString& row) const;
  void Type(const std::string& text);
  void WriteInputs();

  /* Members are destroyed in reverse order, so ended_ and then window_ go before the dialog, the
     messages and the folder. */
  std::unique_ptr<QTemporaryDir> folder_;
  zorvik::support::RecordingMessages messages_;
  zorvik::test::ScriptedDialog dialog_;
  std::unique_ptr<zorvik::ui::frmZorvik> window_;
  std::unique_ptr<QSignalSpy> ended_;
};

class QtServicesTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void translations();
  void nameFilters_data();
  void nameFilters();
  void messageBox_data();
  void messageBox();
  void question_data();
  void question();
  void fileDialog_data();
  void fileDialog();
  void fileDialogTexts();
  void fileDialogSizes();
};
