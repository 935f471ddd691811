#pragma once
// The file and folder pickers shown to a person go through one seam, so that
// tests answer them and nothing waits on a person.
#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

struct PickerRequest {
    QWidget *owner = nullptr;
    std::string title;          // Windows-1252
    std::string initialFolder;  // program path
    std::string filter;         // "Logs|*.log"
    std::string fileName;       // proposed file (program path)
};

// The chosen path (program form, Windows-1252), "" for a choice that has no
// file-system path, or nothing when the person cancelled.
using PickerHandler = std::function<std::optional<std::string>(const PickerRequest &)>;

std::optional<std::string> ChoisirDossier(const PickerRequest &req);
std::optional<std::string> ChoisirFichierAOuvrir(const PickerRequest &req);

// The dialog ChoisirFichierAOuvrir shows, not yet shown: Qt's own dialog with
// its sizes, dates and types in French, whatever the system's locale, and
// columns as wide as their headers. The caller owns it.
QFileDialog *DialogueFichierAOuvrir(const PickerRequest &req);

// Replaces the pickers while alive (tests).
class ScopedPickers {
public:
    ScopedPickers(PickerHandler dossier, PickerHandler fichier);
    ~ScopedPickers();
    ScopedPickers(const ScopedPickers &) = delete;
    ScopedPickers &operator=(const ScopedPickers &) = delete;

private:
    PickerHandler previousFolder_, previousFile_;
};
