// Renders a widget into an image, for tests that look at what it paints.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace sylvora::test {

inline QImage Render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);  // shows any pixel that nothing painted
    widget.render(&image);
    return image;
}

inline QColor PixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

}  // namespace sylvora::test
