// A Qt generic plugin that only says, on standard error, that a process
// loaded it: a copy that takes no plugin from its environment never says it.
#include <QGenericPlugin>

#include <cstdio>
#include <unistd.h>

namespace {
const bool annonce = std::fprintf(stderr, "marqueur: loaded by %d\n", static_cast<int>(::getpid())) > 0;
} // namespace

class Marqueur : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "Marqueur.json")

public:
    QObject *create(const QString &, const QString &) override { return nullptr; }
};

#include "Marqueur.moc"
