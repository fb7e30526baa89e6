// The pictures of the main window, drawn in code: the menu pictures (the shared image list), the
// FreeDB picture beside the Search button and the pictures of the three disc buttons; and the
// program's own picture, drawn from its SVG file (dist/melvaro.svg, compiled in), the same one
// the desktop shows for the installed program.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

namespace melvaro {

// The menu pictures, 16 x 16, by image number:
//   0 clock (disc lengths)  1 "i" (About)    2 house (Home)     3 envelope (mail)
//   4 "?" (Help)            5 magnifier (Search)  6 wrench (Options)  7 floppy disc (Save)
std::vector<QIcon> MakeImageList();

// The FreeDB picture, 88 x 31.
QPixmap MakeFreedbPicture();

// The pictures of the disc buttons: a globe (web page), a sheet of text, a floppy disc.
QIcon MakeWebPagePicture();
QIcon MakeTextSheetPicture();
QIcon MakeSavePicture();

// The program's picture at `side` x `side` pixels, on a transparent ground.
QImage RenderProgramPicture(int side);
// The program's picture at the usual icon sizes (the window icon; the About box shows it too).
QIcon MakeProgramPicture();

}  // namespace melvaro
