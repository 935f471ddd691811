// The common look: colours and fonts by kind of control. The original's
// control kinds map to the nearest Qt widgets: frame panel -> QGroupBox,
// tab control -> QTabWidget, picture box -> a plain container (QWidget or
// QFrame), list box and list view -> QListView, text box -> line and text
// editors. Parts that Qt builds inside a control (a combo box's editor and
// list, a scroll area's viewport, a tab control's bar) are the control's own.
#include "foundation/WindowServices.h"

#include "foundation/ErrorGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>

namespace {

void setColour(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
}

void setBack(QWidget *w, const QColor &c)
{
    setColour(w, QPalette::Window, c);
    w->setAutoFillBackground(true);
}

// Inside a control that Qt composes itself.
bool innerPart(const QWidget *w, const QWidget *form)
{
    if (w->objectName().startsWith(QLatin1String("qt_")))
        return true;
    for (const QWidget *p = w->parentWidget(); p && p != form; p = p->parentWidget())
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p) ||
            (qobject_cast<const QAbstractScrollArea *>(p) && !qobject_cast<const QScrollArea *>(p)))
            return true;
    return false;
}

bool plainContainer(const QWidget *w)
{
    const char *cls = w->metaObject()->className();
    return qstrcmp(cls, "QWidget") == 0 || qstrcmp(cls, "QFrame") == 0;
}

void lookFrame(QGroupBox *f)
{
    QFont font(QStringLiteral("Arial"), 8);
    font.setBold(true);
    f->setFont(font);
    setColour(f, QPalette::WindowText, Qt::black);
    setColour(f, QPalette::Mid, QColor(160, 160, 160));   // header
    setColour(f, QPalette::Dark, QColor(96, 96, 96));     // border
    f->setFlat(false);
    setBack(f, LookGris);
}

void lookTabs(QTabWidget *t)
{
    t->setCurrentIndex(0);
    t->setDocumentMode(false);
    QFont font = t->font();
    font.setFamily(QStringLiteral("Arial"));
    t->setFont(font);
    setBack(t, LookGris);
    QTabBar *bar = t->tabBar();
    setColour(bar, QPalette::Button, QColor(225, 225, 225));
    setColour(bar, QPalette::Highlight, QColor(119, 190, 242));
}

void lookControl(QWidget *w, const QColor &systemWindow, const QColor &systemShadow)
{
    if (auto *f = qobject_cast<QGroupBox *>(w)) {
        lookFrame(f);
    } else if (auto *t = qobject_cast<QTabWidget *>(w)) {
        lookTabs(t);
    } else if (qobject_cast<QTreeView *>(w)) {
        setColour(w, QPalette::Base, LookJauneClair);
    } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
        setBack(w, LookGris);
    } else if (qobject_cast<QPushButton *>(w)) {
        const QWidget *container = w->parentWidget();
        setColour(w, QPalette::Button, container ? container->palette().color(QPalette::Window) : LookGris);
    } else if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)) {
        if (auto *fr = qobject_cast<QFrame *>(w))
            fr->setFrameShadow(QFrame::Plain);
        if (w->palette().color(QPalette::Base) != systemShadow)
            setColour(w, QPalette::Base, LookJauneClair);
    } else if (qobject_cast<QListView *>(w) || qobject_cast<QComboBox *>(w)) {
        if (auto *fr = qobject_cast<QFrame *>(w))
            fr->setFrameShadow(QFrame::Plain);
        setColour(w, QPalette::Base, LookJauneClair);
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        l->setAutoFillBackground(false);
        if (l->text() == QLatin1String("..."))
            l->clear();
    } else if (qobject_cast<QProgressBar *>(w)) {
        // A progress bar has no border of its own here.
    } else if (plainContainer(w)) {
        if (w->palette().color(QPalette::Window) == systemWindow)
            setBack(w, LookGris);
    }
}

} // namespace

void LookFenetre(QWidget *form)
{
    ErrorGuard g("Lib_Look:LookFenetre");
    g.run([&] {
        if (!form)
            RaiseError(91, "Object variable or With block variable not set");
        const QPalette system = QApplication::palette();
        const QColor systemWindow = system.color(QPalette::Window);
        const QColor systemShadow = system.color(QPalette::Dark);
        g.at(1);
        setBack(form, LookGris);
        // Depth first, so a container has its colour before its buttons.
        const QList<QWidget *> controls = form->findChildren<QWidget *>();
        int i = 0;
        for (QWidget *w : controls) {
            if (innerPart(w, form) || w->isWindow())
                continue;
            g.step(100 + i++, [&] { lookControl(w, systemWindow, systemShadow); });
        }
    });
}
