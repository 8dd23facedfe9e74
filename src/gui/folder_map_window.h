// The "Folder map" window: the map of the working folder beside the main window.
//
// FolderMapView shows the map's part of the picture under a zoom and a pan of its own:
// the wheel zooms around the pointer, a drag pans, a drag with Shift held selects a
// rectangle of tiles, a double click picks a tile. It tells which tile is under the
// pointer and draws the aircraft's position and the selection over the picture; it
// changes no file.
//
// FolderMapWindow owns the view, the legend below it (in the window's own font, so that
// it reads alike however large the folder's picture; the scale bar follows the zoom), a
// MapRunner that draws the map off the window's thread, and the status bar (the tile
// under the pointer with its position, the drawing's progress). Its title names the
// folder. What the map leads to goes out as signals the main window connects to: a
// double-clicked tile's texture to open, and "Run Area Batch" over the selection in the
// map's folder, as the two corners the simulator would give for it. Closing the window
// cancels a drawing under way; the picture stays until the window is shown again.
//
// Redraw() draws the whole map anew (after a save or a batch); the picture shown stays
// until the new one is there, and so do the zoom and the pan while the map keeps its
// extent. A redraw asked for while a drawing runs cancels it and starts over.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "core/runs/batch.h"
#include "core/runs/folder_map.h"

class QAction;
class QLabel;
class QProgressBar;

namespace sylvora {

class MapRunner;

// The tile under a point of the picture (in picture pixels, fractions kept): also the
// one of several tiles that share a pixel; nullopt off the map.
std::optional<TileCell> TileAtMapPoint(const FolderMap& map, QPointF point);
// A position in degrees on the picture, and back.
QPointF MapPointOfPosition(const FolderMap& map, double latitude, double longitude);
struct MapPosition {
    double Latitude = 0, Longitude = 0;
};
MapPosition PositionOfMapPoint(const FolderMap& map, QPointF point);

// A scale bar in the window's font: a bar of a round number of kilometres, as long as
// that distance is on the map as it is zoomed now.
class MapScaleBar : public QWidget {
    Q_OBJECT

  public:
    explicit MapScaleBar(QWidget* parent = nullptr);

    // Kilometres one widget pixel of the map spans; 0 (or less) shows no bar.
    void SetKilometresPerPixel(double km);
    double Kilometres() const { return km_; }
    int BarPixels() const { return barPixels_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double km_ = 0;
    int barPixels_ = 0;
    QString text_;
};

class FolderMapView : public QWidget {
    Q_OBJECT

  public:
    explicit FolderMapView(QWidget* parent = nullptr);

    // Shows map; the zoom and pan stay when the map keeps its extent, else it is fitted.
    void SetMap(std::shared_ptr<const FolderMap> map);
    const FolderMap* Map() const { return map_.get(); }
    // A text in place of the map (why there is none).
    void SetNotice(const QString& text);
    const QString& Notice() const { return notice_; }

    void SetAircraft(std::optional<MapPosition> position);
    std::optional<MapPosition> Aircraft() const { return aircraft_; }

    // The selected tiles' corner cells (north-west, south-east), when there is a selection.
    struct Selection {
        TileCell NorthWest, SouthEast;
    };
    std::optional<Selection> Selected() const { return selection_; }
    void ClearSelection();

    // The map's part of the picture, which the view shows (the legend is the window's).
    QSize PictureSize() const { return image_.size(); }
    // Widget pixels per picture pixel, and the two directions of the mapping.
    double Scale() const { return scale_; }
    QPointF WidgetPointOf(QPointF picturePoint) const;
    QPointF PicturePointOf(QPointF widgetPoint) const;
    // The tile under a point of the widget.
    std::optional<TileCell> TileAt(QPointF widgetPoint) const;
    // Fits the whole picture into the widget.
    void FitToWidget();

  signals:
    // The pointer moved over the map (a tile and the position under it) or off it.
    void PointerOverTile(const sylvora::TileCell& cell, const sylvora::MapPosition& position);
    void PointerOffMap();
    void TileDoubleClicked(const sylvora::TileCell& cell);
    void SelectionChanged();
    // The zoom changed (Scale()).
    void ScaleChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    enum class Drag { None, Pan, Select };
    void ZoomAround(QPointF widgetPoint, double factor);
    void TellPointer(QPointF widgetPoint);
    void SelectBetween(const TileCell& a, const TileCell& b);

    std::shared_ptr<const FolderMap> map_;
    QImage image_;
    QString notice_;
    double scale_ = 1;
    QPointF offset_;  // where the picture's top-left corner is in the widget
    bool fitted_ = false;
    Drag drag_ = Drag::None;
    QPointF dragFrom_;
    TileCell selectFrom_;
    std::optional<Selection> selection_;
    std::optional<MapPosition> aircraft_;
};

class FolderMapWindow : public QMainWindow {
    Q_OBJECT

  public:
    // title and runAreaCaption are the texts of the main window's item and button that
    // this window stands for ("Folder map", "Run Area Batch").
    FolderMapWindow(const QString& title, const QString& runAreaCaption, QWidget* parent = nullptr);
    ~FolderMapWindow() override;

    // The folder to map, named in the title: drawn anew whenever it is set (the files
    // may have changed).
    void SetFolder(const std::string& folder);
    // Vector layers whose outlines the map shows (null: none), from the next drawing on.
    void SetVectorLayer(std::shared_ptr<const VectorLayer> layer) { vector_ = std::move(layer); }
    const std::string& Folder() const { return folder_; }
    FolderMapView& View() { return *view_; }
    // A drawing is under way.
    bool Drawing() const;

  public slots:
    void Redraw();
    void SetAircraftPosition(double latitude, double longitude);
    void ClearAircraft();
    // "Run Area Batch" over the selection.
    void RunAreaBatch();

  signals:
    // A double-clicked tile's texture, to be opened as File > Open opens it.
    void OpenTextureRequested(const QString& path);
    // The area batch over the selection in the map's folder, as the simulator's two
    // corners give it.
    void AreaBatchRequested(const std::string& folder, const sylvora::TbatchArea& area);
    // A drawing ended and its map (or its error) is shown.
    void MapShown();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void StartDrawing();
    void ShowDrawn(const std::shared_ptr<const FolderMap>& map, const QString& error);
    void ShowPointer(const TileCell& cell, const MapPosition& position);
    void OpenTile(const TileCell& cell);
    void ShowSelection();
    // The legend below the view: its colours, the bounds and counts of the map shown,
    // and the scale bar at the view's zoom.
    QWidget* MakeLegend();
    void ShowLegend();
    void ShowScale();

    FolderMapView* view_ = nullptr;
    QWidget* legend_ = nullptr;
    QLabel* boundsLabel_ = nullptr;
    QLabel* countsLabel_ = nullptr;
    MapScaleBar* scaleBar_ = nullptr;
    QLabel* pointerLabel_ = nullptr;
    QLabel* selectionLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QAction* runArea_ = nullptr;
    QString title_;  // the item's text; the folder follows it in the title
    std::unique_ptr<MapRunner> runner_;
    std::string folder_;
    std::shared_ptr<const VectorLayer> vector_;
    bool redrawWanted_ = false;  // a drawing was cancelled to start over
};

}  // namespace sylvora
