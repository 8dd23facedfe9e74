/*
 * Adapts the engine's progress, message and preview interfaces to Qt widgets, and converts engine
 * pictures into QImages. ViewPreview draws through PreviewPicture's own methods first, then copies
 * the resulting picture into the texture view. The view is hidden while no texture is loaded.
 */
#include "gui/window_sinks.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include "gui/dialogs.h"
#include "gui/main_window_parts.h"
#include "gui/texture_view.h"

namespace sylvora {

namespace {

template <typename Picture>
QImage OpaqueImage(const Picture& picture, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const uint32_t* from = picture.Row(y);
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Format_RGB32 expects the top byte set, so the alpha is forced to full and the colour
            // bits are copied unchanged.
            to[x] = 0xFF000000u | from[x];  // 0x00RRGGBB made opaque
        }
    }
    return image;
}

}  // namespace

QImage ToQImage(const PreviewImage& picture) {
    return OpaqueImage(picture, PreviewImage::kSize, PreviewImage::kSize);
}

QImage ToQImage(const Image32& picture) {
    return OpaqueImage(picture, Image32::kWidth, Image32::kHeight);
}

void PanelProgress::SetPhase(std::string_view caption) {
    caption_.setText(window::FromStd(caption));
    // Repainted at once, because during long work the event loop may not run before the next step.
    caption_.repaint();
}

void PanelProgress::SetProgress(int position) {
    rows_.setValue(position);
}

void PanelProgress::ProcessEvents() {
    // User input is held back, so clicks made while work runs are not handled in the middle of it.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void BoxMessages::ShowMessage(std::string_view text) {
    dialogs_.ShowMessage(window::FromStd(text));
}

void ViewPreview::ShowProcessPanel() {
    processPanel_.show();
    processPanel_.raise();
    processPanel_.repaint();
}

void ViewPreview::HideProcessPanel() {
    processPanel_.hide();
}

void ViewPreview::PaintTexture(const Workspace& ws) {
    PreviewPicture::PaintTexture(ws);
    if (ws.AutoTex.Loaded) {
        view_.show();
        Show();
    } else {
        // When hidden, the process panel behind the view shows instead.
        view_.hide();
    }
}

void ViewPreview::DrawTrees(const Workspace& ws, bool preserveOldTrees) {
    PreviewPicture::DrawTrees(ws, preserveOldTrees);
    treesCaption_.setText(QString::fromStdString(Caption()));
    Show();
}

void ViewPreview::DrawHouses(const Workspace& ws) {
    PreviewPicture::DrawHouses(ws);
    Show();
}

void ViewPreview::UncheckAutoUpdate() {
    // The callback is optional; without one, nothing is unchecked.
    if (uncheck_) {
        uncheck_();
    }
}

void ViewPreview::Show() {
    // Converts the whole current picture on every call.
    view_.SetImage(ToQImage(Image()));
}

}  // namespace sylvora
