/*
 * Paints the window's small pictures at run time with QPainter. Each helper in the unnamed
 * namespace paints one motif in 16 x 16 coordinates, while Draw supplies the transparent canvas
 * and the painter and turns the result into an icon. The functions after them pass motifs to Draw,
 * singly or as a numbered list. The FreeDB picture and the program picture have canvases of their
 * own, the latter rendered from SVG text linked in as a character array. Nothing is cached, so a
 * caller that needs a picture often should keep it.
 */
#include "app/main_window_pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <functional>

namespace melvaro {

// The text of dist/melvaro.svg (program_picture_svg.cpp, made from it by CMake).
extern const char kProgramPictureSvg[];

namespace {

// The motifs use literal coordinates laid out for this side. At 32 they would fill only the upper
// left quarter, not scale up.
constexpr int kSide = 16;

QIcon Draw(const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(kSide, kSide);
  // A new pixmap has undefined contents, so it is cleared before a motif covers part of it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  // Painting ends before the icon copies the pixmap, so it gets the finished picture.
  painter.end();
  return QIcon(pixmap);
}

void Clock(QPainter& p) {
  p.setPen(QPen(QColor(40, 40, 120), 1.2));
  p.setBrush(QColor(255, 255, 230));
  // Spans 1.5 to 14.5, so its centre is (8, 8), where both hands start.
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.drawLine(QPointF(8, 8), QPointF(8, 4));
  p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
}

void Info(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 90, 200));
  p.drawEllipse(QRectF(1, 1, 14, 14));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(7, 3.5, 2.2, 2.2));
  p.drawRect(QRectF(7, 7, 2.2, 5.5));
}

void House(QPainter& p) {
  p.setPen(QPen(QColor(120, 40, 20), 1));
  p.setBrush(QColor(220, 80, 40));
  QPainterPath roof;
  roof.moveTo(1, 8);
  roof.lineTo(8, 1.5);
  roof.lineTo(15, 8);
  roof.closeSubpath();
  p.drawPath(roof);
  p.setBrush(QColor(250, 230, 180));
  // The walls begin at y 8, the roof's base line; the door comes last because later shapes cover
  // earlier ones.
  p.drawRect(QRectF(3.5, 8, 9, 6.5));
  p.setBrush(QColor(120, 70, 30));
  p.drawRect(QRectF(7, 10.5, 2.5, 4));
}

void Envelope(QPainter& p) {
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(QColor(250, 250, 240));
  p.drawRect(QRectF(1.5, 3.5, 13, 9));
  p.drawLine(QPointF(1.5, 3.5), QPointF(8, 9));
  p.drawLine(QPointF(14.5, 3.5), QPointF(8, 9));
}

void Question(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 140, 60));
  p.drawEllipse(QRectF(1, 1, 14, 14));
  // Text is drawn with the pen, so the NoPen used for the disc has to be replaced first.
  p.setPen(Qt::white);
  QFont font;
  // Sized in pixels, not points, so the screen's resolution setting cannot push the glyph out of
  // the disc.
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
}

void Magnifier(QPainter& p) {
  p.setPen(QPen(QColor(60, 60, 60), 1.5));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  p.setPen(QPen(QColor(90, 60, 30), 3, Qt::SolidLine, Qt::RoundCap));
  // The round cap adds half the pen width: 14 + 1.5 = 15.5, still inside the 16 units.
  p.drawLine(QPointF(10, 10), QPointF(14, 14));
}

void Wrench(QPainter& p) {
  p.setPen(QPen(QColor(110, 110, 120), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(4, 12), QPointF(10, 6));
  p.setPen(QPen(QColor(110, 110, 120), 1));
  p.setBrush(QColor(160, 160, 170));
  p.drawEllipse(QRectF(8.5, 1.5, 6, 6));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(11, 1.5, 2, 3.5));
}

void Floppy(QPainter& p) {
  p.setPen(QPen(QColor(20, 40, 90), 1));
  p.setBrush(QColor(50, 80, 170));
  p.drawRect(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(QColor(230, 230, 230));
  p.drawRect(QRectF(4, 1.5, 8, 5));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(3.5, 9, 9, 5.5));
}

void Globe(QPainter& p) {
  p.setPen(QPen(QColor(20, 80, 140), 1));
  p.setBrush(QColor(120, 190, 240));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(5, 1.5, 6, 13));
  p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
}

void TextSheet(QPainter& p) {
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 1.5, 11, 13));
  for (int line = 0; line < 4; ++line) {
    // The lines fall at y 4.5, 7, 9.5 and 12, inside the sheet's 1.5 to 14.5.
    p.drawLine(QPointF(4.5, 4.5 + line * 2.5), QPointF(11.5, 4.5 + line * 2.5));
  }
}

}  // namespace

std::vector<QIcon> MakeImageList() {
  // The place in this list is the image number, so a new picture belongs at the end; one inserted
  // earlier would renumber those after it.
  return {Draw(Clock),    Draw(Info),      Draw(House),  Draw(Envelope),
          Draw(Question), Draw(Magnifier), Draw(Wrench), Draw(Floppy)};
}

QPixmap MakeFreedbPicture() {
  QPixmap pixmap(88, 31);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, 31);
  fill.setColorAt(0, QColor(250, 250, 255));
  fill.setColorAt(1, QColor(190, 205, 235));
  p.setPen(QPen(QColor(40, 60, 130), 1));
  p.setBrush(fill);
  // Inset by half the pen width so the one-pixel border stays whole: 0.5 + 87 + 0.5 = 88 across
  // and 0.5 + 30 + 0.5 = 31 down.
  p.drawRoundedRect(QRectF(0.5, 0.5, 87, 30), 6, 6);
  // A small disc at the left.
  p.setBrush(QColor(200, 200, 210));
  p.drawEllipse(QRectF(5, 5, 21, 21));
  p.setBrush(Qt::white);
  // The hole shares the disc's centre: 5 + 21 / 2 and 13 + 5 / 2 are both 15.5.
  p.drawEllipse(QRectF(13, 13, 5, 5));
  QFont font;
  font.setPixelSize(15);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(30, 50, 140));
  p.drawText(QRectF(28, 0, 58, 31), Qt::AlignCenter, QStringLiteral("freedb"));
  p.end();
  return pixmap;
}

QIcon MakeWebPagePicture() { return Draw(Globe); }
QIcon MakeTextSheetPicture() { return Draw(TextSheet); }
QIcon MakeSavePicture() { return Draw(Floppy); }

QImage RenderProgramPicture(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The byte array is read up to its terminating zero. The braces matter: with parentheses this
  // line would declare a function.
  QSvgRenderer renderer{QByteArray(kProgramPictureSvg)};
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, side, side));
  painter.end();
  return image;
}

QIcon MakeProgramPicture() {
  QIcon icon;
  // Each size is rendered from the vector drawing itself, so small icons are not shrunk from a
  // large one.
  for (int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(RenderProgramPicture(side)));
  return icon;
}

}  // namespace melvaro
