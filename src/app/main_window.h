// The main window Form1: the search area, the result list, the disc view, the status bar and the
// three menus, with the start-up and close-down of the program and the search command.
//
// Controls and menu items carry their design names as object names (Edit1, ListView1, Search2,
// ...). The dialogs are in files of their own (options_dialog, about_dialog, disc_id_dialog,
// index_dialog); the window's commands are spread over the main_window_*.cpp files by subject.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/background_job.h"
#include "app/window_jobs.h"
#include "core/ini_file.h"
#include "core/program_info.h"
#include "local/local_record.h"
#include "local/local_search.h"
#include "local/record_offsets.h"
#include "records/disc_toc.h"
#include "ui/disc_search.h"
#include "web/cddb_client.h"
#include "web/gnudb_site.h"
#include "web/http_client.h"
#include "web/musicbrainz.h"
#include "web/online_record_source.h"

class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace melvaro {

class PaneSplitter;
class ResultListModel;
class ResultSortProxy;
class TForm3;
class TForm4;
struct ResultRow;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // `state` must outlive the window. `settings_path` is the settings file (the one
  // ChooseSettingsFile picks at start-up in normal use). `site_base` is a site with the FreeDB
  // site's pages (scheme and host) every search, record and link address of that kind of source
  // starts with; given (not empty), it is also the online source when the settings name none,
  // which otherwise is the gnudb web site. FormCreate runs here: the settings are read and any
  // start-up message box is shown before the window opens.
  TForm1(AppState& state, std::string settings_path, std::string site_base = std::string(), QWidget* parent = nullptr);
  ~TForm1() override;

  AppState& State() { return state_; }
  // The one settings file of this run: start-up, close-down and the Options dialog all read and
  // write it through SettingsFile(), whose first write also makes the file's folder (the user's
  // configuration folder may not exist yet).
  const std::string& SettingsPath() const { return settings_path_; }
  IniFile SettingsFile() const { return IniFile(settings_path_, IniFile::MissingFolder::kCreate); }
  const std::string& SiteBase() const { return site_base_; }
  // The FreeDB site's host name (status panel 1 online) and domain name ("Go to" captions).
  const std::string& SiteHostName() const { return host_name_; }
  const std::string& SiteDomainName() const { return domain_name_; }
  // The search URL held as the caption of Label1, as bytes.
  const std::string& SearchUrl() const { return search_url_; }

  // Status bar panels 0 (messages), 1 (mode) and 2 (credit); texts are bytes.
  void SetStatusText(int panel, const std::string& text);
  // Ends the fetch in progress of a dialog's job that is being stopped, and lets fetches go again
  // once that job has ended.
  void StopDialogFetch() { IdHTTP1.Abort(); }
  void ResumeFetching() { IdHTTP1.ClearAbort(); }
  const std::string& StatusText(int panel) const;

  // The decimal separator of the seconds in the search summary; 0 (the default) takes the
  // locale's.
  void SetDecimalSeparator(char separator) { decimal_separator_ = separator; }

  // The Office-XP menu look (the OfficeXpMenu setting): on or off.
  void SetOfficeXpMenu(bool on);
  bool OfficeXpMenu() const { return office_xp_menu_; }

  // True while a job runs (the working area and the File and Freedb menus are disabled).
  bool JobRunning() const { return job_.Running(); }

  // For jobs: runs `update` on the main thread after everything posted before it, unless the
  // window is closing by then. Safe to call from any thread.
  void PostToWindow(std::function<void()> update);

  // Online through a CDDB server ([Online] Source=cddb) rather than a web site.
  bool CddbMode() const { return !state_.UseLocal && state_.Online == OnlineKind::kCddb; }
  // Online on the gnudb web site ([Online] Source=gnudb, the default).
  bool GnudbMode() const { return !state_.UseLocal && state_.Online == OnlineKind::kGnudb; }
  // Online on the MusicBrainz web service ([Online] Source=musicbrainz).
  bool MusicBrainzMode() const { return !state_.UseLocal && state_.Online == OnlineKind::kMusicBrainz; }
  // The service's address, the contact its requests name (the Server page's e-mail) and the proxy.
  MusicBrainzConnection MusicBrainzConnectionNow() const {
    return MusicBrainzConnection{state_.MusicBrainzUrl, state_.Cddb.Email, state_.Proxy};
  }
  // The online source when the settings name none: the FreeDB-kind site when one was given at
  // start, else the gnudb web site.
  OnlineKind DefaultOnlineKind() const { return site_given_ ? OnlineKind::kWeb : OnlineKind::kGnudb; }
  // Shows the mode in force: the Tracks and Rest boxes, and status panel 1 ("Local Freedb", or
  // the host of the FreeDB site or of the CDDB server).
  void ShowMode();
  // Where disc records are read from in the mode in force: the local database, the CDDB server or
  // the FreeDB site.
  RecordSource& DiscSource() {
    if (state_.UseLocal) return local_source_;
    if (state_.Online == OnlineKind::kCddb) return cddb_source_;
    if (state_.Online == OnlineKind::kGnudb) return gnudb_source_;
    if (state_.Online == OnlineKind::kMusicBrainz) return musicbrainz_source_;
    return online_source_;
  }
  // The categories a search of every one reads: the standard eleven in their order, or those the
  // CDDB server lists (the standard ones first, in that order). False, after an error box, when
  // the server's list cannot be had.
  bool ScanAllCategories(std::vector<std::string>* categories);

  // Where "Identify Disc in Drive" reads the table of contents: the system's CD drive unless a
  // test puts its own here. False with the message to show.
  std::function<bool(DiscToc* toc, std::string* error)> ReadDiscToc;

  // Lists Results: one row per entry, in order (the list's sort is dropped): caption the Title,
  // empty Length and Year cells, ResultIndex the entry's position.
  void ListResults();
  // Empties the result list.
  void ClearResults();
  // The result list's rows, in list order, and one cell of the row at list position `row`
  // (columns 0 Title, 1 Length, 2 Year; bytes).
  int ResultRowCount() const;
  std::string ResultCell(int row, int column) const;
  int32_t ResultIndexAt(int row) const;
  void SetResultCell(int row, int column, std::string bytes);

  // What a search hands to its completion: what it found and the index held in memory after it.
  struct SearchOutcome {
    DiscSearchOutcome found;
    ::melvaro::MemoryIndex memory_index;
  };

  // Jobs, run off the main thread (StartJob). They touch no control.
  SearchOutcome Search(::melvaro::MemoryIndex memory);  // job 0, with the index held in memory
  void GetTime();                                       // job 1
  void SAveAllThread();                                 // job 2

  // Completion of job 0, and of jobs 1 and 2 (`failure`: the text of an unexpected failure), on
  // the main thread.
  void OnSearchTerminated(JobEnd<SearchOutcome> end);
  void OnSearchTerminated2(WindowJob job, const std::string& failure);

  // Tests only: the entries the last local search examined, also when it was cut short.
  int32_t DiscsExaminedForTesting() const { return discs_examined_; }
  // Tests only: every job this window starts afterwards throws `failure` in place of its work, as
  // a job that meets an unexpected failure does (empty: jobs run normally).
  void SetJobFailureForTesting(std::string failure) { job_failure_for_testing_ = std::move(failure); }

  // ---- Controls, by design name ----
  QFrame* Panel4 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QFrame* Panel1 = nullptr;
  QFrame* Panel3 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // Artist
  QCheckBox* CheckBox3 = nullptr;  // Album
  QCheckBox* CheckBox2 = nullptr;  // Tracks
  QCheckBox* CheckBox5 = nullptr;  // Rest
  QCheckBox* CheckBox4 = nullptr;  // Get Length
  QTreeView* ListView1 = nullptr;  // the result list, on ResultListModel through ResultSortProxy
  PaneSplitter* Splitter1 = nullptr;
  QFrame* Panel2 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label5 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QTreeWidget* ListView2 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  // The save dialog of "Save As ..." and "Save Discs As ...", made when first needed.
  QFileDialog* SaveDialog1 = nullptr;

  // ---- Menus ----
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Freedsb1 = nullptr;
  QMenu* About4 = nullptr;
  QMenu* Internet1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  // File
  QAction* Search2 = nullptr;
  QAction* SaveAs1 = nullptr;
  QAction* SaveDiscsAs1 = nullptr;
  QAction* vxcbx1 = nullptr;
  QAction* xcbxcb2 = nullptr;
  QAction* ClearDuplicates2 = nullptr;
  QAction* Exit1 = nullptr;
  // Freedb
  QAction* Search1 = nullptr;
  QAction* LoadSpecificRecord1 = nullptr;
  QAction* IdentifyDisc1 = nullptr;
  QAction* GotoFreedb1 = nullptr;
  QAction* GetTimeofSelected2 = nullptr;
  QAction* UseLocalDatabase1 = nullptr;
  QAction* Options1 = nullptr;
  QAction* CreateLocalFreedbIndex1 = nullptr;
  QAction* ImportFreedbDump1 = nullptr;
  // Help
  QAction* help1 = nullptr;
  QAction* Homepage1 = nullptr;
  QAction* CheckUpdate1 = nullptr;
  QAction* ReportBugs1 = nullptr;
  QAction* ReportNewIdeas1 = nullptr;
  QAction* Donate1 = nullptr;
  QAction* xcbxcb3 = nullptr;
  // PopupMenu1 (result list)
  QAction* GetTimeofSelected1 = nullptr;
  QAction* SaveAllSelected1 = nullptr;
  QAction* SelectAll1 = nullptr;
  QAction* SelectNone1 = nullptr;
  QAction* ClearDuplicates1 = nullptr;
  QAction* SetProxy1 = nullptr;
  QAction* About1 = nullptr;
  // PopupMenu2 (search box)
  QAction* Copy1 = nullptr;
  QAction* Paste1 = nullptr;
  QAction* FreedbSearchPage1 = nullptr;
  QAction* About2 = nullptr;

  // The menu pictures, by image number.
  std::vector<QIcon> ImageList1;

  // The one HTTP client of the program.
  HttpClient IdHTTP1;

  // The About box and the Options dialog, made with the window.
  TForm3* Form3 = nullptr;
  TForm4* Form4 = nullptr;

  // The folder of the program file, where Help looks for readme.txt.
  void SetProgramFolder(std::string folder) { program_folder_ = std::move(folder); }
  // The address the update check fetches (the settings' [Update] Url, or the home page's file).
  const std::string& VersionFileAddress() const { return version_file_url_; }
  // From "Check Update" until its answer has been handled (or the window closes).
  bool UpdateCheckRunning() const { return update_job_.Running(); }

 signals:
  // Panel `panel` of the status bar has just been given a text (StatusText).
  void StatusTextChanged(int panel);

 public slots:
  // Search command and keys.
  void Button1Click();
  void Edit1Change();
  // Result list and disc view.
  void ListView1Click();
  void AggiornaInfo();
  void ListView1ColumnClick(QTreeView* list, int column);
  void ClearDuplicates1Click();
  void SelectAll1Click();
  void SelectNone1Click();
  void Copy1Click();
  void Paste1Click();
  void Label1Click();
  void Button2Click();
  // Mode switch.
  void UseLocalDatabase1Click();
  // Window.
  void Exit1Click();
  void Panel3Resize();

  // Commands whose work comes with later dialogs and jobs.
  void Button3Click();
  void Button4Click();
  void SaveAllSelected1Click();
  void LoadSpecificRecord1Click();
  void IdentifyDisc1Click();
  void GetTimeofSelected1Click();
  void SetProxy1Click();
  void CreateLocalFreedbIndex1Click();
  void ImportFreedbDump1Click();
  void help1Click();
  void Homepage1Click();
  void CheckUpdate1Click();
  void ReportBugs1Click();
  void ReportNewIdeas1Click();
  void About1Click();

 public:
  // Keys the window sees before the focused control.
  void Edit1KeyPress(char& key);
  void FormKeyDown(int key);
  void FormKeyPress(char& key);

  // Rows of the track list as plain rows (texts as bytes).
  std::vector<ResultRow> ListRows(QTreeWidget* list) const;
  // Sorts the track list by `column` (stable, ascending).
  void SortList(QTreeWidget* list, int32_t column);
  // Sorts the result list by `column` (stable, ascending) and makes it the SortColumn.
  void SortResults(int32_t column);

  // Item data roles, the same in the track list and the result list's model: a cell's bytes, and
  // the ResultIndex carried by column 1 of a result row.
  static constexpr int kBytesRole = Qt::UserRole;
  static constexpr int kResultIndexRole = Qt::UserRole + 1;

  // The search box takes texts up to this many characters, twice the line edit's usual limit
  // and far more than a search can use (a site takes a few thousand bytes of address, and an
  // index entry's lines are short); a pasted text beyond is cut, and the status bar says so.
  static constexpr int kSearchBoxMaxLength = 1 << 16;

  // The comparison of both lists: by the texts in SortColumn, ASCII letter case ignored.
  int ListView1Compare(const ResultRow& a, const ResultRow& b) const;

  // Cell texts as bytes (what the record or page held).
  static std::string CellBytes(const QTreeWidgetItem* item, int column);
  static void SetCell(QTreeWidgetItem* item, int column, const std::string& bytes);
  static int32_t ResultIndexOf(const QTreeWidgetItem* item);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // A dialog made afresh for each opening (the one of an earlier opening goes), named `name`.
  template <typename Dialog>
  Dialog* NewDialog(const char* name) {
    delete findChild<Dialog*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    return new Dialog(*this);
  }

  // Inputs of a search, taken on the main thread when it starts.
  struct SearchInputs {
    DiscSearchRequest request;
    LocalSearchSettings local_settings;
  };

  // main_window_layout.cpp
  void BuildControls();
  void BuildSearchArea();
  void BuildPanes();
  void BuildResultSide();
  void BuildDiscSide();
  void BuildStatusBar();
  void ConnectControls();
  void BuildMenus();
  void BuildFileMenu();
  void BuildFreedbMenu();
  void BuildHelpMenu();
  void BuildPopupMenus();
  QMenu* AddMenu(const char* name, const QString& caption);
  QString GoToSiteCaption() const;
  QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key, int image,
                   void (TForm1::*handler)());
  // main_window.cpp
  void FormCreate();
  void FormClose();
  void FormShow();
  void FormResize(int client_width);
  void SetBusy(bool busy);
  void StopRunningJob();
  // The outer size (frame included), never below the layout's minimum.
  void ApplyOuterSize(int width, int height);
  void SettleOuterSize();
  // Places the outer top-left at left,top, or nearer, so that the window (shrunk to fit when
  // need be) is on an available screen: a grip of it across, all of it from top to bottom.
  void MoveOntoScreen(int left, int top);
  // Shrinks the wanted outer size to `room` where it is larger.
  void FitInto(const QSize& room);
  // The smallest working area (Panel1) that cuts no control off.
  QSize WorkingAreaMinimum() const;
  void LayoutStatusPanels();
  void LayoutPanes();
  void CenterOnDesktop();
  // main_window_search.cpp
  // Starts `work` as the window's job; `done` gets its end (JobEnd) on the main thread unless the
  // window closes first (StopRunningJob).
  template <typename Work, typename Done>
  void StartJob(Work work, Done done) {
    job_.Start(
        this,
        [work = std::move(work), failure = job_failure_for_testing_]() mutable {
          if (!failure.empty()) throw std::runtime_error(failure);
          return work();
        },
        std::move(done));
  }
  // main_window_keys.cpp
  void InstallKeyPreview();
  // `focused` is the control the key goes to (the window itself when none has the focus).
  bool DispatchShortcut(QWidget* focused, const QKeySequence& key);
  bool HandleKeyPress(QWidget* focused, QKeyEvent* event);
  // main_window_help.cpp
  void CreateDialogs();
  // The update check's answer: the version file's text.
  void ShowUpdateCheckResult(const std::string& page);
  // main_window_settings.cpp
  void ReadSettings();
  void ApplyGeometry();
  void WriteSettings();
  static void CleanTempFiles();
  // main_window_export.cpp
  // Shows SaveDialog1 in the folder last saved to; false on Cancel and on a name ending with the
  // other type's extension (after a box saying so). *chosen is the file name, with the chosen
  // type's extension unless it ends with it already; its folder is kept in the settings file.
  bool ExecuteSaveDialog(const std::string& title, const std::string& proposed, std::string* chosen);
  // main_window_batch.cpp
  std::vector<TLengthJobRow> SelectedRows() const;
  void StartBatchJob(WindowJob job);
  std::unique_ptr<RecordSource> BatchRecordSource();
  std::unique_ptr<RecordSource> ModeBatchRecordSource();  // the mode's own, without the MusicBrainz rows
  // main_window_results.cpp
  void PutRows(QTreeWidget* list, std::vector<ResultRow>& rows);
  // The result list as plain rows (Position: the list position), and back in the rows' order,
  // with their selection.
  std::vector<ResultRow> ResultListRows() const;
  void PutResultRows(const std::vector<ResultRow>& rows);
  // The position in the result model of the row at list position `row`.
  int SourceRow(int row) const;
  void ShowTracks();
  // GroupBox1's caption: disc_caption_, cut with "…" to the box's width, whole as its tooltip.
  void ShowDiscCaption();
  // The first selected row in list order; -1 when none.
  int FirstSelectedRow() const;

  AppState& state_;
  std::string settings_path_;
  bool site_given_ = false;
  std::string site_base_;
  std::string host_name_;
  std::string domain_name_;
  std::string search_url_;
  std::string disc_caption_;
  std::string status_texts_[3];
  QLabel* status_panels_[3] = {nullptr, nullptr, nullptr};
  int status_widths_[3] = {480, 140, 150};
  int panel3_width_ = 393;  // the result side's width; the disc side takes the rest
  bool office_xp_menu_ = false;
  char decimal_separator_ = 0;
  bool closing_ = false;
  bool reading_disc_ = false;  // a double-click's record read is in progress
  // Set when the window closes: a local search from disk stops at its next window of a file.
  std::atomic<bool> abort_search_{false};
  bool shown_once_ = false;
  bool outer_size_settled_ = false;  // the stored outer size was applied with the frame known
  bool centred_ = false;             // placed in the middle of the desktop (not by Left and Top)
  int design_outer_width_ = 780;
  int design_outer_height_ = 480;
  int wanted_outer_width_ = 780;
  int wanted_outer_height_ = 480;
  SearchInputs search_inputs_;
  // Inputs of a batch job, taken on the main thread when it starts.
  struct BatchInputs {
    bool local = false;
    std::string local_path;
    TProxyRecord proxy;
    bool cddb = false;  // online through the CDDB server `server`
    CddbServer server;
    bool gnudb = false;  // online on the gnudb web site at `gnudb_url`
    std::string gnudb_url;
    bool musicbrainz = false;  // online on the MusicBrainz web service through `musicbrainz`
    MusicBrainzConnection musicbrainz_connection;
    std::string status;               // panel 0's text when the job started
    std::string folder;               // job 2: the folder, ending with the separator
    std::string extension_upper;      // job 2: the run's type (".XMCD", ".CUE" or any other)
    std::vector<TLengthJobRow> rows;  // the selected rows
  };
  BatchInputs batch_inputs_;
  // Where the records of the local data files start, kept for the run (the batch jobs' reads).
  RecordOffsets record_offsets_;
  std::map<QWidget*, QMenu*> popup_menus_;
  ResultListModel* results_model_ = nullptr;
  ResultSortProxy* results_proxy_ = nullptr;
  OnlineRecordSource online_source_;
  LocalRecordSource local_source_;
  CddbClient cddb_client_;
  CddbRecordSource cddb_source_;
  GnudbRecordSource gnudb_source_;
  MusicBrainzRecordSource musicbrainz_source_;
  std::string program_folder_;
  std::string version_file_url_;
  std::atomic<int32_t> discs_examined_{0};
  // The one job of the window (search or batch job); last, so that it ends before what it uses.
  std::string job_failure_for_testing_;
  BackgroundJob job_;
  // The update check runs beside it, through a client of its own, so that a version file that
  // does not come keeps no search or disc waiting.
  HttpClient update_client_;
  BackgroundJob update_job_;
};

}  // namespace melvaro
