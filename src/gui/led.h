// Led: a small lamp with an optional caption, showing one of three states (off, middle,
// on) in its three colours. The window uses one as the simulator-connection lamp.
//
// The lamp paints itself with QPainter from its properties alone; it owns its blink
// timer (only while blinking) and keeps no other resources. Setters store a value
// only when it differs and repaint; the colour and lamp-size setters repaint always.
// Values outside a property's range are clamped into it.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QTimer;

namespace sylvora {

// The classic toolkit colours of the lamps, as 0xAARRGGBB.
inline constexpr QRgb kColourRed = 0xFFFF0000;     // off
inline constexpr QRgb kColourYellow = 0xFFFFFF00;  // middle
inline constexpr QRgb kColourLime = 0xFF00FF00;    // on
inline constexpr QRgb kColourGreen = 0xFF008000;   // the "Load" buttons' on colour
inline constexpr QRgb kColourSilver = 0xFFC0C0C0;  // highlight of a lit lamp
inline constexpr QRgb kColourGray = 0xFF808080;    // shadow side of a 3D frame

class Led : public QWidget {
    Q_OBJECT
    Q_PROPERTY(LampAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(QColor BorderColour READ BorderColour WRITE SetBorderColour)
    Q_PROPERTY(FrameStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE SetCtl3D)
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(int LedHeight READ LedHeight WRITE SetLedHeight)
    Q_PROPERTY(int LedOn READ LedOn WRITE SetLedOn NOTIFY Changed)
    Q_PROPERTY(LampShape LedShape READ LedShape WRITE SetLedShape)
    Q_PROPERTY(int LedWidth READ LedWidth WRITE SetLedWidth)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(QColor OffColour READ OffColour WRITE SetOffColour)
    Q_PROPERTY(QColor MidColour READ MidColour WRITE SetMidColour)
    Q_PROPERTY(QColor OnColour READ OnColour WRITE SetOnColour)
    Q_PROPERTY(int PhongSize READ PhongSize WRITE SetPhongSize)

  public:
    // Where the lamp sits relative to the caption.
    enum class LampAlignment { Left, Right, Center, Top, Bottom };
    Q_ENUM(LampAlignment)
    // Look of the 3D frame around a rectangular lamp.
    enum class FrameStyle { Raised, Lowered };
    Q_ENUM(FrameStyle)
    enum class LampShape { Round, Rect, RoundRect };
    Q_ENUM(LampShape)

    static constexpr int kStartSize = 16;  // a new lamp is 16 x 16

    explicit Led(QWidget* parent = nullptr);

    LampAlignment Alignment() const { return alignment_; }
    void SetAlignment(LampAlignment alignment);
    // The outline colour; the palette's button shadow until one is set.
    QColor BorderColour() const;
    void SetBorderColour(const QColor& colour);
    FrameStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(FrameStyle style);
    int BorderWidth() const { return borderWidth_; }  // 1..5
    void SetBorderWidth(int width);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool on);
    // Blink period in milliseconds, 0 for none. Passed on to a running blink timer;
    // the timer itself is made only by Loaded().
    int Interval() const { return interval_; }
    void SetInterval(int milliseconds);
    int LedHeight() const { return ledHeight_; }  // 5..50
    // Also makes a lower widget as high as the lamp; never shrinks it.
    void SetLedHeight(int height);
    // 0 off, 1 middle, 2 on; any other value (a blinking lamp's 255) draws as on.
    int LedOn() const { return ledOn_; }
    // Emits Changed with the new state when the state changes.
    void SetLedOn(int state);
    LampShape LedShape() const { return shape_; }
    void SetLedShape(LampShape shape);
    int LedWidth() const { return ledWidth_; }  // 5..50
    // Also makes a narrower widget as wide as the lamp; never shrinks it.
    void SetLedWidth(int width);
    int Margin() const { return margin_; }  // 1..10, gap between lamp and caption
    void SetMargin(int margin);
    QColor OffColour() const { return offColour_; }
    void SetOffColour(const QColor& colour);
    QColor MidColour() const { return midColour_; }
    void SetMidColour(const QColor& colour);
    QColor OnColour() const { return onColour_; }
    void SetOnColour(const QColor& colour);
    int PhongSize() const { return phongSize_; }  // 1..5, size of the highlight spot
    void SetPhongSize(int size);

    // To be called once a lamp has been built from a form description: a lamp with an
    // Interval starts blinking. A lamp made and set up in code never blinks.
    void Loaded();
    bool IsBlinking() const { return blinkTimer_ != nullptr; }

    QSize sizeHint() const override { return {kStartSize, kStartSize}; }

  public slots:
    // One blink step: the state becomes its bitwise complement in eight bits.
    void Blink();

  signals:
    void Changed(int ledOn);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor StateColour() const;

    LampAlignment alignment_ = LampAlignment::Center;
    QColor borderColour_;  // invalid: the palette's button shadow
    FrameStyle borderStyle_ = FrameStyle::Raised;
    int borderWidth_ = 2;
    QString caption_;
    bool ctl3D_ = true;
    int interval_ = 0;
    int ledHeight_ = 14;
    int ledOn_ = 0;
    LampShape shape_ = LampShape::Round;
    int ledWidth_ = 14;
    int margin_ = 3;
    QColor offColour_;
    QColor midColour_;
    QColor onColour_;
    int phongSize_ = 2;
    QTimer* blinkTimer_ = nullptr;
};

}  // namespace sylvora
