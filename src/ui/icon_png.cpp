// Build tool: converts the icon from XPM to PNG, keeping its palette.

#include <cstdio>

#include <QImage>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ICON.xpm ICON.png\n", argv[0]);
    return 2;
  }
  const QImage icon(QString::fromLocal8Bit(argv[1]));
  if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "%s: cannot convert %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
