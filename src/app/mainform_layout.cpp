// The main window's layout: its controls, their style and the tray icon.
#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QCursor>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config.h"
#include "app/mainform.h"
#include "app/rowseparator.h"
#include "icons/icons.h"

namespace {

constexpr char kStyle[] = R"(
TMainForm { background: rgb(113, 202, 100); }
#pl_Top { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(142, 239, 105), stop:1 rgb(113, 202, 100)); }
#pl_Top QLabel { color: white; }
#pl_Top QToolButton { color: white; border: none; font-weight: bold; }
#pl_Top QToolButton:hover { background: rgba(255, 255, 255, 60); border-radius: 6px; }
#pl_Top QToolButton::menu-button { border: none; background: transparent; width: 14px; }
#pl_Top QToolButton::menu-button:hover { background: rgba(255, 255, 255, 60); border-radius: 6px; }
QTabBar::tab { width: 95px; height: 25px; border-top-left-radius: 6px; border-top-right-radius: 6px;
               background: rgb(190, 235, 170); margin-right: 2px; }
QTabBar::tab:selected { background: white; }
#lbl_CurPos { color: green; font-weight: bold; }
#lbl_Failure { color: rgb(178, 34, 34); background: rgb(255, 236, 236); padding: 3px 6px; }
#ts_Building { color: green; font-size: 20px; }
#pnl_Bottom { background: rgb(113, 202, 100); color: white; }
#lbl_Empty { color: gray; font-size: 16px; background: white; }
QLabel[letter="true"] { color: rgb(20, 90, 20); padding: 0px 2px; border-radius: 3px; }
QLabel[letter="true"]:hover { color: white; background: rgb(113, 202, 100); }
QLabel[letter="true"][current="true"] { color: white; background: rgb(46, 125, 50); }
)";

// Each button is placed absolutely inside the top bar at y 3, 77 by 68, with a 36-pixel icon above
// its text. Callers step the left edge by 93 (138, 231, … 603), which leaves a 16-pixel gap
// between buttons. The last one ends at 680, before the logo at 720.
QToolButton* TopButton(QWidget* parent, const char* name, const char16_t* text, int left, const char* icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(QString::fromUtf16(text));
  b->setIcon(icons::Icon(icon));
  b->setIconSize(QSize(36, 36));
  b->setGeometry(left, 3, 77, 68);
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  return b;
}

// The tool tip repeats the button's label.
QPushButton* Button(QWidget* parent, const char* name, const char16_t* text) {
  auto* b = new QPushButton(QString::fromUtf16(text), parent);
  b->setObjectName(name);
  b->setToolTip(QString::fromUtf16(text));
  return b;
}

}  // namespace

// The constructor runs this first: the list-row and combo helpers, BuildTray and FormCreate all
// use the members created here. Config does not exist yet, so nothing here may read it except
// inside handlers that run later.
void TMainForm::BuildLayout() {
  setObjectName("MainForm");
  setWindowTitle("Quillvex");
  setStyleSheet(kStyle);
  auto* central = new QWidget(this);
  setCentralWidget(central);
  resize(844, 633);
  // The window is resized before it is centred, because the offset uses rect().center() of the 844
  // by 633 size. With no primary screen, the window keeps its default position.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());

  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  pl_Top = new QWidget(central);
  pl_Top->setObjectName("pl_Top");
  // This lets the style sheet's #pl_Top gradient paint as the background of this plain widget.
  pl_Top->setAttribute(Qt::WA_StyledBackground);
  // The bar's children use fixed geometry with no layout, so its height must hold the 3 + 68 pixel
  // buttons.
  pl_Top->setFixedHeight(74);
  auto* user = new QLabel(pl_Top);
  user->setObjectName("rzpnl_UserIco");
  user->setGeometry(7, 18, 52, 50);
  user->setStyleSheet("background: rgba(255,255,255,80); border-radius: 6px;");
  auto* lbl2 = new QLabel(QString::fromUtf16(u"欢迎您！"), pl_Top);
  lbl2->setObjectName("lbl2");
  lbl2->move(66, 23);
  auto* lbl1 = new QLabel(QString::fromUtf16(u"游客"), pl_Top);
  lbl1->setObjectName("lbl1");
  lbl1->move(66, 43);
  btn_Quillvex = TopButton(pl_Top, "btn_Quillvex", u"漫画", 138, "top-comics");
  btn_Flash = TopButton(pl_Top, "btn_Flash", u"动画", 231, "top-flash");
  btn_Game = TopButton(pl_Top, "btn_Game", u"游戏", 324, "top-game");
  btn_Workbook = TopButton(pl_Top, "btn_Workbook", u"词典", 417, "top-dictionary");
  btn_Head = TopButton(pl_Top, "btn_Head", u"头像", 510, "top-avatar");
  btn_Set = TopButton(pl_Top, "btn_Set", u"设置", 603, "top-settings");
  auto* logo = new QLabel("Quillvex", pl_Top);
  logo->setObjectName("img_Logo");
  logo->setStyleSheet("font-size: 22px; font-weight: bold; color: white;");
  logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  logo->setGeometry(720, 20, 116, 34);  // kept at the right edge as the window is sized
  logo->setAttribute(Qt::WA_TransparentForMouseEvents);  // never over "设置" in a narrow window
  v->addWidget(pl_Top);

  pgc_Work = new QTabWidget(central);
  pgc_Work->setObjectName("pgc_Work");
  auto* ts_News = new QWidget;
  auto* ts_Browse = new QWidget;
  // Tab index 0 is the news page and 1 is the browsing page. btn_QuillvexClick, btn_FlashClick and
  // the currentChanged handler below rely on these indices.
  pgc_Work->addTab(ts_News, QString::fromUtf16(u"最新信息"));
  pgc_Work->addTab(ts_Browse, QString::fromUtf16(u"漫画浏览"));
  v->addWidget(pgc_Work, 1);

  // The index panel moves to whichever tab is shown.
  pl_Index = new QWidget(ts_News);
  pl_Index->setObjectName("pl_Index");
  pl_Index->setFixedHeight(58);
  auto* lbl_1 = new QLabel(QString::fromUtf16(u"找："), pl_Index);
  lbl_1->setObjectName("lbl_1");
  lbl_1->move(16, 33);
  rb_Name = new QRadioButton(QString::fromUtf16(u"漫画名"), pl_Index);
  rb_Name->setObjectName("rb_Name");
  rb_Name->move(40, 31);
  rb_Name->setChecked(true);
  rb_Author = new QRadioButton(QString::fromUtf16(u"作者"), pl_Index);
  rb_Author->setObjectName("rb_Author");
  rb_Author->move(105, 31);
  // The prompt is set as the field's real text, not as a placeholder.
  edt_Sourch = new QLineEdit(QString::fromUtf16(u"请输入漫画名称"), pl_Index);
  edt_Sourch->setObjectName("edt_Sourch");
  edt_Sourch->setGeometry(164, 30, 464, 22);
  btn_Sourch = Button(pl_Index, "btn_Sourch", u"搜索");
  btn_Sourch->setGeometry(636, 29, 60, 24);
  btn_Return = Button(pl_Index, "btn_Return", u"返回");
  // btn_Return starts hidden and gets no geometry here.
  btn_Return->hide();

  auto* newsLayout = new QVBoxLayout(ts_News);
  newsLayout->setContentsMargins(0, 0, 0, 0);
  newsLayout->addWidget(pl_Index);
  pgc_Welcome = new QStackedWidget(ts_News);
  pgc_Welcome->setObjectName("pgc_Welcome");
  wb_Welcome = new QTextBrowser(pgc_Welcome);
  wb_Welcome->setObjectName("wb_Welcome");
  // Links are not followed inside the browser but reach wb_WelcomeAnchorClicked through
  // anchorClicked. That handler decides between a reload, the outside browser and OpenWelcomeLink.
  wb_Welcome->setOpenLinks(false);
  ts_Building = new QLabel(QString::fromUtf16(u"网站正在建设中......"), pgc_Welcome);
  ts_Building->setObjectName("ts_Building");
  ts_Building->setAlignment(Qt::AlignCenter);
  // The browser is added first, so it is the stack's current page. btn_FlashClick switches to
  // ts_Building, and Timer1Timer switches back.
  pgc_Welcome->addWidget(wb_Welcome);
  pgc_Welcome->addWidget(ts_Building);
  newsLayout->addWidget(pgc_Welcome, 1);

  auto* browseLayout = new QVBoxLayout(ts_Browse);
  browseLayout->setContentsMargins(0, 0, 0, 0);
  // The side panel is as wide as the reader drags it.
  spl_Browse = new QSplitter(Qt::Horizontal, ts_Browse);
  spl_Browse->setObjectName("spl_Browse");
  // Together with the 120-pixel minimum width below, dragging the handle can narrow the side panel
  // but never hide it.
  spl_Browse->setChildrenCollapsible(false);
  browseLayout->addWidget(spl_Browse, 1);
  gb_MyBox = new QToolBox(spl_Browse);
  gb_MyBox->setObjectName("gb_MyBox");
  gb_MyBox->setMinimumWidth(120);
  tv_History = new QTreeWidget;
  tv_History->setObjectName("tv_History");
  tv_Favorites_List = new QTreeWidget;
  tv_Favorites_List->setObjectName("tv_Favorites_List");
  for (QTreeWidget* t : {tv_History, tv_Favorites_List}) {
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    t->setTextElideMode(Qt::ElideMiddle);  // a long name keeps its number; the tool tip has all
    t->viewport()->installEventFilter(this);
  }
  gb_MyBox->addItem(tv_History, QString::fromUtf16(u"最新浏览"));
  gb_MyBox->addItem(tv_Favorites_List, QString::fromUtf16(u"我的收藏"));
  // History is page 0 and favourites page 1; AddDownloads later adds the downloads page as page 2.
  gb_MyBox->setCurrentIndex(0);
  spl_Browse->addWidget(gb_MyBox);

  auto* pnl_BooksList = new QWidget(spl_Browse);
  pnl_BooksList->setObjectName("pnl_BooksList");
  auto* right = new QVBoxLayout(pnl_BooksList);
  right->setContentsMargins(0, 0, 0, 0);
  auto* pnl_Tools = new QWidget(pnl_BooksList);
  pnl_Tools->setObjectName("pnl_Tools");
  auto* tools = new QHBoxLayout(pnl_Tools);
  tools->setContentsMargins(4, 2, 4, 2);
  btn_Back = Button(pnl_Tools, "btn_Back", u"后退");
  btn_Forward = Button(pnl_Tools, "btn_Forward", u"前进");
  btn_Refresh = Button(pnl_Tools, "btn_Refresh", u"刷新");
  lbl_CurPos = new QLabel(QString::fromUtf16(u"当前位置："), pnl_Tools);
  lbl_CurPos->setObjectName("lbl_CurPos");
  // A long location (a long search text) is cut off instead of widening the window.
  lbl_CurPos->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  for (QWidget* w : {static_cast<QWidget*>(btn_Back), static_cast<QWidget*>(btn_Forward),
                     static_cast<QWidget*>(btn_Refresh)})
    tools->addWidget(w);
  tools->addWidget(lbl_CurPos, 1);
  right->addWidget(pnl_Tools);
  lbl_Failure = new QLabel(pnl_BooksList);
  lbl_Failure->setObjectName("lbl_Failure");
  lbl_Failure->setWordWrap(true);
  // The failure text wraps within the panel's width rather than setting it.
  lbl_Failure->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lbl_Failure->hide();
  right->addWidget(lbl_Failure);

  lv_BooksList = new QTreeWidget(pnl_BooksList);
  lv_BooksList->setObjectName("lv_BooksList");
  lv_BooksList->setHeaderLabels({QString::fromUtf16(u"名称"), QString::fromUtf16(u"地址"), QString::fromUtf16(u"作者")});
  lv_BooksList->setRootIsDecorated(false);
  lv_BooksList->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_BooksList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_BooksList->setItemDelegate(new TRowSeparatorDelegate(lv_BooksList));
  lv_BooksList->setContextMenuPolicy(Qt::CustomContextMenu);
  // Column 0 (name) gets 260 pixels and column 1 (address) 300. The author column is last, so the
  // header's default stretch of the last section gives it the rest.
  lv_BooksList->header()->resizeSection(0, 260);
  lv_BooksList->header()->resizeSection(1, 300);
  lv_BooksList->setTextElideMode(Qt::ElideMiddle);
  // Enter opens the selected row, in the list and in both trees.
  for (QTreeWidget* t : {lv_BooksList, tv_History, tv_Favorites_List}) t->installEventFilter(this);
  lbl_Empty = new QLabel(QString::fromUtf16(u"没有找到相关漫画"), pnl_BooksList);
  lbl_Empty->setObjectName("lbl_Empty");
  lbl_Empty->setAlignment(Qt::AlignCenter);
  // Only the stack's parent keeps it, since no member points to it. The list is page 0 and thus
  // shown first; the "nothing found" label is page 1.
  auto* pnl_List = new QStackedWidget(pnl_BooksList);
  pnl_List->setObjectName("pnl_List");
  pnl_List->addWidget(lv_BooksList);
  pnl_List->addWidget(lbl_Empty);
  right->addWidget(pnl_List, 1);

  pnl_Page = new QWidget(pnl_BooksList);
  pnl_Page->setObjectName("pnl_Page");
  auto* page = new QHBoxLayout(pnl_Page);
  page->setContentsMargins(4, 2, 4, 2);
  btn_First = Button(pnl_Page, "btn_First", u"首页");
  btn_Pior = Button(pnl_Page, "btn_Pior", u"上一页");
  cb_BooksList = new QComboBox(pnl_Page);
  cb_BooksList->setObjectName("cb_BooksList");
  cb_BooksList->setFixedWidth(64);
  btn_Next = Button(pnl_Page, "btn_Next", u"下一页");
  btn_Last = Button(pnl_Page, "btn_Last", u"末页");
  // The stretch comes before the controls, so the page buttons and combo sit at the right edge.
  page->addStretch();
  for (QWidget* w : {static_cast<QWidget*>(btn_First), static_cast<QWidget*>(btn_Pior),
                     static_cast<QWidget*>(cb_BooksList), static_cast<QWidget*>(btn_Next),
                     static_cast<QWidget*>(btn_Last)})
    page->addWidget(w);
  right->addWidget(pnl_Page);
  spl_Browse->addWidget(pnl_BooksList);
  spl_Browse->setStretchFactor(0, 0);
  // When the window is resized, only the books side grows; the side panel keeps the width it was
  // given.
  spl_Browse->setStretchFactor(1, 1);
  spl_Browse->installEventFilter(this);  // the panel's width is set at its first size

  auto* pnl_Bottom = new QLabel("Quillvex：1.0  ", central);
  pnl_Bottom->setText(QString::fromUtf16(u"Quillvex：1.0  "));
  pnl_Bottom->setObjectName("pnl_Bottom");
  pnl_Bottom->setFixedHeight(22);
  pnl_Bottom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  v->addWidget(pnl_Bottom);

  Animator1 = new QLabel(QString::fromUtf16(u"加载中……"), central);
  Animator1->setObjectName("Animator1");
  Animator1->setStyleSheet("background: white; border: 1px solid green; color: green;");
  // This label is in no layout: it floats over the central widget at a fixed place and stays
  // hidden until shown.
  Animator1->setGeometry(400, 300, 80, 32);
  Animator1->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  // The timer repeats every 1000 ms, but Timer1Timer stops it at its first timeout. So
  // btn_FlashClick shows the building page for about one second.
  Timer1->setSingleShot(false);

  BuildContextMenus();
  // Both calls must come after the list and the tool box exist: AddDownloads adds its panel to
  // gb_MyBox and attaches chapter commands to lv_BooksList.
  AddDownloads();

  // Wiring.
  connect(btn_Quillvex, &QToolButton::clicked, this, &TMainForm::btn_QuillvexClick);
  connect(btn_Flash, &QToolButton::clicked, this, &TMainForm::btn_FlashClick);
  connect(btn_Set, &QToolButton::clicked, this, &TMainForm::ta_SetExecute);
  // OpenOutside reads the address stored under the key, falls back to the default, and opens
  // nothing when the result is empty. Config is read only on the click, after FormCreate has made
  // it.
  connect(btn_Workbook, &QToolButton::clicked, this, [this] { OpenOutside("DictionaryUrl", kDefaultDictionaryUrl); });
  connect(btn_Game, &QToolButton::clicked, this, [this] { OpenOutside("GamesUrl", kDefaultGamesUrl); });
  connect(btn_Head, &QToolButton::clicked, this, [this] { OpenOutside("AvatarsUrl", kDefaultAvatarsUrl); });
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  connect(pgc_Work, &QTabWidget::currentChanged, this, [this](int index) {
    // Keep the letters and the search box at the top of whichever tab shows.
    QWidget* tab = pgc_Work->widget(index);
    // Both tabs have a zero-margin QVBoxLayout, so for either of them the cast succeeds and the
    // panel is inserted first, above the tab's content.
    if (auto* box = qobject_cast<QVBoxLayout*>(tab->layout())) box->insertWidget(0, pl_Index);
    // Back on the welcome page after it failed to load: it is fetched again.
    if (index == 0 && welcome_state_ == wlFailed) LoadWelcomePage();
  });
  connect(btn_Sourch, &QPushButton::clicked, this, &TMainForm::ta_GetBooksListBySourchExecute);
  // The button and Enter in the field run the same search.
  connect(edt_Sourch, &QLineEdit::returnPressed, this, &TMainForm::ta_GetBooksListBySourchExecute);
  connect(rb_Name, &QRadioButton::clicked, this, &TMainForm::rb_NameClick);
  connect(rb_Author, &QRadioButton::clicked, this, &TMainForm::rb_AuthorClick);
  edt_Sourch->installEventFilter(this);
  pl_Top->installEventFilter(this);
  connect(btn_First, &QPushButton::clicked, this, &TMainForm::btn_FirstClick);
  connect(btn_Pior, &QPushButton::clicked, this, &TMainForm::btn_PiorClick);
  connect(btn_Next, &QPushButton::clicked, this, &TMainForm::btn_NextClick);
  connect(btn_Last, &QPushButton::clicked, this, &TMainForm::btn_LastClick);
  // activated fires only on the user's choice, so filling or setting the page combo from code does
  // not load a page.
  connect(cb_BooksList, &QComboBox::activated, this, &TMainForm::cb_BooksListSelEndOk);
  connect(btn_Back, &QPushButton::clicked, this, &TMainForm::btn_BackClick);
  connect(btn_Forward, &QPushButton::clicked, this, &TMainForm::btn_ForwardClick);
  connect(btn_Refresh, &QPushButton::clicked, this, &TMainForm::btn_RefreshClick);
  connect(lv_BooksList, &QTreeWidget::itemDoubleClicked, this, &TMainForm::lv_BooksListDblClick);
  connect(tv_Favorites_List, &QTreeWidget::itemDoubleClicked, this, &TMainForm::tv_Favorites_ListDblClick);
  connect(tv_History, &QTreeWidget::itemDoubleClicked, this, &TMainForm::tv_HistoryDblClick);
  connect(wb_Welcome, &QTextBrowser::anchorClicked, this, &TMainForm::wb_WelcomeAnchorClicked);
  // This runs last, when every control it may refer to exists.
  BuildNavigationKeys();
}

// The constructor calls this after BuildLayout, since it attaches a menu to btn_Set and a context
// menu to pl_Top. The actions are children of the window, which lets both menus share them.
void TMainForm::BuildTray() {
  // One set of commands for the tray icon's menu and the window's own menu, so
  // that about, update and exit stay reachable on a desktop without a tray.
  ta_Show_Main = new QAction(QString::fromUtf16(u"显示主界面(&M)"), this);
  ta_Set = new QAction(QString::fromUtf16(u"设置"), this);
  ta_Update = new QAction(QString::fromUtf16(u"检查版本更新(&U)"), this);
  ta_About = new QAction(QString::fromUtf16(u"关于"), this);
  ta_Exit = new QAction(QString::fromUtf16(u"退出(&X)"), this);
  ta_Exit->setToolTip(QString::fromUtf16(u"退出Quillvex"));
  connect(ta_Show_Main, &QAction::triggered, this, &TMainForm::ta_Show_MainExecute);
  connect(ta_Set, &QAction::triggered, this, &TMainForm::ta_SetExecute);
  connect(ta_Update, &QAction::triggered, this, &TMainForm::ta_UpdateExecute);
  connect(ta_About, &QAction::triggered, this, &TMainForm::ta_AboutExecute);
  connect(ta_Exit, &QAction::triggered, this, &TMainForm::ta_ExitExecute);

  // The tray menu adds "显示主界面" in front of the shared commands. The button's menu below has the
  // same entries without it.
  pm_Start = new QMenu(this);
  pm_Start->setObjectName("pm_Start");
  pm_Start->addActions({ta_Show_Main, ta_Set, ta_Update, ta_About});
  pm_Start->addSeparator();
  pm_Start->addAction(ta_Exit);

  pm_Set = new QMenu(this);
  pm_Set->setObjectName("pm_Set");
  pm_Set->addActions({ta_Set, ta_Update, ta_About});
  pm_Set->addSeparator();
  pm_Set->addAction(ta_Exit);
  // A click on "设置" opens the settings as before; its arrow opens the menu.
  btn_Set->setMenu(pm_Set);
  btn_Set->setPopupMode(QToolButton::MenuButtonPopup);
  // The pointer usually leaves the button while the menu holds it: no leave
  // event comes, and the button would stay lit.
  connect(pm_Set, &QMenu::aboutToHide, btn_Set, [this] {
    // The global cursor is mapped into button coordinates, and the hover flag is set from whether
    // it falls inside the button. The repaint then drops or keeps the lit style.
    btn_Set->setAttribute(Qt::WA_UnderMouse, btn_Set->rect().contains(btn_Set->mapFromGlobal(QCursor::pos())));
    btn_Set->update();
  });
  // The top bar stands for the title bar: its context menu holds them too.
  pl_Top->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pl_Top, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pm_Set->popup(pl_Top->mapToGlobal(at)); });

  Tray_UserIcon = new QSystemTrayIcon(this);
  Tray_UserIcon->setObjectName("Tray_UserIcon");
  Tray_UserIcon->setToolTip("Quillvex");
  // The icon's context menu is pm_Start. Its visibility is set later, from FormCreate, through
  // Config->SetTrayIconVisible.
  Tray_UserIcon->setContextMenu(pm_Start);
  Tray_UserIcon->setIcon(icons::Icon(icons::kAppIcon));
  connect(Tray_UserIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // Only a plain click (Trigger) brings the window back; other activations, such as a
    // context-menu request, are left to the menu.
    if (r == QSystemTrayIcon::Trigger) ta_Show_MainExecute();
  });
}
