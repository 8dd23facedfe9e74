// MainWindow: the program's one window. Its layout (sizes, captions, object names)
// lives in main_window.ui; this class gives the controls their start state, turns the
// user's commands into calls on the engine (open, build, save, the planting and header
// settings), shows what the engine reports, and carries the commands that belong to the
// window itself: the two view sizes, the edit panel switch, stay-on-top, the legal
// notice and exit. Every rule of the commands lives in the engine.
//
// Start: the connection lamp, the start folder, the engine with its work images, the
// controls' start values, the simulator status, then the settings file of the start
// folder applied to the controls through their own handlers. An error while starting
// is shown and the window still opens. Close: the settings file, the register when it
// has tiles not yet written, then the window goes.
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
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/settings.h"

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

class BoxMessages;
class Dialogs;
class Led;
class PanelProgress;
class SimFollow;
class SimLink;
class SimTransport;
class TextureView;
class ViewPreview;
class WindowSimView;

// Where a window starts: the folder of its settings file (the process's working folder
// when empty) and the simulator endpoint (the platform's default when empty).
struct WindowStart {
    QString StartFolder;
    std::string SimEndpoint;
};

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
    MainWindow(Dialogs& dialogs, const WindowStart& start, QWidget* parent = nullptr);
    ~MainWindow() override;

    const Engine& TheEngine() const { return engine_; }
    const QString& StartFolder() const { return startFolder_; }
    // The folders the settings file keeps besides the controls' states.
    const Settings& StoredFolders() const { return stored_; }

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

    // File, "&Open bmp": the dialog, then OpenTexture with the chosen path.
    void OpenTextureDialog();
    // Opens path as "&Open bmp" does once a file was chosen (also a dropped file).
    void OpenTexture(const QString& path);
    // "Build Agn".
    void BuildAgn();
    // File, "Save agn".
    void SaveAgn();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Shows through dialogs, or through Qt's own dialogs when it is null.
    MainWindow(Dialogs* dialogs, const WindowStart& start, QWidget* parent);
    void SetUpControls();
    void ConnectCommands();
    void ConnectSettingsControls();
    // The start steps after the controls' start values; an error is shown and ends them.
    void Start(const WindowStart& start);
    void ApplySettings(const Settings& settings);
    Settings CollectSettings() const;
    // Shows the settings of a read annotation file in their controls.
    void ShowHeaderSettings(const HeaderOptions& header);
    void SetPlantingOption(const std::function<void(PlantingOptions&)>& change);
    void SetHeaderOption(const std::function<void(HeaderOptions&)>& change);
    void RedrawTrees();
    // Runs a command; an input/output error that ends it is shown in the error box.
    void Guarded(const std::function<void()>& command);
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

    Engine engine_;
    QString startFolder_;
    Settings stored_;  // simulator and texture folders, batch boxes: what no engine option holds
    std::unique_ptr<PanelProgress> progress_;
    std::unique_ptr<BoxMessages> messages_;
    std::unique_ptr<ViewPreview> preview_;
    std::unique_ptr<SimTransport> simTransport_;
    std::unique_ptr<SimLink> simLink_;
    std::unique_ptr<WindowSimView> simView_;
    std::unique_ptr<SimFollow> follow_;
};

}  // namespace sylvora
