/*
 * Loads Qt's French texts and installs them; the QCoreApplication must exist first, as it becomes
 * the translator's parent.
 */
#include "platform/ui/QtFrench.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace platform::ui {

QTranslator *InstallQtFrench()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Reached when loading or installing fails, so no unused translator stays with the
        // application.
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace platform::ui
