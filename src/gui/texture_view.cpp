/*
 * Shows an image stretched to the widget and turns pointer presses into texel coordinates.
 * Optional outlines, given in texel units, are painted over it after the painter is scaled. Press,
 * move and release share the pressed_, dragging_ and pressPos_ state. A press only starts a
 * gesture, and the release decides between a click and a drag, except with Plant, which reports on
 * the press. A rubber band is created on the first real drag and reused after that.
 */
#include "gui/texture_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QRubberBand>

#include <algorithm>
#include <utility>

#include "core/base/image.h"

namespace sylvora {

namespace {

constexpr int kTexels = Image32::kWidth;  // the texture is square

// The texel of one coordinate on a side of length side, clamped to the texture.
int TexelOf(int pos, int side) {
    // An empty view or a point left of or above it gives texel 0.
    if (side <= 0 || pos <= 0) {
        return 0;
    }
    // The product is taken in long long so large coordinates cannot overflow int. Example: with
    // kTexels 256 and a 512-pixel side, pos 300 gives 150. Pos 600 gives 300, which is clamped to
    // 255.
    const long long texel = static_cast<long long>(pos) * kTexels / side;
    return static_cast<int>(std::min<long long>(texel, kTexels - 1));
}

}  // namespace

TextureView::TextureView(QWidget* parent) : QWidget(parent) {}

void TextureView::SetImage(const QImage& image) {
    image_ = image;
    update();
}

void TextureView::SetOutlines(std::vector<Outline> outlines) {
    outlines_ = std::move(outlines);
    update();
}

void TextureView::Clear() {
    image_ = QImage();
    update();
}

void TextureView::SetTool(Tool tool) {
    tool_ = tool;
    // Changing the tool mid-gesture hides the band, and the later release is passed to the base
    // class because pressed_ is cleared.
    EndDrag();
    pressed_ = false;
    if (tool == Tool::None) {
        unsetCursor();
    } else {
        setCursor(Qt::CrossCursor);
    }
}

QPoint TextureView::TexelAt(QPoint pos) const {
    return {TexelOf(pos.x(), width()), TexelOf(pos.y(), height())};
}

void TextureView::paintEvent(QPaintEvent* /*event*/) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    // Turning smoothing off gives nearest-neighbour scaling, so texels stay sharp squares.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), image_);
    if (outlines_.empty()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(rect());
    // Scaling lets outline points given in texels land on the stretched image. Clipping keeps
    // lines that run past the texture inside the view.
    painter.scale(static_cast<double>(width()) / kTexels, static_cast<double>(height()) / kTexels);
    for (const Outline& o : outlines_) {
        QPen pen(o.Colour, 2);
        // Without the cosmetic flag, the scale would stretch the pen width along with the picture.
        pen.setCosmetic(true);  // two screen pixels at any size
        painter.setPen(pen);
        if (o.Closed) {
            painter.drawPolygon(o.Points);
        } else {
            painter.drawPolyline(o.Points);
        }
    }
}

void TextureView::mousePressEvent(QMouseEvent* event) {
    if (tool_ == Tool::None || image_.isNull() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPoint pos = event->position().toPoint();
    // Plant reports on the press itself; Cut waits for the release to tell a click from a drag.
    if (tool_ == Tool::Plant) {
        emit TexelClicked(TexelAt(pos));
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressPos_ = pos;
}

void TextureView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPoint pos = event->position().toPoint();
    // A hand that shakes a little while clicking still clicks.
    if (!dragging_ && (pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    dragging_ = true;
    if (band_ == nullptr) {
        // The band is made lazily and parented to this view, so Qt deletes it along with the view.
        band_ = new QRubberBand(QRubberBand::Rectangle, this);
    }
    band_->setGeometry(QRect(pressPos_, pos).normalized());
    band_->show();
}

void TextureView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool dragged = dragging_;
    // TexelAt clamps points, so a release outside the view reports the nearest edge texel.
    const QPoint from = TexelAt(pressPos_);
    const QPoint to = TexelAt(event->position().toPoint());
    // State is reset before emitting, so a handler that changes the tool or starts a new gesture
    // finds the view idle.
    pressed_ = false;
    EndDrag();
    if (dragged) {
        emit TexelsDragged(from, to);
    } else {
        emit TexelClicked(from);
    }
}

void TextureView::EndDrag() {
    dragging_ = false;
    if (band_ != nullptr) {
        band_->hide();
    }
}

}  // namespace sylvora
