// TextureView: the main view of the texture. Shows one image stretched over the whole
// view with nearest-neighbour scaling, so that texture pixels stay sharp squares at any
// view size and screen scale. Without an image it draws nothing and the panel behind it
// shows through.
#pragma once

#include <QImage>
#include <QWidget>

namespace sylvora {

class TextureView : public QWidget {
    Q_OBJECT

  public:
    explicit TextureView(QWidget* parent = nullptr);

    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);
    void Clear();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

}  // namespace sylvora
