/*
 * Checks the program's shipped resources: the safe-area overlay image, the PDF manual, the bundled
 * bold font, the application style sheet and the themes read by loadTheme. Helpers build file
 * paths and read files, compute WCAG luminance and contrast, collect Qt warnings, open up the
 * protected initStyleOption of four widget classes, build a small copy of the main window's form
 * and count opaque pixels across an overlay line. TestResources saves the application's palette,
 * style name and the converted overlay once in initTestCase. cleanup puts the style sheet, style
 * and palette back after every test, because loadTheme and setStyleSheet change state for the
 * whole application. Each data-driven test pairs a _data slot that adds rows with a slot that
 * reads them through QFETCH.
 */
#include "app/theme.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Only joins the directory from testenv::resourceDir() to the name with a slash; nothing checks
// that the file exists, so callers notice a missing file through an empty or null result.
QString resourcePath(const QString &name)
{
    return testenv::resourceDir() + QLatin1Char('/') + name;
}

// A file that cannot be opened gives an empty QByteArray, the same as an empty file, so callers
// test isEmpty or the expected header rather than the open itself.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// WCAG relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    // Turns a gamma-encoded channel in 0..1 into a linear value: small values are divided by
    // 12.92, the rest go through the 2.4 power curve; for example 0.5 gives (0.555 / 1.055)^2.4,
    // about 0.214.
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so white gives 1.0 and black gives 0.0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking max and min makes the argument order irrelevant; the result runs from 1 for equal
    // colours to 21 for white on black, (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Collects the warnings Qt prints while it is installed, passing them on.
class WarningCatcher
{
public:
    // The previous handler is kept twice: in the member, so the destructor can put it back, and in
    // the static, because handle is a plain function with no object to read it from.
    WarningCatcher()
    {
        s_caught.clear();
        m_previous = qInstallMessageHandler(&WarningCatcher::handle);
        s_previous = m_previous;
    }
    // The catcher must outlive everything whose warnings it should see; the tests declare it
    // before the MiniForm, so the form is destroyed first and warnings raised while it is torn
    // down are still caught.
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    QStringList caught() const { return s_caught; }

private:
    // Only warnings and critical messages are recorded, and every message is still passed on, so
    // test output and any earlier handler keep working while the catcher is installed.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            s_caught << message;
        if (s_previous)
            s_previous(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
    // These statics are shared by every WarningCatcher, so the list and the forwarding target
    // belong to the whole process and not to one instance.
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_caught;
};

// The protected style-option fillers, opened up to ask the style what room a
// widget leaves for its text.
struct LineEdit : QLineEdit
{
    using QLineEdit::initStyleOption;
};
struct PushButton : QPushButton
{
    using QPushButton::initStyleOption;
};
struct CheckBox : QCheckBox
{
    using QCheckBox::initStyleOption;
};
struct GroupBox : QGroupBox
{
    using QGroupBox::initStyleOption;
};

// A piece of the main window with the same kinds of widget, object names and
// fixed geometry, enough to see what the style sheet does to them.
struct MiniForm
{
    // The window owns the central widget and, through the parent chain, every widget made below,
    // so destroying a MiniForm deletes them all.
    QMainWindow window;
    QWidget *central = new QWidget;
    // These lists hold pointers that the form does not own; they stay valid only as long as window
    // lives.
    QList<LineEdit *> lineEdits;
    QList<PushButton *> buttons;
    QList<CheckBox *> checkBoxes;
    QList<GroupBox *> groupBoxes;
    QList<QLabel *> labels;
    QMenu *menu = nullptr;

    MiniForm()
    {
        // The child rectangles below are absolute positions inside the central widget, so this
        // size only has to be large enough to hold them.
        window.resize(729, 584);
        window.setCentralWidget(central);
        lineEdit("lineEdit_PRODUCT", QRect(140, 20, 331, 20), "Mars Delight");
        lineEdit("lineEdit_VERSION", QRect(140, 80, 41, 20), "12");
        lineEdit("lineEdit_DATE", QRect(390, 80, 81, 20), "31-12-2026");
        lineEdit("lineEdit_TC_IN", QRect(140, 110, 81, 20), "10:00:00:00");
        lineEdit("lineEdit_TC_OUT", QRect(390, 110, 81, 20), "23:59:59:24");
        lineEdit("lineEdit_LENGTH", QRect(272, 110, 41, 20), "120");
        lineEdit("lineEdit_VIDEO", QRect(140, 320, 331, 20), "/spots/Mars_Delight.mxf");

        button("pushButton_ShowInfo", QRect(490, 520, 91, 23), "Show Info");
        button("pushButton_Make", QRect(610, 520, 91, 23), "Make!");
        button("pushButton_PickVideo", QRect(490, 320, 111, 23), "Pick Video");
        button("pushButton_PickFile", QRect(490, 350, 111, 23), "Add Extra File");
        button("pushButton_ClearAll", QRect(610, 380, 91, 23), "Clear All");

        // Check boxes and the status label are given a group box as parent, so their rectangles
        // are in that box's coordinates; each sits at y = 20 or lower, which is what the title
        // check in fixedGeometryStillFits relies on.
        GroupBox *status = groupBox("groupBox_3", QRect(20, 500, 451, 41), "Status");
        label("info", status, QRect(10, 20, 411, 16), "Scanning loudness at: 00:00:20:00");
        GroupBox *audio = groupBox("groupBox", QRect(490, 10, 211, 91), "Audio properties:");
        checkBox("checkBox_LOW_LOUDNESS_LEVEL", audio, QRect(10, 30, 211, 17),
                 "Low Loudness (Intentionally)");
        checkBox("checkBox_MULTI_CHANNEL_AUDIO", audio, QRect(10, 60, 161, 17), "Multichannel");
        GroupBox *extra = groupBox("groupBox_4", QRect(490, 190, 211, 121), "Extra output:");
        checkBox("checkBox_Mp4", extra, QRect(10, 30, 161, 17), " Make Preview Mp4");
        checkBox("checkBox_OpenOutputFolder", extra, QRect(10, 90, 201, 17),
                 "Open output folder in finder");
        label("label", central, QRect(20, 20, 111, 16), "Product name:");
        label("label_logo", central, QRect(500, 415, 201, 81), "Your logo here");

        // The menu is made by the menu bar and owned by it; it is never opened, so the tests
        // polish and grab it on their own.
        menu = window.menuBar()->addMenu("Setup");
        menu->addAction("Pick FFmpeg");
        menu->addSeparator();
        QAction *hide = menu->addAction("Hide non-fatal errors");
        hide->setCheckable(true);
        hide->setChecked(true);
    }

    // Polishing applies the application style sheet without showing anything; findChildren is
    // recursive, so widgets inside the group boxes are polished too.
    void polish()
    {
        window.ensurePolished();
        for (QWidget *w : window.findChildren<QWidget *>())
            w->ensurePolished();
    }

    // Each factory makes the widget, gives it a parent that takes ownership, then sets name,
    // geometry and text and records it in the matching list.
    void lineEdit(const char *name, const QRect &geometry, const QString &text)
    {
        auto *w = new LineEdit;
        w->setParent(central);
        w->setObjectName(name);
        w->setGeometry(geometry);
        w->setText(text);
        lineEdits << w;
    }
    void button(const char *name, const QRect &geometry, const QString &text)
    {
        auto *w = new PushButton;
        w->setParent(central);
        w->setObjectName(name);
        w->setGeometry(geometry);
        w->setText(text);
        buttons << w;
    }
    GroupBox *groupBox(const char *name, const QRect &geometry, const QString &title)
    {
        auto *w = new GroupBox;
        w->setParent(central);
        w->setObjectName(name);
        w->setGeometry(geometry);
        w->setTitle(title);
        groupBoxes << w;
        return w;
    }
    // Unlike lineEdit and button, the parent is passed in, so check boxes can go into a group box.
    void checkBox(const char *name, QWidget *parent, const QRect &geometry, const QString &text)
    {
        auto *w = new CheckBox;
        w->setParent(parent);
        w->setObjectName(name);
        w->setGeometry(geometry);
        w->setText(text);
        checkBoxes << w;
    }
    void label(const char *name, QWidget *parent, const QRect &geometry, const QString &text)
    {
        // QLabel takes its parent in the constructor, so it needs no separate setParent.
        auto *w = new QLabel(text, parent);
        w->setObjectName(name);
        w->setGeometry(geometry);
        labels << w;
    }
};

// A missing style.css reads as an empty byte array and so becomes an empty string.
QString shippedStyleSheet()
{
    return QString::fromUtf8(readAll(resourcePath("style.css")));
}

// The error pointer is passed straight to loadTheme; the tests call it with nullptr as well as
// with a QString.
bool loadDarkTheme(QString *error)
{
    return loadTheme(resourcePath("themes"), QStringLiteral("dark"), error);
}

// Walks 2 * reach + 1 pixels straight across a line near the rounded nominal position: for a
// vertical line x varies while y stays at along, for a horizontal one the reverse. Only pixels
// with alpha of 128 or more are counted, raise maxAlpha and can clear allWhite; fainter pixels are
// skipped entirely. The caller sets allWhite to true and maxAlpha to 0 first, and the whole window
// must lie inside the image. Example: nominal 67.2 and reach 8 scan x = 59 to 75.
int opaqueCount(const QImage &image, Qt::Orientation lineDirection, double nominal, int along,
                int reach, bool *allWhite, int *maxAlpha)
{
    const int centre = static_cast<int>(std::lround(nominal));
    int count = 0;
    for (int pos = centre - reach; pos <= centre + reach; ++pos) {
        const QRgb px =
            lineDirection == Qt::Vertical ? image.pixel(pos, along) : image.pixel(along, pos);
        if (qAlpha(px) >= 128) {
            ++count;
            *maxAlpha = std::max(*maxAlpha, qAlpha(px));
            if (qRed(px) != 255 || qGreen(px) != 255 || qBlue(px) != 255)
                *allWhite = false;
        }
    }
    return count;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private:
    // Snapshots taken once at the start, before any test changes the application.
    QPalette m_palette;
    QString m_styleName;
    QImage m_overlay;

private slots:
    void initTestCase()
    {
        m_palette = QApplication::palette();
        // QStyleFactory::create matches keys without regard to case, so the style's object name is
        // enough to build the same style again.
        m_styleName = QApplication::style()->objectName();
        // Converting to ARGB32 lets the tests read 32-bit QRgb values with straight alpha through
        // pixel() and constScanLine; a missing file gives a null image, which
        // overlayIsFullHdWithAlpha reports.
        m_overlay = QImage(resourcePath("EBUr095.png")).convertToFormat(QImage::Format_ARGB32);
    }

    // Each test starts from the application as it came up.
    void cleanup()
    {
        // The sheet is cleared first and the palette set last, after setStyle, so the saved
        // palette is the one left in place.
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(m_styleName));
        QApplication::setPalette(m_palette);
    }

    // --- safe-area overlay ---------------------------------------------------

    void overlayIsFullHdWithAlpha()
    {
        // Loaded afresh rather than taken from m_overlay, because the conversion to ARGB32 would
        // add an alpha channel even if the file has none.
        const QImage raw(resourcePath("EBUr095.png"));
        QVERIFY2(!raw.isNull(), "EBUr095.png missing or unreadable");
        QCOMPARE(raw.size(), QSize(1920, 1080));
        QVERIFY(raw.hasAlphaChannel());
    }

    // clang-format off
    void overlayIsClearAt_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::newRow("centre") << QPoint(960, 540);
        // Four pixels right of the centre and three below it, so a small mark drawn around the
        // centre would be found.
        QTest::newRow("beside the centre") << QPoint(964, 543);
        QTest::newRow("top left corner") << QPoint(0, 0);
        QTest::newRow("top right corner") << QPoint(1919, 0);
        QTest::newRow("bottom left corner") << QPoint(0, 1079);
        QTest::newRow("bottom right corner") << QPoint(1919, 1079);
        // With the line positions from overlayLine_data, x = 30 lies outside the action edge at
        // 67, x = 82 between 67 and the graphics edge at 96, and x = 200 between 96 and the 4:3
        // edge at 312.
        QTest::newRow("outside action safe") << QPoint(30, 540);
        QTest::newRow("between action and graphics safe") << QPoint(82, 540);
        QTest::newRow("between 16:9 and 4:3 graphics safe") << QPoint(200, 540);
        QTest::newRow("picture area") << QPoint(700, 300);
        QTest::newRow("lower third") << QPoint(960, 900);
    }
    // clang-format on

    void overlayIsClearAt()
    {
        QFETCH(QPoint, point);
        // Clear means alpha exactly 0, not just faint.
        QCOMPARE(qAlpha(m_overlay.pixel(point)), 0);
    }

    // A thin, semi-opaque white line crosses each edge of the three areas.
    // clang-format off
    void overlayLine_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("nominal");
        QTest::addColumn<int>("along");
        const int v = Qt::Vertical, h = Qt::Horizontal;
        // The areas are 93% and 90% of the frame, centred: actionX = 1920 * 0.07 / 2 = 67.2,
        // actionY = 37.8, graphicsX = 96, graphicsY = 54.
        const double actionX = 1920 * (1 - 0.93) / 2, actionY = 1080 * (1 - 0.93) / 2;
        const double graphicsX = 1920 * (1 - 0.90) / 2, graphicsY = 1080 * (1 - 0.90) / 2;
        // A 4:3 picture 1080 high is 1440 wide, leaving 240 px on each side; its 90% area starts
        // 72 px further in, so cutX = 312.
        const double cutX = (1920 - 1440) / 2.0 + 1440 * (1 - 0.90) / 2;
        QTest::newRow("action safe left") << v << actionX << 540;
        QTest::newRow("action safe right") << v << 1920 - actionX << 540;
        QTest::newRow("action safe top") << h << actionY << 960;
        QTest::newRow("action safe bottom") << h << 1080 - actionY << 960;
        // y = 60 lies below the action-safe top at about 38, so this row checks that the left edge
        // also runs high up the frame.
        QTest::newRow("action safe left, high up") << v << actionX << 60;
        QTest::newRow("graphics safe left") << v << graphicsX << 540;
        QTest::newRow("graphics safe right") << v << 1920 - graphicsX << 540;
        QTest::newRow("graphics safe top") << h << graphicsY << 700;
        QTest::newRow("graphics safe bottom") << h << 1080 - graphicsY << 700;
        QTest::newRow("4:3 graphics safe left") << v << cutX << 540;
        QTest::newRow("4:3 graphics safe right") << v << 1920 - cutX << 540;
    }
    // clang-format on

    void overlayLine()
    {
        QFETCH(int, direction);
        QFETCH(double, nominal);
        QFETCH(int, along);
        bool allWhite = true;
        int maxAlpha = 0;
        // A reach of 8 scans 17 pixels, enough to find a line drawn a few pixels off its nominal
        // position.
        const int count = opaqueCount(m_overlay, Qt::Orientation(direction), nominal, along, 8,
                                      &allWhite, &maxAlpha);
        // The line must be one to three pixels wide, pure white and below full opacity, so the
        // picture shows through it.
        QVERIFY2(count >= 1, "no line near its edge");
        QVERIFY2(count <= 3, qPrintable(QString("line is %1 px wide").arg(count)));
        QVERIFY(allWhite);
        QVERIFY2(maxAlpha < 255, "line should let the picture through");
    }

    void overlayIsMostlyClearAndOnlyWhite()
    {
        // Counts every pixel with any alpha at all, a stricter test than the 128 threshold used by
        // opaqueCount.
        qint64 drawn = 0;
        for (int y = 0; y < m_overlay.height(); ++y) {
            // Depends on the ARGB32 conversion done in initTestCase, so each scan line is width
            // QRgb values.
            const QRgb *line = reinterpret_cast<const QRgb *>(m_overlay.constScanLine(y));
            for (int x = 0; x < m_overlay.width(); ++x) {
                if (qAlpha(line[x]) == 0)
                    continue;
                ++drawn;
                // QFAIL ends the test at the first coloured pixel found.
                if (qRed(line[x]) != 255 || qGreen(line[x]) != 255 || qBlue(line[x]) != 255)
                    QFAIL(qPrintable(QString("coloured pixel at %1,%2").arg(x).arg(y)));
            }
        }
        // Measured against a full HD frame; 3% of 2,073,600 pixels is about 62,200 drawn pixels at
        // most.
        const double share = double(drawn) / (1920.0 * 1080.0);
        QVERIFY2(share < 0.03, qPrintable(QString("%1 of the picture covered").arg(share)));
    }

    // --- manual --------------------------------------------------------------

    void manualIsACompletePdf()
    {
        const QByteArray pdf = readAll(resourcePath("manual.pdf"));
        QVERIFY2(pdf.startsWith("%PDF-"), "manual.pdf missing or not a PDF");
        // The size must lie between 20 KiB and 20 MiB.
        QVERIFY2(pdf.size() > 20 * 1024, qPrintable(QString("only %1 bytes").arg(pdf.size())));
        QVERIFY(pdf.size() < 20 * 1024 * 1024);
        // Trimmed because a file usually ends with a line break after %%EOF.
        QVERIFY2(pdf.trimmed().endsWith("%%EOF"), "PDF not finished");

        // Page objects, not the page tree ("/Type /Pages").
        const int pages = pdf.count("/Type /Page") - pdf.count("/Type /Pages");
        QVERIFY2(pages > 1, qPrintable(QString("%1 page(s)").arg(pages)));
    }

    // --- font ----------------------------------------------------------------

    void fontIsTheShippedMonoBold()
    {
        const QByteArray shipped = readAll(resourcePath("courbd.ttf"));
        const QByteArray source = readAll(QStringLiteral(KESTRUNE_MONO_BOLD_FONT));
        QVERIFY2(!source.isEmpty(), KESTRUNE_MONO_BOLD_FONT " missing");
        QVERIFY(shipped == source);
    }

    // --- style sheet ---------------------------------------------------------

    // The check below relies on Qt reporting a broken sheet only when a widget
    // is polished; make sure the catcher does see such a report.
    void brokenStyleSheetIsNoticed()
    {
        WarningCatcher catcher;
        // The extra closing brace and the unfinished last rule make the sheet impossible to parse.
        qApp->setStyleSheet(QStringLiteral("QLineEdit { color: red; } } QPushButton {"));
        MiniForm form;
        form.polish();
        // All caught messages are joined, so the report can appear anywhere among them.
        QVERIFY(catcher.caught().join('\n').contains("Could not parse application stylesheet"));
    }

    // clang-format off
    void shippedStyleSheetParses_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("system palette") << false;
        QTest::newRow("dark theme") << true;
    }
    // clang-format on

    void shippedStyleSheetParses()
    {
        QFETCH(bool, dark);
        const QString css = shippedStyleSheet();
        QVERIFY2(!css.trimmed().isEmpty(), "style.css missing or empty");
        WarningCatcher catcher;
        // The theme is loaded before the sheet is set, the same order the other sheet tests use.
        if (dark)
            QVERIFY(loadDarkTheme(nullptr));
        qApp->setStyleSheet(css);
        MiniForm form;
        form.polish();
        // Grabbing paints the window and the menu offscreen, so warnings raised only while drawing
        // are caught as well; the menu is grabbed on its own because it is never open inside the
        // window.
        form.menu->ensurePolished();
        (void)form.window.grab();
        (void)form.menu->grab();
        // Comparing with an empty list makes a failure print every caught warning.
        QCOMPARE(catcher.caught(), QStringList());
    }

    // The form's widgets have fixed sizes: the sheet's borders and padding
    // must leave room for a line of its text in each of them.
    void fixedGeometryStillFits_data() { shippedStyleSheetParses_data(); }

    void fixedGeometryStillFits()
    {
        QFETCH(bool, dark);
        if (dark)
            QVERIFY(loadDarkTheme(nullptr));
        qApp->setStyleSheet(shippedStyleSheet());
        MiniForm form;
        form.polish();

        for (LineEdit *w : form.lineEdits) {
            QStyleOptionFrame opt;
            w->initStyleOption(&opt);
            // SE_LineEditContents is the room left after the sheet's border and padding, in the
            // widget's own coordinates.
            const QRect contents = w->style()->subElementRect(QStyle::SE_LineEditContents, &opt, w);
            // QLineEdit keeps a pixel above and below the text, and two
            // pixels left and right of it.
            QVERIFY2(contents.height() >= w->fontMetrics().height() + 2,
                     qPrintable(QString("%1: %2 px for %3 px text")
                                    .arg(w->objectName())
                                    .arg(contents.height())
                                    .arg(w->fontMetrics().height())));
            // Each value of the mini form is one the field must show whole.
            QVERIFY2(contents.width() - 4 >= w->fontMetrics().horizontalAdvance(w->text()),
                     qPrintable(QString("%1: %2 px for \"%3\" (%4 px)")
                                    .arg(w->objectName())
                                    .arg(contents.width() - 4)
                                    .arg(w->text())
                                    .arg(w->fontMetrics().horizontalAdvance(w->text()))));
        }
        // A button's contents must hold its text on one line with no margin; the style adds none
        // of its own here.
        for (PushButton *w : form.buttons) {
            QStyleOptionButton opt;
            w->initStyleOption(&opt);
            const QRect contents =
                w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
            const QFontMetrics fm = w->fontMetrics();
            QVERIFY2(contents.height() >= fm.height() &&
                         contents.width() >= fm.horizontalAdvance(w->text()),
                     qPrintable(QString("%1: %2x%3 px for \"%4\" (%5x%6 px)")
                                    .arg(w->objectName())
                                    .arg(contents.width())
                                    .arg(contents.height())
                                    .arg(w->text())
                                    .arg(fm.horizontalAdvance(w->text()))
                                    .arg(fm.height())));
        }
        // The indicator and the text line must each fit the fixed height, such as 17 px, and the
        // text must fit beside the indicator.
        for (CheckBox *w : form.checkBoxes) {
            QStyleOptionButton opt;
            w->initStyleOption(&opt);
            const QRect indicator =
                w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, w);
            const QRect contents = w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, w);
            const QFontMetrics fm = w->fontMetrics();
            QVERIFY2(indicator.height() <= w->height() && fm.height() <= w->height(),
                     qPrintable(w->objectName()));
            QVERIFY2(contents.width() >= fm.horizontalAdvance(w->text()),
                     qPrintable(w->objectName()));
        }
        // SC_GroupBoxLabel gives the title's rectangle in the box's coordinates, so its bottom can
        // be compared directly with the children's y = 20.
        for (GroupBox *w : form.groupBoxes) {
            QStyleOptionGroupBox opt;
            w->initStyleOption(&opt);
            const QRect title =
                w->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, w);
            // The form's first child in a box sits at y = 20.
            QVERIFY2(
                title.bottom() < 20,
                qPrintable(
                    QString("%1: title reaches y = %2").arg(w->objectName()).arg(title.bottom())));
            QVERIFY(title.width() >= w->fontMetrics().horizontalAdvance(w->title()));
        }
        // Labels are checked only for height; their width is not measured.
        for (QLabel *w : form.labels)
            QVERIFY2(w->fontMetrics().height() <= w->height(), qPrintable(w->objectName()));
    }

    // --- dark theme ----------------------------------------------------------

    void darkThemeLoads()
    {
        // Starts non-empty to show that a successful load clears the error string.
        QString error = QStringLiteral("stale");
        QVERIFY2(loadDarkTheme(&error), qPrintable(error));
        QVERIFY(error.isEmpty());
        const QPalette p = QApplication::palette();
        // Compares the whole palette with the one the application started with.
        QVERIFY(p != m_palette);
        // Lightness runs from 0 to 255: the backgrounds must stay under 80 and the text above 180.
        QVERIFY(p.color(QPalette::Window).lightness() < 80);
        QVERIFY(p.color(QPalette::Base).lightness() < 80);
        QVERIFY(p.color(QPalette::WindowText).lightness() > 180);
        QVERIFY(p.color(QPalette::Text).lightness() > 180);
    }

    // clang-format off
    void darkThemeContrast_data()
    {
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("foreground");
        QTest::addColumn<double>("minimum");
        // 4.5 is the WCAG AA minimum for normal text and 3.0 is used for placeholder text; the
        // last rows need only enough difference to be seen, not to be read.
        QTest::newRow("window text") << int(QPalette::Window) << int(QPalette::WindowText) << 4.5;
        QTest::newRow("field text") << int(QPalette::Base) << int(QPalette::Text) << 4.5;
        QTest::newRow("quiet field text")
            << int(QPalette::AlternateBase) << int(QPalette::Text) << 4.5;
        QTest::newRow("button text") << int(QPalette::Button) << int(QPalette::ButtonText) << 4.5;
        QTest::newRow("selected text")
            << int(QPalette::Highlight) << int(QPalette::HighlightedText) << 4.5;
        QTest::newRow("menu selection") << int(QPalette::Window) << int(QPalette::Highlight) << 1.3;
        QTest::newRow("placeholder")
            << int(QPalette::Base) << int(QPalette::PlaceholderText) << 3.0;
        QTest::newRow("borders show") << int(QPalette::Window) << int(QPalette::Mid) << 1.8;
    }
    // clang-format on

    void darkThemeContrast()
    {
        QFETCH(int, background);
        QFETCH(int, foreground);
        QFETCH(double, minimum);
        // Every row loads the theme again, because cleanup restored the startup palette after the
        // previous row.
        QVERIFY(loadDarkTheme(nullptr));
        const QPalette p = QApplication::palette();
        const double ratio = contrast(p.color(QPalette::ColorRole(background)),
                                      p.color(QPalette::ColorRole(foreground)));
        QVERIFY2(ratio >= minimum, qPrintable(QString("contrast %1").arg(ratio)));
    }

    // Rendered with the theme and the sheet together: the sheet must not paint
    // a light background under the theme's light text, or the reverse.
    // clang-format off
    void darkThemeWithStyleSheetIsReadable_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QPoint>("backgroundAt");
        QTest::addColumn<QRect>("textArea");
        // Coordinates are in the widget's own pixels: backgroundAt must land on plain background
        // inside the frame and clear of the text, and textArea must cover where the text is drawn.
        QTest::newRow("line edit") << "lineEdit_PRODUCT" << QPoint(320, 10) << QRect(4, 4, 200, 12);
        QTest::newRow("program-filled line edit")
            << "lineEdit_VIDEO" << QPoint(320, 10) << QRect(4, 4, 200, 12);
        QTest::newRow("button") << "pushButton_ShowInfo" << QPoint(4, 11) << QRect(8, 4, 75, 15);
        QTest::newRow("make button") << "pushButton_Make" << QPoint(4, 11) << QRect(8, 4, 75, 15);
        QTest::newRow("check box")
            << "checkBox_LOW_LOUDNESS_LEVEL" << QPoint(208, 8) << QRect(22, 0, 150, 17);
        QTest::newRow("status line") << "info" << QPoint(405, 8) << QRect(0, 0, 200, 16);
    }
    // clang-format on

    void darkThemeWithStyleSheetIsReadable()
    {
        QFETCH(QString, widget);
        QFETCH(QPoint, backgroundAt);
        QFETCH(QRect, textArea);
        QVERIFY(loadDarkTheme(nullptr));
        qApp->setStyleSheet(shippedStyleSheet());
        MiniForm form;
        form.polish();
        auto *w = form.window.findChild<QWidget *>(widget);
        QVERIFY(w);

        // Renders the widget offscreen, so the pixels show the theme and the sheet together.
        const QImage image = w->grab().toImage();
        const QColor background = image.pixelColor(backgroundAt);
        QVERIFY2(luminance(background) < 0.1,
                 qPrintable(QString("background %1 is not dark").arg(background.name())));
        // Starts at 1.0, the lowest possible ratio, and keeps the largest ratio in the area, so
        // the best-contrasted text pixel decides; anti-aliased edges cannot fail the test.
        double best = 1.0;
        for (int y = textArea.top(); y <= textArea.bottom(); ++y) {
            for (int x = textArea.left(); x <= textArea.right(); ++x)
                best = std::max(best, contrast(background, image.pixelColor(x, y)));
        }
        QVERIFY2(best >= 4.5, qPrintable(QString("text contrast only %1").arg(best)));
    }

    void themeOverridesOnlyWhatItNames()
    {
        // QTemporaryDir removes the folder and its files when it goes out of scope.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("plain"));
        QFile file(dir.filePath("plain/palette.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Names Window only in "palette" and WindowText only in "disabled"; the checks below
        // expect "palette" to reach every colour group, unnamed roles to keep their values, and a
        // theme without "style" to leave the style alone.
        file.write("{\"palette\": {\"Window\": \"#102030\"}, \"disabled\": {\"WindowText\": "
                   "\"#405060\"}}");
        file.close();

        // Read before the load so the unchanged role can be compared afterwards.
        const QColor activeText =
            QApplication::palette().color(QPalette::Active, QPalette::WindowText);
        QString error;
        QVERIFY2(loadTheme(dir.path(), "plain", &error), qPrintable(error));
        const QPalette p = QApplication::palette();
        QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor("#102030"));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Window), QColor("#102030"));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::WindowText), QColor("#405060"));
        QCOMPARE(p.color(QPalette::Active, QPalette::WindowText), activeText);
        QCOMPARE(QApplication::style()->objectName(), m_styleName);
    }

    // Every failure says why and leaves the application as it was.
    // clang-format off
    void themeFailure_data()
    {
        QTest::addColumn<QString>("themesDir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        // Valid JSON, used in rows where the failure must come from something other than the
        // file's contents.
        const QByteArray good = "{\"style\": \"Fusion\", \"palette\": {\"Window\": \"#000000\"}}";
        // An empty folder creates no theme folder, and "missing" names a path under the root that
        // is never created.
        QTest::newRow("no themes folder") << "missing"
                                          << "dark"
                                          << "" << QByteArray() << "no themes folder";
        QTest::newRow("no such theme") << "themes"
                                       << "dark"
                                       << "light" << good << "no theme \"dark\"";
        QTest::newRow("no palette file") << "themes"
                                         << "dark"
                                         << "dark" << QByteArray() << "cannot read";
        QTest::newRow("not JSON") << "themes"
                                  << "dark"
                                  << "dark" << QByteArray("{\"palette\": {\"Window\": \"#000000\"")
                                  << "at offset";
        QTest::newRow("array") << "themes"
                               << "dark"
                               << "dark" << QByteArray("[1, 2]") << "not an object";
        QTest::newRow("no palette") << "themes"
                                    << "dark"
                                    << "dark" << QByteArray("{\"style\": \"Fusion\"}")
                                    << "\"palette\" is missing or not an object";
        QTest::newRow("palette is a list") << "themes"
                                           << "dark"
                                           << "dark" << QByteArray("{\"palette\": [\"#000000\"]}")
                                           << "\"palette\" is missing or not an object";
        QTest::newRow("unknown role")
            << "themes"
            << "dark"
            << "dark"
            << QByteArray("{\"palette\": {\"Window\": \"#000000\", \"Windw\": \"#ffffff\"}}")
            << "unknown colour role \"Windw\"";
        QTest::newRow("short colour")
            << "themes"
            << "dark"
            << "dark" << QByteArray("{\"palette\": {\"Window\": \"#12\"}}")
            << "\"Window\" in \"palette\" is not a colour";
        QTest::newRow("colour as number") << "themes"
                                          << "dark"
                                          << "dark" << QByteArray("{\"palette\": {\"Window\": 12}}")
                                          << "\"Window\" in \"palette\" is not a colour";
        QTest::newRow("bad disabled colour")
            << "themes"
            << "dark"
            << "dark"
            << QByteArray(
                   "{\"palette\": {\"Window\": \"#000000\"}, \"disabled\": {\"Text\": \"nope\"}}")
            << "\"Text\" in \"disabled\" is not a colour";
        QTest::newRow("inactive not an object")
            << "themes"
            << "dark"
            << "dark" << QByteArray("{\"palette\": {}, \"inactive\": \"#000000\"}")
            << "\"inactive\" is missing or not an object";
        QTest::newRow("unknown style")
            << "themes"
            << "dark"
            << "dark"
            << QByteArray("{\"style\": \"NoSuchStyle\", \"palette\": {\"Window\": \"#000000\"}}")
            << "style \"NoSuchStyle\" is not available";
        // root/themes/../themes/dark resolves to the folder holding the good file, so only the
        // check on the name itself can reject it.
        QTest::newRow("name outside the folder") << "themes"
                                                 << "../themes/dark"
                                                 << "dark" << good << "is not a theme name";
        QTest::newRow("empty name") << "themes"
                                    << ""
                                    << "dark" << good << "is not a theme name";
    }
    // clang-format on

    void themeFailure()
    {
        QFETCH(QString, themesDir);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);

        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("themes"));
        // A null json writes no file at all, while QByteArray("") would write an empty one; the
        // "no palette file" row depends on that difference.
        if (!folder.isEmpty()) {
            QVERIFY(QDir(root.filePath("themes")).mkpath(folder));
            if (!json.isNull()) {
                QFile file(root.filePath("themes/" + folder + "/palette.json"));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(json);
            }
        }

        // Captured so the test can show that a failed load leaves the palette as it was; the style
        // name is compared with the startup style that cleanup restores.
        const QPalette before = QApplication::palette();
        QString error;
        QVERIFY(!loadTheme(root.filePath(themesDir), name, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(QApplication::palette() == before);
        QCOMPARE(QApplication::style()->objectName(), m_styleName);
        // The reason is optional.
        QVERIFY(!loadTheme(root.filePath(themesDir), name, nullptr));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot in order; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
