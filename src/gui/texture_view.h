// TextureView: the main view of the texture. Shows one image stretched over the whole
// view with nearest-neighbour scaling, so that texture pixels stay sharp squares at any
// view size and screen scale. Without an image it draws nothing and the panel behind it
// shows through.
//
// The pointer: with a tool chosen (the touch-up buttons), a click on the picture reports
// the texel under it, and with the cut tool a drag draws a rubber band and reports the
// texels of its two corners. The view only maps the pointer to texels; what a click does
// is the window's business.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPolygonF>
#include <QWidget>

#include <vector>

class QRubberBand;

namespace sylvora {

class TextureView : public QWidget {
    Q_OBJECT

  public:
    // What a press on the picture does: nothing, a click (Plant), a click or a drag (Cut).
    enum class Tool { None, Plant, Cut };

    explicit TextureView(QWidget* parent = nullptr);

    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);
    void Clear();

    // Lines drawn over the picture (the vector layers' outlines), in texels (0..256
    // across the texture), each closed or open, in its colour; none by default.
    struct Outline {
        QPolygonF Points;
        QColor Colour;
        bool Closed = false;
    };
    void SetOutlines(std::vector<Outline> outlines);
    const std::vector<Outline>& Outlines() const { return outlines_; }

    Tool CurrentTool() const { return tool_; }
    // Choosing a tool drops a drag under way.
    void SetTool(Tool tool);

    // The texel under a point of the view, the texture stretched over the whole view;
    // points off the view give the nearest texel on the edge.
    QPoint TexelAt(QPoint pos) const;

  signals:
    void TexelClicked(QPoint texel);
    // The two corner texels of a drag, in the order dragged.
    void TexelsDragged(QPoint from, QPoint to);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void EndDrag();

    QImage image_;
    std::vector<Outline> outlines_;
    Tool tool_ = Tool::None;
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressPos_;
    QRubberBand* band_ = nullptr;
};

}  // namespace sylvora
