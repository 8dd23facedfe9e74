// The window's batches: "Run Batch Process" on the "Batch" page and "Run Area Batch" on
// the "Area" page, run on the BatchRunner's thread, with the processing panel, the
// preview, the summary and the minimized-window reminder.
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "core/base/names.h"
#include "core/runs/batch.h"
#include "core/tile/planter.h"
#include "gui/batch_runner.h"
#include "gui/dialogs.h"
#include "gui/led_button.h"
#include "gui/main_window.h"
#include "gui/main_window_parts.h"
#include "gui/texture_view.h"
#include "gui/window_sinks.h"
#include "ui_main_window.h"

namespace sylvora {

namespace {

using window::FromStd;
using window::ToEnginePath;

constexpr const char* kAbortCaption = "Abort";

// The folder dialog of "Run Batch Process": any texture of the folder chooses it.
constexpr const char* kBatchDialogTitle = "Select any bmp file";
constexpr const char* kBatchDialogSuffix = "bmp";
constexpr const char* kBatchDialogFileName = "*.bmp";

// The textures of a run that could not be used, and those on which no tree fitted, are
// told in one box of each kind, not one box each (a run over thousands of names, or an
// area that reaches beyond the scenery at hand, would otherwise stop the user thousands
// of times); each names the first ones.
constexpr const char* kUnusedHeading = "Textures that could not be used: ";
constexpr const char* kNamedMore = "... and %1 more";
constexpr std::size_t kNamedShown = 20;

// Lines joined by single carriage returns, as the engine's own boxes are.
constexpr char kBoxLineEnd = '\r';

// The box of the run's problems of one outcome, each told by line(); empty without any.
template <typename Line>
QString ProblemsText(const BatchResult& result, TileOutcome outcome, const QString& heading,
                     Line line) {
    std::vector<const BatchProblem*> these;
    for (const BatchProblem& problem : result.Problems) {
        if (problem.Outcome == outcome) {
            these.push_back(&problem);
        }
    }
    if (these.empty()) {
        return {};
    }
    QString text = heading + QString::number(these.size());
    const std::size_t shown = std::min(these.size(), kNamedShown);
    for (std::size_t i = 0; i < shown; ++i) {
        text += QLatin1Char(kBoxLineEnd) + FromStd(line(*these[i]));
    }
    if (shown < these.size()) {
        text +=
            QLatin1Char(kBoxLineEnd) + QString::fromLatin1(kNamedMore).arg(these.size() - shown);
    }
    return text;
}

}  // namespace

void MainWindow::ConnectBatchCommands() {
    runBatchCaption_ = ui_->Button3->text();
    runAreaCaption_ = ui_->RunAreaBtn->text();
    connect(ui_->Button3, &QPushButton::clicked, this, &MainWindow::RunFolderBatch);
    connect(ui_->RunAreaBtn, &QPushButton::clicked, this, &MainWindow::RunAreaBatch);
    // "Run From List" is there but does nothing.
    connect(flashTimer_, &QTimer::timeout, this, &MainWindow::FlashTaskbarEntry);

    connect(batch_.get(), &BatchRunner::Started, this, &MainWindow::ShowBatchStart);
    connect(batch_.get(), &BatchRunner::Progressed, this, &MainWindow::ShowBatchReport);
    connect(batch_.get(), &BatchRunner::MessageArrived, this, [this](const QString& text) {
        QueueBox([this, text] { dialogs_->ShowMessage(text); });
    });
    connect(batch_.get(), &BatchRunner::Finished, this, &MainWindow::EndBatch);
}

void MainWindow::RunFolderBatch() {
    if (runKind_ == RunKind::Folder) {
        // "Abort": the run stops before its next texture; the button waits for its end.
        if (batch_->Running()) {
            batch_->RequestAbort();
        } else {
            abortBeforeStart_ = true;
        }
        ui_->Button3->setText(runBatchCaption_);
        ui_->Button3->setEnabled(false);
        return;
    }
    if (BatchBusy() || RefuseWork()) {
        return;
    }
    FileRequest request;
    request.Title = QString::fromLatin1(kBatchDialogTitle);
    request.Filter = QString::fromLatin1(window::kBmpFilter);
    request.Folder = FromStd(engine_.Tile().AutoTex.Folder);
    request.DefaultSuffix = QString::fromLatin1(kBatchDialogSuffix);
    request.FileName = QString::fromLatin1(kBatchDialogFileName);
    const QString chosen = dialogs_->OpenFileName(request);
    if (chosen.isEmpty() || !SettleUnsavedWork()) {
        return;
    }
    followTimer_->stop();
    timerPausedByFollow_ = false;
    ui_->Button3->setText(QString::fromLatin1(kAbortCaption));
    textureView_->setVisible(ui_->CheckBox1->isChecked());

    BatchJob job;
    job.Folder = DirectoryPart(ToEnginePath(chosen));
    job.Limit = FileLimit::Choice(std::max(0, limitChoices_->checkedId()));
    StartBatch(RunKind::Folder, std::move(job));
}

void MainWindow::RunAreaBatch() {
    if (runKind_ == RunKind::Area) {
        if (batch_->Running()) {
            batch_->RequestAbort();
        } else {
            abortBeforeStart_ = true;
        }
        ui_->RunAreaBtn->setText(runAreaCaption_);
        ui_->RunAreaBtn->setEnabled(false);
        return;
    }
    RunAreaBatchIn(engine_.Tile().AutoTex.Folder);
}

void MainWindow::RunAreaBatchIn(const std::string& folder) {
    if (BatchBusy() || RefuseWork() || !SettleUnsavedWork()) {
        return;
    }
    areaTimerWanted_ = FollowTimerWanted();
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->LedButton1), static_cast<QWidget*>(ui_->LedButton2),
          static_cast<QWidget*>(ui_->ClearBtn)}) {
        DisableDuringRun(control);
    }
    followTimer_->stop();
    timerPausedByFollow_ = false;
    const int added = BuildAreaList(area_);
    dialogs_->ShowMessage(FromStd(ProcessingFilesText(added)));
    ui_->RunAreaBtn->setText(QString::fromLatin1(kAbortCaption));

    BatchJob job;
    job.FromList = true;
    job.Folder = folder;
    job.Names = area_.Names;
    StartBatch(RunKind::Area, std::move(job));
}

void MainWindow::StartBatch(RunKind kind, BatchJob job) {
    runKind_ = kind;
    abortBeforeStart_ = false;
    // What would call the engine while the run has it, or start another run.
    for (QAction* item :
         {ui_->Open1, ui_->Saveagn1, ui_->Deletecurrentagnfile1, ui_->DeleteFiles1}) {
        DisableDuringRun(item);
    }
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui_->TabSheet1, ui_->TabSheet5, ui_->RadioGroup1,
                                         ui_->Button2, ui_->AutoUpdateTimer, ui_->Button7}) {
        DisableDuringRun(control);
    }
    ShowTouchUpState();
    if (kind == RunKind::Folder) {
        DisableDuringRun(ui_->GroupBox2);  // the area batch and its corners
    } else {
        DisableDuringRun(ui_->Button3);
    }

    processPanel_->resize(processPanel_->width(), window::kProcessPanelRunHeight);
    ui_->ProgressLabel->setText(FromStd(kProgressStartText));
    ui_->ProgressBar1->setValue(0);
    ui_->ProgressBar2->setValue(0);
    processPanel_->show();
    processPanel_->raise();
    batch_->SetPreview(ui_->CheckBox1->isChecked());
    batch_->SetPause(ui_->CheckBox12->isChecked());

    // A follow under way may still open a texture: the run takes the engine after it.
    WhenFollowIdle([this, kind, job = std::move(job)] {
        if (runKind_ != kind || batch_->Running()) {
            return;  // the window closed meanwhile
        }
        batch_->Start(job);
        if (abortBeforeStart_) {
            batch_->RequestAbort();
        }
    });
}

void MainWindow::DisableDuringRun(QWidget* widget) {
    for (const DisabledControl& control : disabledForRun_) {
        if (control.widget == widget) {
            return;
        }
    }
    disabledForRun_.push_back({widget, nullptr, !widget->testAttribute(Qt::WA_ForceDisabled)});
    widget->setEnabled(false);
}

void MainWindow::DisableDuringRun(QAction* action) {
    disabledForRun_.push_back({nullptr, action, action->isEnabled()});
    action->setEnabled(false);
}

void MainWindow::RestoreAfterRun() {
    for (const DisabledControl& control : disabledForRun_) {
        if (control.widget != nullptr) {
            control.widget->setEnabled(control.wasEnabled);
        } else {
            control.action->setEnabled(control.wasEnabled);
        }
    }
    disabledForRun_.clear();
}

void MainWindow::ShowBatchStart(qulonglong progressMax) {
    // A bar without a range would show a busy animation instead.
    const auto maximum = static_cast<int>(std::clamp<qulonglong>(progressMax, 1, INT32_MAX));
    ui_->ProgressBar2->setMaximum(maximum);
    ui_->ProgressBar2->setValue(0);
}

void MainWindow::ShowBatchReport(const BatchReport& report) {
    const BatchCounts& counts = report.Counts;
    switch (report.Outcome) {
        case TileOutcome::SkippedExisting:
        case TileOutcome::SkippedWater:
            ui_->ProcessLabel->setText(FromStd(SkippingText(counts.FilesSkipped)));
            break;
        case TileOutcome::NoTrees:
        case TileOutcome::Written:
            ui_->ProcessLabel->setText(FromStd(kPhasePlantingTrees));
            break;
        case TileOutcome::Unreadable:
            break;
    }
    if (counts.FilesCreated > 0) {
        ui_->ProgressLabel->setText(FromStd(ProgressText(counts.FilesCreated)));
    }
    ui_->ProgressBar1->setValue(static_cast<int>(
        counts.FilesCreated % static_cast<uint32_t>(ui_->ProgressBar1->maximum())));
    ui_->ProgressBar2->setValue(static_cast<int>(std::min<uint64_t>(
        counts.FilesCreated, static_cast<uint64_t>(ui_->ProgressBar2->maximum()))));
    if (!report.Frame.isNull()) {
        textureView_->SetImage(report.Frame);
        if (!report.TreesCaption.isEmpty()) {
            ui_->Label1->setText(report.TreesCaption);
        }
        // Drawn now, before the run goes on to the next picture.
        textureView_->repaint();
    }
    emit BatchReportShown(report);
}

void MainWindow::EndBatch(const BatchResult& result, const QString& error) {
    const RunKind kind = runKind_;
    runKind_ = RunKind::None;
    RestoreAfterRun();
    ApplyPreviewChoices();
    processPanel_->hide();
    processPanel_->resize(processPanel_->width(), window::kProcessPanelIdleHeight);

    if (kind == RunKind::Folder) {
        ui_->Button3->setText(runBatchCaption_);
        ui_->Button3->setEnabled(true);
    } else {
        ui_->LedButton1->setEnabled(true);
        ui_->LedButton2->setEnabled(false);
        ui_->LedButton1->SetState(0);
        ui_->LedButton2->SetState(0);
        ui_->ClearBtn->setEnabled(true);
        ui_->RunAreaBtn->setText(runAreaCaption_);
        ui_->RunAreaBtn->setEnabled(true);
    }
    ShowFileState();
    ShowTouchUpState();

    // The last texture the run read, with its trees when the run wrote any.
    textureView_->show();
    preview_->PaintTexture(engine_.Tile());
    if (result.Counts.FilesCreated > 0) {
        RedrawTrees();
    }
    CheckWindowState();
    if (!error.isEmpty()) {
        // The run ended early; the register lists every file it wrote.
        QueueBox([this, error] { dialogs_->ShowError(error); });
    } else {
        const QString named[] = {
            ProblemsText(result, TileOutcome::Unreadable, QString::fromLatin1(kUnusedHeading),
                         [](const BatchProblem& p) { return UnusableText(p); }),
            ProblemsText(result, TileOutcome::NoTrees,
                         FromStd(kNoTreesFittedTitle) + QStringLiteral(": "),
                         [](const BatchProblem& p) { return FileNamePart(p.Name); })};
        for (const QString& text : named) {
            if (!text.isEmpty()) {
                QueueBox([this, text] { dialogs_->ShowMessage(text); });
            }
        }
        const QString summary = FromStd(result.Summary);
        QueueBox([this, summary] { dialogs_->ShowMessage(summary); });
    }
    if (kind == RunKind::Area && areaTimerWanted_) {
        // The timed follow goes on once the run's boxes have been read.
        QueueBox([this] {
            if (!BatchBusy()) {
                followTimer_->start();
            }
        });
    }
    emit BatchFinished();
}

void MainWindow::ShowPreviewChoice() {
    const bool checked = ui_->CheckBox1->isChecked();
    batch_->SetPreview(checked);
    if (!BatchBusy()) {
        ApplyPreviewChoices();
    }
    // The view shows while "Preview Images" is ticked, and never without a texture; a
    // run that is going brings its own.
    textureView_->setVisible(checked && (BatchBusy() || engine_.Loaded()));
}

void MainWindow::ApplyPreviewChoices() {
    const bool preview = ui_->CheckBox1->isChecked();
    const bool pause = ui_->CheckBox12->isChecked();
    SetPlantingOption([&](PlantingOptions& p) {
        p.PreviewImages = preview;
        p.PauseImages = pause;
    });
}

void MainWindow::CheckWindowState() {
    if (windowState() & Qt::WindowMinimized) {
        flashTimer_->start();
        // The run's boxes wait for the window: a box open meanwhile would take the focus
        // that the reminder is about, and be read by nobody.
        holdBoxes_ = true;
    }
}

void MainWindow::FlashTaskbarEntry() {
    // Flashes the taskbar entry for half of each second.
    QApplication::alert(this, window::kFlashIntervalMs / 2);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized)) {
        flashTimer_->stop();
        if (holdBoxes_) {
            holdBoxes_ = false;
            // Once the window is back on the screen, not in the middle of its restoring.
            QTimer::singleShot(0, this, [this] { ShowWaitingBoxes(); });
        }
    }
}

}  // namespace sylvora
