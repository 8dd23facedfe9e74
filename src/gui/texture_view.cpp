#include "gui/texture_view.h"

#include <QPainter>

namespace sylvora {

TextureView::TextureView(QWidget* parent) : QWidget(parent) {}

void TextureView::SetImage(const QImage& image) {
    image_ = image;
    update();
}

void TextureView::Clear() {
    image_ = QImage();
    update();
}

void TextureView::paintEvent(QPaintEvent* /*event*/) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), image_);
}

}  // namespace sylvora
