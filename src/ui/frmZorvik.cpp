#include "ui/frmZorvik.h"

#include <limits>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include "app/modZorvik.h"
#include "ui/application.h"
#include "ui/qt_services.h"
#include "ui/window_logic.h"

namespace zorvik::ui {

namespace {

// The layout is kept in twips; 15 twips make one pixel.
void PlaceInTwips(QWidget* widget, int left, int top, int width, int height) {
  // Integer division drops any remainder, so positions and sizes should be multiples of 15. The
  // input box spans 1200 / 15 = 80 to 80 + 161 = 241 pixels, and the browse button starts at 240,
  // overlapping it by one pixel.
  widget->setGeometry(left / 15, top / 15, width / 15, height / 15);
}

QPushButton* MakeButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// The events by which the user works the window's controls.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// The first local file that a drag carries; empty when it carries none.
QString FirstDroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    // Other URLs, such as a web link, are passed over and the search goes on.
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return {};
}

}  // namespace

frmZorvik::frmZorvik(CommonDialog* dialog, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  if (dialog == nullptr) {
    ownDialog_ = std::make_unique<QtCommonDialog>();
    dialog = ownDialog_.get();
  }
  cdlZorvik = dialog;

  setWindowTitle(QStringLiteral("Zorvik"));
  setWindowIcon(ZorvikIcon());
  setFont(WindowFont());
  setFixedSize(4080 / 15, 2130 / 15);

  lblInFile = new QLabel(QStringLiteral("入力ファイル"), this);
  // Drawn from the top, so that a line a pixel taller than the label loses
  // only blank space at its foot.
  lblInFile->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PlaceInTwips(lblInFile, 150, 225, 915, 165);

  txtInFile = new QLineEdit(this);
  txtInFile->setMaxLength(std::numeric_limits<int>::max());  // no limit of its own
  PlaceInTwips(txtInFile, 1200, 150, 2415, 315);

  btnInFile = MakeButton(QStringLiteral(".."), this);
  PlaceInTwips(btnInFile, 3600, 150, 315, 315);

  fraProcMode = new QGroupBox(QStringLiteral("処理"), this);
  PlaceInTwips(fraProcMode, 1200, 600, 2715, 765);
  // Radio buttons that share a parent form one exclusive group.
  optEncode = new QRadioButton(QStringLiteral("圧縮"), fraProcMode);
  PlaceInTwips(optEncode, 450, 300, 915, 315);
  optDecode = new QRadioButton(QStringLiteral("解凍"), fraProcMode);
  PlaceInTwips(optDecode, 1650, 300, 915, 315);
  optEncode->setChecked(true);

  btnExecute = MakeButton(QStringLiteral("実行"), this);
  PlaceInTwips(btnExecute, 1350, 1650, 1215, 315);
  btnExit = MakeButton(QStringLiteral("終了"), this);
  PlaceInTwips(btnExit, 2700, 1650, 1215, 315);

  lblInFile->setObjectName(QStringLiteral("lblInFile"));
  txtInFile->setObjectName(QStringLiteral("txtInFile"));
  btnInFile->setObjectName(QStringLiteral("btnInFile"));
  fraProcMode->setObjectName(QStringLiteral("fraProcMode"));
  optEncode->setObjectName(QStringLiteral("optEncode"));
  optDecode->setObjectName(QStringLiteral("optDecode"));
  btnExecute->setObjectName(QStringLiteral("btnExecute"));
  btnExit->setObjectName(QStringLiteral("btnExit"));

  lblInFile->setFocusPolicy(Qt::NoFocus);
  fraProcMode->setFocusPolicy(Qt::NoFocus);
  setTabOrder(txtInFile, btnInFile);
  setTabOrder(btnInFile, optEncode);
  setTabOrder(optEncode, optDecode);
  setTabOrder(optDecode, btnExecute);
  setTabOrder(btnExecute, btnExit);

  connect(optEncode, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RunHandler([this] { optEncode_Click(); });
  });
  connect(optDecode, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RunHandler([this] { optDecode_Click(); });
  });
  connect(btnInFile, &QPushButton::clicked, this, [this] { RunHandler([this] { btnInFile_Click(); }); });
  connect(btnExecute, &QPushButton::clicked, this,
          [this] { RunHandler([this] { RunBusy([this] { btnExecute_Click(); }); }); });
  connect(btnExit, &QPushButton::clicked, this, [this] { RunHandler([this] { btnExit_Click(); }); });

  setAcceptDrops(true);
  txtInFile->installEventFilter(this);

  RunHandler([this] { Form_Load(); });
}

frmZorvik::~frmZorvik() = default;

void frmZorvik::Form_Load() {
  GStr_ProcName = "Form_Load";
  optEncode->setChecked(true);
  // Set directly because setChecked emits nothing when the option is already checked, as it is
  // during construction.
  GNum_ProcMode = kModeEncode;
}

void frmZorvik::optEncode_Click() {
  GStr_ProcName = "optEncode_Click";
  GNum_ProcMode = kModeEncode;
}

void frmZorvik::optDecode_Click() {
  GStr_ProcName = "optDecode_Click";
  GNum_ProcMode = kModeDecode;
}

void frmZorvik::btnInFile_Click() {
  GStr_ProcName = "btnInFile_Click";
  std::string path = TrimSpaces(PathFromQString(txtInFile->text()));
  GSub_LoadCommonDialog(*cdlZorvik, path, FilterOfMode(GNum_ProcMode));
  // Runs whatever the outcome of the dialog, unless the call above throws; the box then keeps its
  // old text.
  txtInFile->setText(PathToQString(path));
}

// The member hides the free function of the same name, so the call must be qualified to reach the
// app's run entry.
void frmZorvik::btnExecute_Click() {
  GStr_ProcName = "btnExecute_Click";
  ::zorvik::btnExecute_Click(PathFromQString(txtInFile->text()));
}

void frmZorvik::btnExit_Click() {
  GStr_ProcName = "btnExit_Click";
  close();
}

void frmZorvik::TakeFile(const std::string& path) {
  // Handlers may nest here: setChecked emits toggled at once, which enters RunHandler again. If
  // the wanted option is already checked, or ModeOfFile gives no mode, GNum_ProcMode stays as it
  // is.
  RunHandler([this, &path] {
    GStr_ProcName = "TakeFile";
    txtInFile->setText(PathToQString(path));
    // Selecting an option runs its click handler, as a click does.
    if (const auto mode = ModeOfFile(path)) (*mode == kModeDecode ? optDecode : optEncode)->setChecked(true);
  });
}

// A drag must be accepted on entry for its moves and drop to follow, so both events share one
// test.
void frmZorvik::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void frmZorvik::dragMoveEvent(QDragMoveEvent* event) {
  if (!programEnded_ && !FirstDroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void frmZorvik::dropEvent(QDropEvent* event) {
  const QString file = FirstDroppedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  // No test of programEnded_ is needed here, since TakeFile goes through RunHandler.
  TakeFile(PathFromQString(file));
}

bool frmZorvik::eventFilter(QObject* watched, QEvent* event) {
  // While a handler runs the window's controls take no input; a click on 終了
  // during a run is kept for when the run is over (see RunBusy).
  if (busy_ && IsUserInput(event->type())) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == this) {
      if (running_ && widget == btnExit) {
        const bool released = event->type() == QEvent::MouseButtonRelease ||
                              (event->type() == QEvent::KeyRelease &&
                               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
        if (released) quitAfterRun_ = true;
      }
      return true;
    }
  }
  if (watched == txtInFile) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!FirstDroppedFile(drag->mimeData()).isEmpty()) {
        dragMoveEvent(drag);
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!FirstDroppedFile(drop->mimeData()).isEmpty()) {
        dropEvent(drop);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void frmZorvik::closeEvent(QCloseEvent* event) {
  // A run takes no input: a close that reaches the window meanwhile is
  // dropped, as when a message box is open.
  if (running_) {
    event->ignore();
    return;
  }
  event->accept();
  if (!programEnded_) {
    programEnded_ = true;
    emit ended();
  }
}

void frmZorvik::EndProgram() {
  const bool first = !programEnded_;
  // Must be set before close(), which calls closeEvent synchronously; closeEvent then stays silent
  // and the signal is emitted once, below.
  programEnded_ = true;
  close();
  if (first) emit ended();
}

template <typename Handler>
void frmZorvik::RunHandler(Handler&& handler) {
  if (programEnded_) return;
  // The window's input passes through eventFilter while the handler runs. A
  // handler that a handler sets off (selecting an option runs its click
  // handler) runs inside it.
  const bool outermost = !busy_;
  if (outermost) {
    busy_ = true;
    qApp->installEventFilter(this);
  }
  const bool end = RunGuarded(handler);
  if (outermost) {
    qApp->removeEventFilter(this);
    busy_ = false;
  }
  if (end) EndProgram();
}

// A run does not yield to the window, so the window looks as it always does
// while it works: the busy cursor says that it does. Input that came in
// meanwhile reaches the window when a message box is about to show, and at
// the run's end: eventFilter drops it, except that a click on 終了 ends the
// program once the run is over.
template <typename Body>
void frmZorvik::RunBusy(Body&& body) {
  running_ = true;
  quitAfterRun_ = false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The cursor reaches the screen before the run takes the thread.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  try {
    body();
  } catch (...) {
    TakeInputOfRun();
    throw;
  }
  TakeInputOfRun();
  if (quitAfterRun_) btnExit_Click();
}

void frmZorvik::TakeInputOfRun() {
  QCoreApplication::processEvents();
  QApplication::restoreOverrideCursor();
  running_ = false;
}

std::unique_ptr<frmZorvik> ShowMainWindow(int argc, char** argv, CommonDialog* dialog) {
  auto window = std::make_unique<frmZorvik>(dialog);
  window->show();
  // Must follow construction, where Form_Load selects kModeEncode and would overwrite a mode
  // chosen from the file.
  if (argc > 1 && argv[1] != nullptr) window->TakeFile(argv[1]);
  return window;
}

}  // namespace zorvik::ui
