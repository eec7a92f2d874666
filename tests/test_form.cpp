/*
 * Checks, through QtTest, that the generated main-window form and download dialog build exactly
 * what the tables at the top describe: widget names, classes, parents, geometry, focus policies,
 * captions, creation order, menus, actions, tab order and translation lookups. Each test builds a
 * fresh FormWindow (a QMainWindow with setupUi applied), so tests share no state except the
 * message handler that initTestCase installs and cleanupTestCase restores. Data-driven tests pass
 * table indexes, and the bodies look the row back up, so describing a new widget or action means
 * adding one row. Translation tests install a RecordingTranslator only around the setup or
 * retranslate call they inspect.
 */
#include "ui_downloadinfo.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// One widget of the main window form, in creation order. `focus` is the policy
// the widget must end up with: fields left at their default get QLineEdit's
// StrongFocus, labels and group boxes their default NoFocus.
struct WidgetRow
{
    // objectName the form must give the widget; it is also the QTest row tag, so it must be unique
    // in the table.
    const char *name;
    // Exact class name compared with metaObject()->className(), so a subclass of the expected type
    // fails.
    const char *kind;
    // objectName of the direct parent widget; creationOrder also groups rows by it and expects
    // each group's children in table order.
    const char *parent;
    // Fixed rectangle in parent coordinates as (x, y, width, height); {140, 20, 331, 20} spans x
    // 140 to 470.
    QRect geometry;
    // clickFocus only tests this for the ClickFocus bit, which StrongFocus and ClickFocus both
    // carry, so those rows expect a click to take focus and NoFocus rows expect it to stay put.
    Qt::FocusPolicy focus;
    // An empty caption means captionOf must return empty text, as an untouched line edit does;
    // textsAreTranslatable skips such rows.
    const char *caption; // title of a group box, text of anything else
    // Compared with the widget found by name, so the C++ member and the objectName must refer to
    // the same object.
    QWidget *(*member)(const Ui_MainWindow &);
};

// The member lookup keeps the form's C++ names honest too: the controller
// reaches every widget through them.
#define MEMBER(m) [](const Ui_MainWindow &ui) -> QWidget * { return ui.m; }

// clang-format off
const WidgetRow widgetRows[] = {
    {"lineEdit_PRODUCT", "QLineEdit", "centralwidget", {140, 20, 331, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_PRODUCT)},
    {"lineEdit_TITLE", "QLineEdit", "centralwidget", {140, 50, 331, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_TITLE)},
    {"lineEdit_VERSION", "QLineEdit", "centralwidget", {140, 80, 41, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_VERSION)},
    {"lineEdit_LENGTH", "QLineEdit", "centralwidget", {272, 110, 41, 20}, Qt::NoFocus, "", MEMBER(lineEdit_LENGTH)},
    {"lineEdit_DATE", "QLineEdit", "centralwidget", {390, 80, 81, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_DATE)},
    {"lineEdit_TC_IN", "QLineEdit", "centralwidget", {140, 110, 81, 20}, Qt::NoFocus, "", MEMBER(lineEdit_TC_IN)},
    {"lineEdit_TC_OUT", "QLineEdit", "centralwidget", {390, 110, 81, 20}, Qt::NoFocus, "", MEMBER(lineEdit_TC_OUT)},
    {"lineEdit_ADVERTISER", "QLineEdit", "centralwidget", {140, 140, 331, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_ADVERTISER)},
    {"lineEdit_AGENCY", "QLineEdit", "centralwidget", {140, 170, 331, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_AGENCY)},
    {"lineEdit_PRODUCTION_COMPANY", "QLineEdit", "centralwidget", {140, 200, 331, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_PRODUCTION_COMPANY)},
    {"lineEdit_COMMENTS", "QLineEdit", "centralwidget", {140, 230, 331, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_COMMENTS)},
    {"lineEdit_PROJECT", "QLineEdit", "centralwidget", {140, 260, 331, 20}, Qt::StrongFocus, "", MEMBER(lineEdit_PROJECT)},
    {"lineEdit_EMAIL_CONFIRMATION", "QLineEdit", "centralwidget", {140, 290, 331, 20}, Qt::ClickFocus, "", MEMBER(lineEdit_EMAIL_CONFIRMATION)},
    {"lineEdit_VIDEO", "QLineEdit", "centralwidget", {140, 320, 331, 20}, Qt::NoFocus, "", MEMBER(lineEdit_VIDEO)},
    {"lineEdit_ADDITIONAL_FILE_001", "QLineEdit", "centralwidget", {140, 350, 331, 20}, Qt::NoFocus, "", MEMBER(lineEdit_ADDITIONAL_FILE_001)},
    {"lineEdit_ADDITIONAL_FILE_002", "QLineEdit", "centralwidget", {140, 380, 331, 20}, Qt::NoFocus, "", MEMBER(lineEdit_ADDITIONAL_FILE_002)},
    {"lineEdit_ADDITIONAL_FILE_003", "QLineEdit", "centralwidget", {140, 410, 331, 20}, Qt::NoFocus, "", MEMBER(lineEdit_ADDITIONAL_FILE_003)},
    {"lineEdit_ADDITIONAL_FILE_004", "QLineEdit", "centralwidget", {140, 440, 331, 20}, Qt::NoFocus, "", MEMBER(lineEdit_ADDITIONAL_FILE_004)},
    {"lineEdit_ADDITIONAL_FILE_005", "QLineEdit", "centralwidget", {140, 470, 331, 20}, Qt::NoFocus, "", MEMBER(lineEdit_ADDITIONAL_FILE_005)},
    {"groupBox_3", "QGroupBox", "centralwidget", {20, 500, 451, 41}, Qt::NoFocus, "Status", MEMBER(groupBox_3)},
    {"info", "QLabel", "groupBox_3", {10, 20, 411, 16}, Qt::NoFocus, "Info:", MEMBER(info)},
    {"groupBox", "QGroupBox", "centralwidget", {490, 10, 211, 91}, Qt::NoFocus, "Audio properties:", MEMBER(groupBox)},
    {"checkBox_MULTI_CHANNEL_AUDIO", "QCheckBox", "groupBox", {10, 60, 161, 17}, Qt::NoFocus, "Multichannel", MEMBER(checkBox_MULTI_CHANNEL_AUDIO)},
    {"checkBox_LOW_LOUDNESS_LEVEL", "QCheckBox", "groupBox", {10, 30, 211, 17}, Qt::NoFocus, "Low Loudness (Intentionally)", MEMBER(checkBox_LOW_LOUDNESS_LEVEL)},
    {"groupBox_2", "QGroupBox", "centralwidget", {490, 110, 211, 61}, Qt::NoFocus, "Render / Make options:", MEMBER(groupBox_2)},
    {"checkBox_ForceTranscode", "QCheckBox", "groupBox_2", {10, 30, 211, 17}, Qt::NoFocus, "Force Transcode input video", MEMBER(checkBox_ForceTranscode)},
    {"groupBox_4", "QGroupBox", "centralwidget", {490, 190, 211, 121}, Qt::NoFocus, "Extra output:", MEMBER(groupBox_4)},
    {"checkBox_Deinterlace", "QCheckBox", "groupBox_4", {10, 60, 161, 17}, Qt::NoFocus, "De-Interlace Mp4", MEMBER(checkBox_Deinterlace)},
    {"checkBox_Mp4", "QCheckBox", "groupBox_4", {10, 30, 161, 17}, Qt::NoFocus, " Make Preview Mp4", MEMBER(checkBox_Mp4)},
    {"checkBox_OpenOutputFolder", "QCheckBox", "groupBox_4", {10, 90, 201, 17}, Qt::NoFocus, "Open output folder in finder", MEMBER(checkBox_OpenOutputFolder)},
    {"pushButton_ShowInfo", "QPushButton", "centralwidget", {490, 520, 91, 23}, Qt::NoFocus, "Show Info", MEMBER(pushButton_ShowInfo)},
    {"pushButton_Make", "QPushButton", "centralwidget", {610, 520, 91, 23}, Qt::NoFocus, "Make!", MEMBER(pushButton_Make)},
    {"pushButton_PickVideo", "QPushButton", "centralwidget", {490, 320, 111, 23}, Qt::NoFocus, "Pick Video", MEMBER(pushButton_PickVideo)},
    {"pushButton_PickFile", "QPushButton", "centralwidget", {490, 350, 111, 23}, Qt::NoFocus, "Add Extra File", MEMBER(pushButton_PickFile)},
    {"pushButton_PlayVideo", "QPushButton", "centralwidget", {610, 320, 91, 23}, Qt::NoFocus, "Play", MEMBER(pushButton_PlayVideo)},
    {"pushButton_ClearFile", "QPushButton", "centralwidget", {610, 350, 91, 23}, Qt::NoFocus, "Clear", MEMBER(pushButton_ClearFile)},
    {"pushButton_ClearAll", "QPushButton", "centralwidget", {610, 380, 91, 23}, Qt::NoFocus, "Clear All", MEMBER(pushButton_ClearAll)},
    {"label", "QLabel", "centralwidget", {20, 20, 111, 16}, Qt::NoFocus, "Product name:", MEMBER(label)},
    {"label_2", "QLabel", "centralwidget", {20, 50, 111, 16}, Qt::NoFocus, "Title:", MEMBER(label_2)},
    {"label_3", "QLabel", "centralwidget", {334, 80, 40, 21}, Qt::NoFocus, "Date:", MEMBER(label_3)},
    {"label_4", "QLabel", "centralwidget", {20, 80, 111, 16}, Qt::NoFocus, "Version:", MEMBER(label_4)},
    {"label_5", "QLabel", "centralwidget", {20, 110, 111, 16}, Qt::NoFocus, "Start TC:", MEMBER(label_5)},
    {"label_6", "QLabel", "centralwidget", {20, 140, 101, 16}, Qt::NoFocus, "Advertiser:", MEMBER(label_6)},
    {"label_7", "QLabel", "centralwidget", {240, 110, 31, 16}, Qt::NoFocus, "Dur:", MEMBER(label_7)},
    {"label_8", "QLabel", "centralwidget", {334, 110, 51, 16}, Qt::NoFocus, "End TC:", MEMBER(label_8)},
    {"label_9", "QLabel", "centralwidget", {20, 170, 91, 16}, Qt::NoFocus, "Buro:", MEMBER(label_9)},
    {"label_10", "QLabel", "centralwidget", {20, 260, 111, 16}, Qt::NoFocus, "Project: (Optional)", MEMBER(label_10)},
    {"label_11", "QLabel", "centralwidget", {20, 290, 111, 16}, Qt::NoFocus, "E-mail confirm:", MEMBER(label_11)},
    {"label_12", "QLabel", "centralwidget", {20, 320, 101, 16}, Qt::NoFocus, "Input video:", MEMBER(label_12)},
    {"label_13", "QLabel", "centralwidget", {20, 350, 111, 16}, Qt::NoFocus, "Extra 1 (Optional)", MEMBER(label_13)},
    {"label_14", "QLabel", "centralwidget", {20, 200, 111, 16}, Qt::NoFocus, "Post company", MEMBER(label_14)},
    {"label_15", "QLabel", "centralwidget", {20, 380, 111, 16}, Qt::NoFocus, "Extra 2 (Optional)", MEMBER(label_15)},
    {"label_16", "QLabel", "centralwidget", {20, 440, 111, 16}, Qt::NoFocus, "Extra 4 (Optional)", MEMBER(label_16)},
    {"label_17", "QLabel", "centralwidget", {20, 410, 111, 16}, Qt::NoFocus, "Extra 3 (Optional)", MEMBER(label_17)},
    {"label_19", "QLabel", "centralwidget", {20, 470, 111, 16}, Qt::NoFocus, "Extra 5 (Optional)", MEMBER(label_19)},
    {"label_18", "QLabel", "centralwidget", {20, 230, 111, 16}, Qt::NoFocus, "Comment", MEMBER(label_18)},
    {"label_logo", "QLabel", "centralwidget", {500, 415, 201, 81}, Qt::NoFocus, "logo label", MEMBER(label_logo)},
};
// clang-format on

struct MenuRow
{
    // objectName of the menu and the row tag in menus().
    const char *name;
    // Title the menu must show, also checked as a translation source.
    const char *title;
    // Accessor compared with the QMenu reached through the menu bar.
    QMenu *(*member)(const Ui_MainWindow &);
};

// A captureless lambda converts to the plain function pointer MenuRow stores.
#define MENU(m) [](const Ui_MainWindow &ui) -> QMenu * { return ui.m; }

// Array order must match the menu bar's order, because menus() indexes menubar->actions() by array
// position.
const MenuRow menuRows[] = {
    {"menuFile", "File", MENU(menuFile)},
    {"menuSetup", "Setup", MENU(menuSetup)},
    {"menuVideo", "Video", MENU(menuVideo)},
    {"menuHelp", "Help", MENU(menuHelp)},
};

// One entry of a menu in display order; a null `name` is a separator.
struct ActionRow
{
    // objectName of the owning menu; menus() counts the rows naming it, separators included, to
    // get the menu's expected entry count.
    const char *menu;
    // actions() subtracts 1 to index QMenu::actions(), so position 2 of menuFile reads index 1.
    int position; // 1-based, as the user counts them
    // Null marks a separator; such rows are skipped by windowOwnsTheActions and
    // textsAreTranslatable.
    const char *name;
    const char *text;
    // Compared in PortableText form; an empty string means the action must have no shortcut at
    // all.
    const char *shortcut;
    // Whether the action is checkable; every action must still start unchecked.
    bool checkable;
    // Null for separators and never called for them, since actions() returns before using it.
    QAction *(*member)(const Ui_MainWindow &);
};

// Same lambda-to-function-pointer pattern as MEMBER and MENU.
#define ACTION(m) [](const Ui_MainWindow &ui) -> QAction * { return ui.m; }

// Each position must not exceed its menu's entry count; menuSetup, for example, lists seven rows,
// two of them separators, so its QMenu must hold seven actions.
const ActionRow actionRows[] = {
    {"menuFile", 1, "actionOpen_XML", "Open XML", "Ctrl+O", false, ACTION(actionOpen_XML)},
    {"menuFile", 2, nullptr, "", "", false, nullptr},
    {"menuFile", 3, "actionQuit", "Quit", "Ctrl+Q", false, ACTION(actionQuit)},
    {"menuSetup", 1, "actionPick_FFmpeg", "Pick FFmpeg", "", false, ACTION(actionPick_FFmpeg)},
    {"menuSetup", 2, "actionPick_VLC", "Pick VLC", "", false, ACTION(actionPick_VLC)},
    {"menuSetup", 3, nullptr, "", "", false, nullptr},
    {"menuSetup", 4, "actionHide_non_fatal_errors", "Hide non-fatal errors", "", true,
     ACTION(actionHide_non_fatal_errors)},
    {"menuSetup", 5, "actionAlways_show_wrong_volume", "Always show wrong volume", "", true,
     ACTION(actionAlways_show_wrong_volume)},
    {"menuSetup", 6, nullptr, "", "", false, nullptr},
    {"menuSetup", 7, "actionPick_logo_PNG", "Pick logo PNG", "", false,
     ACTION(actionPick_logo_PNG)},
    {"menuVideo", 1, "actionShow_Safe_area", "Show Safe area", "", true,
     ACTION(actionShow_Safe_area)},
    {"menuVideo", 2, "actionShow_Timecode", "Show Timecode", "", true, ACTION(actionShow_Timecode)},
    {"menuVideo", 3, "actionStart_Fullscreen", "Start Fullscreen", "", true,
     ACTION(actionStart_Fullscreen)},
    {"menuHelp", 1, "actionOpen_the_manual", "Open the manual", "", false,
     ACTION(actionOpen_the_manual)},
    {"menuHelp", 2, "actionAbout", "About", "", false, ACTION(actionAbout)},
};

// The fields Tab walks through, in order; every other widget is skipped.
const char *const tabFields[] = {
    "lineEdit_PRODUCT",
    "lineEdit_TITLE",
    "lineEdit_VERSION",
    "lineEdit_DATE",
    "lineEdit_ADVERTISER",
    "lineEdit_AGENCY",
    "lineEdit_PRODUCTION_COMPANY",
    "lineEdit_COMMENTS",
    "lineEdit_PROJECT",
};

// Which label names which field: the label must be the nearest one on the
// field's left, on the same row.
const std::pair<const char *, const char *> labelOfField[] = {
    {"Product name:", "lineEdit_PRODUCT"},
    {"Title:", "lineEdit_TITLE"},
    {"Version:", "lineEdit_VERSION"},
    {"Date:", "lineEdit_DATE"},
    {"Start TC:", "lineEdit_TC_IN"},
    {"Dur:", "lineEdit_LENGTH"},
    {"End TC:", "lineEdit_TC_OUT"},
    {"Advertiser:", "lineEdit_ADVERTISER"},
    {"Buro:", "lineEdit_AGENCY"},
    {"Post company", "lineEdit_PRODUCTION_COMPANY"},
    {"Comment", "lineEdit_COMMENTS"},
    {"Project: (Optional)", "lineEdit_PROJECT"},
    {"E-mail confirm:", "lineEdit_EMAIL_CONFIRMATION"},
    {"Input video:", "lineEdit_VIDEO"},
    {"Extra 1 (Optional)", "lineEdit_ADDITIONAL_FILE_001"},
    {"Extra 2 (Optional)", "lineEdit_ADDITIONAL_FILE_002"},
    {"Extra 3 (Optional)", "lineEdit_ADDITIONAL_FILE_003"},
    {"Extra 4 (Optional)", "lineEdit_ADDITIONAL_FILE_004"},
    {"Extra 5 (Optional)", "lineEdit_ADDITIONAL_FILE_005"},
};

// No bounds check; callers pass indexes that widgets_data generates from std::size(widgetRows).
const WidgetRow &widgetRow(int index)
{
    return widgetRows[index];
}

// QGroupBox is matched first for its title; QCheckBox and QPushButton both match QAbstractButton;
// a line edit reports its text, which is empty unless set. Any other class yields a marker no row
// uses, so the comparison fails visibly.
QString captionOf(const QWidget *widget)
{
    if (auto box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    if (auto label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return QStringLiteral("<no caption>");
}

// QObject::children() keeps insertion order, so for widgets made by setupUi this is creation
// order; children that are not widgets are skipped.
QStringList childWidgetNames(const QWidget *parent)
{
    QStringList names;
    for (QObject *child : parent->children()) {
        if (child->isWidgetType())
            names << child->objectName();
    }
    return names;
}

// The window as the controller gets it: a plain QMainWindow with the form on it.
struct FormWindow
{
    // Every widget setupUi creates becomes a descendant of this window and is deleted with it.
    QMainWindow window;
    Ui_MainWindow ui;

    // setupUi runs in the constructor body, after both members exist, so the form is fully built
    // before any test touches it.
    FormWindow() { ui.setupUi(&window); }

    // findChild searches recursively and returns null when no object has the name; callers check
    // that with QVERIFY.
    QWidget *widget(const char *name) const
    {
        return window.findChild<QWidget *>(QLatin1String(name));
    }

    // Shown and active, so that keys and clicks behave as for the user.
    bool showActive()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Records every lookup the form makes, and translates nothing.
class RecordingTranslator : public QTranslator
{
public:
    // Records the context and source text of every lookup; returning an empty QString leaves the
    // caller's source text in place, which is why textsAreTranslatable can still check the
    // untranslated caption afterwards.
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        seen.insert({QString::fromUtf8(context), QString::fromUtf8(sourceText)});
        return QString();
    }
    // QTranslator reports empty when nothing has been loaded; returning false presents this one as
    // holding messages even though it loads none.
    bool isEmpty() const override { return false; }

    // Mutable because translate is const; repeated lookups of the same pair collapse into one set
    // entry.
    mutable QSet<std::pair<QString, QString>> seen;
};

// Installs its translator on construction and removes it on destruction, so the enclosing scope
// decides which calls get recorded.
class InstalledTranslator
{
public:
    InstalledTranslator() { QCoreApplication::installTranslator(&translator); }
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&translator); }
    RecordingTranslator translator;
};

// The offscreen platform warns about size hints on every shown window; keep
// the log to what the tests say.
QtMessageHandler previousHandler = nullptr;

// Drops only the offscreen size-hint warning and forwards every other message to the handler that
// was active before.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    previousHandler(type, context, message);
}

} // namespace

// Slots run in declaration order; each *_data slot feeds rows to the slot of the same name without
// the suffix.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    // qInstallMessageHandler returns the handler it replaces, and cleanupTestCase reinstalls it.
    void initTestCase() { previousHandler = qInstallMessageHandler(quietHandler); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // clang-format off
    void widgets_data() {
        // The row tag is the widget's name and the single column is its table index.
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(widgetRows)); ++i)
            QTest::newRow(widgetRows[i].name) << i;
    }
    // clang-format on

    void widgets()
    {
        // One row per widget; every property the table records is checked against the freshly
        // built form.
        QFETCH(int, row);
        const WidgetRow &expected = widgetRow(row);
        FormWindow form;

        // findChildren is recursive, so asking for exactly one match proves the name is unique
        // across the whole window.
        const auto matches = form.window.findChildren<QWidget *>(QLatin1String(expected.name));
        QCOMPARE(matches.size(), 1);
        QWidget *widget = matches.first();
        // Ties the Ui_MainWindow member to the object that carries the name.
        QCOMPARE(expected.member(form.ui), widget);

        // Compares class names as strings so a subclass or a different widget type fails with
        // readable output.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()),
                 QString::fromLatin1(expected.kind));
        QVERIFY(widget->parentWidget());
        QCOMPARE(widget->parentWidget()->objectName(), QString::fromLatin1(expected.parent));
        // Geometry is compared before the window is ever shown, so this is exactly what the form
        // sets.
        QCOMPARE(widget->geometry(), expected.geometry);
        QCOMPARE(widget->focusPolicy(), expected.focus);
        // For line edits the expected caption is empty, so a form that pre-fills a field fails
        // here.
        QCOMPARE(captionOf(widget), QString::fromUtf8(expected.caption));
        // Nothing may be limited below Qt's "no limit", labels included.
        QCOMPARE(widget->maximumSize(), QSize(16777215, 16777215));
        // isHidden rather than isVisible, because nothing is shown yet and isVisible would be
        // false for every widget.
        QVERIFY(widget->isEnabled());
        QVERIFY(!widget->isHidden());
    }

    // clang-format off
    void creationOrder_data() {
        // One row per container that holds widgets: the central widget and the four group boxes.
        QTest::addColumn<QString>("container");
        for (const char *name :
             {"centralwidget", "groupBox_3", "groupBox", "groupBox_2", "groupBox_4"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // clang-format on

    void creationOrder()
    {
        QFETCH(QString, container);
        FormWindow form;
        auto parent = form.window.findChild<QWidget *>(container);
        QVERIFY(parent);

        QStringList expected;
        // Expected order is table order restricted to this container, so reordering rows inside a
        // group changes the test.
        for (const WidgetRow &row : widgetRows) {
            if (container == QLatin1String(row.parent))
                expected << QString::fromLatin1(row.name);
        }
        // Fails as well when the container has children the table lacks, or lacks children the
        // table lists.
        QCOMPARE(childWidgetNames(parent), expected);
        // Fixed geometries only: a layout would move things with the window.
        QVERIFY(!parent->layout());
    }

    // clang-format off
    void labelsNameTheirFields_data() {
        // The row tag is the field's name, so a failure names the field rather than the caption.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field");
        for (const auto &[caption, field] : labelOfField)
            QTest::newRow(field) << QString::fromUtf8(caption) << QString::fromLatin1(field);
    }
    // clang-format on

    void labelsNameTheirFields()
    {
        QFETCH(QString, caption);
        QFETCH(QString, field);
        FormWindow form;
        // The lookup is recursive; a null result means the field is gone or is no longer a
        // QLineEdit.
        auto edit = form.window.findChild<QLineEdit *>(field);
        QVERIFY(edit);

        // The nearest label left of the field whose vertical extent meets the field's.
        const QRect f = edit->geometry();
        // Only direct children of the central widget count, so the label inside groupBox_3 is
        // never considered.
        QLabel *nearest = nullptr;
        for (QLabel *label :
             form.ui.centralwidget->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect g = label->geometry();
            // QRect::right() is x + width - 1. A label qualifies when it ends left of the field
            // and its vertical range overlaps the field's; for lineEdit_LENGTH at {272,110,41,20},
            // label_7 at {240,110,31,16} ends at 270 and covers 110 to 125 against the field's 110
            // to 129.
            if (g.right() >= f.left() || g.bottom() < f.top() || g.top() > f.bottom())
                continue;
            // The largest right edge wins. For lineEdit_LENGTH, label_5 also qualifies but ends at
            // 130, so label_7 ("Dur:", ending at 270) is chosen; with equal right edges the first
            // label found stays.
            if (!nearest || g.right() > nearest->geometry().right())
                nearest = label;
        }
        // Fails with the field's name when no label lies to its left on that row.
        QVERIFY2(nearest, qPrintable(field));
        QCOMPARE(nearest->text(), caption);
    }

    // Tool tip, What's This and tool-tip duration must all keep their Qt defaults; -1 is the
    // default duration.
    void pickFileButtonHelpTexts()
    {
        FormWindow form;
        QPushButton *button = form.ui.pushButton_PickFile;
        QCOMPARE(button->toolTip(), QString());
        QCOMPARE(button->toolTipDuration(), -1);
        QCOMPARE(button->whatsThis(), QString());
    }

    // Checks the main window's own properties and that the central widget, menu bar and status bar
    // are the form's members.
    void window()
    {
        FormWindow form;
        QMainWindow &w = form.window;
        QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
        // The form's fixed starting size of 729 by 584.
        QCOMPARE(w.size(), QSize(729, 584));
        QCOMPARE(w.windowTitle(), QStringLiteral("MainWindow"));

        // Both directions must be Preferred with zero stretch.
        const QSizePolicy policy = w.sizePolicy();
        QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(policy.verticalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(policy.horizontalStretch(), 0);
        QCOMPARE(policy.verticalStretch(), 0);

        QCOMPARE(w.centralWidget(), form.ui.centralwidget);
        QCOMPARE(w.centralWidget()->objectName(), QStringLiteral("centralwidget"));
        // Exact class name, so the central widget must be a plain QWidget.
        QCOMPARE(QString::fromLatin1(w.centralWidget()->metaObject()->className()),
                 QStringLiteral("QWidget"));

        QCOMPARE(w.menuBar(), form.ui.menubar);
        QCOMPARE(form.ui.menubar->objectName(), QStringLiteral("menubar"));
        // The menu bar spans the full 729-pixel width of the window.
        QCOMPARE(form.ui.menubar->geometry(), QRect(0, 0, 729, 22));

        QCOMPARE(w.statusBar(), form.ui.statusbar);
        QCOMPARE(form.ui.statusbar->objectName(), QStringLiteral("statusbar"));
        // The status bar starts without a message.
        QCOMPARE(form.ui.statusbar->currentMessage(), QString());
    }

    // The form sets Preferred/Preferred but keeps whatever height-for-width
    // flag the window already had.
    // clang-format off
    void sizePolicyKeepsHeightForWidth_data() {
        QTest::addColumn<bool>("heightForWidth");
        QTest::newRow("set") << true;
        QTest::newRow("clear") << false;
    }
    // clang-format on

    void sizePolicyKeepsHeightForWidth()
    {
        // Runs once with the height-for-width flag set and once with it clear.
        QFETCH(bool, heightForWidth);
        QMainWindow window;
        // Starts from Fixed/Expanding with horizontal stretch 3, so each value setupUi writes
        // differs from the starting one and its effect shows.
        QSizePolicy before(QSizePolicy::Fixed, QSizePolicy::Expanding);
        before.setHorizontalStretch(3);
        before.setHeightForWidth(heightForWidth);
        window.setSizePolicy(before);

        Ui_MainWindow ui;
        ui.setupUi(&window);
        const QSizePolicy after = window.sizePolicy();
        // Only this flag must survive; the policies and the stretch must be overwritten, 3 turning
        // into 0.
        QCOMPARE(after.hasHeightForWidth(), heightForWidth);
        QCOMPARE(after.horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(after.verticalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(after.horizontalStretch(), 0);
    }

    // clang-format off
    void menus_data() {
        // The index doubles as the menu's position on the menu bar.
        QTest::addColumn<int>("position");
        for (int i = 0; i < int(std::size(menuRows)); ++i)
            QTest::newRow(menuRows[i].name) << i;
    }
    // clang-format on

    void menus()
    {
        QFETCH(int, position);
        const MenuRow &expected = menuRows[position];
        FormWindow form;

        // Each menu appears on the bar as an action whose menu() is the QMenu, one action per
        // MenuRow.
        const auto barEntries = form.ui.menubar->actions();
        QCOMPARE(barEntries.size(), int(std::size(menuRows)));
        // Position i on the bar must hold menuRows[i]; a reordered bar fails here.
        QMenu *menu = barEntries.at(position)->menu();
        QVERIFY(menu);
        QCOMPARE(menu, expected.member(form.ui));
        QCOMPARE(menu->objectName(), QString::fromLatin1(expected.name));
        QCOMPARE(menu->title(), QString::fromUtf8(expected.title));

        // Counts the rows that name this menu, separators included; for menuSetup that is 7.
        int entries = 0;
        for (const ActionRow &row : actionRows)
            entries += QLatin1String(row.menu) == QLatin1String(expected.name) ? 1 : 0;
        QCOMPARE(menu->actions().size(), entries);
    }

    // clang-format off
    void actions_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(actionRows)); ++i) {
            const ActionRow &r = actionRows[i];
            // Tags read like "menuFile 2", the menu and its 1-based position.
            QTest::addRow("%s %d", r.menu, r.position) << i;
        }
    }
    // clang-format on

    void actions()
    {
        QFETCH(int, row);
        const ActionRow &expected = actionRows[row];
        FormWindow form;

        // Found by objectName anywhere under the window, independently of the menu bar.
        auto menu = form.window.findChild<QMenu *>(QLatin1String(expected.menu));
        QVERIFY(menu);
        const auto entries = menu->actions();
        // Guards at() below, so an index past the end fails the test instead of running off the
        // list.
        QVERIFY(expected.position <= entries.size());
        QAction *action = entries.at(expected.position - 1);

        // Separator rows only need a separator at that position.
        if (!expected.name) {
            QVERIFY(action->isSeparator());
            return;
        }
        QVERIFY(!action->isSeparator());
        QCOMPARE(action->objectName(), QString::fromLatin1(expected.name));
        QCOMPARE(action, expected.member(form.ui));
        // The window owns the action, not the menu that displays it.
        QCOMPARE(action->parent(), &form.window);
        QCOMPARE(action->text(), QString::fromUtf8(expected.text));
        // PortableText yields the same form, such as "Ctrl+O", on every platform, unlike native
        // text.
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText),
                 QString::fromLatin1(expected.shortcut));
        // An empty shortcut string starts with the terminating zero, so no shortcut is expected;
        // otherwise exactly one.
        QCOMPARE(action->shortcuts().size(), *expected.shortcut ? 1 : 0);
        QCOMPARE(action->isCheckable(), expected.checkable);
        // The preferences decide the checks later; the form leaves them off.
        QVERIFY(!action->isChecked());
        // Every action must start enabled.
        QVERIFY(action->isEnabled());
    }

    // The window owns exactly the actions of the menus, each once.
    void windowOwnsTheActions()
    {
        // Direct children only, so any actions parented elsewhere are not counted.
        FormWindow form;
        QStringList owned;
        for (QAction *action :
             form.window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
            owned << action->objectName();
        QStringList expected;
        for (const ActionRow &row : actionRows) {
            if (row.name)
                expected << QString::fromLatin1(row.name);
        }
        // Both lists are sorted because findChildren order need not follow the table; a duplicate
        // name stays in the list and makes the comparison fail.
        owned.sort();
        expected.sort();
        QCOMPARE(owned, expected);
    }

    // clang-format off
    void resizeLeavesWidgetsInPlace_data() {
        // One size larger than 729 by 584, one smaller, and one wider but much flatter.
        QTest::addColumn<QSize>("size");
        QTest::newRow("larger") << QSize(1280, 960);
        QTest::newRow("smaller") << QSize(400, 300);
        QTest::newRow("wide and flat") << QSize(1100, 200);
    }
    // clang-format on

    void resizeLeavesWidgetsInPlace()
    {
        QFETCH(QSize, size);
        FormWindow form;
        form.window.show();
        // Exposed, not active, is enough here because no input is sent.
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));

        form.window.resize(size);
        // QTRY_COMPARE because the window system may apply the resize asynchronously.
        QTRY_COMPARE(form.window.size(), size);
        // Flushes the pending layout request so QMainWindow resizes the central widget before it
        // is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The window did lay out again: the central widget follows it.
        QCOMPARE(form.ui.centralwidget->width(), size.width());

        // Every widget must keep its table geometry at any window size; this holds because the
        // containers have no layouts.
        for (const WidgetRow &row : widgetRows) {
            QWidget *widget = form.widget(row.name);
            QVERIFY2(widget, row.name);
            QVERIFY2(widget->geometry() == row.geometry, row.name);
        }
    }

    // clang-format off
    void tabOrder_data() {
        // The key is stored as an int and cast back to Qt::Key when sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("expected");

        QStringList forward;
        for (const char *name : tabFields)
            forward << QString::fromLatin1(name);
        QStringList backward = forward;
        std::reverse(backward.begin(), backward.end());
        // Starting on the first field; one full round comes back to it.
        forward << forward.takeFirst();
        // Backward run: the reversed list PROJECT, COMMENTS, up to PRODUCT first becomes PRODUCT,
        // PROJECT, up to TITLE, then PRODUCT is moved to the end, so Shift+Tab from PRODUCT visits
        // PROJECT first and ends on PRODUCT.
        backward.prepend(backward.takeLast());
        backward << backward.takeFirst();

        // Both rows press the key as many times as the field list is long.
        QTest::newRow("Tab") << int(Qt::Key_Tab) << forward;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << backward;
    }
    // clang-format on

    void tabOrder()
    {
        QFETCH(int, key);
        QFETCH(QStringList, expected);
        FormWindow form;
        QVERIFY(form.showActive());
        // Focus can only land once the window is active, hence showActive before this call and
        // QTRY_COMPARE after it.
        form.ui.lineEdit_PRODUCT->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form.ui.lineEdit_PRODUCT);

        QStringList visited;
        for (int i = 0; i < expected.size(); ++i) {
            // The key goes to whichever widget has focus now, as a user's keystroke would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            QWidget *focus = QApplication::focusWidget();
            // Records a placeholder when focus is lost, so the final comparison shows where the
            // walk broke.
            visited << (focus ? focus->objectName() : QStringLiteral("<none>"));
        }
        // Any field skipped or repeated, or any widget outside tabFields reached, fails here.
        QCOMPARE(visited, expected);
    }

    // A click gives focus only to the fields that take it by mouse; clicks on
    // the program-filled fields, the options and the buttons leave the user's
    // field focused.
    void clickFocus_data() { widgets_data(); }

    // One row per widget, reusing the widgets table.
    void clickFocus()
    {
        QFETCH(int, row);
        const WidgetRow &clicked = widgetRow(row);
        FormWindow form;
        QVERIFY(form.showActive());

        // Starts from TITLE when PRODUCT itself is clicked, so a focus change stays observable.
        QLineEdit *start = form.ui.lineEdit_PRODUCT;
        if (QLatin1String(clicked.name) == QLatin1String("lineEdit_PRODUCT"))
            start = form.ui.lineEdit_TITLE;
        start->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), start);

        QWidget *target = form.widget(clicked.name);
        QVERIFY(target);
        // QTest clicks at the centre of the target widget.
        QTest::mouseClick(target, Qt::LeftButton);

        // lineEdit_EMAIL_CONFIRMATION has ClickFocus and expects to gain focus; lineEdit_LENGTH
        // has NoFocus, so focus must stay on the starting field.
        QWidget *expected = (clicked.focus & Qt::ClickFocus) ? target : start;
        QCOMPARE(QApplication::focusWidget(), expected);
    }

    // Every caption goes through the translation lookup under "MainWindow".
    void textsAreTranslatable()
    {
        // The translator is installed after the form is built, so only the retranslateUi call
        // below is recorded.
        FormWindow form;
        InstalledTranslator installed;
        form.ui.retranslateUi(&form.window);

        // The window title's source text; every lookup is expected under the "MainWindow" context.
        QStringList sources{QStringLiteral("MainWindow")};
        for (const WidgetRow &row : widgetRows) {
            // Rows with an empty caption are skipped since there is no text to translate.
            if (*row.caption)
                sources << QString::fromUtf8(row.caption);
        }
        for (const MenuRow &row : menuRows)
            sources << QString::fromUtf8(row.title);
        for (const ActionRow &row : actionRows) {
            if (!row.name)
                continue;
            sources << QString::fromUtf8(row.text);
            // Shortcut strings count as sources too, so a shortcut such as "Ctrl+O" can be
            // translated like a caption.
            if (*row.shortcut)
                sources << QString::fromLatin1(row.shortcut);
        }
        // Each expected source must have been looked up at least once; the failure message names
        // the missing text.
        for (const QString &source : sources) {
            QVERIFY2(installed.translator.seen.contains({QStringLiteral("MainWindow"), source}),
                     qPrintable(source));
        }
        // Without a translation the captions stay as they were.
        QCOMPARE(form.ui.checkBox_Mp4->text(), QStringLiteral(" Make Preview Mp4"));
    }

    // The translator lives only inside the block around setupUi, so the checks below see the
    // dialog with the translator already removed.
    void downloadDialog()
    {
        QDialog dialog;
        Ui_Dialog ui;
        {
            InstalledTranslator installed;
            ui.setupUi(&dialog);
            // Both the window title and the label text must be looked up under the "Dialog"
            // context.
            QVERIFY(installed.translator.seen.contains(
                {QStringLiteral("Dialog"), QStringLiteral("Dialog")}));
            QVERIFY(installed.translator.seen.contains(
                {QStringLiteral("Dialog"), QStringLiteral("downloading")}));
        }

        QCOMPARE(dialog.objectName(), QStringLiteral("Dialog"));
        // Fixed size of 324 by 89 with no layout, so nothing resizes the dialog.
        QCOMPARE(dialog.size(), QSize(324, 89));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
        QVERIFY(!dialog.layout());

        QVERIFY(ui.label_info);
        QCOMPARE(ui.label_info->objectName(), QStringLiteral("label_info"));
        QCOMPARE(QString::fromLatin1(ui.label_info->metaObject()->className()),
                 QStringLiteral("QLabel"));
        // The label sits directly on the dialog, not inside a container.
        QCOMPARE(ui.label_info->parentWidget(), &dialog);
        QCOMPARE(ui.label_info->geometry(), QRect(20, 30, 281, 21));
        QCOMPARE(ui.label_info->text(), QStringLiteral("downloading"));
        // The dialog must hold exactly one child widget, the label.
        QCOMPARE(childWidgetNames(&dialog), QStringList{QStringLiteral("label_info")});
    }
};

// Provides main: it creates the application object and runs TestForm's slots in declaration order.
QTEST_MAIN(TestForm)
#include "test_form.moc"
