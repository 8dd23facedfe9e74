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
// Batches ("Batch" page, "Run Area Batch") run on a thread of their own through a
// BatchRunner; while one runs, the window calls nothing on the engine, and every command
// that would (open, build, save, delete, the settings the run reads, the follow, the
// other batch) is disabled until it ends. Requests to the simulator run on the
// simulator thread, so that a simulator that hangs never holds up the window; what they
// bring back (position, status, the texture under the aircraft) is shown, and the
// texture opened, on the window's thread when the answer arrives. While a follow is
// under way no other follow starts, and a batch starts once it is over.
//
// Sizes. The view commands set the window's outer size, frame included, to fixed
// figures. The frame is reckoned as wide and high as the one the layout was drawn with
// (kFrameAllowance: borders, caption and menu bar), so that the area below the menu bar
// is the same on every platform: the full view's outer 772 x 583 is exactly the start
// size, 763 x 537 below the menu bar.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/files/settings.h"
#include "core/link/sim_follow.h"
#include "core/runs/batch.h"
#include "platform/sim_transport.h"

class QAbstractButton;
class QAction;
class QActionGroup;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace sylvora {

class AboutBox;
class BatchRunner;
class BoxMessages;
class Dialogs;
class FolderMapWindow;
class HelpWindow;
class LedButton;
class Led;
class PanelProgress;
class SimFollow;
class SimLink;
class SimTransport;
class SimulatorThread;
class TextureView;
class VectorLayer;
class ViewPreview;
class WindowSimView;

// Where a window starts: the folder of its settings file (DefaultSettingsFolder()
// when empty), the simulator endpoint (the platform's default when empty) and the
// longest wait for one answer of the simulator.
struct WindowStart {
    QString StartFolder;
    std::string SimEndpoint;
    std::chrono::milliseconds SimTimeout = kDefaultSimTimeout;
};
struct BatchJob;
struct BatchReport;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // The area below the menu bar at start and in the full view.
    static constexpr QSize kClientSize{763, 537};
    // Outer sizes of the two views and outer widths with and without the edit panel.
    static constexpr QSize kFullViewOuter{772, 583};
    static constexpr QSize kCompactViewOuter{369, 400};
    // With the edit panel the window is as wide as at start.
    static constexpr int kOuterWidthWithEditPanel = kFullViewOuter.width();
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

    // The program's name, set before the window is made. It sets no display name: Qt
    // appends one to every window title that does not end with it, so the title bar
    // shows the caption ("Sylvora") alone and the message boxes their own title
    // (kApplicationTitle).
    static void SetUpApplication();

    // A folder or area batch is running (from its start button until its end).
    bool BatchBusy() const { return runKind_ != RunKind::None; }
    // Requests to the simulator are under way on the simulator thread.
    bool FollowBusy() const { return followsInFlight_ > 0; }
    // The area of the area batch: its corners and its list.
    const TbatchArea& Area() const { return area_; }

  public slots:
    // View, "Small" / "Full size": switches to the view the item names.
    void ToggleViewSize();
    // View, "Show Edit Panel ".
    void SetEditPanelShown(bool shown);
    // View, "Stay on Top".
    void SetStayOnTop(bool onTop);
    // Help, View, "Legal Notice".
    void ShowLegalNotice();
    // Help, "Help contents" (F1): the guide in a window of its own (main_window_help.cpp).
    void ShowHelp();
    // Help, "About".
    void ShowAbout();

    // File, "&Open bmp": the dialog, then OpenTexture with the chosen path.
    void OpenTextureDialog();
    // Opens path as "&Open bmp" does once a file was chosen (also a dropped file).
    void OpenTexture(const QString& path);
    // "Build Agn".
    void BuildAgn();
    // File, "Save agn".
    void SaveAgn();
    // File, "Delete all agn files in folder": the register dialog, the confirmation,
    // then every file the register lists.
    void DeleteAllAgnFiles();
    // File, "Delete current agn file".
    void DeleteCurrentAgnFile();

    // "Run Batch Process": the folder dialog and the run; "Abort" while it runs.
    void RunFolderBatch();
    // "Run Area Batch": the list of the area and its run; "Abort" while it runs.
    void RunAreaBatch();
    // "UpDate Now" and each tick of the follow timer.
    void UpdateNow();

    // View, "Folder map": the map of the working folder in a window of its own.
    void ShowFolderMap();
    // The area batch in folder over corners picked on the map, as "Run Area Batch" runs
    // it for the simulator's two corners; the "Area" page keeps its own list.
    void RunAreaBatchOver(const std::string& folder, const TbatchArea& corners);
    // The map window once View, "Folder map" has made it; null before.
    FolderMapWindow* FolderMap() { return folderMap_; }

  signals:
    // A run's report has been shown (its preview drawn, when it had one).
    void BatchReportShown(const sylvora::BatchReport& report);
    // A run has ended and the window is back to normal; its boxes are shown or queued.
    void BatchFinished();
    // A follow's answer has been shown (and its texture opened).
    void FollowFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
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
    // The open tile's picture anew: texture, trees, houses.
    void RepaintTile();
    // Runs a command; an input/output error that ends it is shown in the error box.
    void Guarded(const std::function<void()>& command);
    void SetOuterSize(QSize outer);
    void SetTexturePanelSize(int side);
    int MenuBarHeight(int windowWidth) const;

    // Shows a box after the ones already waiting; boxes of a run come one at a time,
    // each after the user closed the one before. What is queued after a box runs once
    // that box is closed.
    void QueueBox(std::function<void()> show);
    void ShowWaitingBoxes();
    // What opening a texture shows; the follow's open keeps the corner box's text.
    void ShowOpened(const QString& path, bool fromFollow);

    // ---- Batches (main_window_batch.cpp) ----
    enum class RunKind { None, Folder, Area };
    void ConnectBatchCommands();
    void StartBatch(RunKind kind, BatchJob job);
    // The area batch of area_ over the textures of folder.
    void RunAreaBatchIn(const std::string& folder);
    void DisableDuringRun(QWidget* widget);
    void DisableDuringRun(QAction* action);
    void RestoreAfterRun();
    void ShowBatchStart(qulonglong progressMax);
    void ShowBatchReport(const BatchReport& report);
    void EndBatch(const BatchResult& result, const QString& error);
    void ShowPreviewChoice();  // "Preview Images" clicked
    void ApplyPreviewChoices();
    // The minimized-window reminder after a run.
    void CheckWindowState();
    void FlashTaskbarEntry();

    // ---- Simulator follow and area list (main_window_follow.cpp) ----
    // Update: "UpDate Now" and the timer; Corner: a corner button; Status: the status
    // check alone; Recheck: the same, of the status timer.
    enum class FollowKind { Update, Corner, Status, Recheck };
    struct FollowAnswer;
    // The link to the simulator and its thread, and the status check at start.
    void StartSimulatorLink(const WindowStart& start);
    void ConnectFollowCommands();
    // Asks the simulator on its thread; then(answer) runs on this thread once the
    // answer has been shown and its texture opened.
    void Follow(FollowKind kind, std::function<void(const FollowAnswer&)> then);
    void EndFollow(const FollowAnswer& answer, const std::string& folder,
                   const std::function<void(const FollowAnswer&)>& then);
    // Runs now when no follow is under way, else once the last one has ended.
    void WhenFollowIdle(std::function<void()> action);
    void SetAutoUpdate(bool ticked);    // "Auto update" clicked
    void StopTimedFollow();             // "Auto update" unticked by the window
    void ApplyAutoUpdate(bool ticked);  // what the click does once the status is known
    // Notes what the last status check found; while not connected the status timer runs.
    void KeepLookingForSimulator(bool connected);
    void CheckStatusAgain();     // each tick of the status timer
    void InitiateCompileList();  // "Initiate Compile List"
    void TakeFirstCorner();      // LedButton1
    void TakeSecondCorner();     // LedButton2
    void ClearAreaList();        // "Clear"
    void EnableRunArea();        // the final step of the corner buttons
    void ShowCornerFixed(QLineEdit& box, bool fixed);
    // The follow timer should be running (it may be paused by a follow under way).
    bool FollowTimerWanted() const;

    // ---- The open tile's file and unsaved work (main_window_unsaved.cpp) ----
    void SetUpFileState();
    // The title, the status bar and the File menu's items after whatever changed them.
    void ShowFileState();
    // Before a step that would drop hand work not saved: asks Save / Discard / Cancel.
    // True when the step may go on (nothing unsaved, saved, or discarded).
    bool SettleUnsavedWork();
    // "Save agn" with its questions; true when the file was written.
    bool SaveTile();
    // Says why no save or batch may run now (the exclusion file cannot be read); true then.
    bool RefuseWork();

    // ---- Touch-ups by hand and the exclusion file (main_window_touchup.cpp) ----
    // The Edit menu, the File menu's exclusion item and the touch-up buttons.
    void ConnectTouchUpCommands();
    // "Plant New" / "Cut Down" toggled: one down at a time, the view's tool follows.
    void ChooseTouchUpTool(QAbstractButton* toggled, bool down);
    void TouchUpAt(QPoint texel);            // a click on the picture with a tool
    void TouchUpIn(QPoint from, QPoint to);  // a drag with "Cut Down"
    void UndoTouchUp();                      // Edit, "Undo"
    void RedoTouchUp();                      // Edit, "Redo"
    // The picture, the captions and "Save agn" after a touch-up, undo or redo.
    void ShowTouchUp();
    // What the touch-up commands may do now, and the areas kept free on the open tile.
    // Asks the engine nothing while a batch runs.
    void ShowTouchUpState();
    // File, the exclusion file: the dialog, then the file read; a bad file changes nothing.
    void ChooseExclusionFile();
    // File, "Clear exclusion file": no areas kept free from now on, none at the next start.
    void ClearExclusionFile();
    // The exclusion file of the settings read at start; an error is shown.
    void ApplyExclusionSetting(const Settings& settings);

    // ---- Vector layers (main_window_vector.cpp) ----
  public:
    // Reads the files with the rules file (empty: the built-in rules) and plants with
    // them from now on; stored in the settings. An error is shown and changes nothing.
    // What the dialog's OK does; true when the layers were taken.
    bool ApplyVectorLayers(const QStringList& files, const QString& rulesFile, bool showOutlines);
    const std::shared_ptr<const VectorLayer>& VectorLayers() const { return vectorLayer_; }

  private:
    void ConnectVectorCommands();  // File, "Vector layers..."
    void ChooseVectorLayers();     // its dialog
    // The vector layers of the settings read at start; an error is shown.
    void ApplyVectorSetting(const Settings& settings);
    // The outlines of the layers' features over the open tile's picture.
    void ShowVectorOutlines();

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
    QButtonGroup* limitChoices_ = nullptr;  // " Process files ", ids 0..4
    Led* connectionLamp_ = nullptr;
    QTimer* followTimer_ = nullptr;  // the timed aircraft follow, 333 ms
    QTimer* flashTimer_ = nullptr;   // the taskbar reminder after a batch, 1000 ms
    QTimer* statusTimer_ = nullptr;  // the status check while the lamp is red

    QString smallViewCaption_;  // the view-size item's caption in the full view
    QPoint texturePanelStart_;  // where the layout puts the texture panel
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
    std::unique_ptr<SimulatorThread> simThread_;  // declared last: stopped first

    // Boxes waiting to be shown, and whether one is open.
    std::deque<std::function<void()>> boxes_;
    bool showingBox_ = false;
    bool holdBoxes_ = false;  // until the minimized window is restored

    // Batches.
    std::unique_ptr<BatchRunner> batch_;
    RunKind runKind_ = RunKind::None;
    struct DisabledControl {
        QWidget* widget = nullptr;
        QAction* action = nullptr;
        bool wasEnabled = false;
    };
    std::vector<DisabledControl> disabledForRun_;
    bool areaTimerWanted_ = false;   // the follow timer's state before an area run
    bool abortBeforeStart_ = false;  // "Abort" while the run waited for a follow to end
    QString runBatchCaption_;        // "Run Batch Process"
    QString runAreaCaption_;         // "Run Area Batch"

    // Follow.
    bool simConnected_ = false;  // what the last status check found
    int followsInFlight_ = 0;
    bool timerPausedByFollow_ = false;
    std::vector<std::function<void()>> afterFollow_;
    // Answers of follows that arrived while a build let events through: the build has
    // the engine until it ends.
    std::vector<std::function<void()>> afterBuild_;
    TbatchArea area_;

    QLabel* modifiedPanel_ = nullptr;  // "Modified" while hand work is unsaved

    // Touch-ups.
    QAction* undoItem_ = nullptr;
    QAction* redoItem_ = nullptr;
    QAction* exclusionItem_ = nullptr;
    QAction* clearExclusionItem_ = nullptr;

    // ---- The woods detector and the "Train" mode (main_window_train.cpp) ----
    // The File menu's detector items, the "Train" button and its panel.
    void ConnectTrainCommands();
    // Uses the detector a choice names (grey, colour or a detector file) for every build
    // and run, keeps it for the settings file, and shows what the sliders now do. A file
    // that cannot be used is told and changes nothing.
    void ChooseDetector(const std::string& choice);
    void ChooseDetectorFile();  // File, the detector file item: the dialog, then the file
    // The detector of the settings read at start; an error is shown.
    void ApplyDetectorSetting(const Settings& settings);
    // The menu's check and the states that follow the detector in use; with captions, the
    // Planting and Resolution captions too (at start the grey rule's stay as designed).
    void ShowDetectorState(bool captions = true);
    void SetTrainMode(bool on);                     // "Train" toggled
    void AddTrainingPatch(QPoint from, QPoint to);  // a drag in "Train" mode
    void SaveDetector();                            // "Save detector..."
    // The picture in "Train" mode: the texture, the verdict of the detector trained so
    // far tinted green, the rectangles of this texture framed; and the counts.
    void ShowTraining();
    // What "Train" may do now.
    void ShowTrainState();
    bool Training() const;
    QActionGroup* detectorItems_ = nullptr;

    QAction* vectorItem_ = nullptr;
    std::shared_ptr<const VectorLayer> vectorLayer_;
    bool showOutlines_ = true;
    // The folder map (main_window_map.cpp); a window of its own, owned as a child.
    void RedrawFolderMap();
    // A map shown takes the working folder of a tile opened elsewhere.
    void FollowWithFolderMap();
    // The aircraft where a follow found it (a follow that received its position).
    void ShowAircraftOnMap(bool followed, const SimFollowState& state);
    FolderMapWindow* folderMap_ = nullptr;

    // Help and About (main_window_help.cpp); windows of their own, owned as children.
    void ConnectHelpCommands();
    HelpWindow* help_ = nullptr;
    AboutBox* about_ = nullptr;
};

}  // namespace sylvora
