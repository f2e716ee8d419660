#pragma once
// The Qt side of modCommon's user dialogue: message boxes on QMessageBox and
// the file-open dialog on Qt's own QFileDialog, plus the conversions between
// the program's byte strings and QString.

#include <string>

#include <QString>

#include "common/modCommon.h"

namespace zorvik::ui {

// Paths travel as the file system's own bytes; texts for the user are UTF-8.
QString PathToQString(const std::string& path);
std::string PathFromQString(const QString& path);

// "description|pattern;pattern" (pairs may repeat, "|"-separated) to Qt's
// "description (pattern pattern)" form, pairs joined by ";;".
QString QtNameFilters(const std::string& filter);

class QtMessageBoxService : public MessageBoxService {
 public:
  // Style 16, 32, 48 and 64 pick the critical, question, warning and
  // information icon. The box has the one OK button, or with kStyleYesNo
  // added the buttons Yes and No, No the default.
  std::int16_t Show(const std::string& text, std::int16_t style, const std::string& title) override;
};

class QtCommonDialog : public CommonDialog {
 public:
  // Qt's own dialog (never the desktop's), so that it behaves the same
  // everywhere. Any way of closing it without a choice is a cancel.
  DialogOutcome ShowOpen() override;
};

}  // namespace zorvik::ui
