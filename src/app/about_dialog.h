// The About box Form3: the program's name and version, the credit, and the links to the home
// page, to the maker's mail and to the donation page.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

namespace melvaro {

class ClickableLabel;

class TForm3 : public QDialog {
 public:
  explicit TForm3(QWidget* parent);

  void FormCreate();
  void Label6Click();  // the home page
  void Label5Click();  // the maker's mail
  void Label9Click();  // "Donation"
  void Button1Click();

  // ---- Controls, by design name ----
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label7 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Image3 = nullptr;
  QLabel* Label10 = nullptr;
  ClickableLabel* Label6 = nullptr;
  QLabel* Image4 = nullptr;
  QLabel* Label11 = nullptr;
  ClickableLabel* Label5 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label8 = nullptr;
  ClickableLabel* Label9 = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  void BuildControls();
};

}  // namespace melvaro
