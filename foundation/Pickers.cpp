/*
 * Asks for a folder or an existing file through two replaceable handlers, g_folder and g_file,
 * which the public functions merely call. The default handlers open Qt dialogs, turning program
 * paths into native ones on the way in and the choice into Windows-1252 text on the way out. The
 * file dialog is built separately from being run, so it can be examined without waiting for an
 * answer. ScopedPickers swaps both handlers, which are shared by the whole process without a lock,
 * and puts them back when it ends.
 */
#include "foundation/Pickers.h"

#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

#include <memory>

namespace {

QString nativeQ(const std::string &programPath)
{
    return QString::fromStdString(platform::paths::ToNativePath(programPath));
}

// "Logs|*.log" -> "Logs (*.log)"
QString qtFilter(const std::string &filter)
{
    // The text alternates labels and patterns: "Logs|*.log|Textes|*.txt;*.csv" gives "Logs
    // (*.log);;Textes (*.txt *.csv)". A last label without a pattern is dropped.
    const QStringList parts = platform::text::toQString(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

PickerHandler g_folder = [](const PickerRequest &r) -> std::optional<std::string> {
    const QString d = QFileDialog::getExistingDirectory(r.owner, platform::text::toQString(r.title),
                                                        nativeQ(r.initialFolder));
    // Qt answers a cancelled choice with an empty text.
    if (d.isEmpty())
        return std::nullopt;
    return platform::text::fromQString(d);
};

// The size, type and date columns of the file list as a French desktop shows
// them. Only this dialog: the process keeps its own locale, so the program's
// numbers elsewhere are written as before.
class ColonnesFrancaises : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *fichiers = qobject_cast<const QFileSystemModel *>(sourceModel());
        // Names, icons and the other roles pass through unchanged, as does everything when the
        // source is not a QFileSystemModel.
        if (role != Qt::DisplayRole || !fichiers || index.column() == 0)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = fichiers->fileInfo(mapToSource(index));
        switch (index.column()) {
        case 1:
            // Units step by 1024, with one decimal: 1536 bytes show as 1,5 of the kilo unit.
            // Folders show no size.
            return info.isDir() ? QString()
                                : francais_.formattedDataSize(info.size(), 1, QLocale::DataSizeTraditionalFormat);
        case 2:
            if (info.isDir())
                return QStringLiteral("Dossier de fichiers");
            return info.suffix().isEmpty() ? QStringLiteral("Fichier")
                                           : QStringLiteral("Fichier ") + info.suffix().toUpper();
        case 3:
            return francais_.toString(info.lastModified(), QStringLiteral("dd/MM/yyyy HH:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

private:
    const QLocale francais_{QLocale::French, QLocale::France};
};

PickerHandler g_file = [](const PickerRequest &r) -> std::optional<std::string> {
    // The builder hands over ownership, so the dialog is destroyed on every way out, cancelling
    // included.
    std::unique_ptr<QFileDialog> dialogue(DialogueFichierAOuvrir(r));
    if (dialogue->exec() != QDialog::Accepted || dialogue->selectedFiles().isEmpty())
        return std::nullopt;
    const QString f = dialogue->selectedFiles().constFirst();
    if (f.isEmpty())
        return std::nullopt;
    return platform::text::fromQString(f);
};

} // namespace

QFileDialog *DialogueFichierAOuvrir(const PickerRequest &r)
{
    // A proposed file takes precedence over the initial folder as the starting place.
    const QString start = r.fileName.empty() ? nativeQ(r.initialFolder) : nativeQ(r.fileName);
    auto *dialogue = new QFileDialog(r.owner, platform::text::toQString(r.title), start, qtFilter(r.filter));
    // Qt's own dialog, the one whose columns can be dressed; no desktop's.
    dialogue->setOption(QFileDialog::DontUseNativeDialog);
    dialogue->setFileMode(QFileDialog::ExistingFile);
    dialogue->setAcceptMode(QFileDialog::AcceptOpen);
    dialogue->setViewMode(QFileDialog::Detail);
    // Set after DontUseNativeDialog, since the proxy and the tree view sought below belong to Qt's
    // own widgets. The dialog is the proxy's parent and deletes it.
    dialogue->setProxyModel(new ColonnesFrancaises(dialogue));
    if (auto *liste = dialogue->findChild<QTreeView *>()) {
        // Each column at least as wide as its header ("Date de modification").
        QHeaderView *entetes = liste->header();
        for (int colonne = 1; colonne < entetes->count(); ++colonne)
            entetes->setSectionResizeMode(colonne, QHeaderView::ResizeToContents);
        // The name column takes the width the others leave.
        entetes->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    dialogue->resize(dialogue->sizeHint().expandedTo(QSize(760, 420)));
    return dialogue;
}

std::optional<std::string> ChoisirDossier(const PickerRequest &req) { return g_folder(req); }
std::optional<std::string> ChoisirFichierAOuvrir(const PickerRequest &req) { return g_file(req); }

// The current handlers are saved before the body installs the new ones. Nested instances must end
// in reverse order, or an older handler comes back too early.
ScopedPickers::ScopedPickers(PickerHandler dossier, PickerHandler fichier)
    : previousFolder_(std::move(g_folder)), previousFile_(std::move(g_file))
{
    g_folder = std::move(dossier);
    g_file = std::move(fichier);
}

ScopedPickers::~ScopedPickers()
{
    g_folder = std::move(previousFolder_);
    g_file = std::move(previousFile_);
}
