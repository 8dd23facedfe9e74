// WindowSimView: what the simulator follow shows on the window's "Area" page. It is
// called on the window's thread at start and on the simulator thread afterwards; what
// it shows always reaches the controls on the window's thread, in the order the follow
// said it. The texture under the aircraft is only looked at here, into a workspace of
// the simulator thread's own; the window opens it once the follow's answer is back.
#pragma once

#include <QObject>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/sim_follow.h"
#include "core/tile/workspace.h"

namespace Ui {
class MainWindow;
}

namespace sylvora {

class Led;

class WindowSimView final : public SimFollowView {
  public:
    // window: the object on whose thread the controls are set.
    WindowSimView(QObject& window, Ui::MainWindow& ui, Led& lamp)
        : window_(window), ui_(ui), lamp_(lamp) {}

    void ShowStatus(std::string_view text) override;
    void ShowPosition(std::string_view latitude, std::string_view longitude) override;
    void ShowLamp(LampState state) override;
    void EnableCompileList() override;
    // Whether the texture at path can be used; its reader's texts are kept.
    bool OpenTexture(const std::string& path) override;

    // The reader's texts kept since the last call.
    std::vector<std::string> TakeReaderTexts();

  private:
    template <typename Show>
    void OnWindowThread(Show show);

    QObject& window_;
    Ui::MainWindow& ui_;
    Led& lamp_;
    Workspace probe_;  // the simulator thread's own
    std::mutex mutex_;
    std::vector<std::string> readerTexts_;
};

}  // namespace sylvora
