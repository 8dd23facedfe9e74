// The engine that every front end drives: the open tile and its work images, the
// register of the open tile's folder, the stamps of the files written in this program
// run, the tree planter and the current options, together with the rules of the
// commands that work on them (what an open reads, what a build and a save need, what
// is enabled when).
//
// Who owns what: a front end owns one Engine for as long as it runs (the window for its
// lifetime, the command line for one command) and turns its input into calls on it.
// Nothing here is global and nothing here shows anything: texts go to the MessageSink,
// phases and positions to the ProgressSink, pictures to the PreviewSink that each call
// is given. Input/output failures that end a command throw SylvoraError naming the file.
//
// Threads: every call comes from one thread at a time. A batch may run on another
// thread than the one that made the engine (a window keeps its own thread free that
// way); while it runs, only BatchRunning and BatchProgress may be asked from elsewhere,
// and the abort flag that the run was given may be set from anywhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/options.h"
#include "core/base/report.h"
#include "core/files/agn.h"
#include "core/files/tile_register.h"
#include "core/runs/batch.h"
#include "core/runs/workflow.h"
#include "core/tile/planter.h"
#include "core/tile/preview.h"
#include "core/tile/touch_up.h"
#include "core/tile/wood_detector.h"
#include "core/tile/workspace.h"

namespace sylvora {

// The confirmation of "Delete all agn files in folder" with the facts of the plan: the
// warning, the folder, how many files are listed and how many of them are there, and
// "Continue with action?"; lines separated by single carriage returns.
std::string DeleteAllConfirmation(const DeleteAllPlan& plan);

// The open tile's annotation file is there but could not be read: saving would put
// this tile's new data in its place, and whatever it held (houses, trees) would be gone.
struct UnreadableAgn {
    std::string File;
    std::string Problem;  // why it could not be read, naming it
};

// Texts of a save over an unreadable annotation file: the window's question (its
// default answer is No) and what a save without consent says.
inline constexpr std::string_view kUnreadableAgnPrefix = "The annotation file ";
inline constexpr std::string_view kUnreadableAgnCannotBeKept =
    " cannot be read, so its content cannot be kept: saving replaces it with this tile's "
    "new data alone.";
inline constexpr std::string_view kUnreadableAgnQuestion = "Replace it?";
inline constexpr std::string_view kUnreadableAgnNotSaved = "Not saved: ";

// Texts of a save that would write a file without trees: a batch skips every tile that
// has an annotation file, so the tile would not be planted later. Asked first; its
// default answer is No.
inline constexpr std::string_view kNoTreesSavePrefix = "Saving writes ";
inline constexpr std::string_view kNoTreesSaveWarning =
    " with no trees. A batch skips every tile that has an annotation file, so a later "
    "batch will not plant this tile.";
inline constexpr std::string_view kNoTreesSaveQuestion = "Save it with no trees?";
inline constexpr std::string_view kNoTreesNotSaved = " would hold no trees.";

// Texts of an exclusion file that cannot be read: "The exclusion file " + file +
// " cannot be read: " + why; and what saves and batches are told meanwhile.
inline constexpr std::string_view kExclusionUnreadablePrefix = "The exclusion file ";
inline constexpr std::string_view kExclusionUnreadableMiddle = " cannot be read: ";
inline constexpr std::string_view kExclusionRefusal =
    "Nothing is saved and no batch runs until it can be read again, or is cleared.";

// What the user agreed to lose or leave out with a save.
struct SaveConsent {
    // The annotation file there cannot be read: replace it with this tile's new data.
    bool ReplaceUnreadable = false;
    // Write a file that holds no tree (SaveWritesNoTrees).
    bool WithoutTrees = false;
};

class Engine {
  public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Options: what the "Trees" and "Houses" pages hold ----

    const PlantingOptions& Planting() const { return planting_; }
    const HeaderOptions& Header() const { return header_; }
    // Replaces the options as a whole (the settings file, the command line's flags).
    // Nothing is recomputed: the next build uses them.
    void SetPlantingOptions(const PlantingOptions& options) { planting_ = options; }
    void SetHeaderOptions(const HeaderOptions& options) { header_ = options; }

    // The Planting slider: re-thresholds the open texture; returns the label's caption.
    std::string SetPlanting(int planting);
    // The Resolution slider: likewise.
    std::string SetResolution(int resolution);
    // "Use wide tree spacing".
    void SetWideTreeSpacing(bool checked);
    // The two water check boxes ("Ignore water boundaries", "Wide water boundaries"):
    // the decoded water map comes back and the next build widens it anew.
    void SetWaterBoundaries(bool ignore, bool wide);
    // "Preserve old trees".
    void SetPreserveOldTrees(bool preserve) { planting_.PreserveOldTrees = preserve; }

    // ---- The exclusion file: areas kept free of trees (the planting options' areas) ----

    // The file of the settings: its areas from now on. A file that cannot be read stays
    // the exclusion file, without areas, and every save and batch is refused
    // (WorkRefusal) until it can be read again or is cleared, as the command line
    // refuses to run with it: planting without its areas would put trees where the
    // designer wants none. Returns the problem (ExclusionProblem), or nullopt.
    std::optional<std::string> SetExclusionFile(const std::string& path);
    // A file chosen by the user: its areas from now on; one that cannot be read changes
    // nothing, and the problem is returned.
    std::optional<std::string> ChooseExclusionFile(const std::string& path);
    // No exclusion file and no areas from now on.
    void ClearExclusionFile();
    // The exclusion file; empty for none.
    const std::string& ExclusionFile() const { return exclusionFile_; }
    // Why the exclusion file cannot be read ("The exclusion file ... cannot be read:
    // ..."), while it cannot.
    const std::optional<std::string>& ExclusionProblem() const { return exclusionProblem_; }
    // Why no save or batch may run now: the exclusion file cannot be read (it is read
    // again first). nullopt when they may.
    std::optional<std::string> WorkRefusal();

    // ---- Commands on the open tile ----

    // "Open bmp" (and the aircraft follow's open): reads the texture; when it can be
    // used, the tile's annotation file is read (its settings become the header options
    // and its vegetation sets "Preserve old trees") or the tile starts afresh, and the
    // register follows the texture's folder. A texture that cannot be used leaves
    // everything as it was. See OpenTexture for the failures.
    OpenedTexture Open(const std::string& path, MessageSink& messages, ProgressSink& progress);

    // "Build Agn": the planter runs on bit planes with the current options
    // (TreePlanter::BuildOnPlanes: what PlantTile plants and shows). It plants the tile
    // as it was last opened, built or saved: touch-ups not saved are dropped first
    // (Modified; a front end asks before). An exclusion file that could not be read is
    // tried again. Save becomes allowed when it planted a tree, and not allowed when it
    // planted none.
    BuildResult Build(ProgressSink& progress, MessageSink& messages, PreviewSink& preview);

    // "Save agn": writes the open tile's annotation file and lists it in the register.
    // Returns false after "Filename Error " (nothing written), and, with nothing
    // written or changed, after NotTileNameText of the texture when its name does not
    // hold the 15 digits of a tile (its file would be "an.agn" or "12345an.agn", which
    // neither the simulator nor the register can use). The register file on disk lists
    // the tile before the file appears (see TileRegister).
    // With nothing written either, it is refused while WorkRefusal() says why (to
    // messages). A tile whose annotation file could not be read (UnreadableAgnFile) is
    // saved only with consent.ReplaceUnreadable, the user's consent to lose that file's
    // content; without it UnreadableAgnRefusal() goes to messages. A file without trees
    // (SaveWritesNoTrees) is written only with consent.WithoutTrees.
    // A save is the new clean state of the tile (Modified is false).
    bool Save(MessageSink& messages, SaveConsent consent = {});
    // A save now would write no tree: what to ask before (names the file and says that
    // a batch will then skip the tile; lines separated by single carriage returns).
    bool SaveWritesNoTrees() const { return tile_.AutoTex.Loaded && ShownTrees() == 0; }
    std::string NoTreesQuestion() const;

    // The open tile's annotation file when it is there but could not be read (at the
    // open, or at the end of a batch); nullopt otherwise, and once a save replaced it.
    const std::optional<UnreadableAgn>& UnreadableAgnFile() const { return unreadableAgn_; }
    // What to ask before such a save: names the file and says that its content cannot
    // be kept. Lines separated by single carriage returns.
    std::string ReplaceUnreadableQuestion() const;
    // What a save without consent says: the file, why it cannot be read, and that its
    // content cannot be kept.
    std::string UnreadableAgnRefusal() const;

    // "Delete current agn file": the file offered for deletion (nullopt: nothing to
    // delete, the command ends quietly), its confirmation text, and the deletion.
    std::optional<std::string> DeletableCurrent() const;
    std::string DeleteCurrentConfirmation() const;
    bool DeleteCurrent();

    // "Delete all agn files in folder", for the folder of chosenPath (its register file,
    // or the folder itself).
    // stop and progress: see TileRegister::DeleteAllGenerated.
    DeleteSummary DeleteAll(const std::string& chosenPath, MessageSink& messages,
                            const std::atomic<bool>* stop = nullptr,
                            ProgressSink* progress = nullptr);
    // What DeleteAll would delete in folder, looked at before asking, so that the
    // question can name the folder and the number of files (DeleteAllConfirmation).
    // Changes nothing, on disk or in the engine.
    DeleteAllPlan PlanDeleteAll(const std::string& folder) const;

    // ---- Touch-ups by hand ("Plant New", "Cut Down", "Undo", "Redo"; see touch_up.h) ----

    // "Plant New" and "Cut Down" are enabled after a build, or on an open tile whose
    // annotation file has trees (also once every one of them is cut), while no build or
    // batch runs.
    bool TouchUpAllowed() const;
    // Each touch-up that changes the trees is one step of the history, which every open,
    // build and batch clears; while they leave the trees changed (Modified) "Save agn"
    // is allowed, also with no tree left (the save asks first, see SaveWritesNoTrees).
    // Refused while touch-ups are not allowed (PlantAt: NoTile; the others: false or 0,
    // nothing changed).
    PlantRefusal PlantAt(int x, int y);
    // The status-bar text of PlantAt(x, y)'s refusal: PlantRefusalText, and for a vector
    // feature its name ("Not planted: runway 09/27 (way 123)").
    std::string PlantRefusalMessage(PlantRefusal refusal, int x, int y) const;
    bool CutAt(int x, int y);
    std::size_t CutIn(int x1, int y1, int x2, int y2);
    bool Undo();
    bool Redo();
    bool CanUndo() const { return TouchUpAllowed() && touchUps_.CanUndo(); }
    bool CanRedo() const { return TouchUpAllowed() && touchUps_.CanRedo(); }
    // The trees shown, which a save writes: the old ones while preserved, the planted
    // and the hand-planted ones (the "( n )" caption).
    std::size_t ShownTrees() const { return ShownTreeCount(tile_, planting_.PreserveOldTrees); }
    // Hand work not saved: the trees differ from those the tile was opened, built or last
    // saved with (a touch-up undone is no change). An open, a build and a batch drop it,
    // so a front end asks before them.
    bool Modified() const { return touchUps_.Modified(tile_); }

    // ---- Batches ----

    // A folder run (up to options.Limit: one of the window's choices, any number of files,
    // or none) or a list run over names in folder, with the current options; options.Jobs
    // 0 means one worker per core (see BatchRunOptions). Afterwards the open tile is the
    // last texture the run read, touch-ups not saved are gone (a front end asks before)
    // and the tile is clean. Throws SylvoraError with WorkRefusal() before anything is
    // read while that refuses the run. The caller may run this on a thread of its own;
    // see the top of this file and batch.h.
    BatchResult RunFolderBatch(const std::string& folder, const BatchRunOptions& options,
                               const std::atomic<bool>& abort, MessageSink& messages,
                               ProgressSink& progress, BatchObserver& observer);
    BatchResult RunListBatch(const std::string& folder, std::vector<std::string> names,
                             const BatchRunOptions& options, const std::atomic<bool>& abort,
                             MessageSink& messages, ProgressSink& progress,
                             BatchObserver& observer);

    // Safe to ask from any thread.
    bool BatchRunning() const { return batchRunning_.load(); }
    // Names gone through and names in the run, of the batch running or the last one.
    struct Progress {
        std::size_t Done = 0;
        std::size_t Total = 0;
    };
    Progress BatchProgress() const { return {batchDone_.load(), batchTotal_.load()}; }

    // ---- What a front end enables ----

    bool Loaded() const { return tile_.AutoTex.Loaded; }
    // "Save agn": after a build that planted a tree (opening another texture does not
    // change that), or while touch-ups not saved have changed the trees.
    bool SaveAllowed() const { return saveAllowed_ || Modified(); }
    // "Delete current agn file": while the open tile's annotation file is there (looked
    // at on disk each time).
    bool DeleteCurrentAllowed() const { return DeletableCurrent().has_value(); }
    // "Build Agn" while a build is under way (its passes let events through) is refused.
    bool Building() const { return planter_.Running(); }

    // ---- Training a woods detector (the window's "Train" mode) ----

    // Adds the rectangle between two texels of the open texture (corners in any order,
    // both taken in) to the training, marked wood or not: its colours as a batch decodes
    // them, water left out. False, with nothing added, when no texture with blocks is open.
    bool AddTrainingPatch(int x1, int y1, int x2, int y2, bool wood);
    WoodTraining& Training() { return training_; }
    const WoodTraining& Training() const { return training_; }
    // The open texture as shown, tinted green where detector (null: the grey rule) finds
    // vegetation at the current Planting and Resolution positions. Leaves picture as it
    // is when no texture with blocks is open.
    void DrawWoods(std::shared_ptr<const WoodDetector> detector, Image32& picture) const;

    // ---- Closing ----

    // Writes the register when it has tiles not yet written (the window's close).
    void Close();

    // ---- State, for showing it ----

    const Workspace& Tile() const { return tile_; }
    Workspace& Tile() { return tile_; }
    const TileRegister& Register() const { return register_; }
    // The annotation file of the open tile.
    std::string CurrentAgnFile() const { return CurrentAgnPath(tile_.AutoTex); }
    // The texture last opened, or last read by a batch; empty before.
    const std::string& TexturePath() const { return texturePath_; }
    // The status bar's note on the open tile's annotation file as it is now (on disk):
    // kStatusAgnFileUnreadable, kStatusAgnFileExists or kStatusNoAgnFile; empty while no
    // texture is open.
    std::string_view AgnFileStatus() const;
    // How many areas of the exclusion file (the planting options' ExcludedAreas) touch
    // the open tile; 0 with no texture open or one whose name holds no tile.
    int AreasTouchingTile() const;

  private:
    BatchResult Run(BatchRequest& request, const std::atomic<bool>& abort, MessageSink& messages,
                    ProgressSink& progress, BatchObserver& observer);
    // Reads the exclusion file: its areas, or the problem and none.
    void ReadExclusionFileNow();
    // Reads the exclusion file again while it could not be read.
    void RetryExclusionFile();

    Workspace tile_;
    std::string texturePath_;  // the texture last opened
    TileRegister register_;
    StampSequence stamps_;
    TreePlanter planter_;
    PlantingOptions planting_;
    HeaderOptions header_;
    std::optional<UnreadableAgn> unreadableAgn_;
    std::string exclusionFile_;
    std::optional<std::string> exclusionProblem_;
    bool saveAllowed_ = false;
    // A build planted on the open tile, or it was opened with trees: touch-ups allowed.
    bool touchable_ = false;
    TouchUps touchUps_;
    WoodTraining training_;
    std::atomic<bool> batchRunning_{false};
    std::atomic<std::size_t> batchDone_{0};
    std::atomic<std::size_t> batchTotal_{0};
};

}  // namespace sylvora
