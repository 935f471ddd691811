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
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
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

// The editable ground a text box had from the look, kept for when it is
// editable again.
constexpr const char *BaseEditable = "lookBaseEditable";

bool lectureSeule(const QWidget *w)
{
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->isReadOnly();
    if (auto *e = qobject_cast<const QTextEdit *>(w))
        return e->isReadOnly();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return e->isReadOnly();
    return false;
}

// A control that cannot be used keeps its text colour (a locked peer's
// address must stay legible) and shows the read-only ground.
void lookVerrouillable(QWidget *w)
{
    QPalette p = w->palette();
    for (QPalette::ColorRole r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
    p.setColor(QPalette::Disabled, QPalette::Base, LookGrisLecture);
    const QVariant editable = w->property(BaseEditable);
    if (editable.isValid()) {
        const QColor base = lectureSeule(w) ? LookGrisLecture : editable.value<QColor>();
        p.setColor(QPalette::Active, QPalette::Base, base);
        p.setColor(QPalette::Inactive, QPalette::Base, base);
    }
    w->setPalette(p);
}

// Follows the read-only state of the text boxes, which their views change
// at any time (an activated peer locks its address).
class SuiviLecture : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::ReadOnlyChange && o->isWidgetType())
            lookVerrouillable(static_cast<QWidget *>(o));
        return false;
    }
};

// The text without its access-key marks, as the button draws it.
QString texteAffiche(const QPushButton *b)
{
    QString t = b->text();
    t.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

bool dansUneDisposition(const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    return parent && parent->layout() && parent->layout()->indexOf(const_cast<QWidget *>(w)) >= 0;
}

void ajusterBoutonsAuTexte(QWidget *form)
{
    for (QPushButton *b : form->findChildren<QPushButton *>()) {
        if (innerPart(b, form) || b->text().isEmpty())
            continue;
        const QStyle *s = b->style();
        const int marges = 2 * (s->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                                s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
        const int icone = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        const int besoin = b->fontMetrics().horizontalAdvance(texteAffiche(b)) + marges + icone;
        if (besoin <= b->width())
            continue;
        if (b->minimumWidth() == b->maximumWidth()) {
            b->setFixedWidth(besoin);
        } else if (dansUneDisposition(b)) {
            b->setMinimumWidth(besoin);
        } else {
            QRect r = b->geometry();
            const QWidget *parent = b->parentWidget();
            if (parent && r.center().x() > parent->width() / 2)
                r.setLeft(r.right() + 1 - besoin);
            else
                r.setWidth(besoin);
            b->setGeometry(r);
        }
    }
}

// Sizes the buttons once the form's layout is settled, each time it shows.
class TailleBoutons : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && o == parent())
            ajusterBoutonsAuTexte(static_cast<QWidget *>(o));
        return false;
    }
};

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
        if (w->palette().color(QPalette::Base) != systemShadow) {
            setColour(w, QPalette::Base, LookJauneClair);
            w->setProperty(BaseEditable, LookJauneClair);
        }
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
        // Looked again, a form keeps its one follower and its one sizer.
        QObject *suivi = form->findChild<QObject *>(QStringLiteral("SuiviLecture"), Qt::FindDirectChildrenOnly);
        if (!suivi) {
            suivi = new SuiviLecture(form);
            suivi->setObjectName(QStringLiteral("SuiviLecture"));
        }
        int i = 0;
        for (QWidget *w : controls) {
            if (innerPart(w, form) || w->isWindow())
                continue;
            g.step(100 + i++, [&] { lookControl(w, systemWindow, systemShadow); });
            if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
                qobject_cast<QComboBox *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ||
                qobject_cast<QAbstractSpinBox *>(w)) {
                lookVerrouillable(w);
                if (w->property(BaseEditable).isValid())
                    w->installEventFilter(suivi);
            }
        }
        ajusterBoutonsAuTexte(form);
        if (!form->findChild<QObject *>(QStringLiteral("TailleBoutons"), Qt::FindDirectChildrenOnly)) {
            auto *taille = new TailleBoutons(form);
            taille->setObjectName(QStringLiteral("TailleBoutons"));
            form->installEventFilter(taille);
        }
    });
}
