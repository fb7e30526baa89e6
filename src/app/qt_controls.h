// Small makers for the controls of the dialogs: each control gets its design name as object
// name, its caption and its design place within its parent.
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QString>
#include <functional>
#include <utility>

namespace melvaro {

// A label that runs `on_click` when the left button is released over it: the link labels.
class ClickableLabel : public QLabel {
 public:
  ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
  void OnClick(std::function<void()> on_click) { on_click_ = std::move(on_click); }

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && on_click_) {
      on_click_();
    }
  }

 private:
  std::function<void()> on_click_;
};

// The dialogs' font: Tahoma 8 point, or where there is no Tahoma a condensed face of about its
// width, so the captions fit their design boxes.
inline QFont DialogFont() {
  for (const char* family : {"Tahoma", "DejaVu Sans Condensed", "Liberation Sans Narrow", "Nimbus Sans Narrow"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(family))) return QFont(QString::fromLatin1(family), 8);
  }
  return QFont(QStringLiteral("Tahoma"), 8);
}

// Gives every control of `dialog` the dialog's font (keeping bold where a control has it). The
// group boxes carry style sheets, which keep the dialog's font from the controls inside them.
inline void ApplyDialogFont(QWidget* dialog) {
  for (QWidget* widget : dialog->findChildren<QWidget*>()) {
    QFont font = dialog->font();
    font.setBold(widget->font().bold());
    widget->setFont(font);
    if (auto* label = qobject_cast<QLabel*>(widget)) label->adjustSize();  // autosized labels
  }
}

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Places `widget` at its design rectangle; a width of 0 keeps the widget's own width.
template <typename Widget>
Widget* Placed(Widget* widget, QRect design) {
  if (design.width() <= 0 || design.height() <= 0) {
    widget->adjustSize();
    widget->move(design.topLeft());
  } else {
    widget->setGeometry(design);
  }
  return widget;
}

inline QGroupBox* MakeDialogGroupBox(QWidget* parent, const char* name, const char* caption, QRect design) {
  auto* box = Placed(Named(new QGroupBox(QString::fromLatin1(caption), parent), name), design);
  // Captions in blue; the children keep the normal text colour.
  box->setStyleSheet(
      QStringLiteral("QGroupBox::title { color: #0000ff; }"
                     "QGroupBox::title:disabled { color: #8d8d8d; }"));
  return box;
}

inline QLabel* MakeDialogLabel(QWidget* parent, const char* name, const char* caption, QRect design = {}) {
  auto* label = Named(new QLabel(QString::fromLatin1(caption), parent), name);
  label->setTextFormat(Qt::PlainText);
  return Placed(label, design);
}

inline QLineEdit* MakeDialogEdit(QWidget* parent, const char* name, QRect design) {
  return Placed(Named(new QLineEdit(parent), name), design);
}

inline QCheckBox* MakeDialogCheckBox(QWidget* parent, const char* name, const char* caption, bool checked,
                                     QRect design) {
  auto* box = Placed(Named(new QCheckBox(QString::fromLatin1(caption), parent), name), design);
  box->setChecked(checked);
  return box;
}

inline QRadioButton* MakeDialogRadioButton(QWidget* parent, const char* name, const char* caption, bool checked,
                                           QRect design) {
  auto* button = Placed(Named(new QRadioButton(QString::fromLatin1(caption), parent), name), design);
  button->setChecked(checked);
  return button;
}

inline QPushButton* MakeDialogButton(QWidget* parent, const char* name, const char* caption, QRect design) {
  return Placed(Named(new QPushButton(QString::fromLatin1(caption), parent), name), design);
}

// A group box whose caption is blue (grey while disabled); its children keep the normal text colour.
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption);
// A plain-text label.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption);
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption);
// A progress bar from 0 to `maximum` without a text, at 0.
QProgressBar* MakeProgressBar(QWidget* parent, const char* name, int maximum);

// Asks for a folder in a folder chooser named `name`; with one chosen, puts it into `edit`.
void ChooseFolderInto(QWidget* parent, const char* title, const char* name, QLineEdit* edit);

}  // namespace melvaro
