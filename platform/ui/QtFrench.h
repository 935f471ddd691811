#pragma once
// Qt's own texts (standard buttons, file dialogs) in French, the program's
// language whatever the system's: Qt's translation file qtbase_fr, which the
// Debian package qt6-translations-l10n installs.
class QTranslator;

namespace platform::ui {

// Installs the translation on the application; answers it (owned by the
// application), or nullptr when the file is missing.
QTranslator *InstallQtFrench();

} // namespace platform::ui
