/*
 * Filters Qt's messages, dropping one kind of warning by its opening words.
 */
#include "platform/ui/PlatformNotices.h"

#include <QString>
#include <QtGlobal>

namespace platform::ui {
namespace {

QtMessageHandler g_suivant = nullptr;

void Filtrer(QtMsgType type, const QMessageLogContext &contexte, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    if (g_suivant)
        g_suivant(type, contexte, message);
}

} // namespace

void TairePlateformeSansFenetrage()
{
    const QtMessageHandler avant = qInstallMessageHandler(Filtrer);
    // On a second call Filtrer finds itself installed; storing it as g_suivant would make it call
    // itself without end.
    if (avant != Filtrer)
        g_suivant = avant;
}

} // namespace platform::ui
