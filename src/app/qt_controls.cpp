/*
 * Creates captioned controls that carry an object name and belong to the given parent, leaving
 * their placing to the caller, and runs a folder chooser that fills a line edit.
 */
#include "app/qt_controls.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace melvaro {

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption) {
  auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  // Captions in blue, grey while the box is disabled; the children keep the normal text colour.
  box->setStyleSheet(
      QStringLiteral("QGroupBox::title { color: #0000ff; }"
                     "QGroupBox::title:disabled { color: #8d8d8d; }"));
  return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption) {
  auto* label = new QLabel(QString::fromLatin1(caption), parent);
  label->setObjectName(QString::fromLatin1(name));
  // Without this Qt guesses the format, and a caption that looks like markup would be rendered as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QProgressBar* MakeProgressBar(QWidget* parent, const char* name, int maximum) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setRange(0, maximum);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

// Blocks until the chooser closes; on cancel or an empty selection `edit` keeps its text.
void ChooseFolderInto(QWidget* parent, const char* title, const char* name, QLineEdit* edit) {
  QFileDialog chooser(parent, QString::fromLatin1(title));
  chooser.setObjectName(QString::fromLatin1(name));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly, true);
  if (chooser.exec() != QDialog::Accepted) return;
  const QStringList chosen = chooser.selectedFiles();
  if (!chosen.isEmpty()) edit->setText(chosen.front());
}

}  // namespace melvaro
