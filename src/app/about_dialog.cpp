/*
 * Builds the About box, fills in the program's name and version, and opens whatever link is
 * clicked. The constructor works in a fixed order: BuildControls makes the labels, FormCreate
 * writes into two of them, the font is applied, and the size is measured last because it depends
 * on the texts and the font. The controls are children of the box or of its two group boxes, so Qt
 * deletes them with it. A click on a link label goes to a handler that passes an address to
 * ShellOpen.
 */
#include "app/about_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/main_window_pictures.h"
#include "app/qt_controls.h"
#include "app/qt_text.h"
#include "core/program_info.h"
#include "core/shell.h"
#include "ui/help_links.h"

namespace melvaro {

namespace {

// The smallest width and height in pixels; the constructor lets each grow on its own.
constexpr QSize kClientSize(250, 289);
constexpr char kAuthorCredit[] = "by the Melvaro makers";
constexpr char kRightsNotice[] = "Copyright (C) the Melvaro makers";

// The label is a square of `side` pixels, and the 16 by 16 icon is scaled to fit one pixel less: a
// side of 33 gives a picture of 32, exactly twice the icon.
QLabel* MakePicture(QWidget* parent, const char* name, const QIcon& icon, int side) {
  auto* picture = Named(new QLabel(parent), name);
  picture->setFixedSize(side, side);
  picture->setAlignment(Qt::AlignCenter);
  picture->setPixmap(icon.pixmap(16, 16).scaled(side - 1, side - 1, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return picture;
}

// Hands back the label it was given, so that a call can wrap the making of the label. The font is
// copied first, since a widget's own font can only be changed by setting a new one.
QLabel* Centred(QLabel* label, bool bold = false) {
  label->setAlignment(Qt::AlignCenter);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

ClickableLabel* MakeLinkLabel(QWidget* parent, const char* name, const std::string& text) {
  auto* label = Named(new ClickableLabel(ToQString(text), parent), name);
  // Without this QLabel guesses the format, and a text that looks like markup would be rendered
  // instead of shown as it is.
  label->setTextFormat(Qt::PlainText);
  label->setCursor(Qt::PointingHandCursor);
  label->setStyleSheet(QStringLiteral("QLabel { color: #0000ff; }"));
  return label;
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("About"));
  // A tool window with only the close box.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  BuildControls();
  // Writes into Label1 and Label4, so the controls must exist by now.
  FormCreate();
  ApplyDialogFont(this);
  // The design size, or what the texts need in the font in use when that is more.
  const QSize needed = sizeHint();
  // Width and height are chosen separately: a needed size of 270 by 280 gives a box of 270 by 289.
  setFixedSize(std::max(kClientSize.width(), needed.width()), std::max(kClientSize.height(), needed.height()));
}

void TForm3::BuildControls() {
  // The pictures are taken by position without a range check; the highest used below is 5, so the
  // list must hold at least six.
  const std::vector<QIcon> pictures = MakeImageList();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);

  GroupBox1 = MakeDialogGroupBox(this, "GroupBox1", "Info", {});
  auto* info = new QGridLayout(GroupBox1);
  info->setVerticalSpacing(1);
  Image1 = MakePicture(GroupBox1, "Image1", pictures[5], 33);
  Label1 = Centred(MakeDialogLabel(GroupBox1, "Label1", ""), true);
  Label4 = Centred(MakeDialogLabel(GroupBox1, "Label4", ""));
  Label2 = Centred(MakeDialogLabel(GroupBox1, "Label2", kAuthorCredit), true);
  Label3 = Centred(MakeDialogLabel(GroupBox1, "Label3", kRightsNotice));
  Label7 = Centred(MakeDialogLabel(GroupBox1, "Label7", "This program is Freeware"));
  // The picture spans two rows, with the name and the version beside it.
  info->addWidget(Image1, 0, 0, 2, 1);
  info->addWidget(Label1, 0, 1);
  info->addWidget(Label4, 1, 1);
  info->setColumnMinimumWidth(2, 33);  // keeps the name centred over the box
  info->addWidget(Label2, 2, 0, 1, 3);
  info->addWidget(Label3, 3, 0, 1, 3);
  info->addWidget(Label7, 4, 0, 1, 3);
  layout->addWidget(GroupBox1);

  GroupBox2 = MakeDialogGroupBox(this, "GroupBox2", "Internet", {});
  auto* internet = new QGridLayout(GroupBox2);
  internet->setVerticalSpacing(1);
  Image3 = MakePicture(GroupBox2, "Image3", pictures[2], 32);
  Label10 = MakeDialogLabel(GroupBox2, "Label10", "Visit my page for other great tools :");
  Label6 = MakeLinkLabel(GroupBox2, "Label6", HomePageLinkText());
  // Centred returns a plain QLabel pointer, which does not fit the ClickableLabel field, so link
  // labels are centred in a separate call.
  Centred(Label6);
  Image4 = MakePicture(GroupBox2, "Image4", pictures[3], 32);
  Label11 = Centred(MakeDialogLabel(GroupBox2, "Label11", "Don't hesitate to write me :"));
  Label5 = MakeLinkLabel(GroupBox2, "Label5", kMakerEmail);
  Centred(Label5);
  Label12 = Centred(MakeDialogLabel(GroupBox2, "Label12", "If you like it and want to support my work,"));
  Label8 = Centred(MakeDialogLabel(GroupBox2, "Label8", "please consider a little"));
  Label9 = MakeLinkLabel(GroupBox2, "Label9", "Donation");
  internet->addWidget(Image3, 0, 0, 2, 1);
  internet->addWidget(Label10, 0, 1);
  internet->addWidget(Label6, 1, 1);
  internet->addWidget(Image4, 2, 0, 2, 1);
  internet->addWidget(Label11, 2, 1);
  internet->addWidget(Label5, 3, 1);
  internet->addWidget(Label12, 4, 0, 1, 2);
  // The equal stretches on both sides keep the sentence and its link together in the middle of the
  // row.
  auto* donation = new QHBoxLayout;
  donation->setSpacing(3);
  donation->addStretch();
  donation->addWidget(Label8);
  donation->addWidget(Label9);
  donation->addStretch();
  internet->addLayout(donation, 5, 0, 1, 2);
  layout->addWidget(GroupBox2);

  Button1 = MakeDialogButton(this, "Button1", "OK", {});
  Button1->setFixedSize(75, 25);
  Button1->setDefault(true);
  layout->addWidget(Button1, 0, Qt::AlignHCenter);

  Label6->OnClick([this] { Label6Click(); });
  Label5->OnClick([this] { Label5Click(); });
  Label9->OnClick([this] { Label9Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm3::FormCreate() {
  Label1->setText(QString::fromLatin1(kProgramName));
  Label4->setText(ToQString(AboutVersionText()));
}

// What is opened comes from a function of its own, not from the text shown on the label, so
// changing one does not change the other.
void TForm3::Label6Click() { ShellOpen(HomePageLinkAddress()); }
void TForm3::Label5Click() { ShellOpen(MailLinkAddress()); }
void TForm3::Label9Click() { ShellOpen(HomePageLinkAddress()); }
void TForm3::Button1Click() { accept(); }

}  // namespace melvaro
