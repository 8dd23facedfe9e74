// Drawing helpers shared by the two lamp widgets.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QRectF>

namespace sylvora {

// The path of an outline that covers exactly the border pixels of box when drawn with a
// one-pixel pen: through the centres of its outermost pixels. Wider pens spread
// evenly to both sides of it.
inline QRectF OutlineBox(const QRect& box) {
    return {box.left() + 0.5, box.top() + 0.5, box.width() - 1.0, box.height() - 1.0};
}

// A 3D frame of the given width inside box: top and left edges in topColour, bottom
// and right edges in bottomColour, each ring one pixel further in.
inline void DrawFrame3D(QPainter& painter, QRect box, const QColor& topColour,
                        const QColor& bottomColour, int width) {
    for (int ring = 0; ring < width && box.width() > 0 && box.height() > 0; ++ring) {
        const int l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
        painter.fillRect(QRect(l, t + 1, 1, b - t), topColour);     // left, below the corner
        painter.fillRect(QRect(l, t, r - l, 1), topColour);         // top, up to the corner
        painter.fillRect(QRect(r, t, 1, b - t), bottomColour);      // right, above the corner
        painter.fillRect(QRect(l, b, r - l + 1, 1), bottomColour);  // bottom, full length
        box.adjust(1, 1, -1, -1);
    }
}

}  // namespace sylvora
