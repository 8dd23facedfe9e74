/*
 * Shows a drawn folder map in a window of its own. MapRunner draws the map, FolderMapWindow hands
 * each finished map to FolderMapView and fills the legend below it, and the view turns wheel, drag
 * and double-click input into zoom, pan, a tile selection and tile requests. The free functions
 * convert between picture pixels, tile cells and latitude/longitude through the map's NorthWest
 * cell and its TilePixels/TilesPerPixel ratio. The view maps widget point = offset_ + picture
 * point × scale_, and fitted_ records whether that mapping still follows the widget's size. A
 * redraw asked for while a drawing runs cancels it, and the new drawing starts when Finished
 * arrives.
 */
#include "gui/folder_map_window.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>

#include "core/base/geo.h"
#include "core/base/names.h"
#include "core/runs/map_legend.h"
#include "gui/main_window_parts.h"
#include "gui/map_runner.h"

namespace sylvora {

namespace {

using window::FromStd;

constexpr const char* kWholeMapCaption = "Whole Map";
constexpr const char* kTitleFolderSeparator = " - ";
constexpr const char* kTileCaption = "Tile ";
constexpr const char* kLatitudeCaption = "   Lat ";
constexpr const char* kLongitudeCaption = "   Lon ";
// %1 and %2 receive the selection's column and row counts, inclusive.
constexpr const char* kSelectionCaption = "Selected: %1 x %2 tiles";
constexpr const char* kNoSelectionCaption = "Shift + drag selects an area";
constexpr const char* kNoTextureOfTile = ": no texture of this tile in the folder";

constexpr QSize kStartSize{820, 720};
constexpr int kProgressWidth = 220;
// How long OpenTile's notices stay in the status bar.
constexpr int kStatusShownMs = 8000;

// The legend: the scale bar is at most this long and its text stands this far from it;
// the colours' squares.
constexpr int kScaleBarMostPixels = 120;
constexpr int kScaleBarGap = 6;
constexpr int kLegendSwatch = 11;
// Each legend square gets a one-pixel frame in this colour around its fill.
constexpr QColor kSwatchEdge{16, 16, 16};

// One wheel notch zooms by this factor; the zoom goes from a quarter of the whole
// picture in view down to 64 screen pixels a picture pixel.
constexpr double kZoomPerNotch = 1.25;
// One notch in angleDelta units. A delta of 240 is two notches and zooms by 1.25² = 1.5625, and
// -120 zooms by 0.8.
constexpr double kWheelNotch = 120;
// The lowest zoom is a quarter of the scale that fits the picture in the widget.
constexpr double kLeastFitShare = 0.25;
constexpr double kMostScale = 64;

constexpr QColor kBackground{48, 52, 56};
constexpr QColor kNoticeInk{235, 235, 230};
constexpr QColor kSelectionEdge{255, 214, 0};
constexpr QColor kSelectionFill{255, 214, 0, 48};
constexpr QColor kAircraftInk{0, 230, 255};
constexpr QColor kAircraftHalo{0, 0, 0};
constexpr double kAircraftRadius = 7;

// Picture pixels per tile, as a fraction (tiles may share a pixel).
double PixelsPerTile(const FolderMap& map) {
    // For example, TilePixels 4 and TilesPerPixel 1 give 4.0, while TilePixels 1 and TilesPerPixel
    // 3 give 1/3, so three tiles share each pixel.
    return static_cast<double>(map.TilePixels) / static_cast<double>(map.TilesPerPixel);
}

// The map's part of the picture: the window shows the legend in its own font.
QImage PictureOf(const FolderMap& map) {
    // Rows are read with stride map.Width, but only the first MapWidth columns and MapHeight rows
    // are copied. Any pixels beyond them stay out of the image.
    QImage image(map.MapWidth, map.MapHeight, QImage::Format_RGB32);
    for (int y = 0; y < map.MapHeight; ++y) {
        const uint32_t* from = map.Pixels.data() + static_cast<std::size_t>(y) * map.Width;
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < map.MapWidth; ++x) {
            to[x] = 0xFF000000u | from[x];  // 0x00RRGGBB made opaque
        }
    }
    return image;
}

// Same size, scale and corner cells, so a picture point names the same tile in both maps. SetMap
// keeps the view and selection only in that case.
bool SameExtent(const FolderMap& a, const FolderMap& b) {
    return a.Width == b.Width && a.Height == b.Height && a.TilePixels == b.TilePixels &&
           a.TilesPerPixel == b.TilesPerPixel && a.NorthWest == b.NorthWest &&
           a.SouthEast == b.SouthEast;
}

}  // namespace

std::optional<TileCell> TileAtMapPoint(const FolderMap& map, QPointF point) {
    // The negated test also rejects NaN because every comparison with NaN is false.
    if (!(point.x() >= 0 && point.y() >= 0)) {
        return std::nullopt;  // NaN too
    }
    const double x = std::floor(point.x());
    const double y = std::floor(point.y());
    // The bounds are checked while still in double, so a huge point is rejected before the int
    // cast could overflow.
    if (x >= map.MapWidth || y >= map.MapHeight) {
        return std::nullopt;
    }
    std::optional<TileCell> cell = TileAtPixel(map, static_cast<int>(x), static_cast<int>(y));
    // With at most one tile per pixel, TileAtPixel's cell is final.
    if (!cell || map.TilesPerPixel <= 1) {
        return cell;
    }
    // Tiles share the pixel: the fraction within it tells which (the last pixel of a row
    // or column may hold fewer).
    const auto within = [&map](double fraction) {
        // The fraction times k, cut to whole tiles. With k = 3, a fraction of 0.7 gives 2, and the
        // min keeps the offset within 0..k−1.
        const auto k = static_cast<unsigned long long>(map.TilesPerPixel);
        return std::min(static_cast<unsigned long long>(fraction * map.TilesPerPixel), k - 1);
    };
    // Clamped to SouthEast because the last pixel of a row or column may cover fewer than
    // TilesPerPixel tiles.
    cell->Column = std::min(cell->Column + within(point.x() - x), map.SouthEast.Column);
    cell->Row = std::min(cell->Row + within(point.y() - y), map.SouthEast.Row);
    return cell;
}

QPointF MapPointOfPosition(const FolderMap& map, double latitude, double longitude) {
    // Global fractional tile column and row, counted east from longitude −180 and south from
    // latitude 90. Subtracting NorthWest and scaling by PixelsPerTile places the position in the
    // picture.
    const double column = (longitude + 180) / kTileWidthDegrees;
    const double row = (90 - latitude) / kTileHeightDegrees;
    return {(column - static_cast<double>(map.NorthWest.Column)) * PixelsPerTile(map),
            (row - static_cast<double>(map.NorthWest.Row)) * PixelsPerTile(map)};
}

MapPosition PositionOfMapPoint(const FolderMap& map, QPointF point) {
    // The inverse of MapPointOfPosition: picture point (0, 0) is the north-west corner of the
    // NorthWest tile.
    const double column =
        static_cast<double>(map.NorthWest.Column) + point.x() / PixelsPerTile(map);
    const double row = static_cast<double>(map.NorthWest.Row) + point.y() / PixelsPerTile(map);
    return {90 - row * kTileHeightDegrees, column * kTileWidthDegrees - 180};
}

// ---- The scale bar ----

MapScaleBar::MapScaleBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MapScaleBar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MapScaleBar::SetKilometresPerPixel(double km) {
    // Zero, negative, NaN and infinite scales empty the bar, and paintEvent draws nothing while
    // barPixels_ is 0.
    if (!(km > 0) || !std::isfinite(km)) {
        km_ = 0;
        barPixels_ = 0;
        text_.clear();
    } else {
        // The length shown is chosen from what 120 pixels cover. For example, at 0.5 km a pixel, a
        // length of 50 km would give lround(50 / 0.5) = 100 pixels, and the bar never drops below
        // 1 pixel.
        km_ = ScaleBarKilometres(km * kScaleBarMostPixels);
        barPixels_ = std::max(1, static_cast<int>(std::lround(km_ / km)));
        text_ = FromStd(KilometresText(km_));
    }
    update();
}

QSize MapScaleBar::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // The room for the longest bar, both gaps and a long sample label, since the size policy is
    // fixed.
    return {kScaleBarMostPixels + 2 * kScaleBarGap +
                metrics.horizontalAdvance(QStringLiteral("1000000 km")),
            metrics.height()};
}

void MapScaleBar::paintEvent(QPaintEvent* /*event*/) {
    if (barPixels_ <= 0) {
        return;
    }
    QPainter painter(this);
    const QColor ink = palette().color(QPalette::WindowText);
    const int middle = height() / 2;
    // A 3-pixel-thick line centred on the middle, with 1-pixel ticks 2 × tick tall at both ends.
    const int tick = std::max(3, height() / 3);
    painter.fillRect(QRect(0, middle - 1, barPixels_, 3), ink);
    painter.fillRect(QRect(0, middle - tick, 1, 2 * tick), ink);
    painter.fillRect(QRect(barPixels_ - 1, middle - tick, 1, 2 * tick), ink);
    painter.setPen(ink);
    painter.drawText(QRect(barPixels_ + kScaleBarGap, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---- The view ----

FolderMapView::FolderMapView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FolderMapView"));
    // Needed so moves without a pressed button still report the tile under the pointer.
    setMouseTracking(true);
    // paintEvent fills the whole rect with kBackground first, so Qt need not clear it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
}

void FolderMapView::SetMap(std::shared_ptr<const FolderMap> map) {
    // The view and selection survive only when the new map has the old map's extent and the view
    // is still fitted. Otherwise the selection is dropped and the picture refitted, which also
    // discards any zoom or pan.
    const bool keepView = map_ && map && fitted_ && SameExtent(*map_, *map);
    map_ = std::move(map);
    notice_.clear();
    image_ = map_ ? PictureOf(*map_) : QImage();
    if (!keepView) {
        selection_.reset();
        FitToWidget();
        emit SelectionChanged();
    }
    update();
}

void FolderMapView::SetNotice(const QString& text) {
    // Without a map, paintEvent shows the notice text, and the window's legend hides because Map()
    // is null.
    map_.reset();
    image_ = QImage();
    notice_ = text;
    selection_.reset();
    emit SelectionChanged();
    update();
}

void FolderMapView::SetAircraft(std::optional<MapPosition> position) {
    aircraft_ = position;
    update();
}

void FolderMapView::ClearSelection() {
    selection_.reset();
    emit SelectionChanged();
    update();
}

// For example, with scale_ 2 and offset_ (10, 5), picture point (3, 4) is widget point (16, 13),
// and PicturePointOf reverses it.
QPointF FolderMapView::WidgetPointOf(QPointF picturePoint) const {
    return offset_ + picturePoint * scale_;
}

QPointF FolderMapView::PicturePointOf(QPointF widgetPoint) const {
    return (widgetPoint - offset_) / scale_;
}

std::optional<TileCell> FolderMapView::TileAt(QPointF widgetPoint) const {
    if (!map_) {
        return std::nullopt;
    }
    return TileAtMapPoint(*map_, PicturePointOf(widgetPoint));
}

void FolderMapView::FitToWidget() {
    fitted_ = true;
    // Without a picture, or with an empty widget, the transform resets to identity and fitted_
    // stays true, so a later resize fits the picture.
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        scale_ = 1;
        offset_ = {};
        return;
    }
    // For example, an 800×600 widget and a 400×200 picture give min(2, 3) = 2 and offset (0, 100),
    // which centres the picture vertically.
    scale_ = std::min(static_cast<double>(width()) / image_.width(),
                      static_cast<double>(height()) / image_.height());
    offset_ =
        QPointF((width() - image_.width() * scale_) / 2, (height() - image_.height() * scale_) / 2);
    update();
    emit ScaleChanged();
}

void FolderMapView::ZoomAround(QPointF widgetPoint, double factor) {
    if (image_.isNull()) {
        return;
    }
    const double fit = std::min(static_cast<double>(width()) / image_.width(),
                                static_cast<double>(height()) / image_.height());
    const QPointF under = PicturePointOf(widgetPoint);
    // With fit 2, the scale stays within 0.5..64. The max keeps the upper bound at least fit, so
    // the bounds stay ordered as std::clamp requires even when fit exceeds 64.
    scale_ = std::clamp(scale_ * factor, fit * kLeastFitShare, std::max(fit, kMostScale));
    // Solved from widget = offset_ + picture × scale_ with the old picture point kept.
    offset_ = widgetPoint - under * scale_;  // the point under the pointer stays there
    update();
    emit ScaleChanged();
    TellPointer(widgetPoint);
}

void FolderMapView::TellPointer(QPointF widgetPoint) {
    const QPointF point = PicturePointOf(widgetPoint);
    if (const std::optional<TileCell> cell = map_ ? TileAtMapPoint(*map_, point) : std::nullopt) {
        emit PointerOverTile(*cell, PositionOfMapPoint(*map_, point));
    } else {
        emit PointerOffMap();
    }
}

void FolderMapView::SelectBetween(const TileCell& a, const TileCell& b) {
    // Corners are ordered per axis, so a drag in any direction gives the same rectangle.
    selection_ = Selection{{std::min(a.Column, b.Column), std::min(a.Row, b.Row)},
                           {std::max(a.Column, b.Column), std::max(a.Row, b.Row)}};
    emit SelectionChanged();
    update();
}

void FolderMapView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (image_.isNull()) {
        painter.setPen(kNoticeInk);
        painter.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
                         notice_);
        return;
    }
    painter.save();
    painter.translate(offset_);
    painter.scale(scale_, scale_);
    // Reduced smoothly; enlarged with sharp pixels, so that each tile stays a square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1);
    painter.drawImage(QPointF(0, 0), image_);
    painter.restore();

    painter.setRenderHint(QPainter::Antialiasing);
    if (selection_) {
        // The +1 takes the far edge of the last tile. For example, with NorthWest column 100,
        // selected columns 102..103 and 4 pixels a tile, the area spans picture x 8 to 16.
        const double perTile = PixelsPerTile(*map_);
        const QPointF topLeft(
            static_cast<double>(selection_->NorthWest.Column - map_->NorthWest.Column) * perTile,
            static_cast<double>(selection_->NorthWest.Row - map_->NorthWest.Row) * perTile);
        const QPointF bottomRight(
            static_cast<double>(selection_->SouthEast.Column + 1 - map_->NorthWest.Column) *
                perTile,
            static_cast<double>(selection_->SouthEast.Row + 1 - map_->NorthWest.Row) * perTile);
        const QRectF area(WidgetPointOf(topLeft), WidgetPointOf(bottomRight));
        painter.fillRect(area, kSelectionFill);
        painter.setPen(QPen(kSelectionEdge, 2));
        painter.drawRect(area);
    }
    if (aircraft_) {
        const QPointF at =
            WidgetPointOf(MapPointOfPosition(*map_, aircraft_->Latitude, aircraft_->Longitude));
        // The wide black halo is drawn first and the cyan ring over it, so the mark shows on light
        // and dark tiles alike.
        for (const auto& [colour, width] : {std::pair{kAircraftHalo, 4.0}, {kAircraftInk, 2.0}}) {
            painter.setPen(QPen(colour, width));
            painter.drawEllipse(at, kAircraftRadius, kAircraftRadius);
            painter.drawLine(at - QPointF(2 * kAircraftRadius, 0),
                             at + QPointF(2 * kAircraftRadius, 0));
            painter.drawLine(at - QPointF(0, 2 * kAircraftRadius),
                             at + QPointF(0, 2 * kAircraftRadius));
        }
    }
}

void FolderMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a view the user has not zoomed or panned follows the widget's size.
    if (fitted_) {
        FitToWidget();
    }
}

void FolderMapView::wheelEvent(QWheelEvent* event) {
    // High-resolution wheels send fractions of a notch, which pow turns into small factors.
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches != 0) {
        // After a zoom, later resizes keep the user's scale and offset.
        fitted_ = false;
        ZoomAround(event->position(), std::pow(kZoomPerNotch, notches));
    }
    event->accept();
}

void FolderMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF at = event->position();
    // Shift-press on a tile starts a selection, while shift-press off the map starts neither a
    // selection nor a pan.
    if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        if (const std::optional<TileCell> cell = TileAt(at)) {
            drag_ = Drag::Select;
            selectFrom_ = *cell;
            SelectBetween(*cell, *cell);
        }
        return;
    }
    drag_ = Drag::Pan;
    dragFrom_ = at;
}

void FolderMapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // The offset moves by the pointer's travel since the last event, and the pan leaves the fitted
    // state.
    if (drag_ == Drag::Pan && at != dragFrom_) {
        fitted_ = false;
        offset_ += at - dragFrom_;
        dragFrom_ = at;
        update();
    } else if (drag_ == Drag::Select && map_) {
        // Beyond the map's edge the selection ends at its last tile.
        const QPointF point = PicturePointOf(at);
        // The upper limit is half a widget pixel inside the edge in picture units, so the point
        // floors to the last pixel at any zoom.
        const QPointF inside(std::clamp(point.x(), 0.0, map_->MapWidth - 0.5 / scale_),
                             std::clamp(point.y(), 0.0, map_->MapHeight - 0.5 / scale_));
        if (const std::optional<TileCell> cell = TileAtMapPoint(*map_, inside)) {
            SelectBetween(selectFrom_, *cell);
        }
    }
    TellPointer(at);
}

void FolderMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Releasing the left button ends either kind of drag.
        drag_ = Drag::None;
    }
}

void FolderMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const std::optional<TileCell> cell = TileAt(event->position())) {
        emit TileDoubleClicked(*cell);
    }
}

// ---- The window ----

FolderMapWindow::FolderMapWindow(const QString& title, const QString& runAreaCaption,
                                 QWidget* parent)
    : QMainWindow(parent), title_(title), runner_(std::make_unique<MapRunner>()) {
    setObjectName(QStringLiteral("FolderMapWindow"));
    setWindowTitle(title);
    resize(kStartSize);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    view_ = new FolderMapView(central);
    column->addWidget(view_, 1);
    column->addWidget(MakeLegend());
    setCentralWidget(central);

    auto* tools = addToolBar(title);
    tools->setObjectName(QStringLiteral("MapTools"));
    tools->setMovable(false);
    runArea_ = tools->addAction(runAreaCaption);
    runArea_->setObjectName(QStringLiteral("MapRunAreaBatch"));
    // Stays disabled until ShowSelection sees a selection.
    runArea_->setEnabled(false);
    QAction* whole = tools->addAction(QString::fromLatin1(kWholeMapCaption));
    whole->setObjectName(QStringLiteral("MapWhole"));
    selectionLabel_ = new QLabel(QString::fromLatin1(kNoSelectionCaption), this);
    selectionLabel_->setObjectName(QStringLiteral("MapSelection"));
    tools->addSeparator();
    tools->addWidget(selectionLabel_);

    pointerLabel_ = new QLabel(this);
    pointerLabel_->setObjectName(QStringLiteral("MapPointer"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("MapProgress"));
    // The bar reads each value from MapRunner::Progressed against 256 as full.
    progress_->setRange(0, 256);
    progress_->setFixedWidth(kProgressWidth);
    // The engine's phase caption and the share drawn.
    progress_->setFormat(FromStd(kPhaseDrawingMap) + QStringLiteral(" %p%"));
    progress_->hide();
    statusBar()->addWidget(pointerLabel_, 1);
    statusBar()->addPermanentWidget(progress_);

    connect(runArea_, &QAction::triggered, this, &FolderMapWindow::RunAreaBatch);
    connect(whole, &QAction::triggered, view_, &FolderMapView::FitToWidget);
    connect(view_, &FolderMapView::PointerOverTile, this, &FolderMapWindow::ShowPointer);
    connect(view_, &FolderMapView::PointerOffMap, pointerLabel_, &QLabel::clear);
    connect(view_, &FolderMapView::TileDoubleClicked, this, &FolderMapWindow::OpenTile);
    connect(view_, &FolderMapView::SelectionChanged, this, &FolderMapWindow::ShowSelection);
    connect(view_, &FolderMapView::ScaleChanged, this, &FolderMapWindow::ShowScale);
    connect(runner_.get(), &MapRunner::Progressed, progress_, &QProgressBar::setValue);
    connect(runner_.get(), &MapRunner::Finished, this, &FolderMapWindow::ShowDrawn);
}

FolderMapWindow::~FolderMapWindow() {
    // Stops the runner before the window's widgets are destroyed.
    runner_->Stop();
}

bool FolderMapWindow::Drawing() const {
    return runner_->Running();
}

void FolderMapWindow::SetFolder(const std::string& folder) {
    // The title changes and the aircraft mark is cleared only for a new folder, but drawing
    // restarts in either case.
    if (folder != folder_) {
        folder_ = folder;
        view_->SetAircraft(std::nullopt);
        setWindowTitle(title_ + QString::fromLatin1(kTitleFolderSeparator) + FromStd(folder_));
    }
    StartDrawing();
}

void FolderMapWindow::Redraw() {
    // A closed window draws its map anew when it is shown again.
    if (!folder_.empty() && isVisible()) {
        StartDrawing();
    }
}

void FolderMapWindow::StartDrawing() {
    // A drawing under way is cancelled, not awaited, and ShowDrawn starts the new one with the
    // folder_ and vector_ current at that time.
    if (runner_->Running()) {
        redrawWanted_ = true;  // the files changed after the drawing began
        runner_->Cancel();
        return;
    }
    progress_->setValue(0);
    progress_->show();
    FolderMapOptions options;
    options.Width = kDefaultMapWidth;
    options.Jobs = 0;  // every core
    options.Vector = vector_;
    runner_->Start(folder_, options);
}

void FolderMapWindow::ShowDrawn(const std::shared_ptr<const FolderMap>& map, const QString& error) {
    // The result of the cancelled run is dropped unseen, and the progress bar stays visible for
    // the new run.
    if (redrawWanted_) {
        redrawWanted_ = false;
        StartDrawing();
        return;
    }
    progress_->hide();
    if (!error.isEmpty()) {
        view_->SetNotice(error);
    } else if (map && !map->Cancelled) {
        view_->SetMap(map);
    }
    ShowLegend();
    emit MapShown();
}

QWidget* FolderMapWindow::MakeLegend() {
    legend_ = new QWidget(this);
    legend_->setObjectName(QStringLiteral("MapLegend"));
    legend_->setAutoFillBackground(true);
    auto* lines = new QVBoxLayout(legend_);
    auto* colours = new QHBoxLayout;
    // Colours are 0x00RRGGBB, as in the map's pixels, and 0xFF000000 makes them opaque.
    const struct {
        std::string_view text;
        uint32_t colour;
    } items[] = {{kLegendTrees, kMapTrees},
                 {kLegendNoAgn, kMapVeil},
                 {kLegendAgnGone, kMapAgnGone},
                 {kLegendUnreadable, kMapUnreadable}};
    for (const auto& item : items) {
        QPixmap swatch(kLegendSwatch, kLegendSwatch);
        // The swatch is filled with the edge colour and its inner square painted over, which
        // leaves a one-pixel frame.
        swatch.fill(kSwatchEdge);
        QPainter painter(&swatch);
        painter.fillRect(1, 1, kLegendSwatch - 2, kLegendSwatch - 2,
                         QColor::fromRgb(0xFF000000u | item.colour));
        // Painting on the pixmap is finished before the label receives it.
        painter.end();
        auto* box = new QLabel(legend_);
        box->setPixmap(swatch);
        colours->addWidget(box);
        colours->addWidget(new QLabel(FromStd(item.text), legend_));
        colours->addSpacing(3 * kScaleBarGap);
    }
    colours->addStretch(1);
    lines->addLayout(colours);
    boundsLabel_ = new QLabel(legend_);
    boundsLabel_->setObjectName(QStringLiteral("MapBounds"));
    boundsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(boundsLabel_);
    auto* last = new QHBoxLayout;
    countsLabel_ = new QLabel(legend_);
    countsLabel_->setObjectName(QStringLiteral("MapCounts"));
    last->addWidget(countsLabel_);
    last->addStretch(1);
    scaleBar_ = new MapScaleBar(legend_);
    last->addWidget(scaleBar_);
    lines->addLayout(last);
    legend_->hide();  // until there is a map
    return legend_;
}

void FolderMapWindow::ShowLegend() {
    const FolderMap* map = view_->Map();
    // The legend is hidden while there is no map, for example after SetNotice.
    legend_->setVisible(map != nullptr);
    if (map == nullptr) {
        return;
    }
    boundsLabel_->setText(FromStd(MapBoundsText(*map)));
    countsLabel_->setText(FromStd(MapCountsText(*map)));
    ShowScale();
}

void FolderMapWindow::ShowScale() {
    const FolderMap* map = view_->Map();
    if (map == nullptr) {
        return;
    }
    // Measured east-west at the map's middle latitude, as the picture's own bar.
    const double middle = (map->Bounds.North + map->Bounds.South) / 2;
    // Kilometres per widget pixel. For example, a tile 100 km wide with TilesPerPixel 1,
    // TilePixels 4 and view scale 2 gives 100 / 4 / 2 = 12.5 km.
    scaleBar_->SetKilometresPerPixel(TileWidthKilometres(middle) * map->TilesPerPixel /
                                     static_cast<double>(map->TilePixels) / view_->Scale());
}

void FolderMapWindow::SetAircraftPosition(double latitude, double longitude) {
    view_->SetAircraft(MapPosition{latitude, longitude});
}

void FolderMapWindow::ClearAircraft() {
    view_->SetAircraft(std::nullopt);
}

void FolderMapWindow::ShowPointer(const TileCell& cell, const MapPosition& position) {
    // Only the first kTileDigitCount characters of the tile's name are shown.
    pointerLabel_->setText(
        QString::fromLatin1(kTileCaption) +
        FromStd(TileNameOfCell(cell).substr(0, kTileDigitCount)) +
        QString::fromLatin1(kLatitudeCaption) + FromStd(FormatDegMin(position.Latitude)) +
        QString::fromLatin1(kLongitudeCaption) + FromStd(FormatDegMin(position.Longitude)));
}

void FolderMapWindow::OpenTile(const TileCell& cell) {
    std::string name;
    try {
        // Any exception from the lookup is shown in the status bar for kStatusShownMs instead of
        // leaving this slot.
        name = TileTextureName(folder_, cell);
    } catch (const std::exception& error) {
        statusBar()->showMessage(QString::fromUtf8(error.what()), kStatusShownMs);
        return;
    }
    // An empty name means the folder holds no texture for this tile.
    if (name.empty()) {
        statusBar()->showMessage(FromStd(TileNameOfCell(cell).substr(0, kTileDigitCount)) +
                                     QString::fromLatin1(kNoTextureOfTile),
                                 kStatusShownMs);
        return;
    }
    emit OpenTextureRequested(FromStd(JoinPath(folder_, name)));
}

void FolderMapWindow::ShowSelection() {
    const std::optional<FolderMapView::Selection> selected = view_->Selected();
    runArea_->setEnabled(selected.has_value());
    if (!selected) {
        selectionLabel_->setText(QString::fromLatin1(kNoSelectionCaption));
        return;
    }
    // Counts are inclusive, so columns 10..12 make 3.
    selectionLabel_->setText(QString::fromLatin1(kSelectionCaption)
                                 .arg(selected->SouthEast.Column - selected->NorthWest.Column + 1)
                                 .arg(selected->SouthEast.Row - selected->NorthWest.Row + 1));
}

void FolderMapWindow::RunAreaBatch() {
    if (const std::optional<FolderMapView::Selection> selected = view_->Selected()) {
        // The area covers both corner tiles of the current selection, with folder_ as the folder.
        emit AreaBatchRequested(folder_,
                                AreaBetweenTiles(selected->NorthWest, selected->SouthEast));
    }
}

void FolderMapWindow::closeEvent(QCloseEvent* event) {
    // Closing stops the drawing and forgets a pending redraw, so no restart follows a Finished.
    runner_->Stop();
    redrawWanted_ = false;
    progress_->hide();
    QMainWindow::closeEvent(event);
}

}  // namespace sylvora
