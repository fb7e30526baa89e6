// Writes the program's picture as PNG files for the desktop's icon theme, from the same drawing
// the window uses for its icon: render_picture FOLDER SIZE... makes FOLDER/SIZE/melvaro.png.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "app/main_window_pictures.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: render_picture FOLDER SIZE...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int side = std::atoi(argv[i]);
    if (side <= 0) {
      std::fprintf(stderr, "render_picture: '%s' is not a size\n", argv[i]);
      return 2;
    }
    const QString dir = folder + QLatin1Char('/') + QString::number(side);
    const QString file = dir + QStringLiteral("/melvaro.png");
    if (!QDir().mkpath(dir) || !melvaro::RenderProgramPicture(side).save(file, "PNG")) {
      std::fprintf(stderr, "render_picture: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
