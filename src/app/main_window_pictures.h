// The pictures of the main window, drawn in code: the menu pictures (the shared image list), the
// FreeDB picture beside the Search button and the pictures of the three disc buttons.
#pragma once

#include <QIcon>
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

}  // namespace melvaro
