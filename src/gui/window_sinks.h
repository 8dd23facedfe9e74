// How the engine reports to the window: the processing panel over the texture (phase
// caption, row progress, pending events), the message boxes, and the texture view with
// its trees and houses. Each sink only shows; none holds a rule of the engine.
#pragma once

#include <QImage>
#include <QString>

#include <functional>

#include "core/base/report.h"
#include "core/tile/preview.h"

class QFrame;
class QLabel;
class QProgressBar;

namespace sylvora {

class Dialogs;
class TextureView;

// The preview picture, and a tile's picture, as a Qt image (opaque RGB), one pixel per
// picture pixel.
QImage ToQImage(const PreviewImage& picture);
QImage ToQImage(const Image32& picture);

// The processing panel's caption and row bar. "Let pending events through" repaints the
// window and keeps it movable, but takes no user input: a click cannot start another
// command in the middle of this one.
class PanelProgress final : public ProgressSink {
  public:
    PanelProgress(QLabel& caption, QProgressBar& rows) : caption_(caption), rows_(rows) {}

    void SetPhase(std::string_view caption) override;
    void SetProgress(int position) override;
    void ProcessEvents() override;

  private:
    QLabel& caption_;
    QProgressBar& rows_;
};

// The engine's short fixed texts as message boxes.
class BoxMessages final : public MessageSink {
  public:
    explicit BoxMessages(Dialogs& dialogs) : dialogs_(dialogs) {}
    void ShowMessage(std::string_view text) override;

  private:
    Dialogs& dialogs_;
};

// The texture view: draws exactly what the engine's preview picture holds and shows it
// in the view; a texture that is not loaded hides the view, so that the panel's
// caption "Texture not loaded" shows. The trees-planted caption goes to its label.
class ViewPreview final : public PreviewPicture {
  public:
    ViewPreview(TextureView& view, QLabel& treesCaption, QFrame& processPanel)
        : view_(view), treesCaption_(treesCaption), processPanel_(processPanel) {}

    void ShowProcessPanel() override;
    void HideProcessPanel() override;
    void PaintTexture(const Workspace& ws) override;
    void DrawTrees(const Workspace& ws, bool preserveOldTrees) override;
    void DrawHouses(const Workspace& ws) override;
    // What a build does to the timed follow when it prepares a new mask.
    void SetUncheckAutoUpdate(std::function<void()> uncheck) { uncheck_ = std::move(uncheck); }
    void UncheckAutoUpdate() override;

  private:
    void Show();

    std::function<void()> uncheck_;
    TextureView& view_;
    QLabel& treesCaption_;
    QFrame& processPanel_;
};

}  // namespace sylvora
