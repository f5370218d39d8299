// The main window's arrangement: it grows and the views take the room, it
// fits a laptop's screen at a high resolution, its options never overlap,
// and what the user arranged comes back at the next start.
// CMake runs some cases again on a 1366 x 768 screen at 144 dpi and a
// screen at 192 dpi (offscreen-*.json), and at a scale factor of 2.
#include "../support.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>

using namespace pelto;
using testing::Env;

namespace {

QSize designSize() {
    return QSize(twipsToPixelsX(kFormWidthTwips), twipsToPixelsY(kFormHeightTwips));
}

// A drag with the left button, as a hand makes it.
void drag(QWidget* w, QPoint from, QPoint to) {
    // Positions on the screen: the widget may move under the pointer.
    const QPoint start = w->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, start, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    QPoint at = start;
    for (int step = 1; step <= 4; ++step) {
        at = start + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(at), at, Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(w, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, w->mapFromGlobal(at), at, Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}

// Drags the handle between a splitter's two panes by `by` pixels.
void dragSplitter(QSplitter* s, int by) {
    QSplitterHandle* h = s->handle(1);
    const QPoint mid(h->width() / 2, h->height() / 2);
    drag(h, mid, mid + (s->orientation() == Qt::Horizontal ? QPoint(by, 0) : QPoint(0, by)));
}

// Drags the right edge of a grid column's heading by `by` pixels.
void dragColumnEdge(Grid* g, int col, int by) {
    QHeaderView* h = g->horizontalHeader();
    const QPoint edge(h->sectionViewportPosition(col) + h->sectionSize(col) - 1, h->height() / 2);
    drag(h->viewport(), edge, edge + QPoint(by, 0));
}

QList<int> columnWidths(FormMain& w) {
    QList<int> widths;
    for (const Column c :
         {Column::Name, Column::Type, Column::Path, Column::Size, Column::Modified})
        widths << w.FileGrid->horizontalHeader()->sectionSize(int(c));
    return widths;
}

// Every control shown in the options frame, by its place in the window.
QList<QWidget*> optionControls(FormMain& w) {
    QList<QWidget*> controls;
    for (QWidget* c : w.FrameOptions->findChildren<QWidget*>())
        if (c->isVisibleTo(&w) && c != w.FrameMoreCriteria && c->parentWidget() != nullptr &&
            !qobject_cast<QLineEdit*>(c->parentWidget()))
            controls << c;
    return controls;
}

QRect inWindow(FormMain& w, QWidget* c) {
    return QRect(c->mapTo(&w, QPoint(0, 0)), c->size());
}

// What a user would see wrong in the options frame: two controls on top of
// each other, a caption cut short, a control outside the frame.
QStringList optionFaults(FormMain& w) {
    QStringList faults;
    const QList<QWidget*> controls = optionControls(w);
    const QRect frame = inWindow(w, w.FrameOptions);
    for (int i = 0; i < controls.size(); ++i) {
        QWidget* a = controls[i];
        const QRect ra = inWindow(w, a);
        if (!frame.contains(ra)) faults << a->objectName() + " outside the frame";
        if (auto* b = qobject_cast<QPushButton*>(a)) {
            // A push button's hint asks for more room than its caption needs.
            const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
            if (b->width() < text.width() + 2 || b->height() < text.height())
                faults << b->objectName() + " cut";
        } else if (qobject_cast<QAbstractButton*>(a) || qobject_cast<QLabel*>(a)) {
            const QSize hint = a->sizeHint();
            if (a->width() < hint.width() || a->height() < hint.height())
                faults << QString("%1 cut: %2x%3 < %4x%5")
                              .arg(a->objectName())
                              .arg(a->width())
                              .arg(a->height())
                              .arg(hint.width())
                              .arg(hint.height());
        }
        for (int j = i + 1; j < controls.size(); ++j)
            if (ra.intersects(inWindow(w, controls[j])))
                faults << a->objectName() + " overlaps " + controls[j]->objectName();
    }
    return faults;
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartAsDesigned();
    void growsWithTheWindow();
    void fitsALaptop();
    void nothingOverlaps_data();
    void nothingOverlaps();
    void arrangementComesBack_data();
    void arrangementComesBack();
    void unusableFileGivesFirstStart_data();
    void unusableFileGivesFirstStart();
    void widthsFromBeforeTheModifiedColumn();
    void lineWidthComesBack();
    void moreCriteria();
};

// The first start has the designed size and places, with the views below
// the folder tree and the options.
void TestLayout::firstStartAsDesigned() {
    Env env;
    FormMain& w = env.start();
    QCOMPARE(w.size(), designSize());
    // Within a few pixels: the frame's own border takes part of the margins.
    auto near = [](int got, int twips) {
        return std::abs(got - twipsToPixelsX(twips)) <= std::max(4, twipsToPixelsX(60));
    };
    QVERIFY2(near(inWindow(w, w.FrameOptions).x(), 7080),
             qPrintable(QString::number(w.FrameOptions->x())));
    QVERIFY(near(inWindow(w, w.TreeViewResults).x(), 8160));
    QVERIFY2(near(w.TextAND->width(), 3375), qPrintable(QString::number(w.TextAND->width())));
    QVERIFY(near(inWindow(w, w.TextAND).x() - inWindow(w, w.FrameOptions).x(), 960));
    QVERIFY(inWindow(w, w.FileGrid).top() >= inWindow(w, w.FrameOptions).bottom());
    // The views start where designed, below the row that opens more criteria.
    const int more = w.CommandMoreCriteria->height() + twipsToPixelsY(225);
    QVERIFY(std::abs(inWindow(w, w.FileGrid).top() - more - twipsToPixelsY(2760)) <=
            twipsToPixelsY(240));
    QCOMPARE(inWindow(w, w.statusBar).bottom(), w.height() - 1);
    // More criteria (the text inside files) are there to open, closed at first.
    QVERIFY(w.CommandMoreCriteria->isVisible());
    QVERIFY(!w.CommandMoreCriteria->isChecked());
    QVERIFY(!w.TextContains->isVisible());
    QVERIFY(!w.ComboModified->isVisible());
    QVERIFY(optionFaults(w).isEmpty());
    QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);
}

void TestLayout::growsWithTheWindow() {
    Env env;
    FormMain& w = env.start();
    const QSize grid = w.FileGrid->size(), results = w.TreeViewResults->size();
    const int optionsHeight = w.FrameOptions->height();
    const QList<int> columns = columnWidths(w);
    QHeaderView* heading = w.FileGrid->horizontalHeader();
    const int room = w.FileGrid->viewport()->width() - heading->length();
    QVERIFY(room >= 0);
    w.resize(1500, 1000);
    QTRY_COMPARE(w.size(), QSize(1500, 1000));
    QTRY_VERIFY(w.FileGrid->width() >= grid.width() + 200);
    // Name and Path take the grid's new room, 3 to 4; the others keep theirs.
    const QList<int> wider = columnWidths(w);
    QCOMPARE(w.FileGrid->viewport()->width() - heading->length(), room);
    QVERIFY(wider[0] - columns[0] >= 80);
    QVERIFY(std::abs(4 * (wider[0] - columns[0]) - 3 * (wider[2] - columns[2])) <= 8);
    for (int i : {1, 3, 4}) QCOMPARE(wider[i], columns[i]);
    QVERIFY(w.FileGrid->height() >= grid.height() + 150);
    QVERIFY(w.TreeViewResults->width() > results.width());
    QCOMPARE(w.TreeViewResults->height(), w.FileGrid->height());
    QCOMPARE(w.FrameOptions->height(), optionsHeight);
    QVERIFY(w.TextAND->width() > twipsToPixelsX(3375)); // the boxes grow with the frame
    QCOMPARE(inWindow(w, w.TreeViewResults).right(), w.width() - 1);
    QCOMPARE(inWindow(w, w.statusBar).bottom(), w.height() - 1);
    QVERIFY(std::abs(w.statusBar->panelLabel(3)->geometry().right() - w.width()) <= 8);
    QVERIFY(optionFaults(w).isEmpty());
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    // Back to its first size: they give back what the columns would overflow.
    w.showNormal();
    w.resize(designSize());
    QTRY_COMPARE(w.size(), designSize());
    QTRY_VERIFY(heading->length() <= w.FileGrid->viewport()->width());
    QVERIFY(heading->length() >= w.FileGrid->viewport()->width() - room);
}

// At 144 dpi the window fits a 1366 x 768 laptop's screen less a panel.
// Measured in the screen's own pixels, at whatever resolution the test runs.
void TestLayout::fitsALaptop() {
    Env env;
    FormMain& w = env.start();
    const double dpi = w.screen()->logicalDotsPerInch() * w.devicePixelRatio();
    const QSize least = w.minimumSize() * w.devicePixelRatio() * 144.0 / dpi;
    QVERIFY2(least.width() <= 1366 && least.height() <= 740,
             qPrintable(QString("%1 x %2 at 144 dpi (%3 dpi here)")
                            .arg(least.width())
                            .arg(least.height())
                            .arg(dpi)));
    // At that size it is still whole.
    w.resize(w.minimumSize());
    QTRY_COMPARE(w.size(), w.minimumSize());
    QVERIFY(w.FileGrid->height() > 2 * w.FileGrid->horizontalHeader()->height());
    QVERIFY(w.TreeViewResults->width() > 0);
    const QStringList faults = optionFaults(w);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
}

void TestLayout::nothingOverlaps_data() {
    QTest::addColumn<QSize>("size"); // empty: as it opens
    QTest::newRow("first start") << QSize();
    QTest::newRow("narrow") << QSize(1, 1);
    QTest::newRow("large") << QSize(1900, 1300);
}

// The options keep their captions whole and apart at any size and resolution.
void TestLayout::nothingOverlaps() {
    QFETCH(QSize, size);
    Env env;
    FormMain& w = env.start();
    if (!size.isEmpty()) {
        w.resize(size);
        QTRY_COMPARE(w.size(), size.expandedTo(w.minimumSize()));
    }
    const QStringList faults = optionFaults(w);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    // The check boxes one below the other, in their order.
    const CheckBox* boxes[] = {w.CheckFindDir, w.CheckRecursive,
                               w.CheckAbbr,    w.CheckListFilesinGoodDirs,
                               w.CheckHidden,  w.CheckMinTray};
    for (size_t i = 0; i + 1 < std::size(boxes); ++i)
        QVERIFY(boxes[i]->geometry().bottom() < boxes[i + 1]->y());
}

void TestLayout::arrangementComesBack_data() {
    QTest::addColumn<bool>("maximised");
    QTest::newRow("normal") << false;
    QTest::newRow("maximised") << true;
}

// The window's size and place, the splitters and the column widths come
// back at the next start, maximised or not.
void TestLayout::arrangementComesBack() {
    QFETCH(bool, maximised);
    Env env;
    QSize size;
    QPoint place;
    int tree, grid, top;
    QList<int> columns;
    {
        FormMain& w = env.start();
        w.setGeometry(QRect(90, 70, 1300, 900));
        QTRY_COMPARE(w.size(), QSize(1300, 900));
        const int tree0 = w.TreeViewFolders->width(), top0 = w.FrameOptions->height();
        dragSplitter(w.SplitterTop, -120);
        dragSplitter(w.SplitterResults, 150);
        dragSplitter(w.SplitterMain, 60);
        const QList<int> columns0 = columnWidths(w);
        dragColumnEdge(w.FileGrid, 2, 90);
        dragColumnEdge(w.FileGrid, 0, -30);
        dragColumnEdge(w.FileGrid, int(Column::Modified), 40);
        // Each drag moved what it should.
        QCOMPARE(w.TreeViewFolders->width(), tree0 - 120);
        QCOMPARE(w.FrameOptions->height(), top0 + 60);
        QCOMPARE(columnWidths(w)[2], columns0[2] + 90);
        QCOMPARE(columnWidths(w)[0], columns0[0] - 30);
        QCOMPARE(columnWidths(w)[4], columns0[4] + 40);
        size = w.size();
        place = w.geometry().topLeft();
        tree = w.TreeViewFolders->width();
        grid = w.FileGrid->width();
        top = w.FrameOptions->height();
        columns = columnWidths(w);
        if (maximised) {
            w.showMaximized();
            QTRY_VERIFY(w.isMaximized());
        }
        QVERIFY(w.close());
    }
    QVERIFY(QFile::exists(env.dataFile("window.ini")));
    QCOMPARE(testing::readText(env.dataFile("prefs.dat")), QByteArray("11111\r\n"));

    FormMain& w = env.start(); // a new window over the same data folder
    QCOMPARE(w.isMaximized(), maximised);
    if (maximised) {
        w.showNormal();
        QTRY_VERIFY(!w.isMaximized());
    }
    QTRY_COMPARE(w.size(), size);
    QCOMPARE(w.geometry().topLeft(), place);
    QCOMPARE(w.TreeViewFolders->width(), tree);
    QCOMPARE(w.FileGrid->width(), grid);
    QCOMPARE(w.FrameOptions->height(), top);
    QCOMPARE(columnWidths(w), columns);
}

// A window.ini written before the Modified column keeps four widths: they
// still come back, and Modified starts as at a first start.
void TestLayout::widthsFromBeforeTheModifiedColumn() {
    Env env;
    testing::writeText(env.dataFile("window.ini"), "[Grid]\ncolumnWidths=2000 500 3000 1000\n");
    FormMain& w = env.start();
    QCOMPARE(w.FileGrid->ColWidth(0), 2000);
    QCOMPARE(w.FileGrid->ColWidth(1), 500);
    QCOMPARE(w.FileGrid->ColWidth(2), 3000);
    QCOMPARE(w.FileGrid->ColWidth(3), 1000);
    QVERIFY(w.FileGrid->ColWidth(int(Column::Modified)) >= 1842);
    QCOMPARE(w.FileGrid->ColWidth(int(Column::ModifiedTime)), 0);
    QVERIFY(w.close());
}

// The Line column, shown only by a search of contents, keeps the width the
// user gave it while a search of names hides it, and at the next start.
void TestLayout::lineWidthComesBack() {
    Env env;
    const QString r = env.root();
    testing::writeText(r + "a.txt", "one line\n");
    const int line = int(Column::Line);
    auto width = [](FormMain& w, int col) {
        return w.FileGrid->horizontalHeader()->sectionSize(col);
    };
    int dragged = 0;
    {
        FormMain& w = env.startOn(r, "11000");
        w.resize(1800, 900);
        QTRY_COMPARE(w.width(), 1800);
        w.TextContains->setText("line");
        testing::runSearch(w);
        const int first = width(w, line);
        QCOMPARE(first, width(w, int(Column::Path)));
        dragColumnEdge(w.FileGrid, line, -70);
        dragged = width(w, line);
        QCOMPARE(dragged, first - 70);
        w.TextContains->clear();
        testing::runSearch(w);
        QCOMPARE(width(w, line), 0);
        w.TextContains->setText("line");
        testing::runSearch(w);
        QCOMPARE(width(w, line), dragged);
        w.TextContains->clear();
        testing::runSearch(w);
        QVERIFY(w.close());
    }
    FormMain& w = env.start();
    QCOMPARE(width(w, line), 0);
    w.TextContains->setText("line");
    testing::runSearch(w);
    QCOMPARE(width(w, line), dragged);
}

void TestLayout::unusableFileGivesFirstStart_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("sizeKept"); // the rest of the file is sound
    QTest::newRow("binary") << QByteArray("\x00\x01\xff[\x80=\n\x00\x00", 9) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("values that cannot be")
        << QByteArray("[Window]\ngeometry=@Rect(10 10 -5 99999999)\n"
                      "[Splitters]\nSplitterTop=0 0\nSplitterMain=a b\nSplitterResults=1 2 3\n"
                      "[Grid]\ncolumnWidths=10 20 x 40\n")
        << false;
    QTest::newRow("off every screen")
        << QByteArray("[Window]\ngeometry=@Rect(-9000 -9000 1100 800)\n") << true;
}

// A damaged or strange file gives the first start's arrangement, centred.
void TestLayout::unusableFileGivesFirstStart() {
    QFETCH(QByteArray, file);
    QFETCH(bool, sizeKept);
    Env env;
    testing::writeText(env.dataFile("window.ini"), file);
    FormMain& w = env.start();
    QCOMPARE(w.size(), sizeKept ? QSize(1100, 800) : designSize());
    const QPoint off = w.frameGeometry().center() - QRect(0, 0, 2560, 1600).center();
    QVERIFY(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1);
    QCOMPARE(w.FileGrid->ColWidth(0), 1727);
    // Modified as wide as a date and time takes, from the path's share.
    QCOMPARE(w.FileGrid->ColWidth(2) + w.FileGrid->ColWidth(int(Column::Modified)), 2303 + 1842);
    if (!sizeKept) QVERIFY(std::abs(w.TreeViewFolders->width() - twipsToPixelsX(6975)) <= 1);
    QVERIFY(env.messages.isEmpty());
    QVERIFY(w.close());
}

// A row of criteria is a label and a box added to LayoutMoreCriteria: the
// user opens it below the size bounds, lined up with ALL, NONE and ANY, and
// it stays open at the next start.
void TestLayout::moreCriteria() {
    Env env;
    auto addRow = [](FormMain& w) {
        auto* label = new QLabel(QStringLiteral("Owner"));
        label->setObjectName("LabelOwner");
        auto* box = new QLineEdit;
        box->setObjectName("TextOwner");
        const int row = w.LayoutMoreCriteria->rowCount();
        w.LayoutMoreCriteria->addWidget(label, row, 0);
        w.LayoutMoreCriteria->addWidget(box, row, 1);
        return box;
    };
    {
        FormMain& w = env.start();
        QLineEdit* box = addRow(w);
        QTRY_VERIFY(w.CommandMoreCriteria->isVisible());
        // The top row makes room for it.
        QTRY_VERIFY(w.FrameOptions->height() >= w.FrameOptions->minimumSizeHint().height());
        QVERIFY(inWindow(w, w.FileGrid).top() > inWindow(w, w.CommandMoreCriteria).bottom());
        const int gridTop = inWindow(w, w.FileGrid).top();
        QVERIFY(!box->isVisible());
        QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
        QTRY_VERIFY(box->isVisible());
        QTRY_COMPARE(inWindow(w, box).left(), inWindow(w, w.TextAND).left());
        QTRY_COMPARE(inWindow(w, box).right(), inWindow(w, w.TextAND).right());
        QVERIFY(inWindow(w, box).top() > inWindow(w, w.TextMin).bottom());
        QTRY_VERIFY(inWindow(w, w.FileGrid).top() > gridTop);
        const QStringList faults = optionFaults(w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        // Closed again, the views have their room back.
        QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
        QTRY_VERIFY(!box->isVisible());
        QTRY_COMPARE(inWindow(w, w.FileGrid).top(), gridTop);
        QTest::mouseClick(w.CommandMoreCriteria, Qt::LeftButton);
        QVERIFY(w.close());
    }
    // The rows are there before the window loads, as the window makes them.
    env.form = std::make_unique<FormMain>();
    QLineEdit* box = addRow(*env.form);
    env.form->Load();
    QVERIFY(env.form->CommandMoreCriteria->isChecked());
    QTRY_VERIFY(box->isVisible());
    // A row taken away leaves the control for the others (the text inside files).
    delete box;
    delete env.form->findChild<QLabel*>("LabelOwner");
    QCoreApplication::processEvents();
    QVERIFY(env.form->CommandMoreCriteria->isVisible());
    QVERIFY(env.form->TextContains->isVisible());
    QVERIFY(env.form->ComboModified->isVisible());
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
