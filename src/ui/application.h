#pragma once
// What the window program sets up on its QApplication before the first
// window: the Japanese user-interface font, Qt's Japanese translations and
// the application icon.

#include <QFont>
#include <QIcon>

class QApplication;

namespace zorvik::ui {

// "MS UI Gothic", 9 points, normal weight; where that family is missing Qt
// substitutes an installed Japanese font (see PrepareApplication).
QFont WindowFont();

// The program's icon: 32 x 32 pixels, 16 colours at most.
QIcon ZorvikIcon();

struct ApplicationSetup {
  bool translationsLoaded = false;  // Qt's own Japanese texts (standard buttons, file dialog)
};

// Installs the font substitution, the application font, Qt's Japanese
// translations and the window icon.
ApplicationSetup PrepareApplication(QApplication& app);

}  // namespace zorvik::ui
