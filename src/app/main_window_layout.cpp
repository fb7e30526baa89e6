// The controls and menus of the main window at their design positions, sizes and captions.
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/main_window.h"
#include "app/main_window_pictures.h"
#include "app/qt_anchors.h"
#include "app/qt_controls.h"
#include "app/qt_pane_splitter.h"
#include "app/qt_text.h"
#include "app/result_list_model.h"

namespace melvaro {

namespace {

// Design sizes of the containers (client sizes, below the menu bar).
constexpr QSize kPanel4Design(772, 60);
// Each of these must match the rectangle its box is placed with, because the box's children are
// laid out against it: GroupBox4 goes in at QRect(11, 4, 750, 49), so its own children take 750 by
// 49 as their parent's size. Change both together.
constexpr QSize kGroupBox4Design(750, 49);
constexpr QSize kPanel3Design(393, 345);
constexpr QSize kGroupBox3Design(375, 49);
constexpr QSize kPanel2Design(377, 345);
constexpr QSize kGroupBox1Design(356, 337);
constexpr QSize kGroupBox2Design(335, 215);
constexpr int kPanel4Height = 60;
// The same width as kPanel3Design. With the 2-pixel splitter and the 377 of kPanel2Design it makes
// 393 + 2 + 377 = 772, the width of kPanel4Design.
constexpr int kPanel3Width = 393;
constexpr int kStatusBarHeight = 21;
// The Tracks box keeps room for its header and a few rows.
constexpr int kTracksBoxMinHeight = 100;
// Room kept between a control and the right edge of its group box.
constexpr int kEdgeRoom = 4;

// The frame belongs to `parent`, which deletes it; callers keep a plain pointer.
QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

// The starting state is set before ConnectControls links the toggled signals, so building a
// checked box does not run Edit1Change.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, bool checked) {
  auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(checked);
  return box;
}

// The look and behaviour both lists share: rows selected whole, several at once, not editable,
// sorted only by the window, fixed columns of the given widths.
void SetUpReportList(QTreeView* list, const char* name, const std::vector<int>& widths) {
  list->setObjectName(QString::fromLatin1(name));
  list->setRootIsDecorated(false);
  // Spares the view from measuring every row, on condition that all rows have the same height.
  list->setUniformRowHeights(true);
  list->setItemsExpandable(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSortingEnabled(false);
  list->setAllColumnsShowFocus(true);
  list->header()->setStretchLastSection(false);
  // Needed although sorting is off: without clickable sections the header sends no sectionClicked,
  // the signal ConnectControls passes on to ListView1ColumnClick.
  list->header()->setSectionsClickable(true);
  list->header()->setSectionsMovable(false);
  list->header()->setSortIndicatorShown(false);
  // The header ignores widths for columns it does not have yet, so the list must have its columns
  // before this runs: MakeReportList sets its labels first, BuildResultSide its model.
  for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
    list->header()->resizeSection(column, widths[static_cast<size_t>(column)]);
  }
}

// For a list that holds its own rows, unlike ListView1, which shows a model. The parent owns the
// list.
QTreeWidget* MakeReportList(QWidget* parent, const char* name, const QStringList& columns,
                            const std::vector<int>& widths) {
  auto* list = new QTreeWidget(parent);
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setHeaderLabels(columns);
  SetUpReportList(list, name, widths);
  // Starts at 1, so the first column's caption keeps its default alignment and only those after it
  // are centred.
  for (int column = 1; column < static_cast<int>(widths.size()); ++column) {
    list->headerItem()->setTextAlignment(column, Qt::AlignCenter);
  }
  return list;
}

}  // namespace

// The order matters: each panel is made before the method that fills it, BuildPanes makes the
// Panel3 and Panel2 that the two side builders need, and ConnectControls comes last because it
// uses controls from all of them. BuildMenus needs ImageList1, Edit1 and ListView1 from here, so
// it can only run afterwards.
void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  ImageList1 = MakeImageList();

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Form1Client"));
  setCentralWidget(client);
  auto* client_layout = new QVBoxLayout(client);
  client_layout->setContentsMargins(0, 0, 0, 0);
  client_layout->setSpacing(0);

  // The search area on top, the working area below, the status bar at the bottom.
  Panel4 = MakePanel(client, "Panel4");
  Panel4->setFixedHeight(kPanel4Height);
  client_layout->addWidget(Panel4);
  BuildSearchArea();
  Panel1 = MakePanel(client, "Panel1");
  // The stretch factor of 1 gives Panel1 all the height that Panel4, fixed at 60, leaves over.
  client_layout->addWidget(Panel1, 1);
  BuildPanes();
  BuildResultSide();
  BuildDiscSide();
  BuildStatusBar();
  ConnectControls();
}

void TForm1::BuildSearchArea() {
  GroupBox4 = MakeGroupBox(Panel4, "GroupBox4", "Search ");
  AnchorWidget(GroupBox4, QRect(11, 4, 750, 49), kPanel4Design, kAnchorLeftTop | kAnchorRight);
  Edit1 = new QLineEdit(GroupBox4);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setMaxLength(kSearchBoxMaxLength);
  AnchorWidget(Edit1, QRect(8, 19, 553, 21), kGroupBox4Design, kAnchorLeftTop | kAnchorRight);
  Button1 = MakeButton(GroupBox4, "Button1", "Search");
  AnchorWidget(Button1, QRect(571, 16, 72, 25), kGroupBox4Design, kAnchorTop | kAnchorRight);
  Image1 = new QLabel(GroupBox4);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(MakeFreedbPicture());
  Image1->setCursor(Qt::PointingHandCursor);
  AnchorWidget(Image1, QRect(654, 12, 88, 31), kGroupBox4Design, kAnchorTop | kAnchorRight);
  // Ties the picture to the button instead of to the box's edge: with the button at 571 it lands
  // at 571 + 81 = 652, which is 9 pixels past the end of the 72-pixel button.
  OnAnchoredResize(GroupBox4, [this] { Image1->move(Button1->x() + 81, Image1->y()); });
  Label1 = MakeLabel(GroupBox4, "Label1", "URL :");
  Label1->setCursor(Qt::PointingHandCursor);
  AnchorWidget(Label1, QRect(8, 30, 705, 13), kGroupBox4Design, kAnchorLeftTop);
  // Starts hidden because it shares its place with Edit1: the label begins at 30, while the field
  // covers 19 to 40.
  Label1->setVisible(false);
}

// The working area: the result side, the splitter, the disc side.
void TForm1::BuildPanes() {
  // The panes are placed by hand (LayoutPanes), so the border can go anywhere and never holds
  // the window at a minimum size.
  Panel3 = MakePanel(Panel1, "Panel3");
  // `moved` is a distance, added to the current width. In a Panel1 772 wide the result side can go
  // from 30 to 740, which leaves 772 - 740 - 2 = 30 for the disc side. The inner max keeps the
  // upper limit from falling below 30 in a very narrow panel, since std::clamp requires its limits
  // in order.
  Splitter1 = new PaneSplitter(Panel1, [this](int moved) {
    panel3_width_ = std::clamp(panel3_width_ + moved, 30, std::max(30, Panel1->width() - 32));
    LayoutPanes();
  });
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Panel2 = MakePanel(Panel1, "Panel2");
  panel3_width_ = kPanel3Width;
  // Panel1 fills the client area, so it is resized exactly when the window is: every resize puts
  // the border between the result list and the disc view back in the middle.
  OnAnchoredResize(Panel1, [this] {
    // A border the user has dragged therefore lasts only until the next resize; 772 pixels give
    // 386.
    panel3_width_ = Panel1->width() / 2;
    LayoutPanes();
  });
  // Puts the panes at the design width of 393 at once, without waiting for a first resize.
  LayoutPanes();
}

// The numbers in the check box names do not follow the screen: from left to right they are 1, 3,
// 2, 5 and 4. Artist and Album start checked.
void TForm1::BuildResultSide() {
  GroupBox3 = MakeGroupBox(Panel3, "GroupBox3", "Search Options");
  AnchorWidget(GroupBox3, QRect(10, 0, 375, 49), kPanel3Design, kAnchorLeftTop | kAnchorRight);
  CheckBox1 = MakeCheckBox(GroupBox3, "CheckBox1", "Artist", true);
  AnchorWidget(CheckBox1, QRect(16, 18, 62, 17), kGroupBox3Design, kAnchorLeftTop);
  CheckBox3 = MakeCheckBox(GroupBox3, "CheckBox3", "Album", true);
  AnchorWidget(CheckBox3, QRect(80, 18, 62, 17), kGroupBox3Design, kAnchorLeftTop);
  CheckBox2 = MakeCheckBox(GroupBox3, "CheckBox2", "Tracks", false);
  AnchorWidget(CheckBox2, QRect(144, 18, 70, 17), kGroupBox3Design, kAnchorLeftTop);
  CheckBox5 = MakeCheckBox(GroupBox3, "CheckBox5", "Rest", false);
  AnchorWidget(CheckBox5, QRect(216, 18, 62, 17), kGroupBox3Design, kAnchorLeftTop);
  CheckBox4 = MakeCheckBox(GroupBox3, "CheckBox4", "Get Length", false);
  AnchorWidget(CheckBox4, QRect(280, 18, 90, 17), kGroupBox3Design, kAnchorLeftTop);

  // The result list holds its rows in a model and shows them through the sort proxy; the column
  // captions come from the model.
  results_model_ = new ResultListModel(this);
  results_proxy_ = new ResultSortProxy(this);
  // Rows and indexes taken from ListView1 are the proxy's, in sorted order; they must be mapped to
  // the source before they are used on results_model_.
  results_proxy_->setSourceModel(results_model_);
  ListView1 = new QTreeView(Panel3);
  // Must come before SetUpReportList, because the columns whose widths it sets exist only once the
  // model is there.
  ListView1->setModel(results_proxy_);
  SetUpReportList(ListView1, "ListView1", {230, 60, 50});
  ListView1->setToolTip(QStringLiteral("Try Left Click ..."));
  AnchorWidget(ListView1, QRect(10, 59, 372, 278), kPanel3Design, kAnchorAll);
}

void TForm1::BuildDiscSide() {
  GroupBox1 = MakeGroupBox(Panel2, "GroupBox1", "Disc Info");
  AnchorWidget(GroupBox1, QRect(11, 0, 356, 337), kPanel2Design, kAnchorAll);
  disc_caption_ = "Disc Info";
  OnAnchoredResize(GroupBox1, [this] { ShowDiscCaption(); });
  Label3 = MakeLabel(GroupBox1, "Label3", "ID : ");
  AnchorWidget(Label3, QRect(16, 24, 24, 21), kGroupBox1Design, kAnchorLeftTop);
  Edit2 = new QLineEdit(GroupBox1);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setReadOnly(true);
  Edit2->setFrame(false);
  Edit2->setFocusPolicy(Qt::ClickFocus);  // selectable for copying, but not a tab stop
  // Coloured like the panel around it (a style sheet, since the group box above carries one).
  Edit2->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  AnchorWidget(Edit2, QRect(40, 24, 73, 21), kGroupBox1Design, kAnchorLeftTop);
  Label4 = MakeLabel(GroupBox1, "Label4", "Year : ");
  AnchorWidget(Label4, QRect(160, 24, 188, 21), kGroupBox1Design, kAnchorLeftTop);
  Label2 = MakeLabel(GroupBox1, "Label2", "Category : ");
  AnchorWidget(Label2, QRect(16, 48, 142, 21), kGroupBox1Design, kAnchorLeftTop);
  Label5 = MakeLabel(GroupBox1, "Label5", "Length : ");
  AnchorWidget(Label5, QRect(160, 48, 188, 21), kGroupBox1Design, kAnchorLeftTop);

  GroupBox2 = MakeGroupBox(GroupBox1, "GroupBox2", "Tracks");
  // The box ends at 72 + 215 = 287 of the 337 pixels, which leaves the bottom 50 for the buttons
  // at 294. WorkingAreaMinimum counts on this difference in height staying the same.
  AnchorWidget(GroupBox2, QRect(8, 72, 335, 215), kGroupBox1Design, kAnchorAll);
  ListView2 = MakeReportList(GroupBox2, "ListView2", {QStringLiteral("Title"), QStringLiteral("mm:ss:ff")}, {240, 70});
  AnchorWidget(ListView2, QRect(2, 15, 331, 198), kGroupBox2Design, kAnchorAll);

  Button2 = MakeButton(GroupBox1, "Button2", "Freedb Page");
  Button2->setIcon(MakeWebPagePicture());
  AnchorWidget(Button2, QRect(9, 294, 106, 33), kGroupBox1Design, kAnchorLeft | kAnchorBottom);
  Button3 = MakeButton(GroupBox1, "Button3", "View XMCD");
  Button3->setIcon(MakeTextSheetPicture());
  AnchorWidget(Button3, QRect(121, 294, 106, 33), kGroupBox1Design, kAnchorLeft | kAnchorBottom);
  Button4 = MakeButton(GroupBox1, "Button4", "Save As ...");
  Button4->setIcon(MakeSavePicture());
  AnchorWidget(Button4, QRect(235, 294, 108, 33), kGroupBox1Design, kAnchorLeft | kAnchorBottom);
}

// The status bar: messages, the mode, the credit.
void TForm1::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(kStatusBarHeight);
  StatusBar1->setSizeGripEnabled(false);
  // The panels sit side by side at their own widths; they never hold the window wider.
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(StatusBar1);
    panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
    // Keeps a message that happens to contain markup characters from being read as rich text,
    // which a label would otherwise detect by itself.
    panel->setTextFormat(Qt::PlainText);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    if (i > 0) panel->setAlignment(Qt::AlignCenter);
    // The panel is only a child of the bar and is not added to its layout, so nothing but
    // LayoutStatusPanels gives it a place; hence the resize hook below.
    status_panels_[i] = panel;
  }
  OnAnchoredResize(StatusBar1, [this] { LayoutStatusPanels(); });
  setStatusBar(StatusBar1);
  // The name is read once, here, so host_name_ has to be set before the controls are built, and a
  // later change has to be written to the panel again.
  SetStatusText(1, host_name_);
  SetStatusText(2, "Melvaro - by its makers");
}

void TForm1::ConnectControls() {
  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  // CheckBox4 is left out, so switching "Get Length" does not run Edit1Change. The toggled signal
  // also fires when code changes a box, not just on a click.
  for (QCheckBox* box : {CheckBox1, CheckBox3, CheckBox2, CheckBox5}) {
    connect(box, &QCheckBox::toggled, this, &TForm1::Edit1Change);
  }
  // Both lists share one handler, which gets the list along with the column so that it can tell
  // them apart.
  connect(ListView1->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { ListView1ColumnClick(ListView1, column); });
  connect(ListView2->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { ListView1ColumnClick(ListView2, column); });
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  // Labels have no clicked signal, so the window has to watch the events of these two itself.
  Image1->installEventFilter(this);
  Label1->installEventFilter(this);
  // Mouse events over the rows go to the viewport and key events to the list itself, so both are
  // watched.
  ListView1->viewport()->installEventFilter(this);
  ListView1->installEventFilter(this);
  OnAnchoredResize(Panel3, [this] { Panel3Resize(); });
  OnAnchoredResize(GroupBox2, [this] { Panel3Resize(); });

  // The window never gets so small that a control is cut off.
  Panel1->setMinimumSize(WorkingAreaMinimum());
}

// Works from the geometry the controls have now, so they must be placed already; that is why
// ConnectControls asks for it at its end.
QSize TForm1::WorkingAreaMinimum() const {
  // The border sits in the middle, so each pane gets half the width. The result side needs its
  // option boxes, the disc side its three buttons: both keep their place from the left while
  // their group boxes stretch with the panes. The design width is always enough.
  const int options_right =
      std::max({CheckBox1->geometry().right(), CheckBox3->geometry().right(), CheckBox2->geometry().right(),
                CheckBox5->geometry().right(), CheckBox4->geometry().right()}) +
      1;
  // At the design positions CheckBox4 ends at 280 + 90 = 370, and the 393 - 375 = 18 pixels around
  // the group box bring this side to 388. QRect's right() is the last pixel inside, hence the + 1
  // above.
  const int result_side = options_right + (kPanel3Design.width() - kGroupBox3Design.width());
  const int buttons_right =
      std::max({Button2->geometry().right(), Button3->geometry().right(), Button4->geometry().right()}) + 1;
  // At the design positions Button4 ends at 235 + 108 = 343, so this side needs 343 + 4 + (377 -
  // 356) = 368.
  const int disc_side = buttons_right + kEdgeRoom + (kPanel2Design.width() - kGroupBox1Design.width());
  // The splitter's 2 pixels come out of the disc side's half alone, hence the 4: a width of 2 *
  // 368 + 4 = 740 leaves it 740 / 2 - 2 = 368. Twice 388 is 776, so with the design positions the
  // cap of 772 decides; half of that, 386, still covers the option boxes, which end at 10 + 370 =
  // 380.
  const int width = std::min(std::max(2 * result_side, 2 * disc_side + 4), kPanel4Design.width());
  // Height: the Tracks box at its least, with the rows above it and the buttons below.
  const int height = kTracksBoxMinHeight + (kGroupBox1Design.height() - kGroupBox2Design.height()) +
                     (kPanel2Design.height() - kGroupBox1Design.height());
  // The height comes to 100 + (337 - 215) + (345 - 337) = 230.
  return QSize(width, height);
}

// An empty `key` means no shortcut, a negative `image` no picture, and a null `handler` leaves the
// connecting to the caller. Any other `image` must be a valid index into ImageList1. The window
// owns the action, not the menu.
QAction* TForm1::AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key, int image,
                         void (TForm1::*handler)()) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  if (!key.isEmpty()) {
    // Several items may carry the same key, as F9 does in both Freedsb1 and PopupMenu1. With a
    // window-wide context Qt would find such a key ambiguous and trigger neither.
    action->setShortcut(key);
    // Shown in the menu; the window itself decides which menu a key goes to.
    action->setShortcutContext(Qt::WidgetShortcut);
  }
  if (image >= 0) action->setIcon(ImageList1[static_cast<size_t>(image)]);
  if (handler != nullptr) connect(action, &QAction::triggered, this, handler);
  menu->addAction(action);
  return action;
}

// The order in which menus join the bar is also the order in which DispatchShortcut searches them,
// so it decides which of two items with the same key is found.
void TForm1::BuildMenus() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);
  BuildFileMenu();
  BuildFreedbMenu();
  BuildHelpMenu();
  BuildPopupMenus();
}

// Only creates the menu; the caller adds it to the bar or to another menu. The entry that opens it
// gets a name of its own, such as "File1Item" for "File1", so that the two can be told apart by
// name.
QMenu* TForm1::AddMenu(const char* name, const QString& caption) {
  auto* menu = new QMenu(caption, this);
  menu->setObjectName(QString::fromLatin1(name));
  menu->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
  return menu;
}

// Read when the menus are built; if the domain name changes later, both GotoFreedb1 and
// FreedbSearchPage1 need their captions set again.
QString TForm1::GoToSiteCaption() const { return QStringLiteral("Go to ") + ToQString(domain_name_); }

void TForm1::BuildFileMenu() {
  const QKeySequence none;
  File1 = AddMenu("File1", QStringLiteral("&File"));  // Alt+F
  MainMenu1->addMenu(File1);
  // Search1 in the next menu has the same key and handler, but the shortcut search stops at the
  // first match, which is this item. If it is disabled, F2 does not move on to Search1, so the two
  // should be enabled and disabled together.
  Search2 = AddItem(File1, "Search2", QStringLiteral("Search"), Qt::Key_F2, 5, &TForm1::Button1Click);
  File1->addSeparator();
  SaveAs1 = AddItem(File1, "SaveAs1", QStringLiteral("Save As ..."), none, 7, &TForm1::Button4Click);
  SaveDiscsAs1 =
      AddItem(File1, "SaveDiscsAs1", QStringLiteral("Save Discs As ..."), none, -1, &TForm1::SaveAllSelected1Click);
  File1->addSeparator();
  // While the result list has the focus, F5 reaches SelectAll1 in PopupMenu1 first; this item
  // serves the key elsewhere in the window.
  vxcbx1 = AddItem(File1, "vxcbx1", QStringLiteral("Select All"), Qt::Key_F5, -1, &TForm1::SelectAll1Click);
  xcbxcb2 = AddItem(File1, "xcbxcb2", QStringLiteral("Select None"), none, -1, &TForm1::SelectNone1Click);
  ClearDuplicates2 =
      AddItem(File1, "ClearDuplicates2", QStringLiteral("Clear Duplicates"), none, -1, &TForm1::ClearDuplicates1Click);
  File1->addSeparator();
  Exit1 = AddItem(File1, "Exit1", QStringLiteral("Exit"), QKeySequence(Qt::ALT | Qt::Key_F4), -1, &TForm1::Exit1Click);
}

void TForm1::BuildFreedbMenu() {
  const QKeySequence none;
  Freedsb1 = AddMenu("Freedsb1", QStringLiteral("F&reedb"));  // Alt+R
  MainMenu1->addMenu(Freedsb1);
  Search1 = AddItem(Freedsb1, "Search1", QStringLiteral("Search"), Qt::Key_F2, 5, &TForm1::Button1Click);
  LoadSpecificRecord1 = AddItem(Freedsb1, "LoadSpecificRecord1", QStringLiteral("Search by Disc ID"), none, -1,
                                &TForm1::LoadSpecificRecord1Click);
  IdentifyDisc1 = AddItem(Freedsb1, "IdentifyDisc1", QStringLiteral("Identify Disc in Drive"), none, -1,
                          &TForm1::IdentifyDisc1Click);
  GotoFreedb1 = AddItem(Freedsb1, "GotoFreedb1", GoToSiteCaption(), none, -1, &TForm1::Label1Click);
  GetTimeofSelected2 = AddItem(Freedsb1, "GetTimeofSelected2", QStringLiteral("Get Discs Length"), Qt::Key_F9, 0,
                               &TForm1::GetTimeofSelected1Click);
  Freedsb1->addSeparator();
  // Checkable: choosing it toggles the check mark before the handler runs.
  UseLocalDatabase1 = AddItem(Freedsb1, "UseLocalDatabase1", QStringLiteral("Use Local Freedb"), none, -1, nullptr);
  UseLocalDatabase1->setCheckable(true);
  // Uses triggered rather than toggled, so setting the check mark from code does not run the
  // handler.
  connect(UseLocalDatabase1, &QAction::triggered, this, &TForm1::UseLocalDatabase1Click);
  Freedsb1->addSeparator();
  Options1 = AddItem(Freedsb1, "Options1", QStringLiteral("Options"), QKeySequence(Qt::CTRL | Qt::Key_O), 6,
                     &TForm1::SetProxy1Click);
  Freedsb1->addSeparator();
  CreateLocalFreedbIndex1 =
      AddItem(Freedsb1, "CreateLocalFreedbIndex1", QStringLiteral("Create Local Freedb M.V.R. Index"), none, -1,
              &TForm1::CreateLocalFreedbIndex1Click);
  ImportFreedbDump1 = AddItem(Freedsb1, "ImportFreedbDump1", QStringLiteral("Import FreeDB Dump ..."), none, -1,
                              &TForm1::ImportFreedbDump1Click);
}

void TForm1::BuildHelpMenu() {
  const QKeySequence none;
  About4 = AddMenu("About4", QStringLiteral("&Help"));  // Alt+H
  MainMenu1->addMenu(About4);
  help1 = AddItem(About4, "help1", QStringLiteral("Help"), none, 4, &TForm1::help1Click);
  About4->addSeparator();
  Internet1 = AddMenu("Internet1", QStringLiteral("Internet"));
  // Internet1 hangs under About4, not on the bar. FindShortcut goes into it as well and counts an
  // item as enabled only if the menus above it are too.
  About4->addMenu(Internet1);
  Homepage1 = AddItem(Internet1, "Homepage1", QStringLiteral("Home"), none, 2, &TForm1::Homepage1Click);
  Internet1->addSeparator();
  CheckUpdate1 =
      AddItem(Internet1, "CheckUpdate1", QStringLiteral("Check Update"), none, -1, &TForm1::CheckUpdate1Click);
  Internet1->addSeparator();
  ReportBugs1 = AddItem(Internet1, "ReportBugs1", QStringLiteral("Report Bugs"), none, 3, &TForm1::ReportBugs1Click);
  ReportNewIdeas1 =
      AddItem(Internet1, "ReportNewIdeas1", QStringLiteral("New Ideas"), none, 3, &TForm1::ReportNewIdeas1Click);
  Donate1 = AddItem(About4, "Donate1", QStringLiteral("Donate !"), none, -1, &TForm1::Homepage1Click);
  About4->addSeparator();
  // F1 is normally used up by this item or one of its pop-up counterparts; the F1 test in
  // FormKeyDown is reached only when none of those found is enabled.
  xcbxcb3 = AddItem(About4, "xcbxcb3", QStringLiteral("About"), Qt::Key_F1, 1, &TForm1::About1Click);
}

// The pop-up menus of the result list and the search box.
void TForm1::BuildPopupMenus() {
  const QKeySequence none;
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  GetTimeofSelected1 = AddItem(PopupMenu1, "GetTimeofSelected1", QStringLiteral("Get Discs Length"), Qt::Key_F9, 0,
                               &TForm1::GetTimeofSelected1Click);
  SaveAllSelected1 = AddItem(PopupMenu1, "SaveAllSelected1", QStringLiteral("Save Discs As ..."), none, -1,
                             &TForm1::SaveAllSelected1Click);
  PopupMenu1->addSeparator();
  SelectAll1 =
      AddItem(PopupMenu1, "SelectAll1", QStringLiteral("Select All"), Qt::Key_F5, -1, &TForm1::SelectAll1Click);
  SelectNone1 = AddItem(PopupMenu1, "SelectNone1", QStringLiteral("Select None"), none, -1, &TForm1::SelectNone1Click);
  ClearDuplicates1 = AddItem(PopupMenu1, "ClearDuplicates1", QStringLiteral("Clear Duplicates"), none, -1,
                             &TForm1::ClearDuplicates1Click);
  PopupMenu1->addSeparator();
  SetProxy1 = AddItem(PopupMenu1, "SetProxy1", QStringLiteral("Options"), none, 6, &TForm1::SetProxy1Click);
  PopupMenu1->addSeparator();
  About1 = AddItem(PopupMenu1, "About1", QStringLiteral("About"), Qt::Key_F1, 1, &TForm1::About1Click);

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  // While this item is enabled, Ctrl+C in the search box runs Copy1Click and the key never gets to
  // the field's own copy command. The same holds for Paste1 and Ctrl+V.
  Copy1 =
      AddItem(PopupMenu2, "Copy1", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), -1, &TForm1::Copy1Click);
  Paste1 = AddItem(PopupMenu2, "Paste1", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), -1,
                   &TForm1::Paste1Click);
  PopupMenu2->addSeparator();
  // Gives F2 a second meaning: with the focus in Edit1 this item is found before the main menu's
  // Search, so the key runs Label1Click there and Button1Click elsewhere.
  FreedbSearchPage1 = AddItem(PopupMenu2, "FreedbSearchPage1", GoToSiteCaption(), Qt::Key_F2, -1, &TForm1::Label1Click);
  PopupMenu2->addSeparator();
  About2 = AddItem(PopupMenu2, "About2", QStringLiteral("About"), Qt::Key_F1, 1, &TForm1::About1Click);

  // DispatchShortcut looks up the focused control and then its parents in this map. A control
  // without an entry, such as Edit2, keeps its own Ctrl+C.
  popup_menus_[Edit1] = PopupMenu2;
  popup_menus_[ListView1] = PopupMenu1;
  // Replaces the field's built-in context menu: with this policy Qt only sends the signal, and the
  // menu is opened by hand.
  Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Edit1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->exec(Edit1->mapToGlobal(at)); });
  // For a scrolling view the signal's position is relative to the viewport, so that is what it is
  // mapped from; mapping from the list would be off by its header and frame.
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->exec(ListView1->viewport()->mapToGlobal(at)); });
}

// Limits the width only for this placement and leaves panel3_width_ as it is. At 772 wide with 393
// wanted, Panel3 takes 0 to 393, the splitter the next 2 pixels, and Panel2 starts at 395 with
// 377. The limits at 0 keep a panel narrower than the splitter from giving negative widths.
void TForm1::LayoutPanes() {
  const int height = Panel1->height();
  const int width3 = std::max(0, std::min(panel3_width_, Panel1->width() - 2));
  Panel3->setGeometry(0, 0, width3, height);
  Splitter1->setGeometry(width3, 0, 2, height);
  Panel2->setGeometry(width3 + 2, 0, std::max(0, Panel1->width() - width3 - 2), height);
}

// Needs the menus of BuildMenus, since it uses every one of them.
void TForm1::SetOfficeXpMenu(bool on) {
  office_xp_menu_ = on;
  // The Office-XP look: a pale picture column, a framed blue highlight and flat separators.
  static const QString kMenuLook = QStringLiteral(
      "QMenu { background: #fcfcf9; border: 1px solid #8a867a; }"
      "QMenu::item { padding: 3px 24px 3px 28px; border: 1px solid transparent; }"
      "QMenu::item:selected { background: #c1d2ee; border: 1px solid #316ac5; color: black; }"
      "QMenu::item:disabled { color: #8d8d8d; }"
      "QMenu::icon { padding-left: 4px; }"
      "QMenu::separator { height: 1px; background: #c5c2b8; margin: 2px 2px 2px 28px; }"
      "QMenuBar { background: #ece9d8; }"
      "QMenuBar::item { padding: 2px 7px; border: 1px solid transparent; }"
      "QMenuBar::item:selected { background: #c1d2ee; border: 1px solid #316ac5; }");
  // An empty sheet takes the look off again and brings back the normal style.
  const QString sheet = on ? kMenuLook : QString();
  MainMenu1->setStyleSheet(sheet);
  // The menus are children of the window, not of the menu bar, so the bar's sheet does not reach
  // them and each needs its own. A new menu has to be added to this list to get the look.
  for (QMenu* menu : {File1, Freedsb1, About4, Internet1, PopupMenu1, PopupMenu2}) {
    menu->setStyleSheet(sheet);
  }
}

}  // namespace melvaro
