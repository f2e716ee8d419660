#pragma once
// Stand-ins for the user: the support library's recording message service,
// and a file-open dialog that plays a script of outcomes and records the
// settings it was shown with.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QTest>

#include "common/modCommon.h"
#include "support/messages.h"

namespace zorvik::test {

struct DialogShowing {
  std::string Filter;
  std::int32_t Flags = 0;
  std::string FileName;
  std::string InitDir;
  bool CancelError = false;
  friend bool operator==(const DialogShowing&, const DialogShowing&) = default;
};

class ScriptedDialog : public CommonDialog {
 public:
  std::deque<DialogOutcome> script;  // played in order; once empty, every showing is a cancel
  std::vector<DialogShowing> showings;
  DialogOutcome ShowOpen() override {
    showings.push_back({Filter, Flags, FileName, InitDir, CancelError});
    if (script.empty()) return {DialogOutcome::Kind::Cancelled, {}, {}};
    DialogOutcome next = std::move(script.front());
    script.pop_front();
    return next;
  }
};

// Readable values in failed comparisons.

inline char* toString(const std::vector<DialogShowing>& list) {
  QStringList parts;
  for (const auto& s : list) {
    parts << QStringLiteral("{\"%1\", 0x%2, \"%3\", \"%4\", %5}")
                 .arg(QString::fromStdString(s.Filter))
                 .arg(s.Flags, 0, 16)
                 .arg(QString::fromStdString(s.FileName))
                 .arg(QString::fromStdString(s.InitDir))
                 .arg(s.CancelError);
  }
  return QTest::toString(QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]"));
}

}  // namespace zorvik::test

// The message boxes the support library records, shown the same way (found
// by argument-dependent lookup in their own namespace).
namespace zorvik::support {

inline char* toString(const Shown& m) {
  return QTest::toString(QStringLiteral("{\"%1\", %2, \"%3\"}")
                             .arg(QString::fromStdString(m.text))
                             .arg(m.style)
                             .arg(QString::fromStdString(m.title)));
}

inline char* toString(const std::vector<Shown>& list) {
  QStringList parts;
  for (const auto& m : list) {
    char* one = toString(m);
    parts << QString::fromUtf8(one);
    delete[] one;
  }
  return QTest::toString(QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]"));
}

}  // namespace zorvik::support
