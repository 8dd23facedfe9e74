// The "Folder map" window over a copy of the samples (a 4 x 4 block of tiles): the tile
// under the pointer at two zoom levels, a double click that opens its texture in the
// main window, a Shift-drag area batch against the command line's, the map drawn anew
// after a save and a batch, closing that cancels, and the aircraft drawn while following.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/base/geo.h"
#include "core/engine.h"
#include "core/runs/folder_map.h"
#include "core/runs/map_legend.h"
#include "gui/dialogs.h"
#include "gui/folder_map_window.h"
#include "gui/main_window.h"
#include "gui_suite.h"
#include "window_fixture.h"

using sylvora::FolderMap;
using sylvora::FolderMapView;
using sylvora::FolderMapWindow;
using sylvora::MainWindow;
using sylvora::ScriptedDialogs;
using sylvora::TileCell;
using sylvora::WindowStart;
using sylvora::test::Find;

namespace {

using sylvora::test::kWaitLimitMs;

// A map window of its own takes the texts of the main window's item and button.
const QString kTitle = QStringLiteral("Folder map");
const QString kRunArea = QStringLiteral("Run Area Batch");

// The samples' tiles: the 15 digits of the tile at column and row of the block (digit k
// holds bit k of the column plus twice bit k of the row).
const char* const kSampleDigits[4][4] = {
    {"013001010101000", "013001010101001", "013001010101010", "013001010101011"},
    {"013001010101002", "013001010101003", "013001010101012", "013001010101013"},
    {"013001010101020", "013001010101021", "013001010101030", "013001010101031"},
    {"013001010101022", "013001010101023", "013001010101032", "013001010101033"},
};

void Send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button,
          Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

void MoveTo(QWidget& widget, QPointF at, Qt::MouseButtons buttons = Qt::NoButton) {
    Send(widget, QEvent::MouseMove, at, Qt::NoButton, buttons);
}

void DoubleClick(QWidget& widget, QPointF at) {
    Send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Send(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    Send(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    Send(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void ShiftDrag(QWidget& widget, QPointF from, QPointF to) {
    Send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    MoveTo(widget, (from + to) / 2, Qt::LeftButton);
    MoveTo(widget, to, Qt::LeftButton);
    Send(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
}

void Wheel(QWidget& widget, QPointF at, int notches) {
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// A point within the tile at column and row of the map (fractions of the tile).
QPointF PointOfTile(FolderMapView& view, int column, int row, double fx = 0.5, double fy = 0.5) {
    const FolderMap& map = *view.Map();
    const double perTile = static_cast<double>(map.TilePixels) / map.TilesPerPixel;
    return view.WidgetPointOf(QPointF((column + fx) * perTile, (row + fy) * perTile));
}

QString PointerText(FolderMapWindow& map) {
    return Find<QLabel>(map, "MapPointer")->text();
}

QString TileText(const char* digits) {
    return QStringLiteral("Tile ") + QString::fromLatin1(digits);
}

// The map window drawn over folder, shown.
void DrawMap(FolderMapWindow& map, const QString& folder) {
    QSignalSpy shown(&map, &FolderMapWindow::MapShown);
    map.show();
    map.SetFolder(folder.toStdString());
    QVERIFY(map.Drawing());
    QVERIFY(Find<QProgressBar>(map, "MapProgress")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitLimitMs);
    QVERIFY(!map.Drawing());
    QVERIFY(!Find<QProgressBar>(map, "MapProgress")->isVisible());
    QVERIFY(map.View().Map() != nullptr);
}

// The squares of the map's tiles as drawn.
QImage MapPart(const FolderMap& map) {
    QImage image(map.MapWidth, map.MapHeight, QImage::Format_RGB32);
    for (int y = 0; y < map.MapHeight; ++y) {
        for (int x = 0; x < map.MapWidth; ++x) {
            image.setPixel(x, y,
                           0xFF000000u | map.Pixels[static_cast<std::size_t>(y) * map.Width + x]);
        }
    }
    return image;
}

}  // namespace

class FolderMapWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> scratch_;
    QString tiles_;

    QString Path(const QString& name) const { return QDir(scratch_->path()).filePath(name); }
    WindowStart Start() const {
        return WindowStart{Path(QStringLiteral("start")),
                           Path(QStringLiteral("FSCONNECT8")).toStdString(),
                           sylvora::kDefaultSimTimeout};
    }

    // A main window working in folder, with its map window drawn through View.
    static FolderMapWindow* OpenMap(MainWindow& window, const QString& folder) {
        window.OpenTexture(QDir(folder).filePath(QStringLiteral("013001010101000Su.bmp")));
        Find<QAction>(window, "FolderMap1")->trigger();
        FolderMapWindow* map = window.FolderMap();
        if (map != nullptr) {
            QSignalSpy shown(map, &FolderMapWindow::MapShown);
            if (map->Drawing()) {
                shown.wait(kWaitLimitMs);
            }
        }
        return map;
    }

  private slots:
    void init() {
        scratch_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(Path(QStringLiteral("start")));
        tiles_ = sylvora::test::CopySamples(Path(QStringLiteral("tiles")));
    }
    void cleanup() { scratch_.reset(); }

    // Before any texture is opened there is no working folder: the item says so and
    // makes no map window.
    void NoWorkingFolderNoMap() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        dialogs.ClearShown();
        Find<QAction>(window, "FolderMap1")->trigger();
        QVERIFY(window.FolderMap() == nullptr);
        QCOMPARE(dialogs.Texts(ScriptedDialogs::Kind::Message),
                 QStringList{QStringLiteral(
                     "No working folder yet: open a texture, and the map shows its folder.")});
    }

    // Picture points to tiles and positions, where tiles share pixels too: a point's
    // fraction within a pixel picks one of the tiles, the last pixel holds fewer, and
    // the picture's corners are the bounds of the corner tiles.
    void PicturePointsToTilesAndPositions() {
        FolderMap map;
        map.NorthWest = {1000, 2000};
        map.SouthEast = {1009, 2005};  // 10 x 6 tiles, 4 a pixel: 3 x 2 pixels
        map.TilePixels = 1;
        map.TilesPerPixel = 4;
        map.MapWidth = 3;
        map.MapHeight = 2;
        map.Width = 3;
        map.Height = 5;
        struct Case {
            QPointF at;
            std::optional<TileCell> tile;
        };
        const Case cases[] = {
            {{0, 0}, TileCell{1000, 2000}},
            {{0.99, 0.3}, TileCell{1003, 2001}},
            {{1.25, 0}, TileCell{1005, 2000}},
            {{2.49, 1.99}, TileCell{1009, 2005}},
            {{2.99, 1.1}, TileCell{1009, 2004}},
            {{3.0, 0}, std::nullopt},
            {{0, 2.0}, std::nullopt},
            {{-0.01, 0}, std::nullopt},
            {{std::nan(""), 0}, std::nullopt},
        };
        for (const Case& c : cases) {
            QCOMPARE(sylvora::TileAtMapPoint(map, c.at), c.tile);
        }

        const sylvora::MapBounds bounds = sylvora::BoundsOfCells(map.NorthWest, map.SouthEast);
        const sylvora::MapPosition northWest = sylvora::PositionOfMapPoint(map, {0, 0});
        const sylvora::MapPosition southEast = sylvora::PositionOfMapPoint(map, {2.5, 1.5});
        QCOMPARE(northWest.Latitude, bounds.North);
        QCOMPARE(northWest.Longitude, bounds.West);
        QVERIFY(std::abs(southEast.Latitude - bounds.South) < 1e-9);
        QVERIFY(std::abs(southEast.Longitude - bounds.East) < 1e-9);
        // A position inside a tile comes back to that tile, and to the same point.
        const double lat = bounds.North - 3.5 * sylvora::kTileHeightDegrees;
        const double lon = bounds.West + 6.5 * sylvora::kTileWidthDegrees;
        const QPointF point = sylvora::MapPointOfPosition(map, lat, lon);
        QCOMPARE(sylvora::TileAtMapPoint(map, point), (TileCell{1006, 2003}));
        QCOMPARE(sylvora::TileCellFromPosition(lat, lon), (TileCell{1006, 2003}));
        const sylvora::MapPosition back = sylvora::PositionOfMapPoint(map, point);
        QVERIFY(std::abs(back.Latitude - lat) < 1e-9 && std::abs(back.Longitude - lon) < 1e-9);
    }

    // The status bar names the tile under the pointer, near each of its edges, fitted
    // and zoomed in with the wheel; the wheel keeps the tile under the pointer, and the
    // picture is drawn where the pointer finds it.
    void PointerNamesTheTileAtTwoZoomLevels() {
        FolderMapWindow map(kTitle, kRunArea);
        map.resize(700, 640);
        DrawMap(map, tiles_);
        FolderMapView& view = map.View();
        const FolderMap& drawn = *view.Map();
        QCOMPARE(drawn.TilePixels, 256);
        QCOMPARE(drawn.MapWidth, 1024);
        const double fitted = view.Scale();
        QVERIFY(fitted < 1);

        struct Probe {
            int column, row;
            double fx, fy;
        };
        const Probe probes[] = {{0, 0, 0.1, 0.1}, {1, 0, 0.9, 0.1},   {2, 1, 0.1, 0.9},
                                {1, 2, 0.5, 0.5}, {2, 2, 0.05, 0.05}, {3, 3, 0.95, 0.95},
                                {0, 3, 0.5, 0.9}, {3, 1, 0.9, 0.5}};
        // The probes in view, each whose tile the status bar misnames.
        QStringList misnamed;
        const auto check = [&](const char* level) {
            int checked = 0;
            for (const Probe& p : probes) {
                const QPointF at = PointOfTile(view, p.column, p.row, p.fx, p.fy);
                if (!view.rect().contains(at.toPoint())) {
                    continue;  // zoomed in, part of the map is out of view
                }
                MoveTo(view, at);
                if (!PointerText(map).startsWith(TileText(kSampleDigits[p.row][p.column]))) {
                    misnamed << QStringLiteral("%1: %2 at %3,%4")
                                    .arg(QString::fromLatin1(level), PointerText(map))
                                    .arg(p.column)
                                    .arg(p.row);
                }
                ++checked;
            }
            return checked;
        };
        QCOMPARE(check("fitted"), 8);
        QVERIFY2(misnamed.isEmpty(), qPrintable(misnamed.join(QLatin1Char('\n'))));

        // Four notches in, around a point of tile (1, 2) near its north-west corner.
        const QPointF around = PointOfTile(view, 1, 2, 0.2, 0.2);
        Wheel(view, around, 4);
        QVERIFY(std::abs(view.Scale() / fitted - std::pow(1.25, 4)) < 1e-9);
        QVERIFY(view.Scale() > 1);
        QVERIFY(PointerText(map).startsWith(TileText(kSampleDigits[2][1])));
        const QPointF stays = PointOfTile(view, 1, 2, 0.2, 0.2);
        QVERIFY(std::abs(stays.x() - around.x()) < 1e-6 && std::abs(stays.y() - around.y()) < 1e-6);
        QVERIFY(check("zoomed") >= 3);
        QVERIFY2(misnamed.isEmpty(), qPrintable(misnamed.join(QLatin1Char('\n'))));

        // Enlarged, each pixel of the picture is drawn where the pointer maps to it.
        const QImage shot = view.grab().toImage();
        const QImage picture = MapPart(drawn);
        for (const Probe& p : probes) {
            const QPoint at = PointOfTile(view, p.column, p.row, p.fx, p.fy).toPoint();
            if (!view.rect().contains(at)) {
                continue;
            }
            const QPointF inPicture = view.PicturePointOf(QPointF(at) + QPointF(0.5, 0.5));
            const QRgb expected =
                picture.pixel(static_cast<int>(inPicture.x()), static_cast<int>(inPicture.y()));
            QCOMPARE(QColor(shot.pixel(at)).name(), QColor(expected).name());
        }

        // "Whole Map" fits it again; a wheel back out zooms around the pointer too.
        Find<QAction>(map, "MapWhole")->trigger();
        QCOMPARE(view.Scale(), fitted);
        Wheel(view, PointOfTile(view, 3, 0), -2);
        QVERIFY(PointerText(map).startsWith(TileText(kSampleDigits[0][3])));
        MoveTo(view, QPointF(2, 2));  // outside the shrunk map
        QVERIFY(PointerText(map).isEmpty());
    }

    // A double click opens the tile's texture in the main window as File > Open does:
    // its summer texture, another season's when it has no summer one, nothing (and the
    // reason in the status bar) when the texture has gone since the map was drawn.
    void DoubleClickOpensTheTile_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("opened");
        QTest::newRow("summer") << 2 << 1 << QString() << "013001010101012Su.bmp";
        QTest::newRow("summer among seasons") << 1 << 1 << QString() << "013001010101003Su.bmp";
        QTest::newRow("winter alone") << 1 << 1 << "013001010101003Su.bmp"
                                      << "013001010101003Wi.bmp";
        QTest::newRow("gone since drawn") << 3 << 3 << "013001010101033Su.bmp" << QString();
    }
    void DoubleClickOpensTheTile() {
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(QString, removed);
        QFETCH(QString, opened);
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        FolderMapWindow* map = OpenMap(window, tiles_);
        QVERIFY(map != nullptr && map->View().Map() != nullptr);
        QCOMPARE(map->windowTitle(),
                 QStringLiteral("Folder map - ") + sylvora::test::ShownPath(tiles_));
        QVERIFY(map->isVisible() && window.isVisible() == window.isVisible());
        if (!removed.isEmpty()) {
            QVERIFY(QFile::remove(QDir(tiles_).filePath(removed)));
        }
        dialogs.ClearShown();
        DoubleClick(map->View(), PointOfTile(map->View(), column, row));
        const sylvora::TAutoTex& tile = window.TheEngine().Tile().AutoTex;
        if (opened.isEmpty()) {
            QCOMPARE(tile.TileDigits, std::string("013001010101000"));  // still the first
            QCOMPARE(map->statusBar()->currentMessage(),
                     QStringLiteral("013001010101033: no texture of this tile in the folder"));
            return;
        }
        QCOMPARE(QString::fromStdString(tile.TileDigits), opened.left(15));
        QCOMPARE(QString::fromStdString(tile.Folder), sylvora::test::ShownPath(tiles_));
        QCOMPARE(Find<QLineEdit>(window, "texbox1")->text(), opened);  // as an open shows it
    }

    // A rectangle dragged with Shift held and "Run Area Batch" write exactly the files
    // that the command line's area batch writes for the rectangle's outer corners; the
    // map then shows the tiles annotated.
    void ShiftDragAreaBatchWritesWhatTheCommandLineWrites() {
        const QString byCli = sylvora::test::CopySamples(Path(QStringLiteral("by-cli")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        FolderMapWindow* map = OpenMap(window, tiles_);
        QVERIFY(map != nullptr && map->View().Map() != nullptr);
        FolderMapView& view = map->View();
        const TileCell northWest = view.Map()->NorthWest;
        auto* run = Find<QAction>(*map, "MapRunAreaBatch");
        QCOMPARE(run->text(), QStringLiteral("Run Area Batch"));
        QVERIFY(!run->isEnabled());

        // From tile (2, 3) up to (1, 1): the selection is the rectangle between them.
        ShiftDrag(view, PointOfTile(view, 2, 3, 0.8, 0.7), PointOfTile(view, 1, 1, 0.3, 0.2));
        QVERIFY(view.Selected().has_value());
        QCOMPARE(view.Selected()->NorthWest, (TileCell{northWest.Column + 1, northWest.Row + 1}));
        QCOMPARE(view.Selected()->SouthEast, (TileCell{northWest.Column + 2, northWest.Row + 3}));
        QCOMPARE(Find<QLabel>(*map, "MapSelection")->text(),
                 QStringLiteral("Selected: 2 x 3 tiles"));
        QVERIFY(run->isEnabled());
        // A plain drag pans and leaves the selection alone.
        const QPointF before = view.WidgetPointOf({0, 0});
        Send(view, QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
        MoveTo(view, {340, 310}, Qt::LeftButton);
        Send(view, QEvent::MouseButtonRelease, {340, 310}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(view.WidgetPointOf({0, 0}), before + QPointF(40, 10));
        QCOMPARE(view.Selected()->SouthEast, (TileCell{northWest.Column + 2, northWest.Row + 3}));

        dialogs.ClearShown();
        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        QSignalSpy redrawn(map, &FolderMapWindow::MapShown);
        const std::size_t pageNames = window.Area().Names.size();
        run->trigger();
        QVERIFY(window.BatchBusy());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitLimitMs);
        QCOMPARE(window.Area().Names.size(), pageNames);  // the page's list is its own
        const QStringList messages = dialogs.Texts(ScriptedDialogs::Kind::Message);
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.front(), QStringLiteral("Processing 6 files"));

        const sylvora::MapBounds corners = sylvora::BoundsOfCells(
            {northWest.Column + 1, northWest.Row + 1}, {northWest.Column + 2, northWest.Row + 3});
        const auto degrees = [](double value) { return QString::number(value, 'g', 17); };
        QStringList args{QStringLiteral("area"),
                         degrees(corners.North),
                         degrees(corners.West),
                         degrees(corners.South),
                         degrees(corners.East),
                         QStringLiteral("--folder"),
                         byCli,
                         QStringLiteral("--planting"),
                         QString::number(Find<QSlider>(window, "TrackBar1")->value()),
                         QStringLiteral("--quiet")};
        if (Find<QCheckBox>(window, "CheckBox13")->isChecked()) {
            args << QStringLiteral("--tree-spacing") << QStringLiteral("wide");
        }
        const sylvora::test::CliRun cli =
            sylvora::test::RunCli(args, Path(QStringLiteral("start")));
        QVERIFY2(cli.Code == 0, qPrintable(cli.Err));
        QVERIFY(cli.Out.startsWith(QStringLiteral("Processing 6 files\n")));

        const QStringList written = sylvora::test::FilesLike(tiles_, QStringLiteral("*an.agn"));
        QCOMPARE(written.size(), 6);
        for (const int column : {1, 2}) {
            for (const int row : {1, 2, 3}) {
                QVERIFY(written.contains(QString::fromLatin1(kSampleDigits[row][column]) +
                                         QStringLiteral("an.agn")));
            }
        }
        QCOMPARE(sylvora::test::FolderFiles(tiles_), sylvora::test::FolderFiles(byCli));

        // The map is drawn anew with the six tiles annotated.
        QTRY_VERIFY_WITH_TIMEOUT(redrawn.count() >= 1 && !map->Drawing(), kWaitLimitMs);
        QCOMPARE(view.Map()->Counts.Annotated, std::size_t{6});
        QCOMPARE(view.Map()->Counts.NotAnnotated, std::size_t{10});
    }

    // The map names its folder in its title and follows the main window to the folder of
    // a tile opened there. Its "Run Area Batch" runs in the folder it shows, also when a
    // folder batch has since left the main window working in another one.
    void TheMapShowsAndBatchesItsOwnFolder() {
        const QString other = sylvora::test::CopySamples(Path(QStringLiteral("other")));
        const QString third = sylvora::test::CopySamples(Path(QStringLiteral("third")));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        FolderMapWindow* map = OpenMap(window, tiles_);
        QVERIFY(map != nullptr && map->View().Map() != nullptr);
        const auto title = [](const QString& folder) {
            return QStringLiteral("Folder map - ") + sylvora::test::ShownPath(folder);
        };
        QCOMPARE(map->windowTitle(), title(tiles_));

        QSignalSpy shown(map, &FolderMapWindow::MapShown);
        window.OpenTexture(QDir(other).filePath(QStringLiteral("013001010101000Su.bmp")));
        QCOMPARE(QString::fromStdString(map->Folder()), sylvora::test::ShownPath(other));
        QCOMPARE(map->windowTitle(), title(other));
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !map->Drawing(), kWaitLimitMs);

        QSignalSpy finished(&window, &MainWindow::BatchFinished);
        dialogs.SetNextFileName(QDir(third).filePath(QStringLiteral("013001010101000Su.bmp")));
        Find<QPushButton>(window, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitLimitMs);
        QCOMPARE(window.TheEngine().Tile().AutoTex.Folder,
                 sylvora::test::ShownPath(third).toStdString());
        QCOMPARE(map->windowTitle(), title(other));
        QTRY_VERIFY_WITH_TIMEOUT(!map->Drawing(), kWaitLimitMs);
        const auto thirdBefore = sylvora::test::FolderFiles(third);

        FolderMapView& view = map->View();
        ShiftDrag(view, PointOfTile(view, 1, 1), PointOfTile(view, 2, 1));
        Find<QAction>(*map, "MapRunAreaBatch")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitLimitMs);
        QCOMPARE(
            sylvora::test::FilesLike(other, QStringLiteral("*an.agn")),
            (QStringList{QString::fromLatin1(kSampleDigits[1][1]) + QStringLiteral("an.agn"),
                         QString::fromLatin1(kSampleDigits[1][2]) + QStringLiteral("an.agn")}));
        QCOMPARE(sylvora::test::FolderFiles(third), thirdBefore);
        QVERIFY(sylvora::test::FilesLike(tiles_, QStringLiteral("*an.agn")).isEmpty());
    }

    // The legend, the bounds and the counts stand below the map in the window's own
    // font, whole at the map window's first size however large the folder's picture,
    // and the scale bar measures the map as it is zoomed.
    void TheLegendIsReadableAtTheFirstSize() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        FolderMapWindow* map = OpenMap(window, tiles_);
        QVERIFY(map != nullptr && map->View().Map() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(map));
        const FolderMap& drawn = *map->View().Map();
        // The view shows the map alone, its legend rows left to the window.
        QCOMPARE(map->View().PictureSize(), QSize(drawn.MapWidth, drawn.MapHeight));

        auto* legend = Find<QWidget>(*map, "MapLegend");
        QVERIFY(legend->isVisible());
        QVERIFY(legend->geometry().bottom() <= map->centralWidget()->height());
        const QString bounds = QString::fromStdString(sylvora::MapBoundsText(drawn));
        QVERIFY(bounds.contains(QStringLiteral("45.000000")));
        QStringList texts{bounds, QString::fromStdString(sylvora::MapCountsText(drawn))};
        for (const std::string_view item : {sylvora::kLegendTrees, sylvora::kLegendNoAgn,
                                            sylvora::kLegendAgnGone, sylvora::kLegendUnreadable}) {
            texts << QString::fromUtf8(item.data(), qsizetype(item.size()));
        }
        const QList<QLabel*> labels = legend->findChildren<QLabel*>();
        for (const QString& text : texts) {
            const auto at = std::find_if(labels.begin(), labels.end(),
                                         [&](QLabel* label) { return label->text() == text; });
            QVERIFY2(at != labels.end(), qPrintable(text));
            QLabel& label = **at;
            QVERIFY2(label.isVisible(), qPrintable(text));
            QCOMPARE(label.font().pixelSize(), map->font().pixelSize());
            QCOMPARE(label.font().pointSize(), map->font().pointSize());
            // Laid out once the window has handled the texts' change.
            QTRY_VERIFY2(
                label.fontMetrics().horizontalAdvance(text) <= label.contentsRect().width(),
                qPrintable(text));
            QVERIFY2(legend->rect().contains(label.geometry()), qPrintable(text));
        }

        // The bar's kilometres over its pixels: what one widget pixel of the map spans.
        const auto kmPerPixel = [&] {
            const double middle = (drawn.Bounds.North + drawn.Bounds.South) / 2;
            return sylvora::TileWidthKilometres(middle) * drawn.TilesPerPixel / drawn.TilePixels /
                   map->View().Scale();
        };
        auto* bar = Find<sylvora::MapScaleBar>(*map, "MapScaleBar");
        QVERIFY(bar->BarPixels() > 0);
        QVERIFY(std::abs(bar->Kilometres() / bar->BarPixels() - kmPerPixel()) <
                kmPerPixel() / bar->BarPixels());
        const double before = bar->Kilometres() / bar->BarPixels();
        Wheel(map->View(), map->View().rect().center(), 3);
        QVERIFY(std::abs(bar->Kilometres() / bar->BarPixels() - kmPerPixel()) <
                kmPerPixel() / bar->BarPixels());
        QVERIFY(bar->Kilometres() / bar->BarPixels() < before);
    }

    // A saved annotation file shows on the map: the tile's square is drawn anew with its
    // trees and without the veil, every other square as it was.
    void MapRedrawnAfterASave() {
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        FolderMapWindow* map = OpenMap(window, tiles_);
        QVERIFY(map != nullptr && map->View().Map() != nullptr);
        const std::shared_ptr<const FolderMap> before =
            std::make_shared<const FolderMap>(*map->View().Map());
        QCOMPARE(before->Counts.Annotated, std::size_t{0});

        QSignalSpy redrawn(map, &FolderMapWindow::MapShown);
        Find<QPushButton>(window, "Button1")->click();  // "Build Agn" on 013001010101000
        Find<QAction>(window, "Saveagn1")->trigger();
        QVERIFY(QFile::exists(QDir(tiles_).filePath(QStringLiteral("013001010101000an.agn"))));
        QTRY_COMPARE_WITH_TIMEOUT(redrawn.count(), 1, kWaitLimitMs);
        const FolderMap& after = *map->View().Map();
        QCOMPARE(after.Counts.Annotated, std::size_t{1});

        const QImage was = MapPart(*before);
        const QImage is = MapPart(after);
        const int side = after.TilePixels;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                const QRect square(column * side, row * side, side, side);
                const bool same = was.copy(square) == is.copy(square);
                QVERIFY2(same == (row != 0 || column != 0),
                         qPrintable(QStringLiteral("tile %1,%2").arg(column).arg(row)));
            }
        }
    }

    // Closing the window cancels a drawing: nothing it drew arrives afterwards, and the
    // window shown again draws the map anew.
    void ClosingCancelsTheDrawing() {
        FolderMapWindow map(kTitle, kRunArea);
        QSignalSpy shown(&map, &FolderMapWindow::MapShown);
        map.show();
        map.SetFolder(tiles_.toStdString());
        QVERIFY(map.Drawing());
        map.close();
        QVERIFY(!map.Drawing());
        QVERIFY(!Find<QProgressBar>(map, "MapProgress")->isVisibleTo(&map));
        QCoreApplication::processEvents();  // whatever the run posted is in the queue now
        QCOMPARE(shown.count(), 0);
        QVERIFY(map.View().Map() == nullptr);
        map.Redraw();  // a closed window does not draw
        QVERIFY(!map.Drawing());

        map.show();
        map.SetFolder(tiles_.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitLimitMs);
        QVERIFY(map.View().Map() != nullptr);
        QCOMPARE(map.View().Map()->Counts.Tiles, std::size_t{16});
    }

    // A redraw asked for while one runs starts over once the first has stopped: one map
    // is shown, drawn after the change.
    void ARedrawDuringADrawingStartsOver() {
        FolderMapWindow map(kTitle, kRunArea);
        QSignalSpy shown(&map, &FolderMapWindow::MapShown);
        map.show();
        map.SetFolder(tiles_.toStdString());
        QVERIFY(QFile::copy(QDir(tiles_).filePath(QStringLiteral("013001010101000Su.bmp")),
                            QDir(tiles_).filePath(QStringLiteral("013001010101100Su.bmp"))));
        map.Redraw();
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitLimitMs);
        QVERIFY(!map.Drawing());
        QCOMPARE(map.View().Map()->Counts.Tiles, std::size_t{17});
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 1);
    }

    // A folder without tiles shows why in place of the map; no area can be picked.
    void AFolderWithoutTilesIsNamed() {
        const QString empty = Path(QStringLiteral("empty"));
        QDir().mkpath(empty);
        FolderMapWindow map(kTitle, kRunArea);
        QSignalSpy shown(&map, &FolderMapWindow::MapShown);
        map.show();
        map.SetFolder(empty.toStdString());
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kWaitLimitMs);
        QVERIFY(map.View().Map() == nullptr);
        QCOMPARE(map.View().Notice(),
                 empty + QStringLiteral(": no texture with a tile name in this folder"));
        ShiftDrag(map.View(), {10, 10}, {200, 200});
        QVERIFY(!map.View().Selected());
        QVERIFY(!Find<QAction>(map, "MapRunAreaBatch")->isEnabled());
        const QImage shot = map.View().grab().toImage();
        QVERIFY(!shot.isNull());
    }

    // While following, the aircraft is drawn where the simulator puts it.
    void TheAircraftIsDrawnWhileFollowing() {
        sylvora::test::StandIn standIn;
        QVERIFY(standIn.Start(Path(QStringLiteral("FSCONNECT8")),
                              {QStringLiteral("--lat"), QStringLiteral("44.999"),
                               QStringLiteral("--lon"), QStringLiteral("10.001")}));
        ScriptedDialogs dialogs;
        MainWindow window(dialogs, Start());
        FolderMapWindow* map = OpenMap(window, tiles_);
        QVERIFY(map != nullptr && map->View().Map() != nullptr);
        QVERIFY(!map->View().Aircraft());
        const QImage without = map->View().grab().toImage();

        Find<QPushButton>(window, "Button2")->click();  // "UpDate Now"
        QTRY_VERIFY_WITH_TIMEOUT(!window.FollowBusy(), kWaitLimitMs);
        QVERIFY(map->View().Aircraft().has_value());
        QCOMPARE(map->View().Aircraft()->Latitude, 44.999);
        QCOMPARE(map->View().Aircraft()->Longitude, 10.001);
        const QPointF at = map->View().WidgetPointOf(
            sylvora::MapPointOfPosition(*map->View().Map(), 44.999, 10.001));
        QVERIFY(map->View().TileAt(at).has_value());
        QCOMPARE(sylvora::TileNameOfCell(*map->View().TileAt(at)),
                 sylvora::TileNameFromPosition(44.999, 10.001));
        // The mark: drawn around that point, nowhere far from it.
        const QImage with = map->View().grab().toImage();
        int changedNear = 0, changedFar = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    (std::hypot(x - at.x(), y - at.y()) <= 20 ? changedNear : changedFar)++;
                }
            }
        }
        QVERIFY(changedNear > 20);
        QCOMPARE(changedFar, 0);
    }
};

SYLVORA_GUI_SUITE(FolderMapWindowTest)
#include "folder_map_window_test.moc"
