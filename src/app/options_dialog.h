// The Options dialog Form4: the local database and local search, the over-1000 warning, the
// HTTP proxy, the menu style and the window's place at start-up, and the online source (the
// FreeDB web site or a CDDB server, with the user's e-mail address).
//
// Created once with the main window and shown modally each time; every showing reloads the
// fields from the values in force. OK puts the values in force and stores them in the settings
// file; Cancel (or the close box) drops every edit.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace melvaro {

class TForm1;

class TForm4 : public QDialog {
 public:
  explicit TForm4(TForm1& form1);

  // The folder chooser behind "...": the chosen folder, or nothing when the user cancels.
  // The system's folder browser unless a test puts its own here.
  std::function<std::optional<std::string>(QWidget* parent)> ChooseFolder;

  void FormShow();
  void Button1Click();  // OK
  void Button2Click();  // Cancel
  void Button3Click();  // "..."

  // ---- Controls, by design name ----
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QPushButton* Button3 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QCheckBox* CheckBox5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLabel* Label5 = nullptr;
  QCheckBox* CheckBox6 = nullptr;  // "Match Accents Exactly"
  QGroupBox* GroupBox4 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QGroupBox* GroupBox5 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QWidget* TabSheet4 = nullptr;
  QGroupBox* GroupBox6 = nullptr;
  QRadioButton* RadioButton3 = nullptr;  // the FreeDB web site
  QRadioButton* RadioButton4 = nullptr;  // a CDDB server
  QRadioButton* RadioButton5 = nullptr;  // the gnudb web site
  QLabel* Label8 = nullptr;
  QLineEdit* Edit9 = nullptr;            // the gnudb web site's address
  QRadioButton* RadioButton6 = nullptr;  // the MusicBrainz web service
  QLineEdit* Edit10 = nullptr;           // its address
  QGroupBox* GroupBox7 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* Edit7 = nullptr;  // the CDDB server's address
  QLabel* Label7 = nullptr;
  QLineEdit* Edit8 = nullptr;  // the user's e-mail address
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();

  TForm1& form1_;
};

}  // namespace melvaro
