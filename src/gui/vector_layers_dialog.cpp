/*
 * Builds a modal editor over a copy of the vector file list, the rules path and the outline
 * choice, and applies none of them itself. Each list item keeps its plain path in Qt::UserRole,
 * while its text may also carry a summary from the current layer. Files() reads the role, so the
 * caller gets paths back. File choices go through the injected Dialogs. startFolder_ follows the
 * folder of the last added vector file. An empty rules field stands for the built-in rules.
 */
#include "gui/vector_layers_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "core/vector/vector_layer.h"
#include "gui/dialogs.h"

namespace sylvora {

namespace {

constexpr const char* kTitle = "Vector layers";
constexpr const char* kFilesCaption =
    "OpenStreetMap (.osm.pbf, .osm) and GeoJSON files whose features keep trees away:";
constexpr const char* kAddCaption = "Add...";
constexpr const char* kRemoveCaption = "Remove";
constexpr const char* kRulesCaption = "Rules file:";
constexpr const char* kChooseRulesCaption = "Choose...";
constexpr const char* kBuiltInCaption = "Built-in";
constexpr const char* kBuiltInPlaceholder = "(built-in rules)";
constexpr const char* kOutlinesCaption = "Show outlines over the texture";
constexpr const char* kAddTitle = "Select a vector file";
constexpr const char* kAddFilter = "Vector files|*.pbf *.osm *.gz *.geojson *.json|All files|*";
constexpr const char* kRulesTitle = "Select the rules file";
constexpr const char* kRulesFilter = "Rules files|*.txt *.rules|All files|*";

// "kept free 12, water 3, woods 1, ignored 40" for a file of the current layer.
QString Holds(const VectorFileSummary& f) {
    return QStringLiteral("kept free %1, water %2, woods %3, ignored %4")
        .arg(f.KeptFree)
        .arg(f.Water)
        .arg(f.Woods)
        .arg(f.Ignored);
}

}  // namespace

VectorLayersDialog::VectorLayersDialog(Dialogs& dialogs, const QStringList& files,
                                       const QString& rulesFile, bool showOutlines,
                                       const VectorLayer* current, const QString& startFolder,
                                       QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), startFolder_(startFolder) {
    setObjectName(QStringLiteral("VectorLayersDialog"));
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromLatin1(kFilesCaption), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("VectorFileList"));
    for (const QString& file : files) {
        auto* item = new QListWidgetItem(file, list_);
        // A summary is attached only when the layer has a file whose path matches this string
        // exactly; a path spelled differently shows without counts.
        if (current != nullptr) {
            for (const VectorFileSummary& f : current->Files()) {
                if (QString::fromStdString(f.Path) == file) {
                    item->setToolTip(Holds(f));
                    item->setText(file + QStringLiteral("  (") + Holds(f) + QStringLiteral(")"));
                    item->setData(Qt::UserRole, file);
                }
            }
        }
        // The plain path is stored whether or not a summary was found, because the displayed text
        // may include the counts.
        item->setData(Qt::UserRole, file);
    }
    layout->addWidget(list_);
    auto* fileButtons = new QHBoxLayout;
    auto* add = new QPushButton(QString::fromLatin1(kAddCaption), this);
    add->setObjectName(QStringLiteral("AddVectorFile"));
    auto* remove = new QPushButton(QString::fromLatin1(kRemoveCaption), this);
    remove->setObjectName(QStringLiteral("RemoveVectorFile"));
    fileButtons->addWidget(add);
    fileButtons->addWidget(remove);
    fileButtons->addStretch();
    layout->addLayout(fileButtons);

    auto* rulesRow = new QHBoxLayout;
    rulesRow->addWidget(new QLabel(QString::fromLatin1(kRulesCaption), this));
    rules_ = new QLineEdit(rulesFile, this);
    rules_->setObjectName(QStringLiteral("RulesFileEdit"));
    rules_->setPlaceholderText(QString::fromLatin1(kBuiltInPlaceholder));
    rulesRow->addWidget(rules_, 1);
    auto* chooseRules = new QPushButton(QString::fromLatin1(kChooseRulesCaption), this);
    chooseRules->setObjectName(QStringLiteral("ChooseRulesFile"));
    auto* builtIn = new QPushButton(QString::fromLatin1(kBuiltInCaption), this);
    builtIn->setObjectName(QStringLiteral("BuiltInRules"));
    rulesRow->addWidget(chooseRules);
    rulesRow->addWidget(builtIn);
    layout->addLayout(rulesRow);

    outlines_ = new QCheckBox(QString::fromLatin1(kOutlinesCaption), this);
    outlines_->setObjectName(QStringLiteral("ShowOutlines"));
    outlines_->setChecked(showOutlines);
    layout->addWidget(outlines_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(add, &QPushButton::clicked, this, &VectorLayersDialog::AddFile);
    connect(remove, &QPushButton::clicked, this, &VectorLayersDialog::RemoveSelected);
    connect(chooseRules, &QPushButton::clicked, this, &VectorLayersDialog::ChooseRules);
    connect(builtIn, &QPushButton::clicked, this, &VectorLayersDialog::UseBuiltInRules);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(560, 320);
}

// Reads each item's role data rather than its text, so the appended counts never reach the caller.
QStringList VectorLayersDialog::Files() const {
    QStringList files;
    for (int i = 0; i < list_->count(); ++i) {
        files << list_->item(i)->data(Qt::UserRole).toString();
    }
    return files;
}

QString VectorLayersDialog::RulesFile() const {
    // Trimming makes a field holding only spaces empty, which the window treats as the built-in
    // rules.
    return rules_->text().trimmed();
}

bool VectorLayersDialog::ShowOutlines() const {
    return outlines_->isChecked();
}

void VectorLayersDialog::AddFile() {
    FileRequest request;
    request.Title = QString::fromLatin1(kAddTitle);
    request.Filter = QString::fromLatin1(kAddFilter);
    request.Folder = startFolder_;
    const QString chosen = dialogs_.OpenFileName(request);
    // An empty choice (the file dialog was cancelled) or a path already in the list adds nothing,
    // so the list holds no duplicates.
    if (chosen.isEmpty() || Files().contains(chosen)) {
        return;
    }
    auto* item = new QListWidgetItem(chosen, list_);
    item->setData(Qt::UserRole, chosen);
    // The next Add, or a Choose for the rules file, opens in this file's folder.
    startFolder_ = QFileInfo(chosen).absolutePath();
}

void VectorLayersDialog::RemoveSelected() {
    // Deleting a QListWidgetItem removes it from its list. With no current item this deletes null,
    // which does nothing.
    delete list_->currentItem();
}

void VectorLayersDialog::ChooseRules() {
    FileRequest request;
    request.Title = QString::fromLatin1(kRulesTitle);
    request.Filter = QString::fromLatin1(kRulesFilter);
    request.Folder = startFolder_;
    const QString chosen = dialogs_.OpenFileName(request);
    // Cancelling the file dialog leaves the current rules path untouched.
    if (!chosen.isEmpty()) {
        rules_->setText(chosen);
    }
}

void VectorLayersDialog::UseBuiltInRules() {
    rules_->clear();
}

}  // namespace sylvora
