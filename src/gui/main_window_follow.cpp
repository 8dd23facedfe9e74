// The window's "Area" page: the simulator status, the aircraft follow ("UpDate Now",
// "Auto update"), and the corners and list of the area batch.
//
// Every request to the simulator runs on the simulator thread (SimFollow with its
// link, which only that thread touches once the window has started). What the follow
// shows on the way (lamp, status, position) is posted to the window's thread; the
// texture under the aircraft is only looked at there, into a workspace of that thread,
// and opened into the engine through the window's own open path once the answer is
// back. So nothing the window does meanwhile can meet the follow in the engine.
//
// Each status check and each follow has one deadline for all its requests, so that a
// simulator answering every exchange just in time keeps the follow busy for seconds,
// not for a time limit per exchange. A failed position request keeps the last good
// position in the boxes and says in the status label what failed.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "core/base/geo.h"
#include "core/base/names.h"
#include "core/link/sim_link.h"
#include "core/tile/texture.h"
#include "gui/batch_runner.h"
#include "gui/dialogs.h"
#include "gui/led.h"
#include "gui/led_button.h"
#include "gui/main_window.h"
#include "gui/main_window_parts.h"
#include "gui/simulator_thread.h"
#include "gui/texture_view.h"
#include "gui/window_sim_view.h"
#include "gui/window_sinks.h"
#include "ui_main_window.h"

namespace sylvora {

using window::FromStd;
using window::ToStd;

template <typename Show>
void WindowSimView::OnWindowThread(Show show) {
    if (QThread::currentThread() == window_.thread()) {
        show();
    } else {
        QMetaObject::invokeMethod(&window_, std::move(show), Qt::QueuedConnection);
    }
}

void WindowSimView::ShowStatus(std::string_view text) {
    OnWindowThread([this, status = FromStd(text)] { ui_.Label7->setText(status); });
}

void WindowSimView::ShowPosition(std::string_view latitude, std::string_view longitude) {
    OnWindowThread([this, lat = FromStd(latitude), lon = FromStd(longitude)] {
        ui_.Edit5->setText(lat);
        ui_.Edit6->setText(lon);
    });
}

void WindowSimView::ShowLamp(LampState state) {
    OnWindowThread([this, state] {
        lamp_.SetLedOn(static_cast<int>(state));
        lamp_.repaint();
    });
}

void WindowSimView::EnableCompileList() {
    OnWindowThread([this] { ui_.Button7->setEnabled(true); });
}

bool WindowSimView::OpenTexture(const std::string& path) {
    CollectMessages said;
    NullProgress quiet;
    bool read = false;
    try {
        read = ReadTexture(probe_, path, said, quiet);
    } catch (const std::exception& error) {
        said.texts.emplace_back(error.what());
    }
    const std::lock_guard lock(mutex_);
    for (std::string& text : said.texts) {
        readerTexts_.push_back(std::move(text));
    }
    return read;
}

std::vector<std::string> WindowSimView::TakeReaderTexts() {
    const std::lock_guard lock(mutex_);
    return std::exchange(readerTexts_, {});
}

// What one follow brought back to the window's thread.
struct MainWindow::FollowAnswer {
    UpdateTextureAction Action;  // Followed false: nothing was asked
    SimFollowState State;        // the follow's state after it
    std::vector<std::string> ReaderTexts;
    QString Error;  // a malformed answer or position ended the follow
    // The status check of the timer: its error was shown once already (at start, or by
    // the command that found it), and is not shown again every few seconds.
    bool Quiet = false;
};

void MainWindow::StartSimulatorLink(const WindowStart& start) {
    simView_ = std::make_unique<WindowSimView>(*this, *ui_, *connectionLamp_);
    SimTransportOptions options;
    options.endpoint = start.SimEndpoint;
    options.timeout = start.SimTimeout;
    simTransport_ = MakeSimTransport(options);
    simLink_ = std::make_unique<SimLink>(*simTransport_);
    follow_ = std::make_unique<SimFollow>(*simLink_, *simView_);
    simThread_ = std::make_unique<SimulatorThread>();
    // Asked once here, before the window shows; from now on only the simulator thread
    // asks. A malformed answer is reported, and the window starts all the same.
    simLink_->StartCommand();
    try {
        follow_->CheckSimStatus();
    } catch (const std::exception& error) {
        dialogs_->ShowError(QString::fromUtf8(error.what()));
    }
    KeepLookingForSimulator(follow_->State().SimConnected);
}

void MainWindow::KeepLookingForSimulator(bool connected) {
    simConnected_ = connected;
    // While the lamp is red the status is checked again every few seconds, so that a
    // simulator started after the window is found.
    if (connected) {
        statusTimer_->stop();
    } else if (!statusTimer_->isActive()) {
        statusTimer_->start();
    }
}

void MainWindow::CheckStatusAgain() {
    if (!follow_ || simConnected_ || BatchBusy() || FollowBusy()) {
        return;  // a follow under way checks for itself; a batch has the window
    }
    Follow(FollowKind::Recheck, [](const FollowAnswer&) {});
}

void MainWindow::ConnectFollowCommands() {
    connect(ui_->Button2, &QPushButton::clicked, this, &MainWindow::UpdateNow);
    connect(followTimer_, &QTimer::timeout, this, &MainWindow::UpdateNow);
    connect(statusTimer_, &QTimer::timeout, this, &MainWindow::CheckStatusAgain);
    connect(ui_->AutoUpdateTimer, &QCheckBox::toggled, this, &MainWindow::SetAutoUpdate);
    connect(ui_->Button7, &QPushButton::clicked, this, &MainWindow::InitiateCompileList);
    connect(ui_->LedButton1, &LedButton::Clicked, this, &MainWindow::TakeFirstCorner);
    connect(ui_->LedButton2, &LedButton::Clicked, this, &MainWindow::TakeSecondCorner);
    connect(ui_->ClearBtn, &QPushButton::clicked, this, &MainWindow::ClearAreaList);
    // "Initiate Compile List (small form)" has no action.
}

bool MainWindow::FollowTimerWanted() const {
    return followTimer_->isActive() || timerPausedByFollow_;
}

void MainWindow::Follow(FollowKind kind, std::function<void(const FollowAnswer&)> then) {
    // The follow timer rests while the follow is under way and gets its state back after.
    if (followTimer_->isActive()) {
        timerPausedByFollow_ = true;
        followTimer_->stop();
    }
    ++followsInFlight_;
    const std::string folder = engine_.Tile().AutoTex.Folder;
    const bool corner1Set = area_.Corner1Set;
    const std::string cornerText = ToStd(ui_->texbox1->text());
    simThread_->Post([this, kind, folder, corner1Set, cornerText, then = std::move(then)] {
        FollowAnswer answer;
        bool timerEnabled = false;  // the window keeps its timer itself
        simLink_->StartCommand();
        try {
            if (kind == FollowKind::Update) {
                answer.Action = follow_->FollowNow(folder, timerEnabled, corner1Set, cornerText);
            } else if (kind == FollowKind::Corner) {
                answer.Action.Followed = true;
                answer.Action.Name = follow_->FollowAircraft(folder, timerEnabled);
            } else {
                answer.Quiet = kind == FollowKind::Recheck;
                follow_->CheckSimStatus();
            }
        } catch (const std::exception& error) {
            answer.Action = UpdateTextureAction{};
            answer.Error = QString::fromUtf8(error.what());
        }
        answer.State = follow_->State();
        answer.ReaderTexts = simView_->TakeReaderTexts();
        QMetaObject::invokeMethod(
            this,
            [this, answer, folder, then] {
                if (engine_.Building()) {
                    afterBuild_.push_back(
                        [this, answer, folder, then] { EndFollow(answer, folder, then); });
                } else {
                    EndFollow(answer, folder, then);
                }
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::EndFollow(const FollowAnswer& answer, const std::string& folder,
                           const std::function<void(const FollowAnswer&)>& then) {
    --followsInFlight_;
    for (const std::string& text : answer.ReaderTexts) {
        messages_->ShowMessage(text);
    }
    if (!answer.Error.isEmpty() && !answer.Quiet) {
        dialogs_->ShowError(answer.Error);
    }
    const std::string& name = answer.Action.Name;
    if (answer.Action.Followed && name != kNoData && !BatchBusy()) {
        // The texture under the aircraft becomes the working one, as an open makes it.
        ShowOpened(FromStd(JoinPath(folder, name)), /*fromFollow=*/true);
    }
    KeepLookingForSimulator(answer.State.SimConnected);
    ShowAircraftOnMap(answer.Action.Followed, answer.State);
    then(answer);
    if (followsInFlight_ == 0) {
        if (timerPausedByFollow_ && !BatchBusy()) {
            followTimer_->start();
        }
        timerPausedByFollow_ = false;
        std::vector<std::function<void()>> waiting = std::exchange(afterFollow_, {});
        for (const std::function<void()>& action : waiting) {
            action();
        }
    }
    emit FollowFinished();
}

void MainWindow::WhenFollowIdle(std::function<void()> action) {
    if (followsInFlight_ == 0) {
        action();
    } else {
        afterFollow_.push_back(std::move(action));
    }
}

void MainWindow::UpdateNow() {
    if (!follow_ || BatchBusy() || FollowBusy() || engine_.Building()) {
        return;  // one follow at a time; none while a batch or a build has the engine
    }
    Follow(FollowKind::Update, [this](const FollowAnswer& answer) {
        if (answer.Action.CornerText) {
            ui_->texbox1->setText(FromStd(*answer.Action.CornerText));
            textureView_->update();
        }
    });
}

void MainWindow::StopTimedFollow() {
    timerPausedByFollow_ = false;  // a follow under way must not start it again
    followTimer_->stop();
    ui_->AutoUpdateTimer->setChecked(false);
}

void MainWindow::SetAutoUpdate(bool ticked) {
    WhenFollowIdle([this, ticked] {
        if (ui_->AutoUpdateTimer->isChecked() != ticked) {
            return;  // clicked again meanwhile: that click decides
        }
        if (ticked && follow_ && !simConnected_ && !BatchBusy()) {
            // A simulator started after the window is looked for before the box decides.
            Follow(FollowKind::Status, [this, ticked](const FollowAnswer&) {
                WhenFollowIdle([this, ticked] { ApplyAutoUpdate(ticked); });
            });
            return;
        }
        ApplyAutoUpdate(ticked);
    });
}

void MainWindow::ApplyAutoUpdate(bool ticked) {
    if (ui_->AutoUpdateTimer->isChecked() != ticked) {
        return;
    }
    const AutoUpdateAction action =
        follow_ ? follow_->SetAutoFollow(ticked) : AutoUpdateAction{false, true};
    if (action.TimerEnabled && !BatchBusy()) {
        followTimer_->start();
    } else {
        followTimer_->stop();
    }
    if (action.ClearAutoUpdate) {
        ui_->AutoUpdateTimer->setChecked(false);
    }
}

void MainWindow::InitiateCompileList() {
    ui_->GroupBox2->setEnabled(true);
    ui_->LedButton1->setEnabled(true);
    ui_->AutoUpdateTimer->setChecked(true);
}

void MainWindow::ShowCornerFixed(QLineEdit& box, bool fixed) {
    // Button face while the corner is open, the window colour once it is fixed.
    QPalette palette = box.palette();
    const QPalette standard = QApplication::palette(&box);
    palette.setColor(QPalette::Base,
                     fixed ? standard.color(QPalette::Base) : standard.color(QPalette::Button));
    box.setPalette(palette);
}

void MainWindow::EnableRunArea() {
    ui_->RunAreaBtn->setEnabled(ui_->LedButton1->State() == 2 && ui_->LedButton2->State() == 2);
}

void MainWindow::TakeFirstCorner() {
    LedButton& first = *ui_->LedButton1;
    LedButton& second = *ui_->LedButton2;
    if (first.State() == 2) {
        first.SetState(0);
    }
    if (first.State() == 1) {
        if (!follow_) {  // no link at all: no texture under the aircraft
            ui_->texbox1->setText(FromStd(kNoData));
            first.SetState(0);
            area_.Corner1Set = false;
            return;
        }
        // The corner buttons wait for the answer; they take no click meanwhile.
        const bool secondEnabled = second.isEnabled();
        first.setEnabled(false);
        second.setEnabled(false);
        Follow(FollowKind::Corner, [this, secondEnabled](const FollowAnswer& answer) {
            LedButton& first = *ui_->LedButton1;
            LedButton& second = *ui_->LedButton2;
            first.setEnabled(true);
            second.setEnabled(secondEnabled);
            if (!answer.Error.isEmpty()) {
                return;
            }
            ui_->texbox1->setText(FromStd(answer.Action.Name));
            if (answer.Action.Name == kNoData) {
                first.SetState(0);
                area_.Corner1Set = false;
                return;
            }
            second.setEnabled(true);
            ShowCornerFixed(*ui_->texbox1, true);
            area_.Corner1Set = true;
            area_.North = answer.State.AircraftLat;
            area_.West = answer.State.AircraftLon;
            EnableRunArea();
        });
        return;
    }
    second.setEnabled(false);
    ShowCornerFixed(*ui_->texbox2, false);
    EnableRunArea();
}

void MainWindow::TakeSecondCorner() {
    LedButton& first = *ui_->LedButton1;
    LedButton& second = *ui_->LedButton2;
    if (second.State() == 1) {
        if (!follow_) {
            ui_->texbox2->setText(FromStd(kNoData));
            return;
        }
        first.setEnabled(false);
        second.setEnabled(false);
        Follow(FollowKind::Corner, [this](const FollowAnswer& answer) {
            LedButton& first = *ui_->LedButton1;
            LedButton& second = *ui_->LedButton2;
            first.setEnabled(true);
            second.setEnabled(true);
            if (!answer.Error.isEmpty()) {
                return;
            }
            ui_->texbox2->setText(FromStd(answer.Action.Name));
            if (answer.Action.Name == kNoData) {
                return;  // the button stays in its middle state
            }
            first.SetState(2);
            second.SetState(2);
            ShowCornerFixed(*ui_->texbox2, true);
            area_.South = answer.State.AircraftLat;
            area_.East = answer.State.AircraftLon;
            EnableRunArea();
        });
        return;
    }
    if (second.State() == 0) {
        first.SetState(1);
        ShowCornerFixed(*ui_->texbox2, false);
    }
    EnableRunArea();
}

void MainWindow::ClearAreaList() {
    area_.Names.clear();
    ui_->LedButton1->SetState(0);
    ui_->LedButton2->SetState(0);
    ui_->LedButton2->setEnabled(false);
    ShowCornerFixed(*ui_->texbox1, false);
    ShowCornerFixed(*ui_->texbox2, false);
    area_.Corner1Set = false;
    EnableRunArea();
}

}  // namespace sylvora
