/*
 * Chooses Qt's platform list through the environment, then undoes that choice once the application
 * exists. ChoisirPlateforme must run before the application is made and LigneSansAffichage after
 * it; g_choix carries between them the user's value, the displays tried and the message handler
 * that was in place. In between, Filtrer drops Qt's connection failures and passes other messages
 * on.
 */
#include "platform/ui/Plateforme.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <optional>

namespace platform::ui {
namespace {

struct Choix {
    bool fait = false;
    std::optional<QByteArray> avant; // QT_QPA_PLATFORM as the user left it
    std::string affichages;          // the displays tried, for the line
    QtMessageHandler suivant = nullptr;
};
Choix g_choix;

// Qt's lines of a platform of the list that could not be used.
void Filtrer(QtMsgType type, const QMessageLogContext &contexte, const QString &message)
{
    const char *categorie = contexte.category ? contexte.category : "";
    const bool echec = (std::strcmp(categorie, "qt.qpa.xcb") == 0 &&
                        message.startsWith(QLatin1String("could not connect to display"))) ||
                       (std::strcmp(categorie, "qt.qpa.plugin") == 0 &&
                        (message.startsWith(QLatin1String("Could not load the Qt platform plugin")) ||
                         message.startsWith(QLatin1String("Could not find the Qt platform plugin"))));
    if (echec)
        return;
    if (g_choix.suivant)
        g_choix.suivant(type, contexte, message);
}

} // namespace

void ChoisirPlateforme()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    g_choix.fait = true;
    // An empty variable counts as no choice, yet is kept so that it comes back empty rather than
    // unset.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        g_choix.avant = qgetenv("QT_QPA_PLATFORM");
    QByteArray liste;
    for (const auto &[variable, plateforme] : {std::pair{"DISPLAY", "xcb"}, std::pair{"WAYLAND_DISPLAY", "wayland"}}) {
        const QByteArray nom = qgetenv(variable);
        if (nom.isEmpty())
            continue;
        // With DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0, the list ends as xcb;wayland;offscreen
        // and affichages as ":0 and wayland-0".
        liste += QByteArray(plateforme) + ';';
        g_choix.affichages += (g_choix.affichages.empty() ? "" : " and ") + nom.toStdString();
    }
    qputenv("QT_QPA_PLATFORM", liste + "offscreen");
    g_choix.suivant = qInstallMessageHandler(Filtrer);
}

std::string LigneSansAffichage(const std::string &lieu, const std::string &qui)
{
    // Cleared below, so a second call restores nothing and answers "".
    if (!g_choix.fait)
        return {};
    g_choix.fait = false;
    // Only this filter goes: one installed over it stays.
    const QtMessageHandler dessus = qInstallMessageHandler(g_choix.suivant);
    // Installing a handler returns the one it replaces. A handler put back here may still call
    // Filtrer, so g_choix.suivant stays set.
    if (dessus != Filtrer)
        qInstallMessageHandler(dessus);
    if (g_choix.avant)
        qputenv("QT_QPA_PLATFORM", *g_choix.avant);
    else
        qunsetenv("QT_QPA_PLATFORM");
    // Tested after the restoring above, which is due on a real display too.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return {};
    const std::string suite = ": " + qui + " runs without windows, on Qt's offscreen platform";
    if (g_choix.affichages.empty())
        return lieu + ": no display is set (DISPLAY, WAYLAND_DISPLAY)" + suite;
    const bool deux = g_choix.affichages.find(" and ") != std::string::npos;
    return "Warning: " + lieu + ": the display" + (deux ? "s " : " ") + g_choix.affichages + " cannot be opened" +
           suite;
}

} // namespace platform::ui
