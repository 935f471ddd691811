// A Qt plugin that only says, on standard error, that a process loaded it:
// a copy that takes no plugin from its starter never says it. A generic
// plugin, which the environment names, or, built with
// TANDREL_MARQUEUR_THEME, a platform theme for the platforms the program
// may take, which Qt loads from any plugin folder it looks in.
#include <QGenericPlugin>

#include <cstdio>
#include <unistd.h>

namespace {
const bool annonce = std::fprintf(stderr, "marqueur: loaded by %d\n", static_cast<int>(::getpid())) > 0;
} // namespace

#ifdef TANDREL_MARQUEUR_THEME
class Marqueur : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "MarqueurTheme.json")
};
#else
class Marqueur : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "Marqueur.json")

public:
    QObject *create(const QString &, const QString &) override { return nullptr; }
};
#endif

#include "Marqueur.moc"
