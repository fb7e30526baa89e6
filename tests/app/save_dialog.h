// Answering the window's save dialog (SaveDialog1) from a test, and a folder nothing can be
// written into.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <memory>
#include <string>

#include "app/main_window.h"

namespace melvaro::testing {

// What the dialog showed when it was answered.
struct SaveDialogSeen {
  bool shown = false;
  std::string title;
  std::string name;    // the file name proposed in the name box
  std::string folder;  // the folder it opened in
};

// Answers the next showing of SaveDialog1: picks the file type `filter` (0 XMCD, 1 CUE), goes to
// the folder of `path`, types its name (keeps the proposed one when `path` ends in "/") and
// presses Save; with an empty `path` presses Cancel. Returns what the dialog
// showed, filled once it has been answered.
inline std::shared_ptr<SaveDialogSeen> AnswerSaveDialog(TForm1& form, const std::string& path, int filter = 0) {
  auto seen = std::make_shared<SaveDialogSeen>();
  auto* timer = new QTimer(&form);
  QObject::connect(timer, &QTimer::timeout, &form, [&form, timer, seen, path, filter] {
    auto* dialog = form.findChild<QFileDialog*>(QStringLiteral("SaveDialog1"));
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    seen->shown = true;
    seen->title = dialog->windowTitle().toStdString();
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      seen->name = edit->text().toStdString();
    seen->folder = dialog->directory().absolutePath().toStdString();
    if (path.empty()) {
      dialog->reject();
      return;
    }
    // As a user does it: pick the type, go to the folder, type the name, press Save.
    const QFileInfo typed(QString::fromStdString(path));
    dialog->selectNameFilter(dialog->nameFilters().at(filter));
    dialog->setDirectory(typed.absolutePath());
    // A path ending in "/" keeps the proposed name: Save pressed on it as it stands.
    const QString name = path.back() == '/' ? QString::fromStdString(seen->name) : typed.fileName();
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(name);
    static_cast<QDialog*>(dialog)->accept();  // the Save button: QFileDialog::accept
  });
  timer->start(10);
  return seen;
}

// A folder in which no file can be made: mode 0555, and for a user whom modes do not stop (root)
// also marked immutable. Usable() is false when neither holds.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
    chmod(path_.c_str(), 0555);
    if (geteuid() == 0) SetImmutable(true);
    const std::string probe = path_ + "/.probe";
    const int fd = open(probe.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    usable_ = fd < 0;
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
    }
  }
  ~ReadOnlyFolder() {
    if (immutable_) SetImmutable(false);
    chmod(path_.c_str(), 0755);
  }
  bool Usable() const { return usable_; }

 private:
  void SetImmutable(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) immutable_ = on;
    }
    close(fd);
  }

  std::string path_;
  bool immutable_ = false;
  bool usable_ = false;
};

}  // namespace melvaro::testing
