#include "foundation/Pickers.h"

#include "platform/paths/Paths.h"
#include "platform/text/Cp1252.h"

#include <QFileDialog>

namespace {

QString nativeQ(const std::string &programPath)
{
    return QString::fromStdString(platform::paths::ToNativePath(programPath));
}

// "Logs|*.log" -> "Logs (*.log)"
QString qtFilter(const std::string &filter)
{
    const QStringList parts = platform::text::toQString(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

PickerHandler g_folder = [](const PickerRequest &r) -> std::optional<std::string> {
    const QString d = QFileDialog::getExistingDirectory(r.owner, platform::text::toQString(r.title),
                                                        nativeQ(r.initialFolder));
    if (d.isEmpty())
        return std::nullopt;
    return platform::text::fromQString(d);
};

PickerHandler g_file = [](const PickerRequest &r) -> std::optional<std::string> {
    const QString start = r.fileName.empty() ? nativeQ(r.initialFolder) : nativeQ(r.fileName);
    const QString f = QFileDialog::getOpenFileName(r.owner, platform::text::toQString(r.title), start,
                                                   qtFilter(r.filter));
    if (f.isEmpty())
        return std::nullopt;
    return platform::text::fromQString(f);
};

} // namespace

std::optional<std::string> ChoisirDossier(const PickerRequest &req) { return g_folder(req); }
std::optional<std::string> ChoisirFichierAOuvrir(const PickerRequest &req) { return g_file(req); }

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
