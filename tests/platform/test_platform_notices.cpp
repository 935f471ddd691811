// A platform's notices about window features it lacks stay off stderr; every
// other message still reaches the handler before.
#include "platform/ui/PlatformNotices.h"

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_recus;

void Noter(QtMsgType, const QMessageLogContext &, const QString &message) { g_recus.push_back(message.toStdString()); }

} // namespace

TEST(PlatformNotices, OnlyTheLackingWindowFeaturesAreSilenced)
{
    const QtMessageHandler avant = qInstallMessageHandler(Noter);
    platform::ui::TairePlateformeSansFenetrage();
    qWarning("This plugin does not support raise()");
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("QStandardPaths: wrong permissions on runtime directory");
    qCritical("This plugin does not support raise()");
    qInstallMessageHandler(avant);
    EXPECT_EQ(g_recus, (std::vector<std::string>{"QStandardPaths: wrong permissions on runtime directory",
                                                 "This plugin does not support raise()"}));
}
