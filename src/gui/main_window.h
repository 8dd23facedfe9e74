// MainWindow: the program's one window. Its layout (sizes, captions, object names)
// lives in main_window.ui; this class gives the controls their start state and carries
// the commands that belong to the window itself: the two view sizes, the edit panel
// switch, stay-on-top, the legal notice and exit.
//
// Every message box and file dialog goes through the Dialogs object the window is
// given (or owns, when none is given). The window owns all its controls and the
// connection lamp.
//
// Sizes. The view commands set the window's outer size, frame included, to fixed
// figures. The frame is reckoned as wide and high as the one the layout was drawn with
// (kFrameAllowance: borders, caption and menu bar), so that the area below the menu bar
// is the same on every platform: the full view's outer 772 x 583 is exactly the start
// size, 763 x 537 below the menu bar.
#pragma once

#include <QMainWindow>
#include <QSize>

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace sylvora {

class Dialogs;
class Led;
class TextureView;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // The area below the menu bar at start and in the full view.
    static constexpr QSize kClientSize{763, 537};
    // Outer sizes of the two views and outer widths with and without the edit panel.
    static constexpr QSize kFullViewOuter{772, 583};
    static constexpr QSize kCompactViewOuter{369, 400};
    static constexpr int kOuterWidthWithEditPanel = 764;
    static constexpr int kOuterWidthWithoutEditPanel = 534;
    static constexpr QSize kFrameAllowance = kFullViewOuter - kClientSize;

    // A window that shows Qt's own dialogs.
    explicit MainWindow(QWidget* parent = nullptr);
    // A window that shows every message and dialog through dialogs, which must outlive it.
    explicit MainWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    Dialogs& WindowDialogs() { return *dialogs_; }
    // The simulator-connection lamp on the "Area" page.
    Led& ConnectionLamp() { return *connectionLamp_; }
    TextureView& TextureDisplay() { return *textureView_; }

    bool IsCompactView() const { return compactView_; }
    // The window's size below the menu bar, and that size with the frame allowance.
    QSize ClientSize() const;
    QSize OuterSize() const { return ClientSize() + kFrameAllowance; }

    // The legal notice's text, one line per line break.
    static QString LegalNotice();

  public slots:
    // View, "Small" / "Full size": switches to the view the item names.
    void ToggleViewSize();
    // View, "Show Edit Panel ".
    void SetEditPanelShown(bool shown);
    // View, "Stay on Top".
    void SetStayOnTop(bool onTop);
    // Help, View, "Legal Notice".
    void ShowLegalNotice();

  private:
    // Shows through dialogs, or through Qt's own dialogs when it is null.
    MainWindow(Dialogs* dialogs, QWidget* parent);
    void SetUpControls();
    void ConnectCommands();
    void SetOuterSize(QSize outer);
    void SetTexturePanelSize(int side);
    int MenuBarHeight(int windowWidth) const;

    std::unique_ptr<Ui::MainWindow> ui_;
    std::unique_ptr<Dialogs> ownDialogs_;
    Dialogs* dialogs_;

    // The controls this class works with, by what they are.
    QLabel* texturePanel_ = nullptr;
    TextureView* textureView_ = nullptr;
    QFrame* processPanel_ = nullptr;
    QFrame* editPanel_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QFrame* areaPanel_ = nullptr;
    QFrame* batchListPanel_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* viewSizeItem_ = nullptr;
    QAction* editPanelItem_ = nullptr;
    Led* connectionLamp_ = nullptr;
    QTimer* followTimer_ = nullptr;  // the timed aircraft follow, 333 ms
    QTimer* flashTimer_ = nullptr;   // the taskbar reminder after a batch, 1000 ms

    QString smallViewCaption_;  // the view-size item's caption in the full view
    bool compactView_ = false;
};

}  // namespace sylvora
